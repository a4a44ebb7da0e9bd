// The rule host dialog over a started engine, with a panel of the tests' own in place of
// the editor: its size on first opening and from stored placements, and what OK and
// Cancel leave in the engine.
#include <gtest/gtest.h>

#include "engine/services/rules/RXRule.h"
#include "tests/engine/services/rules/RuleModelFixture.h"
#include "tests/ui/instedit/rules/RuleDialogSupport.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/RuleRecords.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both kinds of rule dialog keep their placement as a value under this one key of the current
// user, so deleting the key forgets them all together.
constexpr char kPlacementKey[] = "Software\\Korvel\\VexaStudio 4\\Rulix";

// A panel that asks for a given minimum size, names the stack as told and counts how
// often the dialog told it that it closes.
class CTestPanel : public IRuleEditorPanel
{
public:
    // The host's window must already exist, because the panel is created as its child. It starts
    // at 10 by 10 pixels, so a panel that later fills the client area can only have been resized
    // by the dialog.
    CTestPanel(CWnd& host, const tRuleEditorArgs& args, CSize minimum, std::string name)
        : m_args(args), m_minimum(minimum), m_name(std::move(name))
    {
        m_wnd.Create(nullptr, "panel", WS_VISIBLE, CRect(0, 0, 10, 10), &host, 0);
    }
    CWnd* GetPanelWindow() override { return &m_wnd; }
    // The size is that of the panel alone, without the dialog's frame. The first-opening test
    // relies on this when it compares the minimum with the client area.
    void GetMinimumSize(int out[2]) override
    {
        out[0] = m_minimum.cx;
        out[1] = m_minimum.cy;
    }
    // The pointer leads into m_name, so it stays valid only as long as the panel lives.
    const char* GetStackName() override { return m_name.c_str(); }
    void OnHostClosing() override { ++closings; }

    // This is a copy of the arguments, but the record and the rule in it are pointers. Writing
    // through them changes the dialog's own working record, which is how the tests play the part
    // of an editor.
    tRuleEditorArgs m_args;
    CWnd m_wnd;
    // The dialog may report its closing more than once, so the test asks for at least one call and
    // not for an exact number.
    int closings = 0;

private:
    CSize m_minimum;
    std::string m_name;
};

class CTestHost : public CRuleHostDlg
{
public:
    // The caption is picked from the kind here and checked on the shown window by the
    // first-opening test. The minimum size and the name are kept until CreateEditor hands them to
    // the panel.
    CTestHost(int kind, CLXInstrument* instrument, CMPort* port, CSize minimum, std::string name = "")
        : CRuleHostDlg(kind == kStackRule ? "Stack properties" : "Channel properties", instrument, port, 0,
                       nullptr, kind),
          m_minimum(minimum), m_name(std::move(name))
    {}
    // The unchecked cast holds because CreateEditor below makes nothing but a CTestPanel. A host
    // with another kind of editor would need another accessor.
    CTestPanel* Panel() const { return static_cast<CTestPanel*>(Editor()); }

protected:
    std::unique_ptr<IRuleEditorPanel> CreateEditor(const tRuleEditorArgs& args) override
    {
        return std::make_unique<CTestPanel>(*this, args, m_minimum, m_name);
    }

private:
    CSize m_minimum;
    std::string m_name;
};

CRect WorkArea()
{
    // SPI_GETWORKAREA gives the primary monitor's area without the taskbar, so its left and top
    // need not be zero. Expected positions must therefore start from work.left and work.top.
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

void ForgetPlacements()
{
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kPlacementKey);
}

// Address and size come separately so that a test can store fewer bytes than a whole
// WINDOWPLACEMENT.
void StorePlacement(const std::string& value, const void* bytes, DWORD size)
{
    HKEY key = nullptr;
    // RegCreateKeyExA creates the key when ForgetPlacements has just removed it and opens it
    // otherwise. A failed assertion leaves this helper only; the calling test carries on.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(key, value.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(bytes), size);
    ::RegCloseKey(key);
}

WINDOWPLACEMENT PlacementAt(const CRect& rc)
{
    // Value-initialisation leaves the flags and the minimised and maximised positions at zero. A
    // test that wants a damaged placement changes a field afterwards.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = rc;
    return placement;
}

// Runs the dialog; `inside` sees it shown, then it ends with `result`.
INT_PTR RunHost(CTestHost& host, int result, const std::function<void(CTestHost&)>& inside = nullptr)
{
    // The hook has to be in place before DoModal, which does not return until the dialog has
    // ended. Ending the dialog from inside the hook is what keeps the test from waiting for a
    // user.
    ruletest::ScopedDialogHook hook([&](CDialog& shown) {
        if (inside)
            inside(host);
        // IDOK or IDCANCEL as the whole WPARAM has a zero notification code, the same as a button
        // click. SendMessage returns after the command has been handled.
        shown.SendMessage(WM_COMMAND, static_cast<WPARAM>(result));
    });
    return host.DoModal();
}

class CRuleHostTest : public CRuleTargetTest
{
protected:
    // Channel 0's key map as the engine holds it; empty when the channel has none.
    std::vector<uint8_t> EngineKeyMap()
    {
        // A fresh rule object on the port asks the engine itself, so the answer does not depend on
        // what the dialog holds in its working record.
        CRXRule rule(port);
        std::vector<uint8_t> record(CRXRule::GetRuleDataLength(kRuleKeyMap));
        // With false as the last argument the call reads into the buffer, with true, as in Remap,
        // it writes. A result of 0 means there is no such rule, and the empty vector passes that
        // on.
        if (rule.SendRuleData(kRuleKeyMap, record.data(), false) == 0)
            return {};
        return record;
    }
    // The editor's way of changing the map: the working record, written at once.
    static void Remap(CTestHost& host, int key, uint8_t to)
    {
        // Changing the record alone would leave the engine as it was; the call that follows the
        // change sends it, so Cancel has something to undo.
        tRuleEditorArgs& args = host.Panel()->m_args;
        args.record[RuleRecords::KeyMapAt(0, key)] = to;
        args.rule->SendRuleData(kRuleKeyMap, args.record, true);
    }
};

} // namespace

TEST(RuleRecordsTest, DefaultZonesAndTheDefaultStackRule)
{
    // With no key set the zone falls back to the full range, 0 to 127.
    uint8_t mask[128] = {};
    EXPECT_EQ(RuleRecords::DefaultZone(mask), RuleRecords::Zone(0, 127));
    mask[36] = 1;
    // Key 40 lies between the two outer keys and cannot move the result: the zone runs from the
    // lowest set key, 36, to the highest, 71, and ignores the gaps.
    mask[40] = 0x40;
    mask[71] = 1;
    EXPECT_EQ(RuleRecords::DefaultZone(mask), RuleRecords::Zone(36, 71));

    std::vector<uint8_t> record(69276, 0);
    RuleRecords::WriteU32(record.data(), RuleRecords::kStackMemberCount, 2);
    // Each member has two bytes, low key then high key, so member i has its high key at 2 * i + 1.
    // All 255 are filled although the count is 2, because the capped count further down makes the
    // check go through every one of them.
    for (int i = 0; i < 255; ++i)
        record[RuleRecords::kStackZones + 2 * i + 1] = 127;
    EXPECT_TRUE(RuleRecords::IsStackRuleDefault(record.data(), {}));
    // A member's zone set from its key mask still counts as untouched.
    record[RuleRecords::kStackZones] = 36;
    // Member 0 now covers 36 to 71. That is a default only when the caller passes the same pair as
    // the zone from its mask; a high key of 70, or no pair at all, makes it an edit.
    record[RuleRecords::kStackZones + 1] = 71;
    EXPECT_TRUE(RuleRecords::IsStackRuleDefault(record.data(), {{36, 71}}));
    EXPECT_FALSE(RuleRecords::IsStackRuleDefault(record.data(), {{36, 70}}));
    EXPECT_FALSE(RuleRecords::IsStackRuleDefault(record.data(), {}));
    // Member 0 goes back to 0 to 127 first, so that the changed mode is the one thing left that
    // can make the rule differ from the default.
    record[RuleRecords::kStackZones + 1] = 127;
    record[RuleRecords::kStackZones] = 0;
    RuleRecords::WriteU32(record.data(), RuleRecords::kStackMode, 1);
    EXPECT_FALSE(RuleRecords::IsStackRuleDefault(record.data(), {}));
    // A member count beyond the 255 zones is capped, never read past the record.
    RuleRecords::WriteU32(record.data(), RuleRecords::kStackMode, 0);
    // The largest 32-bit count comes back as 255. The rule still passes as default because those
    // 255 zones were all set to the full range above.
    RuleRecords::WriteU32(record.data(), RuleRecords::kStackMemberCount, 0xFFFFFFFF);
    EXPECT_EQ(RuleRecords::StackMemberCount(record.data()), 255u);
    EXPECT_TRUE(RuleRecords::IsStackRuleDefault(record.data(), {}));

    // A zeroed map would send keys to 0, so each of the 16 channels is cleared to its identity
    // before the check.
    std::vector<uint8_t> map(67860, 0);
    for (int c = 0; c < 16; ++c)
        RuleRecords::ClearKeyMapChannel(map.data(), c);
    EXPECT_TRUE(RuleRecords::IsKeyMapIdentity(map.data()));
    // The last key of the last channel is the one that a loop ending one step too early would
    // miss.
    map[RuleRecords::KeyMapAt(15, 127)] = RuleRecords::kSilence;
    EXPECT_FALSE(RuleRecords::IsKeyMapIdentity(map.data()));
}

TEST_F(CRuleHostTest, FirstOpeningTakesSeventyPercentOfTheWorkAreaAndTheKindsHeight)
{
    const CRect work = WorkArea();
    const struct
    {
        int kind;
        CSize minimum;
        // A width of -1 marks the case where the editor's minimum decides the size, which is then
        // checked against the client area instead of these two numbers.
        int width;
        int height;
    } cases[] = {
        {CRuleHostDlg::kKeyMap, {200, 100}, work.Width() * 70 / 100, 300},
        {CRuleHostDlg::kStackRule, {200, 100}, work.Width() * 70 / 100, 456},
        // An editor that needs more than that gets it (its size plus the frame).
        {CRuleHostDlg::kKeyMap, {work.Width() * 80 / 100, 350}, -1, -1},
    };
    CLXInstrument* stack = nullptr;
    ASSERT_TRUE(BuildStack(&stack));
    for (const auto& c : cases) {
        CTestHost host(c.kind, stack, port, c.minimum);
        CRect at;
        CRect clientRect;
        std::string caption;
        // The window is gone once DoModal returns, so the hook copies its rectangles and caption
        // into locals that the checks below read.
        EXPECT_EQ(RunHost(host, IDOK,
                          [&](CTestHost& shown) {
                              shown.GetWindowRect(&at);
                              shown.GetClientRect(&clientRect);
                              caption = ruletest::TextOf(shown.m_hWnd);
                              CRect panel;
                              shown.Panel()->m_wnd.GetClientRect(&panel);
                              EXPECT_EQ(panel.Size(), clientRect.Size()) << "the editor fills the dialog";
                          }),
                  IDOK);
        EXPECT_EQ(caption, c.kind == CRuleHostDlg::kStackRule ? "Stack properties" : "Channel properties");
        if (c.width > 0) {
            EXPECT_EQ(at.Width(), c.width);
            EXPECT_EQ(at.Height(), c.height);
            // The dialog is centred across the work area. On one 1920 pixels wide, 70 percent is
            // 1344, which leaves 288 on the left.
            EXPECT_EQ(at.left, work.left + (work.Width() - c.width) / 2);
        } else {
            EXPECT_EQ(clientRect.Width(), c.minimum.cx);
            EXPECT_EQ(clientRect.Height(), c.minimum.cy);
            // The minimum track size includes the frame, so it equals the whole window rectangle,
            // while the editor's minimum equals the client area.
            EXPECT_EQ(host.MinimumTrackSize(), at.Size());
        }
        // Closing has just stored a placement. Without this the next case would open from it and
        // would no longer be a first opening.
        ForgetPlacements();
    }
}

TEST_F(CRuleHostTest, StoredPlacementsAreCheckedAndEnlargedToTheMinimum)
{
    const std::string value = CRuleHostDlg::PlacementValueName(kRuleKeyMap);
    // The name is built from the kind, so each kind remembers its own placement.
    EXPECT_EQ(value, "RuleHostZones / Keyboard Mapping");
    EXPECT_EQ(CRuleHostDlg::PlacementValueName(kRuleStack), "RuleHostStack Rule");
    const CRect work = WorkArea();
    // Only the width and height of this rectangle count; the checks below do not look at its
    // corner.
    const CRect fallback(0, 0, work.Width() * 70 / 100, 300);

    const WINDOWPLACEMENT small = PlacementAt(CRect(50, 60, 150, 160));
    WINDOWPLACEMENT offScreen = PlacementAt(CRect(9000, 9000, 9600, 9400));
    WINDOWPLACEMENT badLength = PlacementAt(CRect(50, 60, 750, 560));
    // A whole WINDOWPLACEMENT is 44 bytes, so 40 makes the length field wrong although the value
    // itself has the full size.
    badLength.length = 40;
    const struct
    {
        const char* what;
        const void* bytes;
        DWORD size;
        CRect expected; // left and top, width and height
    } cases[] = {
        {"small, enlarged", &small, sizeof(small), CRect(50, 60, 50 + 500, 60 + 250)},
        {"off every monitor", &offScreen, sizeof(offScreen), fallback},
        {"wrong length field", &badLength, sizeof(badLength), fallback},
        {"short value", &small, 30, fallback},
    };
    for (const auto& c : cases) {
        ForgetPlacements();
        StorePlacement(value, c.bytes, c.size);
        CTestHost host(CRuleHostDlg::kKeyMap, nullptr, port, {400, 200});
        CRect at;
        RunHost(host, IDCANCEL, [&](CTestHost& shown) { shown.GetWindowRect(&at); });
        // The size still can be asked for after the dialog has closed.
        const CSize track = host.MinimumTrackSize();
        if (c.expected == fallback) {
            EXPECT_EQ(at.Width(), fallback.Width()) << c.what;
            EXPECT_EQ(at.Height(), fallback.Height()) << c.what;
        } else {
            EXPECT_EQ(at.TopLeft(), c.expected.TopLeft()) << c.what;
            // The stored window is 100 by 100 and the editor wants 400 by 200 plus the frame, so
            // the track size wins in both directions. It is taken from the dialog because the
            // frame's thickness depends on the system.
            EXPECT_EQ(at.Width(), std::max(100, static_cast<int>(track.cx))) << c.what;
            EXPECT_EQ(at.Height(), std::max(100, static_cast<int>(track.cy))) << c.what;
        }
    }
    // Closing stores the placement, whole, for the current user.
    HKEY key = nullptr;
    // The last case stored just 30 bytes. Reading a whole structure now shows that closing
    // replaced that value.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kPlacementKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    WINDOWPLACEMENT stored{};
    // On input this is the room in the buffer, on return the number of bytes stored, which is why
    // it can be checked below.
    DWORD size = sizeof(stored);
    EXPECT_EQ(
        ::RegQueryValueExA(key, value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size),
        ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(stored.length, 44u);
}

// A stored placement that meets the screen opens whole on the work area, never larger
// than it: one from a larger screen, one that only touches the screen's edge, and one in
// the far corner that the editor's minimum size enlarges past the edge.
TEST_F(CRuleHostTest, StoredPlacementsOpenWholeOnTheWorkArea)
{
    const std::string value = CRuleHostDlg::PlacementValueName(kRuleKeyMap);
    const CRect work = WorkArea();
    // The last case starts 120 pixels from the right edge, so a width of 400 would reach at least
    // 280 pixels past it unless the dialog is moved back.
    const CSize minimum(400, 200);
    const struct
    {
        const char* what;
        CRect stored;
    } cases[] = {
        {"far larger than the screen", CRect(0, 0, 0x32000000, 0x3C000000)},
        {"larger than the screen, from above the left edge",
         CRect(-200, -100, work.right + 300, work.bottom + 50)},
        {"touching the bottom right corner",
         CRect(work.right - 1, work.bottom - 1, work.right + 699, work.bottom + 499)},
        {"in the far corner, enlarged to the minimum",
         CRect(work.right - 120, work.bottom - 110, work.right - 10, work.bottom - 10)},
    };
    for (const auto& c : cases) {
        ForgetPlacements();
        WINDOWPLACEMENT placement = PlacementAt(c.stored);
        StorePlacement(value, &placement, sizeof(placement));
        CTestHost host(CRuleHostDlg::kKeyMap, nullptr, port, minimum);
        CRect at;
        RunHost(host, IDCANCEL, [&](CTestHost& shown) { shown.GetWindowRect(&at); });
        EXPECT_LE(at.Width(), work.Width()) << c.what;
        EXPECT_LE(at.Height(), work.Height()) << c.what;
        // Fitting to the work area must not shrink the dialog below what its editor needs. This
        // supposes a work area larger than the minimum.
        EXPECT_GE(at.Width(), host.MinimumTrackSize().cx) << c.what;
        EXPECT_GE(at.Height(), host.MinimumTrackSize().cy) << c.what;
        EXPECT_TRUE(at.left >= work.left && at.top >= work.top && at.right <= work.right &&
                    at.bottom <= work.bottom)
            << c.what << ": (" << at.left << "," << at.top << ")-(" << at.right << "," << at.bottom << ")";
    }
    // The last dialog stored its placement on closing, and later tests that open the key map would
    // start from it.
    ForgetPlacements();
}

TEST_F(CRuleHostTest, OkAndCancelLeaveTheEngineWithTheRightKeyMap)
{
    // The steps below build on each other through the engine's state, so they need this starting
    // point and their present order.
    ASSERT_TRUE(EngineKeyMap().empty()) << "the channel starts without a key map";
    // OK on an untouched map: the rule the opening added is removed again.
    {
        CTestHost host(CRuleHostDlg::kKeyMap, nullptr, port, {100, 100});
        EXPECT_EQ(RunHost(host, IDOK,
                          [&](CTestHost&) {
                              EXPECT_FALSE(EngineKeyMap().empty())
                                  << "the rule is live while the dialog is open";
                          }),
                  IDOK);
        EXPECT_TRUE(EngineKeyMap().empty());
    }
    // Cancel after edits of a new map removes it (the saved copy was the identity).
    {
        CTestHost host(CRuleHostDlg::kKeyMap, nullptr, port, {100, 100});
        // The edit sends key 60 to 72 in the engine at once. Cancel then has to take the whole
        // rule away, not just write an identity map back.
        EXPECT_EQ(RunHost(host, IDCANCEL, [&](CTestHost& shown) { Remap(shown, 60, 72); }), IDCANCEL);
        EXPECT_TRUE(EngineKeyMap().empty());
    }
    // OK keeps an edited map; Cancel of later edits, Escape included, writes it back.
    {
        CTestHost host(CRuleHostDlg::kKeyMap, nullptr, port, {100, 100});
        EXPECT_EQ(RunHost(host, IDOK, [&](CTestHost& shown) { Remap(shown, 60, 72); }), IDOK);
        // Without this check the indexing below would read from an empty vector. The map kept
        // here, 60 to 72, is what the next block starts from.
        ASSERT_FALSE(EngineKeyMap().empty());
        EXPECT_EQ(EngineKeyMap()[RuleRecords::KeyMapAt(0, 60)], 72);
    }
    {
        CTestHost host(CRuleHostDlg::kKeyMap, nullptr, port, {100, 100});
        int closings = -1;
        // RunHost is not used because the dialog must end through the keyboard. The key is posted,
        // not sent, so that it passes through the modal loop's message handling, where Escape
        // becomes IDCANCEL.
        ruletest::ScopedDialogHook hook([&](CDialog& shown) {
            Remap(host, 60, RuleRecords::kSilence);
            Remap(host, 61, 50);
            // This shows that the edit reached the engine, so that the values found after Cancel
            // are known to have been written back.
            EXPECT_EQ(EngineKeyMap()[RuleRecords::KeyMapAt(0, 61)], 50);
            ::PostMessage(::GetFocus() != nullptr ? ::GetFocus() : shown.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1);
        });
        EXPECT_EQ(host.DoModal(), IDCANCEL);
        // The panel is still there after DoModal, and it is read before the host goes out of
        // scope.
        closings = host.Panel()->closings;
        const std::vector<uint8_t> map = EngineKeyMap();
        ASSERT_FALSE(map.empty());
        EXPECT_EQ(map[RuleRecords::KeyMapAt(0, 60)], 72);
        // Key 61 was never changed in the saved map, so it returns to itself, while key 60 returns
        // to the 72 kept by the earlier OK.
        EXPECT_EQ(map[RuleRecords::KeyMapAt(0, 61)], 61);
        // The panel heard of the close (its rule flag goes), on Escape as on its buttons.
        EXPECT_GE(closings, 1);
    }
}

TEST_F(CRuleHostTest, StackNameGoesToTheInstrumentOnlyOnOkAndAnUntouchedRuleIsRemoved)
{
    CLXInstrument* stack = nullptr;
    ASSERT_TRUE(BuildStack(&stack));
    // The name is copied, since the renaming under test could change the text behind the
    // instrument's pointer.
    const std::string before = stack->GetName();
    auto stackRules = [&] { return CRXRule(stack).GetRuleCount(); };
    ASSERT_EQ(stackRules(), 0u);
    {
        // The panel offers the new name on Cancel as well, so an unchanged instrument shows that
        // the dialog did not take it.
        CTestHost host(CRuleHostDlg::kStackRule, stack, port, {100, 100}, "Renamed stack");
        EXPECT_EQ(RunHost(host, IDCANCEL), IDCANCEL);
        EXPECT_EQ(std::string(stack->GetName()), before);
        EXPECT_EQ(stackRules(), 0u);
    }
    {
        CTestHost host(CRuleHostDlg::kStackRule, stack, port, {100, 100}, "Renamed stack");
        EXPECT_EQ(RunHost(host, IDOK), IDOK);
        EXPECT_EQ(std::string(stack->GetName()), "Renamed stack");
        EXPECT_EQ(stackRules(), 0u) << "OK on the untouched rule removes it";
    }
    {
        // A rule left in a mode other than "all members" stays.
        CTestHost host(CRuleHostDlg::kStackRule, stack, port, {100, 100}, "Renamed stack");
        EXPECT_EQ(RunHost(host, IDOK,
                          [&](CTestHost& shown) {
                              // Unlike Remap, this changes the working record without sending it
                              // to the engine. Mode 1 is enough to make the rule differ from the
                              // default, so OK does not remove it.
                              tRuleEditorArgs& args = shown.Panel()->m_args;
                              RuleRecords::WriteU32(args.record, RuleRecords::kStackMode, 1);
                              RuleRecords::WriteU32(args.record, RuleRecords::kStackController, 1);
                          }),
                  IDOK);
        EXPECT_EQ(stackRules(), 1u);
    }
}
