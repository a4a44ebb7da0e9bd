// A VST 2 host for the editor tests. It builds an instance through a library's VST 2
// entry (the linked library's, or the one of VXI.dll loaded from the build tree as the
// renderer loads it), makes a top-level frame window of its own and drives the editor as
// a host does: effEditGetRect before open, effEditOpen on the frame, effEditIdle from
// its idle, effEditClose, and open again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vst2/VstAbi.h"

class CPluginEditorWnd;
class VexaPlugin;

// The editor's height once open: header, toolbar, the rack's view, the keyboard at its
// first key size and the status bar.
int OpenEditorHeight();

class CEditorTestHost
{
public:
    // The linked library's entry.
    CEditorTestHost();
    // VXI.dll from the folder the tests run in.
    static CEditorTestHost* FromLibrary(const char* dllName, std::string& error);
    ~CEditorTestHost();
    CEditorTestHost(const CEditorTestHost&) = delete;
    CEditorTestHost& operator=(const CEditorTestHost&) = delete;

    AEffect* Effect() const { return m_effect; }
    // The plug-in object, for an instance of the linked library only.
    VexaPlugin* Plugin() const;
    CPluginEditorWnd* Window() const;

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    // effGetChunk as a host keeps its result (empty when the plug-in gave none), and
    // effSetChunk with it.
    std::vector<uint8_t> GetChunk() const;
    VstIntPtr SetChunk(const std::vector<uint8_t>& chunk) const;
    // effEditGetRect; false when the plug-in gave no rectangle.
    bool GetRect(ERect* rect) const;
    // Makes the frame (client as large as the editor's rectangle) when there is none,
    // shows it and opens the editor in it.
    bool Open();
    void Idle(int times = 1) const;
    // Sizes the frame so that its client area holds the open editor exactly, as a host
    // does when it asks for the editor's rectangle again.
    void FitFrameToEditor() const;
    void Close();
    HWND Frame() const { return m_frame; }
    // A host that keeps its frame's size its own: from this call on nothing but the host
    // sizes the frame, and the host honours the plug-in's audioMasterSizeWindow by sizing
    // the frame's client area to the size asked for. Without it (the default) the frame
    // takes any size and the asks are refused.
    void KeepFrameSize();
    // The audioMasterSizeWindow asks received, as (width, height), in order.
    const std::vector<SIZE>& SizeAsks() const { return m_sizeAsks; }
    // The editor window inside the frame, null while closed.
    HWND Editor() const;

private:
    explicit CEditorTestHost(VstPluginEntryProc entry, HMODULE library);
    static VstIntPtr VSTCALLBACK AudioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                             VstIntPtr value, void* ptr, float opt);

    static LRESULT CALLBACK FrameProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
    void SizeFrameClient(int width, int height);

    HMODULE m_library = nullptr;
    bool m_keepFrameSize = false;
    bool m_hostSizing = false;
    std::vector<SIZE> m_sizeAsks;
    AEffect* m_effect = nullptr;
    HWND m_frame = nullptr;
    bool m_open = false;
};

// The part of the screen a window covers, as a 32-bit top-down bitmap; null on failure.
HBITMAP CaptureWindow(HWND wnd);
// A pixel of a captured bitmap as RGB.
COLORREF PixelAt(HBITMAP bitmap, int x, int y);
// Writes a capture as screenshots\editor\<name>.png in the folder the tests run in.
bool SaveEditorScreenshot(const char* name, HBITMAP bitmap);
// Delivers every message waiting for this thread's windows.
void PumpMessages();
