// The editor's floating windows built alone over a window of the tests' own: the
// loaded-instruments window opens at its default place, at the place it had when it
// closed (kept for the next editor in the settings), and at the default again when that
// place is out of the window's reach; without a view of the engine it does not open. The
// about window opens once, centred on the editor, and asks the editor's host about the
// editor's instance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/XSInstance.h"
#include "tests/support/KeptSetting.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/loaded/LoadedFakes.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/AboutWnd.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "utils/Settings.h"

namespace floatingpart {

// The instances the about window asked the host about.
std::vector<CXSInstance*> gAskedFor;

int __cdecl ProductHost(CXSInstance* context, int code, char*, int, int)
{
    if (code == kEditorGetProductInfo)
        gAskedFor.push_back(context);
    return 0;
}

// The editor's stand-in: a frame that hands its children's closing to the part, as the
// editor window does.
class CClosingFrame : public CWnd
{
public:
    CEditorFloatingWindows* part = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_POPUP_CLOSING && part != nullptr) {
            part->PopupClosing(reinterpret_cast<HWND>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The window as the floating windows see it.
class CFakeFloatingHost : public IFloatingWindowsHost
{
public:
    virtual ~CFakeFloatingHost() = default;

    CWnd& Window() override { return frame; }
    ILoadedInstruments* GetLoadedInstruments() override { return engineView ? &instruments : nullptr; }
    CContentManager* GetContentManager() const override { return nullptr; }

    CClosingFrame frame;
    CFakeLoadedList instruments;
    bool engineView = true;
};

class EditorFloatingWindowsAlone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteSetting(SettingId::LoaderWndPos);
        ASSERT_TRUE(edtest::CreateFrame(host.frame, 850, 600));
        host.instruments.Add("Grand", 0, 0, 0x0001);
    }
    void TearDown() override
    {
        if (host.frame.m_hWnd != nullptr)
            host.frame.DestroyWindow();
    }

    // The loaded-instruments window's rectangle in the frame's client coordinates.
    CRect LoaderRect(const CEditorFloatingWindows& part) const
    {
        CRect rect(0, 0, 0, 0);
        part.GetLoaderWnd()->GetWindowRect(&rect);
        const_cast<CClosingFrame&>(host.frame).ScreenToClient(&rect);
        return rect;
    }

    CKeptSetting keptPlace{SettingId::LoaderWndPos};
    CFakeFloatingHost host;
};

TEST_F(EditorFloatingWindowsAlone, TheLoadedInstrumentsWindowOpensWhereItClosedAndElseAtItsDefault)
{
    CEditorFloatingWindows part(host, nullptr, nullptr);
    host.frame.part = &part;
    part.ShowLoaderWnd();
    ASSERT_NE(nullptr, part.GetLoaderWnd());
    EXPECT_EQ(CEditorFloatingWindows::kDefaultLoaderRect, LoaderRect(part));
    EXPECT_EQ(host.frame.m_hWnd, ::GetParent(part.GetLoaderWnd()->m_hWnd));
    EXPECT_EQ(static_cast<int>(CEditorConstants::kLoaderWndId), part.GetLoaderWnd()->GetDlgCtrlID());

    // The user moves it and closes it: it keeps its place and is forgotten.
    const CRect moved(40, 60, 430, 235);
    part.GetLoaderWnd()->MoveWindow(&moved);
    part.GetLoaderWnd()->SendMessage(WM_CLOSE);
    EXPECT_EQ(nullptr, part.GetLoaderWnd());
    EXPECT_EQ(moved, part.GetSavedLoaderRect());
    part.ShowLoaderWnd();
    ASSERT_NE(nullptr, part.GetLoaderWnd());
    EXPECT_EQ(moved, LoaderRect(part));

    // The editor closes: the place goes into the settings, and the next editor's window
    // opens there.
    part.CloseChildren();
    EXPECT_EQ(nullptr, part.GetLoaderWnd());
    host.frame.part = nullptr;
    RECT stored{};
    DWORD size = sizeof(stored);
    ASSERT_TRUE(ReadSetting(SettingId::LoaderWndPos, &stored, &size));
    EXPECT_EQ(moved, CRect(stored));
    CEditorFloatingWindows next(host, nullptr, nullptr);
    host.frame.part = &next;
    next.ShowLoaderWnd();
    ASSERT_NE(nullptr, next.GetLoaderWnd());
    EXPECT_EQ(moved, LoaderRect(next));
    next.CloseChildren();
    host.frame.part = nullptr;
}

TEST_F(EditorFloatingWindowsAlone, APlaceOutOfTheWindowsReachGivesTheDefault)
{
    struct tCase
    {
        const char* what;
        CRect stored;
    };
    // The frame's client area is about 834 by 561 pixels.
    const tCase cases[] = {
        {"beyond the right edge", CRect(900, 100, 1290, 275)},
        {"above the top", CRect(100, -300, 490, -125)},
        {"its caption band only a few pixels inside", CRect(-386, 100, 4, 275)},
    };
    for (const tCase& c : cases) {
        const RECT stored = c.stored;
        ASSERT_TRUE(WriteSetting(SettingId::LoaderWndPos, &stored, sizeof(stored))) << c.what;
        CEditorFloatingWindows part(host, nullptr, nullptr);
        host.frame.part = &part;
        part.ShowLoaderWnd();
        ASSERT_NE(nullptr, part.GetLoaderWnd()) << c.what;
        EXPECT_EQ(CEditorFloatingWindows::kDefaultLoaderRect, LoaderRect(part)) << c.what;
        part.GetLoaderWnd()->SendMessage(WM_CLOSE);
        EXPECT_EQ(nullptr, part.GetLoaderWnd()) << c.what;
        host.frame.part = nullptr;
    }
}

TEST_F(EditorFloatingWindowsAlone, WithoutAViewOfTheEngineTheLoadedInstrumentsWindowDoesNotOpen)
{
    host.engineView = false;
    CEditorFloatingWindows part(host, nullptr, nullptr);
    part.ShowLoaderWnd();
    EXPECT_EQ(nullptr, part.GetLoaderWnd());
    EXPECT_EQ(nullptr, ::GetWindow(host.frame.m_hWnd, GW_CHILD));
    // Asking for a refresh without the window is harmless.
    part.RefreshLoaderWnd();
    part.CloseChildren();
    DWORD size = sizeof(RECT);
    RECT stored{};
    EXPECT_FALSE(ReadSetting(SettingId::LoaderWndPos, &stored, &size));
}

TEST_F(EditorFloatingWindowsAlone, TheAboutWindowOpensOnceCentredOnTheEditorAndAsksTheEditorsHost)
{
    gAskedFor.clear();
    CXSInstance instance;
    CEditorFloatingWindows part(host, &ProductHost, &instance);
    part.ShowAboutWnd(true);
    CAboutWnd* about = part.GetAboutWnd();
    ASSERT_NE(nullptr, about);
    CRect editor(0, 0, 0, 0);
    host.frame.GetWindowRect(&editor);
    CRect shown(0, 0, 0, 0);
    about->GetWindowRect(&shown);
    EXPECT_EQ(CEditorFloatingWindows::kAboutWidth, shown.Width());
    EXPECT_EQ(CEditorFloatingWindows::kAboutHeight, shown.Height());
    EXPECT_LE(std::abs((shown.left + shown.right) - (editor.left + editor.right)), 1);
    EXPECT_LE(std::abs((shown.top + shown.bottom) - (editor.top + editor.bottom)), 1);
    EXPECT_EQ(host.frame.m_hWnd, ::GetWindow(about->m_hWnd, GW_OWNER));
    // It asks the editor's host, for the editor's instance, what it shows.
    EXPECT_TRUE(edtest::PumpUntil([] { return !gAskedFor.empty(); }));
    for (CXSInstance* asked : gAskedFor)
        EXPECT_EQ(&instance, asked);
    // Asked again, the one window shows; hidden, it goes.
    part.ShowAboutWnd(true);
    EXPECT_EQ(about, part.GetAboutWnd());
    const HWND hwnd = about->m_hWnd;
    part.ShowAboutWnd(false);
    EXPECT_EQ(nullptr, part.GetAboutWnd());
    EXPECT_FALSE(::IsWindow(hwnd));
}

} // namespace floatingpart
