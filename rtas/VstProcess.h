// What the instrument wrapper asks of the process that owns it, in slot order. The
// process answers from the plug-in library's figures and controls.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/rtas/PlugInTypes.h"

class IVstProcess
{
public:
    virtual ~IVstProcess() = default;
    virtual ComponentResult SetControlValueByIndex(int32_t index, double value) = 0;
    virtual ComponentResult GetControlValueByIndex(int32_t index, double* value) const = 0;
    virtual ComponentResult GetControlDefaultByIndex(int32_t index, double* value) const = 0;
    // The native window the instrument's editor is shown in.
    virtual void SetEditorWindow(HWND window) = 0;
    virtual bool GetControlNameByIndex(int32_t index, char* name, int32_t size) const = 0;
    virtual bool IsControlAutomatable(int32_t index) const = 0;
    virtual int32_t GetControlCount() const = 0;
    virtual HINSTANCE GetModuleInstanceHandle() const = 0;
    virtual int32_t GetMainOutputCount() const = 0;
    virtual int32_t GetAuxStemCount() const = 0;
    virtual double GetProcessSampleRate() const = 0;
    virtual int32_t GetProcessBlockSize() const = 0;
    // Main outputs and every auxiliary stem's channels.
    virtual int32_t GetTotalOutputCount() const = 0;
};
