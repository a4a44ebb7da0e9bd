// The toolbar in a window of the tests' own over the fake engine: which items are enabled
// and active, hit testing, the mouse, the Load/Save, Unload, Reset and Help menus (seen
// and answered through the menu tracker), deleting a user preset from the open menu,
// and screenshots of every item hot and pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/rack/RackFakes.h"
#include "ui/window/rack/PluginToolbar.h"
#include "utils/Settings.h"

namespace {

// Puts a menu tracker in place for as long as the object lives and gives the previous one back at
// the end. A test's lambda thus receives the popup's handle and answers with the chosen command,
// with no person at the menu. Variables the lambda captures by reference must be declared before
// the tracker.
class CToolbarTracker
{
public:
    explicit CToolbarTracker(AfxMenuTracker tracker) : m_previous(AfxSetMenuTracker(std::move(tracker))) {}
    ~CToolbarTracker() { AfxSetMenuTracker(std::move(m_previous)); }
    // Not copyable, because a second object would put the previous tracker back twice.
    CToolbarTracker(const CToolbarTracker&) = delete;
    CToolbarTracker& operator=(const CToolbarTracker&) = delete;

private:
    AfxMenuTracker m_previous;
};

struct tSeenItem
{
    std::string text;
    UINT id;
    bool greyed;
};

// Flattens one menu level into values that can still be compared after the menu has been
// destroyed. GetMenuItemCount gives -1 for a null handle, so an entry without a submenu yields an
// empty list.
std::vector<tSeenItem> Items(HMENU menu)
{
    std::vector<tSeenItem> items;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        // Text beyond 259 characters is cut. A separator has no text, so the buffer stays empty
        // and the item is listed as "-".
        char text[260] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
        // The id is UINT(-1) for an entry that opens a submenu. For such an entry GetMenuState
        // puts the item count in the high byte and the flags in the low one, so masking with
        // MF_GRAYED still reads the right bit.
        items.push_back({text[0] != '\0' ? text : "-", ::GetMenuItemID(menu, i),
                         (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0});
    }
    return items;
}

std::vector<std::string> Texts(HMENU menu)
{
    std::vector<std::string> texts;
    for (const tSeenItem& item : Items(menu))
        texts.push_back(item.text);
    return texts;
}

// Parent window and host in one object. Calls that do something append a line to the log, while
// plain getters leave no trace. Tests compare the whole log, so a call that is extra, absent or
// out of order fails them.
class CFakeToolbarHost : public CWnd, public IToolbarHost
{
public:
    CWnd* GetEditorWnd() override { return this; }
    int GetView() override { return view; }
    int GetSelectedChannel() override { return 0; }
    tRackItem* GetCurrentItem() override { return current; }
    // Returns the old value, so a caller can restore it afterwards; a balanced use reads "busy 1",
    // "busy 0" in the log.
    int SetBusy(int value) override
    {
        log.push_back("busy " + std::to_string(value));
        return std::exchange(busy, value);
    }
    void ShowView(int v, POINT) override { log.push_back("view " + std::to_string(v)); }
    void ShowLoaderWnd() override { log.push_back("loader"); }
    void SavePreset() override { log.push_back("save preset"); }
    void ShowPresetsWnd() override { log.push_back("organize"); }
    void ExportPerformance() override { log.push_back("export"); }
    void ResetSampler() override { log.push_back("reset sampler"); }
    void ResetMidiControllers() override { log.push_back("reset controllers"); }
    void ResetSliderAssignments() override { log.push_back("reset sliders"); }
    void ForgetOpenEffect() override { log.push_back("forget effect"); }
    void SetPresetNames(const char* name, const char* bank) override
    {
        log.push_back(std::string("names ") + name + "/" + bank);
    }
    // Factory and user presets are numbered separately, so an index means something only together
    // with the factory flag.
    std::vector<tToolbarPreset> ListPresets(bool factory) override
    {
        return factory ? factoryPresets : userPresets;
    }
    // Loads nothing: the outcome is whatever the test stored in presetLoad beforehand.
    PresetLoad LoadPreset(int index, bool factory) override
    {
        log.push_back(std::string("load ") + (factory ? "factory " : "user ") + std::to_string(index));
        return presetLoad;
    }
    // Matches on the index field, not on the position in the vector, then closes the gap. Deleting
    // 0 from First 0, Second 1, Third 2 leaves Second 0, Third 1, so an index remembered from
    // before the deletion now names another preset.
    bool DeletePreset(int index) override
    {
        log.push_back("delete " + std::to_string(index));
        userPresets.erase(std::remove_if(userPresets.begin(), userPresets.end(),
                                         [index](const tToolbarPreset& p) { return p.index == index; }),
                          userPresets.end());
        for (tToolbarPreset& p : userPresets) {
            if (p.index > index)
                --p.index;
        }
        return true;
    }

    int view = 0;
    int busy = 0;
    tRackItem* current = nullptr;
    std::vector<tToolbarPreset> factoryPresets;
    std::vector<tToolbarPreset> userPresets;
    PresetLoad presetLoad = PresetLoad::Whole;
    std::vector<std::string> log;

protected:
    // Logs the two application messages with their wParam and ends them here; other messages go on
    // to CWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_SET_MODIFIED) {
            log.push_back("modified " + std::to_string(wParam));
            return 0;
        }
        if (message == UWM_SHOW_ABOUT) {
            log.push_back("about " + std::to_string(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class Toolbar : public CKorvelRegistryTest
{
protected:
    // The host window has to exist before the toolbar, which is created as its child. The final
    // pump handles the messages that creation left in the queue, so a test starts from a settled
    // window.
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(host.CreateEx(0, nullptr, TEXT("toolbar test"), WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                  10, 10, 870, 80, nullptr, nullptr));
        const tXS3WndStyle style = kBufferedWndStyle;
        toolbar = new CPluginToolbar(&style, &host, &engine);
        ASSERT_TRUE(toolbar->Create(CRect(0, 0, 850, 25), &host, 101, true));
        edtest::Pump();
    }
    // Undoes SetUp in reverse: the child window goes first, then the object the fixture owns, then
    // the parent, and the registry fixture last.
    void TearDown() override
    {
        toolbar->DestroyWindow();
        delete toolbar;
        host.DestroyWindow();
        CKorvelRegistryTest::TearDown();
    }
    // FindItem returns -1 for an unknown id, so these helpers are meant only for ids the toolbar
    // really has.
    bool Enabled(int id) const { return toolbar->GetItem(toolbar->FindItem(id)).enabled; }
    bool Active(int id) const { return toolbar->GetItem(toolbar->FindItem(id)).active; }
    CPoint Centre(int id) const
    {
        const tToolbarItem& item = toolbar->GetItem(toolbar->FindItem(id));
        return CPoint(item.x + item.width / 2, item.y + item.height / 2);
    }
    // SendMessage returns once the message has been handled, so whatever the toolbar does directly
    // on release, a tracked menu included, is finished when this returns. Separate points allow a
    // press on one item and a release on another.
    void Click(CPoint down, CPoint up)
    {
        toolbar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
        toolbar->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
    }

    CFakeRackEngine engine;
    CFakeToolbarHost host;
    // Holds pointers to host and engine, so TearDown deletes it while both members are still
    // alive.
    CPluginToolbar* toolbar = nullptr;
};

} // namespace

// Each row sets the view and the current instrument, refreshes, and checks four items. Edit (1001)
// is expected only for a file instrument, and 1003 only when there are effects: a stack with one
// effect enables 1003 but not Edit.
TEST_F(Toolbar, ItemsFollowTheViewAndTheCurrentInstrument)
{
    struct tCase
    {
        int view;
        int type; // -1 none
        int effects;
        bool edit, vpulse;
    };
    const tCase cases[] = {
        {0, -1, 0, false, false},
        {1, kRackItemFile, 0, true, false},
        {2, kRackItemFile, 2, true, true},
        {3, kRackItemStack, 1, false, true},
        {0, kRackItemBuiltIn, 0, false, false},
    };
    for (const tCase& c : cases) {
        host.view = c.view;
        host.current = nullptr;
        if (c.type >= 0) {
            tFakeInstrument* instrument = engine.Add("I", c.type);
            instrument->effects = c.effects;
            host.current = ItemOf(instrument);
        }
        toolbar->UpdateItems(1);
        // The view number is the offset from 1000, so exactly one of the four items may be active;
        // view 2 marks 1002.
        for (int id = 1000; id <= 1003; ++id)
            EXPECT_EQ(id - 1000 == c.view, Active(id)) << c.view << " " << id;
        EXPECT_EQ(c.edit, Enabled(1001)) << c.view;
        EXPECT_TRUE(Enabled(1002));
        EXPECT_EQ(c.vpulse, Enabled(1003)) << c.view;
    }
    // Other codes change nothing.
    host.view = 2;
    // The last row left view 0 showing. The host now says 2, but code 3 must not trigger a
    // refresh, so 1002 stays inactive.
    toolbar->UpdateItems(3);
    EXPECT_FALSE(Active(1002));
}

// Edge pixels themselves count as a miss: on Load/Save x = 7 and x = 98 hit, while 6 and 99 do
// not. The separator and disabled items return -1, just like empty space.
TEST_F(Toolbar, HitTestIsStrictAndSkipsTheSeparatorAndDisabledItems)
{
    host.current = nullptr;
    toolbar->UpdateItems(0); // Edit and VexaPulse disabled
    const int loadSave = toolbar->FindItem(1004);
    EXPECT_EQ(-1, toolbar->HitTest(6, 10)); // the left edge
    EXPECT_EQ(loadSave, toolbar->HitTest(7, 10));
    EXPECT_EQ(loadSave, toolbar->HitTest(98, 22));
    EXPECT_EQ(-1, toolbar->HitTest(99, 10));  // the right edge
    EXPECT_EQ(-1, toolbar->HitTest(50, 1));   // the top edge
    EXPECT_EQ(-1, toolbar->HitTest(50, 23));  // the bottom edge
    EXPECT_EQ(-1, toolbar->HitTest(739, 10)); // the separator
    EXPECT_EQ(-1, toolbar->HitTest(560, 10)); // Edit, disabled
    EXPECT_EQ(toolbar->FindItem(1002), toolbar->HitTest(620, 10));
    // GetItemId accepts the -1 of a miss and passes it on, so a HitTest result can be handed to it
    // unchecked.
    EXPECT_EQ(-1, toolbar->GetItemId(-1));
    EXPECT_EQ(1008, toolbar->GetItemId(toolbar->FindItem(1008)));
    EXPECT_EQ(-1, toolbar->FindItem(4242));
}

// Three clicks leave two log lines: the middle one, pressed on 1000 and released on 1002, must run
// neither item.
TEST_F(Toolbar, AClickRunsTheItemReleasedOnlyWhereItWasPressed)
{
    Click(Centre(1002), Centre(1002));
    Click(Centre(1000), Centre(1002)); // released over another item
    Click(Centre(1007), Centre(1007));
    EXPECT_EQ((std::vector<std::string>{"view 2", "loader"}), host.log);
    EXPECT_FALSE(toolbar->IsPressed());
    toolbar->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(Centre(1004).x, Centre(1004).y));
    EXPECT_EQ(toolbar->FindItem(1004), toolbar->GetHotItem());
    // The leave message is sent by hand; it is what clears the hot item, going back to -1.
    toolbar->SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(-1, toolbar->GetHotItem());
}

// Only a, the stack and plain sit in channels, so Viola and Piano are the unused ones. Sine is in
// no channel either, but being built in it must appear in none of the lists.
TEST_F(Toolbar, UnloadListsCountFilesOnceAndLeaveOutStacksAndBuiltIns)
{
    tFakeInstrument* a = engine.Add("Violin", kRackItemFile, "C:\\Lib\\Strings.vxa");
    // The same path as Violin's in another case. The two must share one file entry, shown in the
    // spelling met first.
    tFakeInstrument* b = engine.Add("Viola", kRackItemFile, "c:\\lib\\STRINGS.VXA");
    tFakeInstrument* c = engine.Add("Piano", kRackItemFile, "C:\\Lib\\Piano.vxa");
    engine.Add("Sine", kRackItemBuiltIn);
    tFakeInstrument* plain = engine.Add("Made here", kRackItemPlain);
    tFakeInstrument* stack = engine.AddStack("Layers", {});
    engine.Put(0, a);
    engine.Put(1, stack);
    engine.Put(2, plain);
    std::vector<std::string> top;
    std::vector<std::string> all;
    std::vector<std::string> files;
    std::vector<std::string> unused;
    UINT fileId = 0;
    {
        // Submenus are fetched by position, and the separator counts: 0 instruments, 1 files, 4
        // unused. Answering with the first file's id makes the toolbar carry out that entry once
        // the tracker returns.
        CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            top = Texts(menu);
            all = Texts(::GetSubMenu(menu, 0));
            files = Texts(::GetSubMenu(menu, 1));
            unused = Texts(::GetSubMenu(menu, 4));
            fileId = ::GetMenuItemID(::GetSubMenu(menu, 1), 0);
            return fileId;
        });
        Click(Centre(1005), Centre(1005));
    }
    EXPECT_EQ((std::vector<std::string>{"Unload instruments", "Unload files", "Unload all instruments", "-",
                                        "Unload unused", "Unload all unused"}),
              top);
    EXPECT_EQ((std::vector<std::string>{"Violin", "Viola", "Piano", "Made here"}), all);
    EXPECT_EQ((std::vector<std::string>{"C:\\Lib\\Strings.vxa", "C:\\Lib\\Piano.vxa"}), files);
    EXPECT_EQ((std::vector<std::string>{"Viola", "Piano"}), unused);
    EXPECT_EQ(kToolbarUnloadFile, fileId);
    // The file's entry unloads both instruments made from it.
    EXPECT_EQ(1u, engine.unloaded.count(a));
    EXPECT_EQ(1u, engine.unloaded.count(b));
    EXPECT_EQ(0u, engine.unloaded.count(c));
    // Unloading one file runs between busy 1 and busy 0 without "forget effect", which is expected
    // only when everything is unloaded.
    EXPECT_EQ((std::vector<std::string>{"busy 1", "busy 0"}), host.log);

    // "Unload all instruments": every instrument a user loaded, not the stack.
    host.log.clear();
    {
        CToolbarTracker tracker([](HMENU, UINT, int, int, HWND) -> UINT { return kToolbarUnloadAll; });
        Click(Centre(1005), Centre(1005));
    }
    EXPECT_EQ(1u, engine.unloaded.count(c));
    EXPECT_EQ(1u, engine.unloaded.count(plain));
    EXPECT_EQ(0u, engine.unloaded.count(stack));
    EXPECT_EQ((std::vector<std::string>{"busy 1", "forget effect", "busy 0"}), host.log);

    // Nothing left: every entry greyed.
    std::vector<tSeenItem> seen;
    CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        seen = Items(menu);
        // Zero means the menu was closed without a choice.
        return 0;
    });
    Click(Centre(1005), Centre(1005));
    for (const tSeenItem& item : seen)
        EXPECT_TRUE(item.text == "-" || item.greyed) << item.text;
}

TEST_F(Toolbar, ResetIsGreyedWhileLoading)
{
    std::vector<tSeenItem> seen;
    CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        seen = Items(menu);
        // The answer is a real command even while the entries are greyed. The empty log below
        // therefore proves that the toolbar does not carry it out during loading, beyond merely
        // showing it grey.
        return kToolbarResetSliders;
    });
    engine.loading = true;
    Click(Centre(1006), Centre(1006));
    // Asserted rather than expected, because seen[2] is read further down.
    ASSERT_EQ(3u, seen.size());
    for (const tSeenItem& item : seen)
        EXPECT_TRUE(item.greyed) << item.text;
    EXPECT_TRUE(host.log.empty());
    engine.loading = false;
    Click(Centre(1006), Centre(1006));
    EXPECT_FALSE(seen[2].greyed);
    EXPECT_EQ("Reset controller slider assignments", seen[2].text);
    EXPECT_EQ((std::vector<std::string>{"reset sliders"}), host.log);
}

// Clicks Help in three states: before the test sets an install directory, with a directory but no
// file, and with the file present. Only the last may offer the topics.
TEST_F(Toolbar, HelpOffersTopicsOnlyWhenTheInstalledFileExists)
{
    std::vector<std::string> seen;
    CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        seen = Texts(menu);
        return kToolbarAbout;
    });
    Click(Centre(1008), Centre(1008));
    EXPECT_EQ((std::vector<std::string>{"About VXI..."}), seen);
    EXPECT_EQ((std::vector<std::string>{"about 1"}), host.log);
    CTempDir dir;
    WriteSettingString(SettingId::InstallDirectory18, dir.Path().c_str());
    // The path is built from the setting alone; at this point neither the folder nor the file
    // exists.
    EXPECT_EQ(dir.Path() + "\\Help\\VXiHelp.chm", CPluginToolbar::HelpFilePath());
    Click(Centre(1008), Centre(1008));
    EXPECT_EQ((std::vector<std::string>{"About VXI..."}), seen);
    ::CreateDirectoryA(dir.File("Help").c_str(), nullptr);
    // One byte is enough, since only the file's existence matters to the menu. The temporary
    // stream closes at the end of the statement, before the click.
    std::ofstream(dir.File("Help\\VXiHelp.chm")).put('x');
    Click(Centre(1008), Centre(1008));
    EXPECT_EQ((std::vector<std::string>{"Help topics", "About VXI..."}), seen);
}

// Presets without a bank stand directly in the load menu, while those sharing a bank go into one
// submenu named after it. Factory entries come first, then a separator, then the user's.
TEST_F(Toolbar, LoadSaveListsPresetsAndLoadingClearsTheModifiedFlagLast)
{
    host.factoryPresets = {{0, "Warm Pad", ""}, {1, "Keys", "Pianos"}, {2, "Bright", "Pianos"}};
    host.userPresets = {{0, "Mine", ""}, {1, "Live set", "Gigs"}};
    std::vector<std::string> top;
    std::vector<std::string> load;
    std::vector<std::string> pianos;
    {
        CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            top = Texts(menu);
            HMENU sub = ::GetSubMenu(menu, 1);
            load = Texts(sub);
            pianos = Texts(::GetSubMenu(sub, 1));
            // A command is a base plus the preset's index, not its menu position: index 1 is
            // "Keys", although it sits inside the Pianos submenu.
            return kToolbarGroupPreset + 1;
        });
        Click(Centre(1004), Centre(1004));
    }
    EXPECT_EQ(
        (std::vector<std::string>{"Save preset", "Load preset", "Organize presets", "-", "Export .xsi file"}),
        top);
    EXPECT_EQ((std::vector<std::string>{"Warm Pad", "Pianos", "-", "Mine", "Gigs"}), load);
    EXPECT_EQ((std::vector<std::string>{"Keys", "Bright"}), pianos);
    // Lets messages still in the queue reach the host's WindowProc before the log is compared.
    // "modified 0" must come after the load and the names.
    edtest::Pump();
    EXPECT_EQ((std::vector<std::string>{"load factory 1", "names Keys/Pianos", "modified 0"}), host.log);

    // A preset that came back without some of its instruments takes its names but leaves
    // the work unsaved; one not loaded (the save question cancelled) changes nothing.
    for (const auto& [outcome, expected] :
         {std::pair{IToolbarHost::PresetLoad::Partly,
                    std::vector<std::string>{"load user 1", "names Live set/Gigs"}},
          std::pair{IToolbarHost::PresetLoad::NotLoaded, std::vector<std::string>{"load user 1"}}}) {
        host.log.clear();
        host.presetLoad = outcome;
        // User index 1 is "Live set" in bank "Gigs". Neither outcome in this loop may add a
        // "modified" line.
        CToolbarTracker userPreset(
            [&](HMENU, UINT, int, int, HWND) -> UINT { return kToolbarUserPreset + 1; });
        Click(Centre(1004), Centre(1004));
        edtest::Pump();
        EXPECT_EQ(expected, host.log);
    }
    host.presetLoad = IToolbarHost::PresetLoad::Whole;

    // Without presets the popup is empty, without a separator.
    host.factoryPresets.clear();
    host.userPresets.clear();
    CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        load = Texts(::GetSubMenu(menu, 1));
        return 0;
    });
    Click(Centre(1004), Centre(1004));
    EXPECT_TRUE(load.empty());
}

// The nested "Delete" menu opens while the first menu's tracker call is still running, so the same
// lambda is entered twice and tells the calls apart by counting.
TEST_F(Toolbar, DeletingAUserPresetFromTheOpenMenuClosesItAndLoadsNothing)
{
    host.factoryPresets = {{0, "Factory", ""}};
    host.userPresets = {{0, "First", ""}, {1, "Second", ""}, {2, "Third", ""}};
    int tracked = 0;
    std::vector<std::string> deleteMenu;
    // Queued beforehand, because the confirmation box comes up inside the click, where the test
    // has no chance to answer it.
    CMessageBoxRecorder::QueueAnswer(IDYES);
    {
        CToolbarTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            if (++tracked > 1) { // the nested "Delete" menu
                deleteMenu = Texts(menu);
                return kToolbarDelete;
            }
            // WM_MENURBUTTONUP carries the item's position and the menu's handle. Position 0 is
            // the factory preset, 1 the separator and 2 "First", whose preset index is 0.
            HMENU load = ::GetSubMenu(menu, 1);
            // A right click on a factory preset: no "Delete".
            toolbar->SendMessage(WM_MENURBUTTONUP, 0, reinterpret_cast<LPARAM>(load));
            EXPECT_EQ(1, tracked);
            // On the first user preset (after the factory one and the separator).
            toolbar->SendMessage(WM_MENURBUTTONUP, 2, reinterpret_cast<LPARAM>(load));
            // What the menu answers afterwards is stale ("Third" is now index 1).
            return kToolbarUserPreset + 1;
        });
        Click(Centre(1004), Centre(1004));
    }
    EXPECT_EQ(2, tracked);
    EXPECT_EQ((std::vector<std::string>{"Delete"}), deleteMenu);
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Are you sure you want to delete user preset \"First?\"", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("VXI", CMessageBoxRecorder::Boxes()[0].caption);
    // No "load user 1" follows, so the answer given after the deletion was dropped.
    EXPECT_EQ((std::vector<std::string>{"delete 0"}), host.log);
}

TEST_F(Toolbar, Screenshots)
{
    tFakeInstrument* grand = engine.Add("Grand");
    grand->effects = 1; // every item enabled
    host.current = ItemOf(grand);
    toolbar->UpdateItems(0);
    toolbar->RedrawAll();
    edtest::Pump();
    // What the screen shows once the window system has caught up.
    const auto capture = [this] {
        // The first pump handles pending paints, the pause gives the window system time to show
        // them, and the second pump handles what arrived meanwhile. The caller owns the returned
        // bitmap and must delete it.
        edtest::Pump();
        ::Sleep(50);
        edtest::Pump();
        return edtest::CaptureClient(toolbar->m_hWnd);
    };
    HBITMAP plain = capture();
    ASSERT_NE(nullptr, plain);
    EXPECT_TRUE(edtest::SaveScreenshot("toolbar", plain));
    // Each item with a picture shows it at its left: coloured pixels, where the grey
    // caption alone would leave none.
    for (int i = 0; i < CPluginToolbar::kItemCount; ++i) {
        const tToolbarItem& item = toolbar->GetItem(i);
        if (item.imagePath == nullptr)
            continue;
        int coloured = 0;
        // Samples an 18 by 18 pixel square, starting 2 pixels inside the item's left and top
        // edges.
        for (int y = item.y + 2; y < item.y + 20; ++y)
            for (int x = item.x + 2; x < item.x + 20; ++x) {
                const COLORREF c = edtest::PixelOf(plain, x, y);
                const int high = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
                const int low = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
                // Greys have nearly equal channels, so their spread is close to 0. A pixel of 200,
                // 120, 90 has a spread of 110 and counts as coloured.
                coloured += high - low > 60 ? 1 : 0;
            }
        EXPECT_GE(coloured, 8) << "no picture on item " << item.id;
    }
    for (int i = 0; i < CPluginToolbar::kItemCount; ++i) {
        const tToolbarItem& item = toolbar->GetItem(i);
        if (item.id == CPluginToolbar::kSeparatorId)
            continue;
        // One point near the lower left corner serves for hovering, pressing and reading the
        // colour, so the three captures are compared at the same pixel.
        const CPoint at(item.x + 3, item.y + item.height - 3);
        // The pointer itself goes there too: the window system reports a pointer that is
        // elsewhere with a leave (or a move) of its own, which would undo the hot item.
        CPoint onScreen = at;
        toolbar->ClientToScreen(&onScreen);
        ::SetCursorPos(onScreen.x, onScreen.y);
        edtest::Pump();
        // Sent as well as moving the pointer, so the hot state does not depend on the system
        // reporting the move.
        toolbar->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        HBITMAP hot = capture();
        EXPECT_TRUE(edtest::SaveScreenshot(("toolbar_hot_" + std::to_string(item.id)).c_str(), hot));
        // No button-up follows, so the item stays pressed for the capture and neither its menu nor
        // its command runs.
        toolbar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        HBITMAP pressed = capture();
        EXPECT_TRUE(edtest::SaveScreenshot(("toolbar_pressed_" + std::to_string(item.id)).c_str(), pressed));
        // The hot fill and the pressed fill each change the item's corner pixel.
        const COLORREF before = edtest::PixelOf(plain, at.x, at.y);
        const COLORREF whenHot = edtest::PixelOf(hot, at.x, at.y);
        const COLORREF whenPressed = edtest::PixelOf(pressed, at.x, at.y);
        // An active item may already be drawn differently at rest, so only the others must change
        // when hot. The pressed look must differ from the hot one for both kinds.
        if (!item.active) {
            EXPECT_NE(before, whenHot) << item.id;
        }
        EXPECT_NE(whenHot, whenPressed) << item.id;
        ::DeleteObject(hot);
        ::DeleteObject(pressed);
        // Leave without a click.
        toolbar->SendMessage(WM_MOUSELEAVE, 0, 0);
    }
    ::DeleteObject(plain);
}
