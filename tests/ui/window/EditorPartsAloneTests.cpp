// The editor window's parts built alone, each over fakes of what it uses of the window
// and of its siblings, with no editor window and no plug-in: the layout placing the
// children and fitting the host's frames, the views switching the one shown, the choice
// telling the keyboard, the toolbar and the rack, the state keeper's save question and
// its UI state records, the keyboard strip's source, and the entry layer's calls on an
// instance without an editor. The editor tests run the same parts inside the real
// window; these show that each stands on its own interfaces.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/XSInstance.h"
#include "tests/support/MessageBoxRecorder.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorKeyboardSource.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "utils/MemoryReader.h"

namespace parts_alone {

using K = CEditorConstants;

// The height the bare editor window starts with. A test that still measures 700 afterwards knows
// that nothing resized the window.
constexpr int kTestEditorHeight = 700;

// A plain window of the test's own: the editor, or one of its children.
bool MakeWindow(CWnd& wnd, CWnd* parent, const CRect& rect, UINT id = 0)
{
    // Without a parent the window is a popup with no caption or border, so its client area is
    // exactly the rectangle asked for and the tests can compare client heights with layout
    // heights. WS_VISIBLE is left out, so nothing appears on the screen.
    if (parent == nullptr)
        return wnd.CreateEx(0, nullptr, TEXT("editor"), WS_POPUP | WS_CLIPCHILDREN, rect.left, rect.top,
                            rect.Width(), rect.Height(), nullptr, nullptr) != FALSE;
    return wnd.Create(nullptr, TEXT("child"), WS_CHILD | WS_VISIBLE, rect, parent, id) != FALSE;
}

// Whether a window is shown by its own style (the test's editor itself is never shown).
bool Shown(const CWnd* wnd)
{
    // IsWindowVisible also asks whether every ancestor is visible, and would answer no for each
    // child here because the editor is hidden. The style bit tells only what was done to this
    // window.
    return (::GetWindowLongPtr(wnd->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

CRect RectIn(const CWnd& parent, const CWnd& child)
{
    CRect rc;
    // The rectangle comes in screen coordinates. The call after it maps two points, so both
    // corners move into the parent's client area, where the layout's numbers apply.
    child.GetWindowRect(&rc);
    ::MapWindowPoints(nullptr, parent.m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// ---- The layout ---------------------------------------------------------------------

class CFakeFramesHost final : public IEditorFramesHost
{
public:
    CWnd& Window() override { return editor; }
    bool IsCreated() const override { return created; }
    // Only the three fixed bars are found by id and any other id gets null. The keyboard has a
    // call of its own, and the views come through CFakeViewsLayout.
    CWnd* Child(UINT id) override
    {
        switch (id) {
        case K::kHeaderId:
            return &header;
        case K::kToolbarId:
            return &toolbar;
        case K::kStatusBarId:
            return &statusBar;
        default:
            return nullptr;
        }
    }
    CWnd* Keyboard() override { return &keyboard; }
    void PlaceStatusPanes() override { ++panesPlaced; }
    void SetKeyboardIdlePeriod(int period) override { idlePeriods.push_back(period); }

    CWnd editor;
    CWnd header;
    CWnd toolbar;
    CWnd keyboard;
    CWnd statusBar;
    // Stays false until the fixture has made all the children; a test sets it back to false to
    // stand before the window's creation.
    bool created = false;
    int panesPlaced = 0;
    std::vector<int> idlePeriods;
};

class CFakeViewsLayout final : public IViewsLayout
{
public:
    int GetView() const override { return view; }
    // A view whose slot was left null counts as not made. The range check keeps a view number
    // outside 0 to 3 from reading past the arrays.
    CWnd* ViewWindow(int v) const override { return v >= 0 && v < 4 ? windows[v] : nullptr; }
    int ViewHeight(int v) const override { return v >= 0 && v < 4 ? heights[v] : 0; }

    int view = K::kViewRack;
    CWnd* windows[4] = {};
    int heights[4] = {};
};

struct tResizeCall
{
    int opcode;
    int width;
    int height;
};
// The host callback is a plain function with no object of the test behind it, so its calls and its
// answer live in globals. SetUp clears both, or one test would count another's calls.
std::vector<tResizeCall> g_resizeCalls;
int g_resizeAnswer = 0;

// Stands for the host's callback: it notes what was asked and returns the scripted answer, 1 for a
// host that sizes its frame and 0 for one that refuses. It resizes nothing itself, so any change
// of the editor's size comes from the code under test.
int RecordHostCall(CXSInstance*, int opcode, char*, int width, int height)
{
    g_resizeCalls.push_back({opcode, width, height});
    return g_resizeAnswer;
}

class CHostFramesAloneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resizeCalls.clear();
        g_resizeAnswer = 0;
        ASSERT_TRUE(MakeWindow(host.editor, nullptr, CRect(0, 0, K::kWidth, kTestEditorHeight)));
        // Made where nothing belongs, so that the layout has to move each of them.
        const CRect nowhere(5, 5, 25, 25);
        ASSERT_TRUE(MakeWindow(host.header, &host.editor, nowhere));
        ASSERT_TRUE(MakeWindow(host.toolbar, &host.editor, nowhere));
        ASSERT_TRUE(MakeWindow(rack, &host.editor, nowhere));
        ASSERT_TRUE(MakeWindow(page, &host.editor, nowhere));
        // The keyboard alone gets a meaningful height, because the layout can learn these 80
        // pixels only from the window itself. Its width of 100 is wrong on purpose and has to
        // become the editor's width.
        ASSERT_TRUE(MakeWindow(host.keyboard, &host.editor, CRect(0, 0, 100, kKeyboardHeight)));
        ASSERT_TRUE(MakeWindow(host.statusBar, &host.editor, nowhere));
        views.windows[K::kViewRack] = &rack;
        views.windows[K::kViewEditPage] = &page;
        views.heights[K::kViewRack] = kRackViewHeight;
        views.heights[K::kViewEditPage] = kPageHeight;
        frames.SetViews(&views);
        // Set last, when every child and the view table are in place, since the frames take this
        // flag as leave to lay out and to ask the host.
        host.created = true;
    }
    // Destroying the parent destroys its children too, so one call ends all the windows while the
    // CWnd members that wrap them are still alive.
    void TearDown() override { host.editor.DestroyWindow(); }

    static constexpr int kKeyboardHeight = 80;
    // The two view heights differ by 120, so the keyboard's position tells which view the layout
    // went by.
    static constexpr int kRackViewHeight = 300;
    static constexpr int kPageHeight = 420;

    CFakeFramesHost host;
    CFakeViewsLayout views;
    CWnd rack;
    CWnd page;
    // Declared after the host it is built over, so the host is constructed first and destroyed
    // last.
    CEditorHostFrames frames{host, &RecordHostCall, nullptr};
};

TEST_F(CHostFramesAloneTest, ChildrenLieTopToBottomAndTheWindowTakesTheirHeight)
{
    struct tCase
    {
        int view;
        int viewHeight;
    };
    // Both views run on the same fixture, so the second pass also checks a change from one layout
    // to another: with the page, the keyboard, the status bar and the window's bottom all lie 420
    // - 300 = 120 pixels lower than with the rack.
    for (const tCase c : {tCase{K::kViewRack, kRackViewHeight}, tCase{K::kViewEditPage, kPageHeight}}) {
        SCOPED_TRACE(c.view);
        views.view = c.view;
        const int panesBefore = host.panesPlaced;
        const int keyboardTop = K::kViewTop + c.viewHeight;
        const int bottom = keyboardTop + kKeyboardHeight + K::kStatusBarHeight;
        // The call returns the height of the whole stack of children. Passing true also makes it
        // size the editor window, which the client height checked below confirms.
        EXPECT_EQ(bottom, frames.LayoutChildren(true));
        EXPECT_EQ(CRect(0, 0, K::kWidth, K::kHeaderHeight), RectIn(host.editor, host.header));
        EXPECT_EQ(CRect(0, K::kHeaderHeight, K::kWidth, K::kViewTop), RectIn(host.editor, host.toolbar));
        // Every view made lies under the toolbar at its own height; the shown one decides
        // where the keyboard goes.
        EXPECT_EQ(CRect(0, K::kViewTop, K::kWidth, K::kViewTop + kRackViewHeight), RectIn(host.editor, rack));
        EXPECT_EQ(CRect(0, K::kViewTop, K::kWidth, K::kViewTop + kPageHeight), RectIn(host.editor, page));
        EXPECT_EQ(CRect(0, keyboardTop, K::kWidth, keyboardTop + kKeyboardHeight),
                  RectIn(host.editor, host.keyboard));
        EXPECT_EQ(CRect(0, bottom - K::kStatusBarHeight, K::kWidth, bottom),
                  RectIn(host.editor, host.statusBar));
        EXPECT_EQ(panesBefore + 1, host.panesPlaced) << "the status bar's panes follow it";
        CRect client;
        host.editor.GetClientRect(&client);
        EXPECT_EQ(bottom, client.Height()) << "the window takes the layout's height";
        int width = 0;
        int height = 0;
        // Once the window is made, the reported size follows the layout of the shown view and no
        // longer the fixed opening height.
        frames.GetEditorSize(&width, &height);
        EXPECT_EQ(K::kWidth, width);
        EXPECT_EQ(bottom, height);
    }
}

TEST_F(CHostFramesAloneTest, TheOpeningSizeStandsUntilTheWindowIsMade)
{
    // Takes back what SetUp set. The child windows exist, but the frames must go by the flag and
    // neither measure nor fit anything yet.
    host.created = false;
    int width = 0;
    int height = 0;
    frames.GetEditorSize(&width, &height);
    EXPECT_EQ(K::kWidth, width);
    EXPECT_EQ(CEditorHostFrames::OpeningHeight(), height);
    frames.FitHostFrames();
    EXPECT_TRUE(g_resizeCalls.empty()) << "no frames are fitted before the window is made";
    CRect client;
    host.editor.GetClientRect(&client);
    EXPECT_EQ(kTestEditorHeight, client.Height());
}

TEST_F(CHostFramesAloneTest, AHostThatSizesItsFramesIsAskedAndTheEditorFollows)
{
    const int wanted = K::kViewTop + kPageHeight + kKeyboardHeight + K::kStatusBarHeight;
    views.view = K::kViewEditPage;
    // The host agrees but moves nothing, so the new client height shows that the editor window is
    // sized here even after a yes. For the page the height is the view's top + 420 + 80 + the
    // status bar.
    g_resizeAnswer = 1;
    frames.FitHostFrames();
    ASSERT_EQ(1u, g_resizeCalls.size());
    EXPECT_EQ(kEditorResize, g_resizeCalls[0].opcode);
    EXPECT_EQ(K::kWidth, g_resizeCalls[0].width);
    EXPECT_EQ(wanted, g_resizeCalls[0].height);
    CRect client;
    host.editor.GetClientRect(&client);
    EXPECT_EQ(wanted, client.Height());
    // Already at the layout's height: the host is not asked again.
    frames.FitHostFrames();
    EXPECT_EQ(1u, g_resizeCalls.size());
}

TEST_F(CHostFramesAloneTest, AHostThatRefusesLeavesTheEditorSizedHere)
{
    const int wanted = K::kViewTop + kRackViewHeight + kKeyboardHeight + K::kStatusBarHeight;
    // Written out although SetUp already sets it, because the refusal is what this test is about:
    // the host is asked once, and the editor still takes the rack layout's height.
    g_resizeAnswer = 0;
    frames.FitHostFrames();
    ASSERT_EQ(1u, g_resizeCalls.size());
    CRect client;
    host.editor.GetClientRect(&client);
    EXPECT_EQ(wanted, client.Height());
    EXPECT_EQ(K::kWidth, client.Width());
}

// The timers are called by hand, so no real time passes and the period has to come from the count
// and the fixed span between the two timers. The two idles before the mark must not count: 3000 ms
// / 30 = 100, while 32 idles would give 93. The total count still includes them.
TEST_F(CHostFramesAloneTest, TheKeyboardTakesTheIdlePeriodMeasuredBetweenTheTimers)
{
    frames.CountIdle();
    frames.CountIdle();
    frames.OnTimer(K::kIdleMarkTimer);
    for (int n = 0; n < 30; ++n)
        frames.CountIdle();
    EXPECT_TRUE(host.idlePeriods.empty());
    frames.OnTimer(K::kIdleRateTimer);
    ASSERT_EQ(1u, host.idlePeriods.size());
    EXPECT_EQ(100, host.idlePeriods[0]) << "thirty idles in three seconds";
    EXPECT_EQ(100, frames.GetIdlePeriod());
    EXPECT_EQ(32u, frames.GetIdleCount());
}

// ---- The views ----------------------------------------------------------------------

class CFakeViewsHost final : public IEditorViewsHost
{
public:
    CWnd& Window() override { return editor; }
    CWnd* Rack() override { return &rack; }
    void SetKeyboardEditMode(bool editing) override { editModes.push_back(editing); }
    void UpdateToolbar() override { ++toolbarUpdates; }
    IFxEngine* FxEngine() override { return nullptr; }
    IFxHost* FxHost() override { return nullptr; }
    CVexaUserInterface* EngineClient() const override { return nullptr; }
    // Returns the value it replaces, so that a caller can put the former state back when it is
    // done. The list keeps each value set, which shows the order as well as the final state.
    int SetBusy(int value) override
    {
        const int before = busy;
        busy = value;
        busyCalls.push_back(value);
        return before;
    }

    CWnd editor;
    CWnd rack;
    std::vector<bool> editModes;
    int toolbarUpdates = 0;
    int busy = 0;
    std::vector<int> busyCalls;
};

class CFakeRelayout final : public IEditorRelayout
{
public:
    // Computes no positions. It notes only whether the caller wanted the window resized as well,
    // which is what the views decide.
    int LayoutChildren(bool resize) override
    {
        layouts.push_back(resize);
        return 0;
    }
    void FitHostFrames() override { ++fits; }

    std::vector<bool> layouts;
    int fits = 0;
};

class CFakeViewsChoice final : public IViewsChoice
{
public:
    CEditModel& GetEditModel() override { return model; }
    std::vector<tEditableInstrument> ListEditableInstruments() const override { return {}; }
    CLXInstrument* GetCurrentInstrument() const override { return nullptr; }
    int GetSelectedChannel() const override { return -1; }
    // The gate to the edit page: false stands for a choice that cannot be edited. The reads are
    // counted to show that the views ask once for each attempt.
    bool ReadChosenForEditing() override
    {
        ++reads;
        return chosenForEditing;
    }

    CEditModel model;
    bool chosenForEditing = false;
    int reads = 0;
};

class CViewsAloneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeWindow(host.editor, nullptr, CRect(0, 0, K::kWidth, kTestEditorHeight)));
        ASSERT_TRUE(MakeWindow(host.rack, &host.editor, CRect(0, K::kViewTop, K::kWidth, 476), K::kRackId));
        views.SetChoice(&choice);
        // Top and bottom are the same, so the effect host starts empty, as it is while no effect's
        // editor is open.
        ASSERT_NE(nullptr, views.CreateEffectHost(CRect(0, K::kViewTop, K::kWidth, K::kViewTop)));
    }
    // The order matters. The edit page is a child of the editor window, so the views are taken
    // down while that parent still exists; destroying the editor first would take the page's
    // window away before DestroyViews came to it.
    void TearDown() override
    {
        views.BeginDestroy();
        views.CloseOpenEffect();
        views.DestroyViews();
        host.editor.DestroyWindow();
    }

    CFakeViewsHost host;
    CFakeRelayout layout;
    CFakeViewsChoice choice;
    CEditorViews views{host, layout};
};

TEST_F(CViewsAloneTest, ASwitchShowsOneViewAndTellsTheKeyboardTheLayoutAndTheToolbar)
{
    CWnd* effectHost = views.GetEffectHost();
    ASSERT_NE(nullptr, effectHost);
    EXPECT_EQ(effectHost, views.ViewWindow(K::kViewEffectEditor));
    EXPECT_EQ(&host.rack, views.ViewWindow(K::kViewRack));
    // The rack's height is asked of the class without an object, which is why a plain window can
    // stand in for the rack here.
    EXPECT_EQ(CInstrumentsWnd::GetHeight(), views.ViewHeight(K::kViewRack));
    EXPECT_EQ(0, views.ViewHeight(K::kViewEffectEditor)) << "no effect's editor is open";
    EXPECT_EQ(0, views.ViewHeight(K::kViewFx)) << "the effects window is not made";

    // A null effect still switches the view; it just leaves the view with no height.
    views.ShowEffectEditor(nullptr);
    EXPECT_EQ(K::kViewEffectEditor, views.GetView());
    EXPECT_FALSE(Shown(&host.rack));
    EXPECT_TRUE(Shown(effectHost));
    EXPECT_EQ(std::vector<bool>{false}, host.editModes);
    EXPECT_EQ(std::vector<bool>{false}, layout.layouts) << "the children move, the window keeps its size";
    EXPECT_EQ(1, layout.fits) << "the host's frames follow another view's height";
    EXPECT_EQ(1, host.toolbarUpdates);
    // The inner parentheses keep the macro from splitting its arguments at the comma in the
    // braces. The 1 is set at the start of the switch, and the 0 is the former value that SetBusy
    // handed back.
    EXPECT_EQ((std::vector<int>{1, 0}), host.busyCalls) << "busy while switching, then as before";

    views.ShowRack();
    EXPECT_EQ(K::kViewRack, views.GetView());
    EXPECT_TRUE(Shown(&host.rack));
    EXPECT_FALSE(Shown(effectHost));
    // The counters run on from the first switch, so 2 means one more fit for the way back to the
    // rack.
    EXPECT_EQ(2, layout.fits);
    EXPECT_EQ(2, host.toolbarUpdates);
    EXPECT_EQ(nullptr, views.MadeEditPage()) << "no view is made that was not asked for";
}

TEST_F(CViewsAloneTest, TheEditPageShowsOnlyForAnInstrumentTheModelIsBoundTo)
{
    choice.chosenForEditing = false;
    views.ShowEditPage();
    // The model is read before anything else happens. On a refusal the view, the keyboard mode,
    // the layout, the toolbar and even the busy state stay untouched, so there is nothing to undo.
    EXPECT_EQ(1, choice.reads);
    EXPECT_EQ(K::kViewRack, views.GetView());
    EXPECT_TRUE(host.editModes.empty());
    EXPECT_TRUE(layout.layouts.empty());
    EXPECT_EQ(0, host.toolbarUpdates);
    EXPECT_EQ(nullptr, views.MadeEditPage());
    EXPECT_TRUE(host.busyCalls.empty());
}

TEST_F(CViewsAloneTest, TheEditPageIsMadeWhenFirstChosenJustBelowTheRack)
{
    choice.chosenForEditing = true;
    views.ShowEditPage();
    CPluginEditorEditPage* page = views.MadeEditPage();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(K::kViewEditPage, views.GetView());
    EXPECT_EQ(host.editor.m_hWnd, ::GetParent(page->m_hWnd));
    // GW_HWNDNEXT gives the sibling directly below in the Z order, so the page has to be placed
    // right behind the rack however late it is made.
    EXPECT_EQ(page->m_hWnd, ::GetWindow(host.rack.m_hWnd, GW_HWNDNEXT))
        << "made later, lying where it would have";
    EXPECT_TRUE(Shown(page));
    EXPECT_FALSE(Shown(&host.rack));
    EXPECT_EQ(std::vector<bool>{true}, host.editModes) << "the keyboard edits the page's regions";
    EXPECT_EQ(std::vector<bool>{false}, layout.layouts);
    // Unlike the switch to the effect editor, which fits the frames once itself, this one leaves
    // the fitting to the page, so the relayout sees a layout call but no fit.
    EXPECT_EQ(0, layout.fits) << "the page fits the frames itself as its height settles";
    EXPECT_EQ(page, views.GetEditPage()) << "made once";
    EXPECT_EQ(page, views.ViewWindow(K::kViewEditPage));
}

// ---- The choice ---------------------------------------------------------------------

class CFakeSelectionHost final : public IEditorSelectionHost
{
public:
    CWnd& Window() override { return editor; }
    CVexaUserInterface* EngineClient() const override { return nullptr; }
    void UpdateKeyboard(int code) override { keyboardCodes.push_back(code); }
    void UpdateToolbar() override { ++toolbarUpdates; }
    void SelectRackRow(uint32_t row) override { rackRows.push_back(row); }

    CWnd editor;
    std::vector<int> keyboardCodes;
    int toolbarUpdates = 0;
    std::vector<uint32_t> rackRows;
};

class CFakeSelectionViews final : public ISelectionViews
{
public:
    int GetView() const override { return K::kViewRack; }
    CPluginEditorEditPage* MadeEditPage() const override { return nullptr; }
};

class CFakeSelectionUiState final : public ISelectionUiState
{
public:
    // At most one channel counts as expanded; the default of -1 matches no real channel.
    bool IsStackExpanded(int channel) const override { return channel == expanded; }
    int expanded = -1;
};

TEST(EditorSelectionAlone, AChoiceTellsTheKeyboardTheToolbarAndTheRack)
{
    CFakeSelectionHost host;
    CFakeSelectionViews views;
    CFakeSelectionUiState uiState;
    // The chosen channel's stack is marked as expanded, so a missing member in the result comes
    // from the missing instrument and not from a collapsed row.
    uiState.expanded = 3;
    CEditorSelection selection(host);
    selection.SetViews(&views);
    selection.SetUiState(&uiState);
    // The channel is the low four bits; nothing is on it without an engine.
    selection.Select(0, 0x23 | kSelectLastMember);
    // 0x23 & 0x0F = 3; the 2 in the higher bits is dropped.
    EXPECT_EQ(3, selection.GetSelectedChannel());
    EXPECT_EQ(nullptr, selection.GetSelectedInstrument());
    EXPECT_EQ(-1, selection.GetSelectedMember());
    EXPECT_EQ(nullptr, selection.GetCurrentInstrument());
    EXPECT_EQ(std::vector<int>{CPluginKeyboardWnd::kUpdateInstrumentChanged}, host.keyboardCodes);
    EXPECT_EQ(1, host.toolbarUpdates);
    // The row packs the channel into the low word and the member into the high word. Member -1
    // becomes 0xFFFF there, so channel 3 without a member is 0xFFFF0003.
    EXPECT_EQ(std::vector<uint32_t>{3u | 0xFFFF0000u}, host.rackRows) << "the channel's row, no member";
    EXPECT_TRUE(selection.ListEditableInstruments().empty());
}

TEST(EditorSelectionAlone, EachEditorUpdateReachesTheKeyboardAsItsOwnCode)
{
    struct tCase
    {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*call)(CEditorSelection&);
        int code;
    };
    const tCase cases[] = {
        {"selection", [](CEditorSelection& s) { s.EditSelectionChanged(false); },
         CPluginKeyboardWnd::kUpdateSelectionChanged},
        {"new layout", [](CEditorSelection& s) { s.EditSelectionChanged(true); },
         CPluginKeyboardWnd::kUpdateSelectionChanged},
        {"type", [](CEditorSelection& s) { s.RecolourKeyboard(true); },
         CPluginKeyboardWnd::kUpdateTypeChanged},
        {"stack", [](CEditorSelection& s) { s.RecolourKeyboard(false); },
         CPluginKeyboardWnd::kUpdateStackChanged},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeSelectionHost host;
        // Neither views nor a UI state are set, so these calls have to work without them. The host
        // is new for each case, so exactly one code may arrive.
        CEditorSelection selection(host);
        c.call(selection);
        EXPECT_EQ(std::vector<int>{c.code}, host.keyboardCodes);
        EXPECT_EQ(0, host.toolbarUpdates);
        EXPECT_TRUE(host.rackRows.empty());
    }
    // An unload with nothing bound leaves the keyboard alone.
    CFakeSelectionHost host;
    CEditorSelection selection(host);
    // Null says that no instrument had to be let go for this unload.
    EXPECT_EQ(nullptr, selection.BeforeUnload(0));
    EXPECT_TRUE(host.keyboardCodes.empty());
}

// ---- The state keeper ---------------------------------------------------------------

class CFakeStateHost final : public IEditorStateHost
{
public:
    CWnd& Window() override { return editor; }
    CPluginKeyboardWnd* Keyboard() override { return nullptr; }
    CVexaUserInterface* EngineClient() const override { return nullptr; }
    CContentManager* ContentManager() const override { return nullptr; }
    int SetBusy(int value) override
    {
        const int before = busy;
        busy = value;
        return before;
    }
    bool IsModified() const override { return modified; }
    void SetModified(bool value) override { modified = value; }
    bool IsSavePromptOn() const override { return savePrompt; }
    // Answers as scripted and leaves the modified flag alone, so a failed save can be played
    // without any file.
    bool SavePreset() override
    {
        ++saves;
        return saveWrites;
    }
    void PresetsChanged() override { ++presetsChanged; }

    CWnd editor;
    int busy = 0;
    bool modified = false;
    bool savePrompt = false;
    bool saveWrites = true;
    int saves = 0;
    int presetsChanged = 0;
};

class CFakeStateChoice final : public IStateChoice
{
public:
    CEditModel& GetEditModel() override { return model; }
    int GetSelectedChannel() const override { return channel; }
    CLXInstrument* GetChosenInstrument() const override { return nullptr; }

    CEditModel model;
    int channel = -1;
};

class CFakeStateViews final : public IStateViews
{
public:
    int GetView() const override { return view; }
    CPluginEditorEditPage* MadeEditPage() const override { return nullptr; }
    void ShowEditPage() override { ++editPageShown; }

    int view = K::kViewRack;
    int editPageShown = 0;
};

// A fresh set of fakes with the keeper over them. The keeper comes last because its initialiser
// refers to the other four members, which have to be constructed before it.
struct tStateParts
{
    CFakeStateHost host;
    CFakeStateChoice choice;
    CFakeStateViews views;
    CFakeRelayout layout;
    CEditorStateKeeper keeper{host, choice, views, layout, nullptr};
};

TEST(EditorStateKeeperAlone, TheSaveQuestionKeepsTheWorkUnlessItIsSavedOrDropped)
{
    struct tCase
    {
        const char* what;
        bool modified;
        bool prompt;
        int answer;      // 0: no question expected
        bool saveWrites; // what the preset save answers
        bool closes;     // QuerySave's answer
        int saves;
    };
    // The question appears only when the work is modified and the prompt is on. Cancel keeps the
    // editor open without a save, No closes without one, and Yes closes only if the save
    // succeeded, so a failed save does not lose the work.
    const tCase cases[] = {
        {"unmodified", false, true, 0, true, true, 0},
        {"prompt off", true, false, 0, true, true, 0},
        {"cancel", true, true, IDCANCEL, true, false, 0},
        {"no", true, true, IDNO, true, true, 0},
        {"yes, saved", true, true, IDYES, true, true, 1},
        {"yes, save failed", true, true, IDYES, false, false, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        tStateParts parts;
        parts.host.modified = c.modified;
        parts.host.savePrompt = c.prompt;
        parts.host.saveWrites = c.saveWrites;
        // An answer is queued only where a box is expected. Zero can mark the other cases because
        // no button has that id.
        if (c.answer != 0)
            CMessageBoxRecorder::QueueAnswer(c.answer);
        EXPECT_EQ(c.closes, parts.keeper.QuerySave());
        EXPECT_EQ(c.answer != 0 ? 1u : 0u, CMessageBoxRecorder::Boxes().size());
        // Guarded because a failed EXPECT goes on with the test, and indexing an empty list would
        // then end the whole run.
        if (!CMessageBoxRecorder::Boxes().empty()) {
            EXPECT_EQ("Do you want to save this performance?", CMessageBoxRecorder::Boxes()[0].text);
        }
        EXPECT_EQ(c.saves, parts.host.saves);
    }
    CMessageBoxRecorder::Reset();
}

TEST(EditorStateKeeperAlone, NoPresetIsSavedWithoutAContentManager)
{
    tStateParts parts;
    parts.host.modified = true;
    EXPECT_FALSE(parts.keeper.SavePreset());
    EXPECT_EQ(0, parts.host.presetsChanged);
    EXPECT_TRUE(parts.host.modified) << "the work still counts as unsaved";
    // The names the next save offers are cut to 63 characters.
    const std::string longName(80, 'n');
    // The 80 characters are cut to 63, and the null bank name has to come out as an empty string.
    parts.keeper.SetPresetNames(longName.c_str(), nullptr);
    EXPECT_EQ(longName.substr(0, 63), parts.keeper.GetPresetName());
    EXPECT_STREQ("", parts.keeper.GetBankName());
}

TEST(EditorStateKeeperAlone, TheFollowKeyFlagTravelsThroughTheRecordsAndARestoreSelectsAll)
{
    for (const bool followKey : {true, false}) {
        SCOPED_TRACE(followKey);
        tStateParts source;
        source.choice.channel = 5;
        source.views.view = K::kViewEditPage;
        // Source and target get scopes 3 and 2 and both get mode 0, while the restore has to end
        // at scope 4 and mode 1. Neither side holds those values, so they can only be set by the
        // restore itself.
        ASSERT_TRUE(source.choice.model.SetSelectMode(0));
        ASSERT_TRUE(source.choice.model.SetSelectScope(3));
        source.choice.model.SetFollowKey(followKey);
        // The buffer is sized by the keeper before the save, because the cursor writes into memory
        // it is given.
        std::vector<uint8_t> records(source.keeper.GetStateSize());
        CMemoryReader save;
        save.Init(records.data(), static_cast<uint32_t>(records.size()));
        ASSERT_TRUE(source.keeper.SaveState(&save));

        tStateParts target;
        ASSERT_TRUE(target.choice.model.SetSelectMode(0));
        ASSERT_TRUE(target.choice.model.SetSelectScope(2));
        // The target starts with the opposite flag, so a match after the restore can only have
        // come from the records.
        target.choice.model.SetFollowKey(!followKey);
        CMemoryReader restore;
        restore.Init(records.data(), static_cast<uint32_t>(records.size()));
        ASSERT_TRUE(target.keeper.RestoreState(&restore));
        EXPECT_EQ(followKey, target.choice.model.GetFollowKey());
        // A restored editor starts with every region and every split selected.
        EXPECT_EQ(1, target.choice.model.GetSelectMode());
        EXPECT_EQ(4, target.choice.model.GetSelectScope());
        // The records were saved with the edit page shown and channel 5 selected, yet without an
        // instrument on the target the page is not asked for.
        EXPECT_EQ(0, target.views.editPageShown) << "no instrument to choose: the page stays as it is";
        EXPECT_TRUE(target.layout.layouts.empty()) << "no key size was saved without a keyboard";

        // Records cut short are refused and change nothing.
        tStateParts cut;
        ASSERT_TRUE(cut.choice.model.SetSelectScope(2));
        cut.choice.model.SetFollowKey(!followKey);
        CMemoryReader shortRecords;
        // Only the first 4 bytes are offered. The scope and the flag checked below must keep their
        // values, so a refusal may not come after part of the records was applied.
        shortRecords.Init(records.data(), 4);
        EXPECT_FALSE(cut.keeper.RestoreState(&shortRecords));
        EXPECT_EQ(2, cut.choice.model.GetSelectScope());
        EXPECT_EQ(!followKey, cut.choice.model.GetFollowKey());
    }
}

// ---- The keyboard strip's source ----------------------------------------------------

class CFakeKeyboardSourceHost final : public IKeyboardSourceHost
{
public:
    CVexaUserInterface* EngineClient() const override { return nullptr; }
    CLXInstrument* SelectedInstrument() const override { return nullptr; }
    CLXInstrument* CurrentInstrument() const override { return nullptr; }
    void SendNoteEvent(int key, int velocity, bool on) override { notes.push_back({key, velocity, on}); }

    struct tNote
    {
        int key;
        int velocity;
        bool on;
        // Lets the whole list of notes be compared at once, including its order.
        bool operator==(const tNote&) const = default;
    };
    std::vector<tNote> notes;
};

TEST(EditorKeyboardSourceAlone, NothingChosenShowsNoKeysAndPlayedKeysGoToTheEngine)
{
    CFakeKeyboardSourceHost host;
    CEditorKeyboardSource source(host);
    EXPECT_EQ(nullptr, source.GetKeyEvents());
    EXPECT_EQ(nullptr, source.GetKeyVelocities());
    uint8_t map[128] = {};
    EXPECT_FALSE(source.GetKeyMap(map));
    tStackKeyswitch keyswitch{};
    EXPECT_FALSE(source.GetStackKeyswitch(&keyswitch));
    EXPECT_EQ(-1, source.GetKeyswitchSelection());
    source.SendNoteEvent(60, 100, true);
    // A release is sent as off with velocity 0 and has to reach the host as given, after the key's
    // press.
    source.SendNoteEvent(60, 0, false);
    const std::vector<CFakeKeyboardSourceHost::tNote> sent = {{60, 100, true}, {60, 0, false}};
    EXPECT_EQ(sent, host.notes);
}

// ---- The entry layer ----------------------------------------------------------------

TEST(EditorEntryAlone, AnInstanceWithoutAnEditorAnswersAsAClosedEditorDoes)
{
    CXSInstance instance;
    // Each call runs once on an instance whose editor was never made and once on no instance at
    // all. The cast gives both list entries the same type, which the braced list needs.
    for (CXSInstance* context : {&instance, static_cast<CXSInstance*>(nullptr)}) {
        SCOPED_TRACE(context != nullptr ? "instance" : "no instance");
        EXPECT_TRUE(QueryCloseEditor(context)) << "nothing to save: the close goes on";
        int width = 0;
        int height = 0;
        GetEditorSize(context, &width, &height);
        EXPECT_EQ(kEditorWidth, width);
        EXPECT_EQ(CEditorHostFrames::OpeningHeight(), height) << "the size a host makes its frame from";
        EXPECT_EQ(0u, GetEditorStateSize(context));
        uint8_t records[64] = {};
        CMemoryReader cursor;
        cursor.Init(records, sizeof(records));
        // The cursor has 64 bytes to offer, so both calls fail for want of an editor and not for
        // want of room.
        EXPECT_FALSE(SaveEditorState(context, &cursor));
        EXPECT_FALSE(RestoreEditorState(context, &cursor));
        EXPECT_FALSE(ShowEditorLoadingWarnings(context, {}, ""));
        // These four calls have no result to check. The test is that they return at all when there
        // is no window, or no instance, behind them.
        SetEditorOptions(context, CEditorConstants::kOptionStatusAndSavePrompt, 1);
        IdleEditorWindow(context);
        CloseEditorWindow(context);
        DeleteEditorWindow(context);
    }
    EXPECT_EQ(nullptr, instance.m_pEditorWnd) << "no window is made by asking";
}

} // namespace parts_alone
