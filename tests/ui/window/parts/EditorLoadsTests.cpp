// The editor's loads built alone over a window of the tests' own: one load at a time (a
// request that arrives while a load's question stands is refused, and the next one after
// it is taken), requests out of range refused quietly, and the restore warnings kept
// until the window allows their dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plugin/PerformanceMgr.h"
#include "plugin/XSInstance.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "ui/window/EditorLoads.h"
#include "utils/MessageBox.h"

namespace loadstest {

// The window as the loads see it: a frame of the tests' own, a performance manager
// without an engine, and flags the test sets.
class CFakeLoadsHost : public IEditorLoadsHost, public ILoadsUiState
{
public:
    CFakeLoadsHost() : manager(std::make_shared<CPerformanceMgr>(nullptr)) {}
    virtual ~CFakeLoadsHost() = default;

    CWnd& Window() override { return frame; }
    CVexaUserInterface* GetEngineClient() const override { return nullptr; }
    const std::shared_ptr<CPerformanceMgr>& GetPerformanceMgr() const override { return manager; }
    int SetBusy(int value) override
    {
        const int was = busy;
        busy = value;
        log.push_back("busy " + std::to_string(value));
        return was;
    }
    bool IsCreated() const override { return created; }
    bool IsBusy() const override { return busy != 0; }
    void BeginLoadingStatus(CXSLoader*) override { log.emplace_back("status loading"); }
    bool IsLoadingStatus() const override { return statusLoading; }
    void EndLoadingStatus() override { log.emplace_back("status end"); }
    void RelayoutRack() override { log.emplace_back("rack"); }
    void ApplyPerformanceUiState() override { log.emplace_back("ui state"); }

    CWnd frame;
    std::shared_ptr<CPerformanceMgr> manager;
    bool created = true;
    int busy = 0;
    bool statusLoading = false;
    std::vector<std::string> log;
};

// The part under test, with the instance whose open editor the frame stands for.
struct tLoadsFixture
{
    tLoadsFixture()
    {
        // Any address will do: the loads only compare it with the one the load began with.
        instance.m_pEditorWnd = reinterpret_cast<CPluginEditorWnd*>(&host.frame);
    }

    CFakeLoadsHost host;
    CXSInstance instance;
    CEditorLoads loads{host, host, nullptr, &instance};
};

// A box shown while a load runs asks for another load on the browser's behalf.
CEditorLoads* gLoadsUnderBox = nullptr;
std::string gSecondPath;
std::vector<bool> gSecondAnswers;
PFN_MESSAGEBOX_HANDLER gRecorder = nullptr;

int LoadAgainUnderBox(const char* text, const char* caption, UINT style)
{
    // Once only: a second load that ran would show a box of its own.
    if (CEditorLoads* loads = gLoadsUnderBox) {
        gLoadsUnderBox = nullptr;
        gSecondAnswers.push_back(loads->LoadFileOntoChannel(gSecondPath.c_str(), 2, -1, false, 2));
    }
    return gRecorder(text, caption, style);
}

class CUnderBox
{
public:
    CUnderBox(CEditorLoads& loads, const std::string& second)
    {
        gLoadsUnderBox = &loads;
        gSecondPath = second;
        gSecondAnswers.clear();
        gRecorder = SetMessageBoxHandler(&LoadAgainUnderBox);
    }
    ~CUnderBox()
    {
        SetMessageBoxHandler(gRecorder);
        gLoadsUnderBox = nullptr;
    }
    CUnderBox(const CUnderBox&) = delete;
    CUnderBox& operator=(const CUnderBox&) = delete;
};

class EditorLoadsAlone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(edtest::CreateFrame(fixture.host.frame, 400, 300));
        // A file that is there but is no performance: its load asks nothing and is
        // refused with a box.
        notOurs = temp.File("notes.txt");
        std::ofstream(notOurs) << "a text of the user's, not a performance\n";
    }
    void TearDown() override
    {
        if (fixture.host.frame.m_hWnd != nullptr)
            fixture.host.frame.DestroyWindow();
    }

    CTempDir temp;
    std::string notOurs;
    tLoadsFixture fixture;
};

TEST_F(EditorLoadsAlone, ALoadAskedWhileOneRunsIsRefusedAndTheNextOneIsTaken)
{
    {
        const CUnderBox underBox(fixture.loads, notOurs);
        EXPECT_FALSE(fixture.loads.LoadFileOntoChannel(notOurs.c_str(), 0, -1, false, 0));
    }
    // The first load's box was shown once; the request made under it was refused
    // without a box of its own.
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find("notes.txt"))
        << CMessageBoxRecorder::Boxes()[0].text;
    ASSERT_EQ(1u, gSecondAnswers.size());
    EXPECT_FALSE(gSecondAnswers[0]);
    // The refused file left no load behind: the next request runs (and is refused with
    // its own box), and nothing of a load reached the window.
    EXPECT_FALSE(fixture.loads.LoadFileOntoChannel(notOurs.c_str(), 1, -1, false, 1));
    EXPECT_EQ(2u, CMessageBoxRecorder::Boxes().size());
    EXPECT_TRUE(fixture.host.log.empty()) << fixture.host.log.front();
    EXPECT_FALSE(fixture.loads.IsPending());
    EXPECT_EQ(nullptr, fixture.loads.GetProgressBox());
}

TEST_F(EditorLoadsAlone, RequestsOutOfRangeAreRefusedQuietly)
{
    struct tCase
    {
        const char* what;
        const char* path;
        int channel;
    };
    const tCase cases[] = {
        {"no path", nullptr, 0},
        {"a channel below the first", notOurs.c_str(), -1},
        {"a channel past the first port's", notOurs.c_str(), 16},
    };
    for (const tCase& c : cases) {
        EXPECT_FALSE(fixture.loads.LoadFileOntoChannel(c.path, c.channel, -1, false, 0)) << c.what;
        std::vector<tRackLoadResult> results;
        EXPECT_TRUE(
            fixture.loads.LoadInstrumentFiles({tRackLoad{notOurs, -1}}, c.channel, false, 0, &results))
            << c.what;
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_TRUE(fixture.host.log.empty()) << fixture.host.log.front();
    // Without a performance manager (no engine client) no load starts at all.
    fixture.host.manager.reset();
    EXPECT_FALSE(fixture.loads.LoadFileOntoChannel(notOurs.c_str(), 0, -1, false, 0));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(EditorLoadsAlone, RestoreWarningsWaitUntilTheWindowAllowsTheirDialog)
{
    const std::vector<tLoadProblem> problems(1);
    struct tCase
    {
        const char* what;
        bool created;
        int busy;
        bool statusLoading;
    };
    const tCase refused[] = {
        {"before the window has made its children", false, 0, false},
        {"while the window is busy", true, 1, false},
        {"while the status bar shows a load", true, 0, true},
    };
    for (const tCase& c : refused) {
        fixture.host.created = c.created;
        fixture.host.busy = c.busy;
        fixture.host.statusLoading = c.statusLoading;
        EXPECT_FALSE(fixture.loads.ShowRestoreWarnings(problems, "log.txt")) << c.what;
        // Kept for the window's idle, and kept again while it still does not allow them.
        fixture.loads.KeepRestoreWarnings(problems, "log.txt");
        fixture.loads.ShowKeptWarnings();
        EXPECT_TRUE(fixture.loads.HasKeptWarnings()) << c.what;
        // Nothing of the window changed meanwhile.
        EXPECT_EQ(c.busy, fixture.host.busy) << c.what;
    }
    // Once the window allows it, a restore that brought everything back shows nothing
    // and counts as shown.
    fixture.host.created = true;
    fixture.host.busy = 0;
    fixture.host.statusLoading = false;
    EXPECT_TRUE(fixture.loads.ShowRestoreWarnings({}, "log.txt"));
    fixture.loads.KeepRestoreWarnings({}, "log.txt");
    fixture.loads.ShowKeptWarnings();
    EXPECT_FALSE(fixture.loads.HasKeptWarnings());
    EXPECT_TRUE(fixture.host.log.empty()) << fixture.host.log.front();
}

} // namespace loadstest
