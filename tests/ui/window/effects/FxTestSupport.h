// The effects tests' window and hooks: a top-level frame holding an effects window over a
// fake mixer, clicks on controls as the mouse gives them, the pop-up menus and the
// confirmation dialog answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "tests/support/RegistryFixture.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/effects/FxFakes.h"
#include "ui/window/effects/ConfirmDlg.h"
#include "ui/window/effects/FxStripWnd.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "utils/Settings.h"

namespace fxtest {

using edtest::CScopedMenuTracker;

class CScopedDialogHook
{
public:
    explicit CScopedDialogHook(AfxDialogHook hook) : m_previous(AfxSetDialogHook(std::move(hook))) {}
    ~CScopedDialogHook() { AfxSetDialogHook(std::move(m_previous)); }
    CScopedDialogHook(const CScopedDialogHook&) = delete;
    CScopedDialogHook& operator=(const CScopedDialogHook&) = delete;

private:
    AfxDialogHook m_previous;
};

using edtest::MenuTexts;

// The id of the menu item with this text, 0 when none.
inline UINT MenuItem(HMENU menu, const std::string& text)
{
    const std::vector<std::string> texts = MenuTexts(menu);
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text)
            return ::GetMenuItemID(menu, static_cast<int>(i));
    return 0;
}

// A press and a release at the control's centre, then the posted messages.
inline void Click(CWnd* control)
{
    CRect r;
    control->GetClientRect(&r);
    const LPARAM at = MAKELPARAM(r.Width() / 2, r.Height() / 2);
    control->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    control->SendMessage(WM_LBUTTONUP, 0, at);
    edtest::Pump();
}

// What a confirmation dialog showed, and how the test answers it.
struct tConfirmAnswer
{
    bool yes = true;
    bool tick = false;
    std::vector<std::string> asked;
};

inline AfxDialogHook AnswerConfirm(tConfirmAnswer* answer)
{
    return [answer](CDialog& dialog) {
        char text[256] = {};
        ::GetDlgItemTextA(dialog.m_hWnd, CConfirmDlg::kMessageId, text, sizeof(text));
        answer->asked.push_back(text);
        if (answer->tick)
            ::SendDlgItemMessage(dialog.m_hWnd, CConfirmDlg::kDontAskId, BM_CLICK, 0, 0);
        ::SendMessage(dialog.m_hWnd, WM_COMMAND, answer->yes ? IDOK : IDCANCEL, 0);
    };
}

inline DWORD VxiFlags()
{
    return ReadSettingDword(SettingId::VxiFlags, 0);
}

// A frame with the effects window as the editor places it (850 x 400).
class CFxWindowTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        ASSERT_TRUE(frame.CreateEx(0, nullptr, TEXT("effects test"),
                                   WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_VISIBLE, 10, 10, 870,
                                   450, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (wnd != nullptr) {
            wnd->DestroyWindow();
            delete wnd;
        }
        frame.DestroyWindow();
        CKorvelRegistryTest::TearDown();
    }
    void MakeWindow()
    {
        const tXS3WndStyle style = kBufferedWndStyle;
        wnd = new CFxWnd(&style, &engine, &engine);
        ASSERT_TRUE(wnd->Create(CRect(0, 0, 850, 400), &frame, 104));
        edtest::Pump();
    }
    CFxStripWnd* Strip(int i) const { return wnd->GetStrip(i); }
    // Chooses the menu item with this text from the next pop-up menu; its texts are kept.
    void ChooseFromMenu(CWnd* button, const std::string& text)
    {
        const CScopedMenuTracker tracker([this, text](HMENU menu, UINT, int, int, HWND) {
            lastMenu = MenuTexts(menu);
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
                lastChecked.push_back(
                    (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
            return MenuItem(menu, text);
        });
        lastChecked.clear();
        Click(button);
    }
    // Adds an effect to a bus through its "Add effect" menu.
    void AddEffect(int bus, const std::string& name) { ChooseFromMenu(Strip(bus)->GetAddButton(), name); }

    CWnd frame;
    CFakeFxEngine engine;
    CFxWnd* wnd = nullptr;
    std::vector<std::string> lastMenu;
    std::vector<bool> lastChecked;
};

} // namespace fxtest
