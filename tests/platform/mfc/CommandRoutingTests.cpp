// Command routing: WM_COMMAND finds ON_COMMAND entries by id (and ranges), and a target
// that overrides OnCmdMsg can offer commands to another target before its own map.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

using mfctest::CallLog;

namespace {

// Has an entry for 1018 only, so any other command offered to it goes back to the frame.
class CPageWnd : public CWnd
{
public:
    CallLog log;

protected:
    afx_msg void OnCopy() { log.Add("page copy"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPageWnd, CWnd)
ON_COMMAND(1018, OnCopy)
END_MESSAGE_MAP()

// Offers every command to its current page first, as a tabbed frame does.
class CFrameWnd : public CWnd
{
public:
    CallLog log;
    CPageWnd* page = nullptr;

    // TRUE from the page ends the search; FALSE lets CWnd look through the frame's own map. With a
    // page set, 1018 stops at the page, while IDOK finds no entry there and ends in the frame's
    // OnOk.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (page != nullptr && page->OnCmdMsg(id, code, extra, handlerInfo))
            return TRUE;
        return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
    }

protected:
    afx_msg void OnCopy() { log.Add("frame copy"); }
    afx_msg void OnOk() { log.Add("frame ok"); }
    afx_msg void OnTool(UINT id) { log.Add("frame tool " + std::to_string(id)); }
    afx_msg void OnButton() { log.Add("frame button"); }
    DECLARE_MESSAGE_MAP()
};

// The range includes both ends, 1001 and 1006, and passes the id on, so one handler can tell the
// commands apart.
BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_COMMAND(1018, OnCopy)
ON_COMMAND(IDOK, OnOk)
ON_COMMAND_RANGE(1001, 1006, OnTool)
ON_BN_CLICKED(1027, OnButton)
END_MESSAGE_MAP()

} // namespace

TEST(CommandRouting, CommandsFindTheirEntriesByIdAndRange)
{
    CFrameWnd frame;
    ASSERT_TRUE(mfctest::CreateTopLevel(frame));
    struct Case
    {
        UINT id;
        std::vector<std::string> logged;
    };
    // 1000 and 1007 sit just outside the range on either side; an empty list means that no handler
    // may run.
    const Case
        cases
            [] =
                {
                    {IDOK, {"frame ok"}},
                    {1001, {"frame tool 1001"}},
                    {1006, {"frame tool 1006"}},
                    {1007, {}},
                    {1000, {}},
                    {1018, {"frame copy"}},
                    {1027, {"frame button"}}, // a click from a button has code 0, as a menu command does
                };
    for (const Case& c : cases) {
        frame.log.calls.clear();
        // SendMessage returns only after the handler has run, so the log is complete at once. The
        // zero lParam names no control, as with a menu command.
        frame.SendMessage(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
        EXPECT_EQ(c.logged, frame.log.calls) << c.id;
    }
    // A control code other than the entry's finds nothing.
    frame.log.calls.clear();
    // The high word now carries a notification code other than BN_CLICKED, which is 0, so the id
    // matches but the entry does not.
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(1027, BN_DOUBLECLICKED), 0);
    EXPECT_TRUE(frame.log.calls.empty());
}

TEST(CommandRouting, OverrideOffersCommandsToThePageFirst)
{
    CFrameWnd frame;
    ASSERT_TRUE(mfctest::CreateTopLevel(frame));
    CPageWnd page;
    ASSERT_TRUE(page.Create(nullptr, TEXT("page"), WS_VISIBLE, CRect(0, 0, 100, 100), &frame, 1));
    // The frame keeps a plain pointer and does not own the page, which must exist for as long as
    // commands are routed to it.
    frame.page = &page;
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(1018, 0), 0);
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    EXPECT_EQ((std::vector<std::string>{"page copy"}), page.log.calls);
    EXPECT_EQ((std::vector<std::string>{"frame ok"}), frame.log.calls);
    // Without a page the frame's own entry runs.
    frame.page = nullptr;
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(1018, 0), 0);
    // The log was not cleared in between, so "frame ok" from the earlier command still stands
    // first.
    EXPECT_EQ((std::vector<std::string>{"frame ok", "frame copy"}), frame.log.calls);
}

TEST(CommandRouting, HandlerQueryAnswersWithoutCalling)
{
    CFrameWnd frame;
    ASSERT_TRUE(mfctest::CreateTopLevel(frame));
    int info = 0;
    // A non-null last argument turns the call into a question: is there a handler? 1003 falls in
    // the tool range and gives TRUE, 1010 matches no entry, and neither call may reach the log.
    EXPECT_TRUE(frame.OnCmdMsg(1003, 0, nullptr, &info));
    EXPECT_FALSE(frame.OnCmdMsg(1010, 0, nullptr, &info));
    EXPECT_TRUE(frame.log.calls.empty());
}

TEST(CommandRouting, CommandFromAControlWithoutReflectEntryReachesTheParent)
{
    CFrameWnd frame;
    ASSERT_TRUE(mfctest::CreateTopLevel(frame));
    CWnd button;
    ASSERT_TRUE(button.CreateEx(0, TEXT("BUTTON"), TEXT("go"), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                CRect(0, 0, 40, 20), &frame, 1027));
    // BM_CLICK makes the button send its parent WM_COMMAND with id 1027 and BN_CLICKED, so this
    // checks the whole way from a real control to the frame's map.
    button.SendMessage(BM_CLICK);
    EXPECT_EQ((std::vector<std::string>{"frame button"}), frame.log.calls);
}
