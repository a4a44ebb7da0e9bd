// The convolution effect as an outside host program reaches it in the built QFX.dll: made
// through the library's export, attached (on a strip: the user's default bank, here the
// one set the settings name), and its editor opened into the host's own window, drawn
// from the library's own pictures. Any message box the library shows (it has no
// recorder of ours) is closed and counted. The screenshot goes to screenshots\fx_qfx.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/QfxInterface.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowShot.h"
#include "utils/Settings.h"

namespace qfx_editor {

namespace {

// void* QFXGetInterface(void* host, QFXHostCallback callback)
constexpr const char* kGetInterface = "_Z15QFXGetInterfacePvPFjS_jjjE";
// void QFXReleaseInterface(void* object)
constexpr const char* kReleaseInterface = "_Z19QFXReleaseInterfacePv";
using PFN_GET = void* (*)(void* host, QFXHostCallback callback);
using PFN_RELEASE = void (*)(void* object);

// The editor's panels, by child id 1000 to 1004, in the editor's client area: acoustic
// space, placement, input levels, routing, group controls.
const RECT kPanels[5] = {
    {75, 10, 394, 253}, {398, 10, 846, 253}, {4, 10, 71, 386}, {585, 257, 846, 386}, {75, 257, 581, 386},
};

// Closes every message box of this process while it runs and keeps their texts.
class CBoxCloser
{
public:
    // Returns once the closer's thread has made its first pass: a thread's first window
    // call sets up its part of the window system, which under Wine can wait for the
    // loader while a library is being loaded on another thread; done before the load,
    // the two never meet.
    CBoxCloser() : m_thread([this] { Run(); })
    {
        while (!m_started)
            Sleep(1);
    }
    ~CBoxCloser()
    {
        m_stop = true;
        m_thread.join();
    }
    CBoxCloser(const CBoxCloser&) = delete;
    CBoxCloser& operator=(const CBoxCloser&) = delete;
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        const std::lock_guard<std::mutex> lock(m_mutex);
        texts = m_texts;
        return texts;
    }

private:
    static BOOL CALLBACK Visit(HWND wnd, LPARAM self)
    {
        auto* closer = reinterpret_cast<CBoxCloser*>(self);
        DWORD process = 0;
        GetWindowThreadProcessId(wnd, &process);
        char cls[16] = {};
        GetClassNameA(wnd, cls, sizeof cls);
        if (process != GetCurrentProcessId() || std::string(cls) != "#32770" || !IsWindowVisible(wnd))
            return TRUE;
        char text[512] = {};
        GetDlgItemTextA(wnd, 0xFFFF, text, sizeof text);
        {
            const std::lock_guard<std::mutex> lock(closer->m_mutex);
            closer->m_texts.push_back(text);
        }
        PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
        PostMessageA(wnd, WM_CLOSE, 0, 0);
        return TRUE;
    }
    void Run()
    {
        while (!m_stop) {
            EnumWindows(&Visit, reinterpret_cast<LPARAM>(this));
            m_started = true;
            Sleep(50);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::thread m_thread;
};

HWND MakeHostWindow()
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "QfxEditorTestHost";
    cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassA(&cls);
    return CreateWindowExA(0, "QfxEditorTestHost", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 900,
                           450, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void Pump(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

// Colours that differ by more than `tolerance` in some channel.
bool Differ(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) > tolerance ||
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) > tolerance ||
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) > tolerance;
}

class QfxConvolutionEditor : public CKorvelRegistryTest
{};

} // namespace

TEST_F(QfxConvolutionEditor, OpensFromTheLibraryIntoTheHostsWindowWithItsPanelsDrawn)
{
    // Installed content as the settings name it: one impulse set, and model sets.
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {8192, 8192});
    ASSERT_TRUE(WriteSettingString(SettingId::HardCodedPlcFile, set.c_str()));
    ASSERT_TRUE(WriteSettingString(SettingId::HardCodedOMicFile, dir.File("Original.vxm").c_str()));
    ASSERT_TRUE(WriteSettingString(SettingId::HardCodedRMicFile, dir.File("Replacement.vxm").c_str()));

    // The host's window exists before the library loads, as in a host program; this
    // thread's window system is set up before the closer's thread starts.
    HWND parent = MakeHostWindow();
    ASSERT_NE(parent, nullptr);
    CBoxCloser boxes;
    HMODULE library = LoadLibraryA(BinaryPath("QFX.dll").c_str());
    ASSERT_NE(library, nullptr);
    auto get = LibraryExport<PFN_GET>(library, kGetInterface);
    auto release = LibraryExport<PFN_RELEASE>(library, kReleaseInterface);
    ASSERT_TRUE(get != nullptr && release != nullptr);
    int host = 0;
    auto* effect = static_cast<CQFXInterface*>(get(&host, nullptr));
    ASSERT_NE(effect, nullptr);
    FXDescriptor descriptor{};
    effect->GetDescriptor(&descriptor);
    EXPECT_EQ(descriptor.hasEditor, 1u) << "the library carries the effect's editor";

    effect->AttachInstrument(nullptr, nullptr);
    HWND editor = effect->OpenEditor(parent);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetParent(editor), parent);
    RECT client{};
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right, 850);
    EXPECT_EQ(client.bottom, 400);
    effect->EditorIdle();
    Pump(30);

    HBITMAP picture = shot::CaptureWindow(editor);
    ASSERT_NE(picture, nullptr);
    for (int n = 0; n < 5; ++n) {
        const RECT& r = kPanels[n];
        HWND panel = GetDlgItem(editor, 1000 + n);
        ASSERT_NE(panel, nullptr) << n;
        RECT at{};
        GetWindowRect(panel, &at);
        MapWindowPoints(nullptr, editor, reinterpret_cast<POINT*>(&at), 2);
        EXPECT_TRUE(EqualRect(&at, &r)) << "panel " << n << " out of place";
        // Drawn: its frame's caption bar differs from the editor's background beside it,
        // and its inside is not one flat colour.
        const COLORREF gap = shot::PixelAt(picture, r.left - 2, r.top + 60);
        const COLORREF caption = shot::PixelAt(picture, (r.left + r.right) / 2, r.top + 4);
        EXPECT_TRUE(Differ(gap, caption, 12)) << "panel " << n << " is not drawn over the background";
        const COLORREF first = shot::PixelAt(picture, r.left + 8, r.top + 20);
        int differing = 0;
        for (int y = r.top + 2; y < r.bottom - 2; y += 3)
            for (int x = r.left + 2; x < r.right - 2; x += 3)
                differing += Differ(shot::PixelAt(picture, x, y), first, 8) ? 1 : 0;
        EXPECT_GT(differing, 40) << "panel " << n << " is blank";
    }
    // The background between the panels is the editor's texture, not the host's face.
    EXPECT_TRUE(Differ(shot::PixelAt(picture, 73, 200), GetSysColor(COLOR_BTNFACE), 12));
    DeleteObject(picture);
    EXPECT_TRUE(shot::SaveWindow("fx_qfx", "qfx_convolution_editor", editor));

    effect->CloseEditor();
    EXPECT_FALSE(IsWindow(editor));
    release(effect);
    DestroyWindow(parent);
    FreeLibrary(library);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

} // namespace qfx_editor
