/*
 * Plays the host's side of VST 2 for the editor tests, in one process with the plug-in. Control
 * goes out through Dispatch to the effect and comes back through AudioMaster, which has just the
 * effect pointer to go by, so live hosts stand in a shared list that it and FrameProc search. An
 * editor session runs GetRect, frame creation, effEditOpen, idling, then effEditClose; the frame
 * outlives the session and serves the next Open. The free functions at the end capture windows,
 * save pictures and pump messages for the thread that owns the windows.
 */
#include "tests/ui/window/EditorTestHost.h"

#include <gdiplus.h>

#include <vector>

#include "plugin/VexaPlugin.h"
#include "plugin/VstEntry.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TextContrast.h"
#include "tests/support/WindowShot.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/toolkit/keyboard/KeyboardWnd.h"

int OpenEditorHeight()
{
    return CPluginEditorWnd::kViewTop + CPluginEditorWnd::kRackHeight +
           CKeyboardWnd::GetKeyboardHeight(CPluginEditorWnd::kKeyboardSizeStyle) +
           CPluginEditorWnd::kStatusBarHeight;
}

namespace {

constexpr const char* kFrameClass = "VxiEditorTestFrame";
// Creation and both resizes pass this same style to AdjustWindowRect; a different one there would
// give a client area of the wrong size.
constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The hosts alive, found by their effect when the plug-in calls back and by their frame.
std::vector<CEditorTestHost*>& Hosts()
{
    static std::vector<CEditorTestHost*> hosts;
    return hosts;
}

// The class is registered once per process, so the procedure given on the first call serves every
// later frame.
void RegisterFrameClass(WNDPROC proc)
{
    static bool done = false;
    if (done)
        return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kFrameClass;
    ::RegisterClassA(&wc);
    done = true;
}

} // namespace

CEditorTestHost::CEditorTestHost() : CEditorTestHost(&VSTPluginMain, nullptr) {}

CEditorTestHost::CEditorTestHost(VstPluginEntryProc entry, HMODULE library) : m_library(library)
{
    // Listed before the entry runs, because the plug-in may call AudioMaster from inside it.
    // m_effect is still null then, so a size ask is matched to this host by its effect only from
    // effOpen on.
    Hosts().push_back(this);
    m_effect = entry != nullptr ? entry(&AudioMaster) : nullptr;
    if (m_effect != nullptr)
        Dispatch(effOpen);
}

// The caller owns the returned host and deletes it; error is written only when the result is null.
CEditorTestHost* CEditorTestHost::FromLibrary(const char* dllName, std::string& error)
{
    const std::string path = BinaryPath(dllName);
    HMODULE library = ::LoadLibraryA(path.c_str());
    if (library == nullptr) {
        error = "cannot load " + path;
        return nullptr;
    }
    auto entry = reinterpret_cast<VstPluginEntryProc>(
        reinterpret_cast<void*>(::GetProcAddress(library, "VSTPluginMain")));
    // No host holds the library yet, so it is freed here. Further down, deleting the host frees
    // it.
    if (entry == nullptr) {
        ::FreeLibrary(library);
        error = "no VSTPluginMain in " + path;
        return nullptr;
    }
    auto* host = new CEditorTestHost(entry, library);
    if (host->m_effect == nullptr || host->m_effect->magic != kEffectMagic) {
        error = "no effect from " + path;
        delete host;
        return nullptr;
    }
    return host;
}

// The order matters: the editor closes before its effect, and the library goes after both because
// their code lives in it. The host leaves the list last, so callbacks during the teardown can
// still search it.
CEditorTestHost::~CEditorTestHost()
{
    Close();
    if (m_effect != nullptr)
        Dispatch(effClose);
    m_effect = nullptr;
    if (m_frame != nullptr)
        ::DestroyWindow(m_frame);
    if (m_library != nullptr)
        ::FreeLibrary(m_library);
    std::erase(Hosts(), this);
}

void CEditorTestHost::KeepFrameSize()
{
    m_keepFrameSize = true;
}

void CEditorTestHost::SizeFrameClient(int width, int height)
{
    // AdjustWindowRect moves the left and top edges below zero, hence the differences. With
    // 8-pixel borders and a 31-pixel caption, a client of 800 x 600 becomes {-8, -31, 808, 608},
    // an outer size of 816 x 639.
    RECT outer{0, 0, width, height};
    ::AdjustWindowRect(&outer, kFrameStyle, FALSE);
    // SetWindowPos sends WM_WINDOWPOSCHANGING before it returns, so the flag is up exactly while
    // FrameProc judges this resize.
    m_hostSizing = true;
    ::SetWindowPos(m_frame, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_hostSizing = false;
}

LRESULT CALLBACK CEditorTestHost::FrameProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message arrives before the change is applied and its WINDOWPOS may be edited. SWP_NOSIZE
    // drops the new size but lets a move or a change of z-order through.
    if (message == WM_WINDOWPOSCHANGING) {
        for (const CEditorTestHost* host : Hosts()) {
            // Only the host itself sizes a frame it keeps the size of.
            if (host->m_frame == wnd && host->m_keepFrameSize && !host->m_hostSizing)
                reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOSIZE;
        }
    }
    return ::DefWindowProcA(wnd, message, wParam, lParam);
}

VexaPlugin* CEditorTestHost::Plugin() const
{
    if (m_library != nullptr || m_effect == nullptr)
        return nullptr;
    // The object comes as a void pointer, so it goes back to AudioEffect first and only then down
    // to the derived class.
    return static_cast<VexaPlugin*>(static_cast<AudioEffect*>(m_effect->object));
}

CPluginEditorWnd* CEditorTestHost::Window() const
{
    VexaPlugin* plugin = Plugin();
    return plugin != nullptr ? plugin->m_pEditorWnd : nullptr;
}

VstIntPtr CEditorTestHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt) const
{
    return VstDispatch(m_effect, opcode, index, value, ptr, opt);
}

std::vector<uint8_t> CEditorTestHost::GetChunk() const
{
    void* data = nullptr;
    // The plug-in writes the address of its own buffer into data; the bytes are copied so that the
    // result does not depend on how long that buffer lasts.
    const VstIntPtr size = Dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

VstIntPtr CEditorTestHost::SetChunk(const std::vector<uint8_t>& chunk) const
{
    // The plug-in reads the chunk; a host hands it over as it keeps it.
    return Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), const_cast<uint8_t*>(chunk.data()));
}

// Copies the plug-in's rectangle; on failure rect is left untouched.
bool CEditorTestHost::GetRect(ERect* rect) const
{
    ERect* given = nullptr;
    if (Dispatch(effEditGetRect, 0, 0, &given) == 0 || given == nullptr)
        return false;
    *rect = *given;
    return true;
}

bool CEditorTestHost::Open()
{
    ERect rect{};
    if (!GetRect(&rect))
        return false;
    // A frame left from an earlier session is reused at whatever size it has now.
    if (m_frame == nullptr) {
        RegisterFrameClass(&FrameProc);
        RECT outer{0, 0, rect.right - rect.left, rect.bottom - rect.top};
        ::AdjustWindowRect(&outer, kFrameStyle, FALSE);
        m_frame =
            ::CreateWindowA(kFrameClass, "Editor test host", kFrameStyle, 0, 0, outer.right - outer.left,
                            outer.bottom - outer.top, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        if (m_frame == nullptr)
            return false;
        ::ShowWindow(m_frame, SW_SHOWNOACTIVATE);
    }
    Dispatch(effEditOpen, 0, 0, m_frame);
    // Success is judged by a child window having appeared in the frame, not by what effEditOpen
    // returned. When none has, Close will send no effEditClose.
    m_open = Editor() != nullptr;
    PumpMessages();
    return m_open;
}

// Sends effEditIdle directly and delivers no window messages; that takes PumpMessages.
void CEditorTestHost::Idle(int times) const
{
    for (int i = 0; i < times; ++i)
        Dispatch(effEditIdle);
}

// On a host that keeps its frame's size this changes nothing, since FrameProc strips a resize made
// without m_hostSizing.
void CEditorTestHost::FitFrameToEditor() const
{
    RECT editor{};
    if (m_frame == nullptr || Editor() == nullptr || !::GetWindowRect(Editor(), &editor))
        return;
    RECT outer{0, 0, editor.right - editor.left, editor.bottom - editor.top};
    ::AdjustWindowRect(&outer, kFrameStyle, FALSE);
    ::SetWindowPos(m_frame, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A second call does nothing, so the destructor can call it after a test already has.
void CEditorTestHost::Close()
{
    if (!m_open)
        return;
    Dispatch(effEditClose);
    m_open = false;
}

HWND CEditorTestHost::Editor() const
{
    // GW_CHILD gives the child at the top of the z-order, taken to be the editor.
    return m_frame != nullptr ? ::GetWindow(m_frame, GW_CHILD) : nullptr;
}

VstIntPtr VSTCALLBACK CEditorTestHost::AudioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                   VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterSizeWindow:
        for (CEditorTestHost* host : Hosts()) {
            if (host->m_effect != effect)
                continue;
            // The width comes in index and the height in value. The ask is recorded before it is
            // decided, so refused ones are listed too.
            host->m_sizeAsks.push_back(SIZE{static_cast<LONG>(index), static_cast<LONG>(value)});
            // A host that keeps its frame's size honours the ask; the others leave the
            // frames to the plug-in.
            if (host->m_keepFrameSize && host->m_frame != nullptr) {
                host->SizeFrameClient(index, static_cast<int>(value));
                return 1;
            }
        }
        return 0;
    default:
        return 0;
    }
}

HBITMAP CaptureWindow(HWND wnd)
{
    return shot::CaptureWindow(wnd);
}

COLORREF PixelAt(HBITMAP bitmap, int x, int y)
{
    return shot::PixelAt(bitmap, x, y);
}

// Needs GDI+ running. The result is false as well when the PNG was written but its text failed the
// legibility check.
bool SaveEditorScreenshot(const char* name, HBITMAP bitmap)
{
    ::CreateDirectoryA("screenshots", nullptr);
    ::CreateDirectoryA("screenshots\\editor", nullptr);
    wchar_t path[MAX_PATH];
    wsprintfW(path, L"screenshots\\editor\\%hs.png", name);
    CLSID png;
    if (bitmap == nullptr || !shot::FindPngEncoder(&png))
        return false;
    Gdiplus::Bitmap image(bitmap, nullptr);
    const bool saved = image.Save(path, &png, nullptr) == Gdiplus::Ok;
    // Every picture kept is also a check that its text can be read.
    const bool legible = shot::TextIsLegible(name);
    shot::WatchText();
    return saved && legible;
}

// Returns as soon as the queue is empty instead of waiting for the next message.
void PumpMessages()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}
