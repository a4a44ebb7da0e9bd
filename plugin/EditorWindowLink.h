// How the plug-in's editor object reaches the editor window of its instance. The window
// lives in a library above this one (ui/window): its editor entry layer hands this layer
// its calls when the binary that carries the window loads (RegisterEditorWindow, from
// VXI.dll's DllMain), so that this library never links the window's. Until then, and in a
// binary without the window, the editor object answers as a closed editor does: the
// editor's size, nothing to save and nothing shown.
//
// Everything here runs on the host's UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/loader/LoaderRecords.h"
#include "plugin/VendorProtocol.h"

class CMemoryReader;
class CXSInstance;
class CXSLoader;

// The editor's size before its window lays itself out, and the window's width: the one
// definition that the editor object, the entry layer and the window read.
constexpr int kEditorWidth = 850;
constexpr int kEditorHeight = 603;

class IEditorWindowLink
{
public:
    // GDI+ and the toolkit's colour scheme, counted per editor object; moduleName names
    // the library whose resources the toolkit uses.
    virtual void StartUI(const char* moduleName) = 0;
    virtual void ShutdownUI() = 0;
    // Creates the instance's editor window inside parent, or shows the one it has.
    virtual void Open(CXSInstance* context, HWND parent, PFN_EDITOR_HOST_CALLBACK callback) = 0;
    virtual void Close(CXSInstance* context) = 0;
    // The window asks to save a modified performance; true without a window.
    virtual bool QueryClose(CXSInstance* context) = 0;
    virtual void GetSize(CXSInstance* context, int* width, int* height) = 0;
    virtual void SetOptions(CXSInstance* context, uint32_t options, int value) = 0;
    virtual void Idle(CXSInstance* context) = 0;
    // The window's UI state records: 0 and false without a window.
    virtual uint32_t GetStateSize(CXSInstance* context) = 0;
    virtual bool SaveState(CXSInstance* context, CMemoryReader* cursor) = 0;
    virtual bool RestoreState(CXSInstance* context, CMemoryReader* cursor) = 0;
    // The loading progress window around a chunk restore: create before the instruments
    // load, destroy after.
    virtual void ShowLoadingProgress(bool create, CXSLoader* loader) = 0;
    // The loading warnings of a restored project, over the host's window, when the
    // window is open and free for a dialog (no load or other work of its own running);
    // false when it did not show them (they are offered again at a later idle).
    virtual bool ShowLoadingWarnings(CXSInstance* context, const std::vector<tLoadProblem>& problems,
                                     const std::string& logPath) = 0;

protected:
    ~IEditorWindowLink() = default;
};

// The registered calls, or the closed editor's answers while none are registered.
IEditorWindowLink& GetEditorWindowLink();
// Registers the window's calls; null puts the closed editor's answers back.
void SetEditorWindowLink(IEditorWindowLink* link);
