// The first task a new user does in the instrument's editor, end to end: a host opens the
// editor, the demo instrument is loaded from the rack's strip menu and the open dialog,
// the attack is dragged longer and a decay typed on the edit page, both are undone and
// redone, the performance is exported as an ".xsi" file and opened again in a new
// instance. At every step what the editor shows, what the engine holds and what the
// plug-in plays must agree; each step leaves a screenshot under screenshots\e2e-editor.
// A second task: a performance whose instruments do not all load is opened the same way,
// and the dialogs that list them are read, clicked and pictured (screenshots\e2e-editor-warnings).
//
// Every user action is a window message or keyboard input to a real window at a place
// taken from its rectangle; the menus and the file dialogs are the system's own, driven
// while they are up. The checks read the editor's and the engine's objects.
#include "tests/e2e/editor/EditorEndToEndFixture.h"

namespace {

using namespace e2efixture;

// The names of the root storage's streams in a compound file.
std::vector<std::string> StreamNames(const std::string& path)
{
    std::vector<std::string> names;
    std::wstring wide(path.begin(), path.end());
    IStorage* storage = nullptr;
    if (FAILED(
            ::StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)))
        return names;
    IEnumSTATSTG* list = nullptr;
    if (SUCCEEDED(storage->EnumElements(0, nullptr, 0, &list))) {
        STATSTG stat{};
        while (list->Next(1, &stat, nullptr) == S_OK) {
            if (stat.type == STGTY_STREAM) {
                std::wstring name(stat.pwcsName);
                names.emplace_back(name.begin(), name.end());
            }
            ::CoTaskMemFree(stat.pwcsName);
        }
        list->Release();
    }
    storage->Release();
    return names;
}

// A stream's bytes.
std::vector<uint8_t> StreamBytes(const std::string& path, const wchar_t* stream)
{
    std::vector<uint8_t> bytes;
    std::wstring wide(path.begin(), path.end());
    IStorage* storage = nullptr;
    if (FAILED(
            ::StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)))
        return bytes;
    IStream* data = nullptr;
    if (SUCCEEDED(storage->OpenStream(stream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &data))) {
        uint8_t chunk[4096];
        ULONG read = 0;
        while (SUCCEEDED(data->Read(chunk, sizeof(chunk), &read)) && read > 0)
            bytes.insert(bytes.end(), chunk, chunk + read);
        data->Release();
    }
    storage->Release();
    return bytes;
}

TEST_F(CEditorEndToEnd, LoadEditUndoRedoSaveAndReopenAgreeOnScreenInTheEngineAndInTheSound)
{
    // 1. Open.
    ASSERT_NO_FATAL_FAILURE(OpenInstance("step 1 (open)"));
    {
        RECT editor{};
        ::GetWindowRect(Editor()->GetSafeHwnd(), &editor);
        EXPECT_EQ(CPluginEditorWnd::kWidth, editor.right - editor.left) << "step 1: the editor's width";
        EXPECT_EQ(frame, ::GetParent(Editor()->GetSafeHwnd())) << "step 1: the editor is the frame's child";
        EXPECT_EQ(CPluginEditorWnd::kViewRack, Editor()->Views().GetView()) << "step 1: the rack is shown";
        EXPECT_TRUE(Editor()->GetRack()->IsWindowVisible()) << "step 1: the rack is shown";
    }
    ShotFrame("open");

    // 2. Load from the rack.
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(demoPath, "step 2 (load)"));
    {
        CMPort* port = Plugin()->GetEngineClient()->GetPort(0);
        CLXInstrument* loaded = port->GetChannelInstrument(0);
        ASSERT_NE(nullptr, loaded) << "step 2: port 0, channel 0 holds no instrument";
        const std::wstring shown = Editor()->GetRack()->GetStrip(0)->GetNameText();
        const std::string name = loaded->GetName();
        EXPECT_EQ(std::wstring(name.begin(), name.end()), shown) << "step 2: the strip's name";
        EXPECT_FALSE(name.empty()) << "step 2";
        std::string recent;
        EXPECT_TRUE(ReadRecentEntry(1, &recent) &&
                    lstrcmpiA(recent.c_str(), (demoPath + "|-1|").c_str()) == 0)
            << "step 2: the recent list's first entry is " << recent;
    }
    // The memory pane counts the loaded instrument's share of the sample memory: a few
    // megabytes of gigabytes still show as 1%, never as nothing in use.
    EXPECT_TRUE(
        WaitFor([&] { return Editor()->GetStatusBarManager().MemoryPane().GetValue() >= 1; }, Idler(), 10000))
        << "step 2: the status bar shows memory " << Editor()->GetStatusBarManager().MemoryPane().GetValue()
        << "% with the instrument loaded";
    const std::vector<float> plain = RenderFirstNote("step 2");
    ASSERT_GT(*std::max_element(plain.begin(), plain.end()), 0.05f) << "step 2: the note is silent";
    ShotFrame("loaded");

    // 3. The edit page.
    ClickToolbarItem(1001);
    ASSERT_TRUE(
        WaitFor([&] { return Editor()->Views().GetView() == CPluginEditorWnd::kViewEditPage; }, Idler()))
        << "step 3: the Edit item did not show the edit page";
    {
        CPopupMenuButtonControl* selection = SelectBar()->GetInstrumentPopup();
        const std::string name = Plugin()->GetEngineClient()->GetPort(0)->GetChannelInstrument(0)->GetName();
        EXPECT_TRUE(WaitFor([&] { return selection->GetCaption() == std::wstring(name.begin(), name.end()); },
                            Idler(), 10000))
            << "step 3: the selection bar shows the instrument";
        EXPECT_TRUE(SelectBar()->GetUndoButton()->m_disabled) << "step 3: Undo";
        EXPECT_TRUE(SelectBar()->GetRedoButton()->m_disabled) << "step 3: Redo";
    }
    ShotFrame("edit-page");

    // 4. Change a parameter: the Amplitude/Pitch tab, the attack knob dragged up, a decay
    // typed into its field.
    ASSERT_NO_FATAL_FAILURE(OpenAmplitudeTab("step 4"));
    const tEditState original = ReadEditState();
    CWnd* knob = AmplitudePanel()->FindControl(kRowKnob, kAttack);
    ASSERT_NE(nullptr, knob);
    PostDrag(knob->GetSafeHwnd(), Centre(knob->GetSafeHwnd()), 0, -48, 6);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Editor()->Selection().GetEditModel().GetUndoCount() == 1 &&
                   ReadEditState().attackRecord > original.attackRecord + 0.02;
        },
        Idler(), 10000))
        << "step 4: the knob drag made no edit of the attack (" << Describe(ReadEditState()) << ")";
    Pump();
    const tEditState dragged = ReadEditState();
    ExpectEditState(WithButtons(dragged, true, false), "step 4 (attack dragged)");
    ShotFrame("attack-dragged");

    CEditTextControl* decayField = Field(kDecay);
    PostClickCentre(decayField->GetSafeHwnd());
    ASSERT_TRUE(WaitFor([&] { return decayField->IsEditing(); }, Idler(), 10000))
        << "step 4: a click on the decay field did not open it for typing";
    HWND box = decayField->GetEditBox()->GetSafeHwnd();
    PostText(box, kTypedDecay);
    ASSERT_TRUE(WaitFor([&] { return WindowText(box) == kTypedDecay; }, Idler(), 10000))
        << "step 4: the typed decay is not in the field";
    ShotFrame("decay-typed");
    PostKey(box, VK_RETURN);
    ASSERT_TRUE(
        WaitFor([&] { return Editor()->Selection().GetEditModel().GetUndoCount() == 2; }, Idler(), 10000))
        << "step 4: the typed decay made no edit";
    const tEditState edited = WithButtons(ReadEditState(), true, false);
    EXPECT_NEAR(std::atof(kTypedDecay), edited.decayRecord, 0.02 * std::atof(kTypedDecay))
        << "step 4: the record's decay";
    ExpectEditState(edited, "step 4 (decay typed)");
    const std::vector<float> changed = RenderNote();
    {
        const double attackFrames = (edited.attackRecord - original.attackRecord) * kRate;
        EXPECT_GT(Onset(changed), Onset(plain) + static_cast<int>(attackFrames / 4))
            << "step 4: the note does not start more slowly";
        EXPECT_LT(Envelope(changed)[2], 0.5f * Envelope(plain)[2]) << "step 4: the note starts as loud";
        EXPECT_GT(HeldLevel(plain), 0.9) << "step 2: the held tone fades";
        EXPECT_LT(HeldLevel(changed), 0.8) << "step 4: the held tone does not decay";
    }
    ShotFrame("edited");

    // 5. Undo and redo.
    const tEditState afterAttack = WithButtons(
        tEditState{edited.attackRecord, original.decayRecord, edited.attackRecord, original.decayRecord},
        true, true);
    const tEditState untouched = WithButtons(original, false, true);
    ClickHistoryButton(SelectBar()->GetUndoButton(), 1, "step 5 (first undo)");
    ExpectEditState(afterAttack, "step 5 (first undo)");
    ClickHistoryButton(SelectBar()->GetUndoButton(), 0, "step 5 (second undo)");
    ExpectEditState(untouched, "step 5 (second undo)");
    EXPECT_TRUE(RenderNote() == plain) << "step 5: after two undos the note differs from the one loaded";
    ShotFrame("undone");
    ClickHistoryButton(SelectBar()->GetRedoButton(), 1, "step 5 (first redo)");
    ExpectEditState(afterAttack, "step 5 (first redo)");
    ClickHistoryButton(SelectBar()->GetRedoButton(), 2, "step 5 (second redo)");
    ExpectEditState(edited, "step 5 (second redo)");
    EXPECT_TRUE(RenderNote() == changed) << "step 5: after two redos the note differs from the edited one";
    ShotFrame("redone");
    {
        // Both edits at once from the Undo button's history menu (a right click), then
        // both redone.
        bool historyShot = false;
        CUserScript script({
            {"the undo history menu with both edits",
             [&] {
                 for (HWND wnd : ThreadWindows("#32768")) {
                     auto* menu = reinterpret_cast<HMENU>(::SendMessageA(wnd, MN_GETHMENU, 0, 0));
                     if (menu == nullptr || ::GetMenuItemCount(menu) != 2)
                         continue;
                     if (!historyShot)
                         ShotScreen("undo-history-menu", {wnd});
                     historyShot = true;
                     if (HighlightedItem(menu) == 1) {
                         PostKey(wnd, VK_RETURN);
                         return true;
                     }
                     PostKey(wnd, VK_DOWN);
                 }
                 return false;
             }},
        });
        ASSERT_NO_FATAL_FAILURE(Play(
            script, [&] { PostRightClickCentre(SelectBar()->GetUndoButton()->GetSafeHwnd()); },
            "step 5 (undo history)"));
        EXPECT_TRUE(
            WaitFor([&] { return Editor()->Selection().GetEditModel().GetUndoCount() == 0; }, Idler(), 10000))
            << "step 5: the history menu did not undo both edits";
        ExpectEditState(untouched, "step 5 (undo history)");
        EXPECT_TRUE(RenderNote() == plain)
            << "step 5: after the history undo the note differs from the one loaded";
        ClickHistoryButton(SelectBar()->GetRedoButton(), 1, "step 5 (redo after the history)");
        ClickHistoryButton(SelectBar()->GetRedoButton(), 2, "step 5 (redo after the history)");
        ExpectEditState(edited, "step 5 (redone after the history)");
    }

    // 6. Save: "Export .xsi file" from the Load/Save menu, a name without extension typed.
    const std::string typedName = dir.File("Edited demo");
    const std::string saved = typedName + ".xsi";
    {
        std::vector<tUserStep> steps = {MenuShows("Export .xsi file", "load-save-menu"),
                                        ChooseMenuItem("Export .xsi file")};
        for (tUserStep& s : FileDialogSteps(typedName, "save"))
            steps.push_back(std::move(s));
        CUserScript script(std::move(steps));
        CPluginToolbar* toolbar = Editor()->GetToolbar();
        const tToolbarItem& item = toolbar->GetItem(toolbar->FindItem(1004));
        const POINT at{item.x + item.width / 2, item.y + item.height / 2};
        // The Load/Save menu opens on the release.
        ASSERT_NO_FATAL_FAILURE(Play(
            script, [&] { PostClick(toolbar->GetSafeHwnd(), at); }, "step 6 (export)"));
    }
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(saved.c_str())) << "step 6: no " << saved;
    {
        std::vector<std::string> streams = StreamNames(saved);
        std::sort(streams.begin(), streams.end());
        // An instrument performance: the header, the configuration and the Instruments
        // component only.
        EXPECT_EQ((std::vector<std::string>{"0", "100", "4000"}), streams) << "step 6: the file's streams";
        // The Instruments stream: its 56-byte header, the loader's header, then the
        // instrument's record with the state of its edits after it.
        const std::vector<uint8_t> instruments = StreamBytes(saved, L"100");
        const size_t record = 56 + sizeof(tLoaderHeader);
        ASSERT_GE(instruments.size(), record + sizeof(tLoaderInstrumentRecord))
            << "step 6: the Instruments stream";
        tLoaderInstrumentRecord first{};
        std::memcpy(&first, instruments.data() + record, sizeof(first));
        EXPECT_EQ(0, lstrcmpiA(first.szFilePath, demoPath.c_str())) << "step 6: " << first.szFilePath;
        EXPECT_GT(first.ulStateSize, 0) << "step 6: the instrument is saved without its edits";
        std::string recent;
        EXPECT_TRUE(ReadRecentEntry(1, &recent) && lstrcmpiA(recent.c_str(), (saved + "|-1|").c_str()) == 0)
            << "step 6: the recent list's first entry is " << recent;
        EXPECT_FALSE(Editor()->IsModified()) << "step 6: the editor still counts as modified";
        EXPECT_EQ(1,
                  VstDispatch(host.GetEffect(), effVendorSpecific, kVendorQueryCloseEditor, 0, nullptr, 0.0f))
            << "step 6: closing is refused";
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty())
            << "step 6: " << CMessageBoxRecorder::Boxes()[0].text;
    }
    ShotFrame("saved");

    // 7. Reopen in a new instance.
    CloseInstance();
    ASSERT_NO_FATAL_FAILURE(OpenInstance("step 7 (reopen)"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(saved, "step 7 (load the saved file)"));
    ASSERT_NE(nullptr, Plugin()->GetEngineClient()->GetPort(0)->GetChannelInstrument(0))
        << "step 7: port 0, channel 0 holds no instrument";
    ClickToolbarItem(1001);
    ASSERT_TRUE(
        WaitFor([&] { return Editor()->Views().GetView() == CPluginEditorWnd::kViewEditPage; }, Idler()))
        << "step 7: the Edit item did not show the edit page";
    ASSERT_NO_FATAL_FAILURE(OpenAmplitudeTab("step 7"));
    ExpectEditState(WithButtons(edited, false, false), "step 7 (reopened)");
    EXPECT_TRUE(RenderFirstNote("step 7") == changed)
        << "step 7: the reopened note differs from the edited one";
    ShotFrame("reopened");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << "step 7: " << CMessageBoxRecorder::Boxes()[0].text;
}

// Each view chosen for the first time after a fresh open of the editor, as a user
// chooses it from the toolbar: the view's window shows, drawn, and the rack is hidden.
// The editor is closed and opened again by the host before each case, on the rack.
TEST_F(CEditorEndToEnd, EachViewShowsWhenFirstChosenAfterAFreshOpen)
{
    ASSERT_NO_FATAL_FAILURE(OpenInstance("open"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(demoPath, "load"));
    constexpr int kTop = CPluginEditorWnd::kViewTop;
    const struct
    {
        const char* name;
        int item;
        int view;
        UINT id;
        POINT at;
        COLORREF colour; // what that point of the view shows
    } cases[] = {
        // The wave view's scroll bar handle under the selection bar.
        {"first-edit-page", 1001, CPluginEditorWnd::kViewEditPage, CPluginEditorWnd::kEditPageId,
         POINT{300, kTop + 22 + 7}, RGB(0x50, 0x40, 0x80)},
        // The first bus's dark title band, then the window's background right of the bus.
        {"first-effects", 1002, CPluginEditorWnd::kViewFx, CPluginEditorWnd::kFxWndId, POINT{20, kTop + 2},
         RGB(0x28, 0x32, 0x3C)},
        {"first-effects-background", 1002, CPluginEditorWnd::kViewFx, CPluginEditorWnd::kFxWndId,
         POINT{600, kTop + 200}, RGB(0x6C, 0x6C, 0x8A)},
    };
    for (const auto& c : cases) {
        if (Editor()->Views().GetView() != CPluginEditorWnd::kViewRack) {
            ClickToolbarItem(1000);
            ASSERT_TRUE(
                WaitFor([&] { return Editor()->Views().GetView() == CPluginEditorWnd::kViewRack; }, Idler()))
                << c.name << ": the MIDI Mixer item did not show the rack";
        }
        Dispatch(effEditClose);
        Pump();
        Dispatch(effEditOpen, 0, frame);
        ASSERT_NE(nullptr, Editor()) << c.name << ": no editor window";
        ASSERT_TRUE(
            WaitFor([&] { return Editor()->Frames().GetIdleCount() >= 2 && StatusBarShows(); }, Idler()))
            << c.name << ": the reopened editor does not idle";
        ASSERT_EQ(CPluginEditorWnd::kViewRack, Editor()->Views().GetView()) << c.name;
        ClickToolbarItem(c.item);
        ASSERT_TRUE(WaitFor([&] { return Editor()->Views().GetView() == c.view; }, Idler()))
            << c.name << ": the toolbar item did not show its view";
        Pump();
        ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        HBITMAP shot = shot::CaptureWindow(Editor()->m_hWnd);
        ASSERT_NE(nullptr, shot) << c.name;
        EXPECT_EQ(c.colour, shot::PixelAt(shot, int(c.at.x), int(c.at.y))) << c.name;
        KeepShot(c.name, shot);
        for (UINT id : {CPluginEditorWnd::kRackId, CPluginEditorWnd::kEditPageId, CPluginEditorWnd::kFxWndId})
            EXPECT_EQ(id == c.id, ::IsWindowVisible(Editor()->GetChild(id)->GetSafeHwnd()) != FALSE)
                << c.name << ": window " << id;
    }
}

// A performance whose instruments do not all load, opened from a strip's "Browse...": an
// instrument file that is gone is listed before the load, one that is there but cannot be
// loaded (cut short) after it, each with its file and, on a click, its reason. The
// instrument that can be loaded plays; the performance file stays as it was.
TEST_F(CEditorEndToEnd, APerformanceWhoseInstrumentsFailListsThemWithTheirReasonsAndLoadsTheRest)
{
    shotFolder = std::string(kShotFolder) + "-warnings";
    CLoadingWarningsDlg::SetProgramStarter(&RecordProgram);
    g_startedPrograms.clear();
    ASSERT_NO_FATAL_FAILURE(WriteFailingPerformances());
    ASSERT_NO_FATAL_FAILURE(OpenInstance("a new instance"));
    const std::string lost = "Lost Flute | Lost.vxa";
    const std::string broken = "Cut Brass | Cut.vxa";
    const std::string notFound = "The instrument's file could not be found on your system. "
                                 "The instrument may have been moved or deleted from the hard drive. ";
    const std::string notLoaded =
        "The instrument's file could not be loaded: it is not an instrument file, or it is damaged.";
    const struct
    {
        const char* performance;
        // The rows of each dialog shown (sorted): before the load, after it.
        std::vector<std::vector<std::string>> dialogs;
    } cases[] = {
        {"Missing.xsp", {{lost}}},
        {"Cut.xsp", {{broken}}},
        {"Mixed.xsp", {{lost}, {broken, lost}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.performance);
        const std::string path = dir.File(c.performance);
        const std::vector<uint8_t> instruments = StreamBytes(path, L"100");
        ASSERT_GT(instruments.size(), 56u);
        std::vector<tWarningsSeen> seen;
        std::vector<tUserStep> steps;
        for (size_t n = 0; n < c.dialogs.size(); ++n) {
            const std::string shot = std::string("warnings-") + c.performance + "-" + std::to_string(n + 1);
            for (tUserStep& s : WarningsDialogSteps(shot, &seen))
                steps.push_back(std::move(s));
        }
        CMessageBoxRecorder::Reset();
        ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(path, c.performance, std::move(steps)));

        ASSERT_EQ(c.dialogs.size(), seen.size());
        for (size_t n = 0; n < seen.size(); ++n) {
            std::vector<std::string> rows = seen[n].rows;
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(c.dialogs[n], rows) << "dialog " << n + 1;
            ASSERT_EQ(seen[n].rows.size(), seen[n].reasons.size()) << "dialog " << n + 1;
            for (size_t r = 0; r < seen[n].rows.size(); ++r)
                EXPECT_EQ(seen[n].rows[r] == lost ? notFound : notLoaded, seen[n].reasons[r])
                    << "dialog " << n + 1 << ", " << seen[n].rows[r];
            EXPECT_TRUE(seen[n].ownedByFrame) << "dialog " << n + 1 << " is not owned by the host's window";
            EXPECT_TRUE(seen[n].frameDisabled) << "dialog " << n + 1 << ": the host's window takes input";
        }
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes().front().text;
        // The good instrument is loaded, alone, and plays.
        ASSERT_NO_FATAL_FAILURE(ExpectTheGoodInstrumentAlone(c.performance));
        ShotFrame(std::string("loaded-") + c.performance);
        const std::vector<uint8_t> after = StreamBytes(path, L"100");
        EXPECT_TRUE(after.size() == instruments.size() &&
                    std::equal(instruments.begin() + 56, instruments.end(), after.begin() + 56))
            << "the performance's instruments changed";
    }
    EXPECT_TRUE(g_startedPrograms.empty()) << "a program was started: " << g_startedPrograms.front();
    CLoadingWarningsDlg::SetProgramStarter(nullptr);
}

// A host closes the editor (effEditClose) while the dialog before a load is up, the load
// asked from a strip's "Browse..." or by the sound-database browser. The performance
// manager was the editor's, and the load goes on with it: OK in the dialog loads what can
// be loaded, the dialog after the load lists what failed, the loaded instrument plays,
// and the editor opened again shows it.
TEST_F(CEditorEndToEnd, TheHostClosingTheEditorWhileALoadsDialogIsUpLeavesTheLoadWhole)
{
    shotFolder = std::string(kShotFolder) + "-lifetimes";
    CLoadingWarningsDlg::SetProgramStarter(&RecordProgram);
    ASSERT_NO_FATAL_FAILURE(WriteFailingPerformances());
    const std::string performance = dir.File("Mixed.xsp");
    const struct
    {
        const char* name;
        std::function<void(std::vector<tUserStep>)> load;
    } ways[] = {
        {"strip",
         [this, &performance](std::vector<tUserStep> steps) {
             LoadOntoFirstStrip(performance, "the strip's Browse...", std::move(steps));
         }},
        {"browser",
         [this, &performance](std::vector<tUserStep> steps) {
             CUserScript script(std::move(steps));
             const HWND editor = Editor()->GetSafeHwnd();
             Play(
                 script, [&] { SendBrowserLoad(editor, performance, 0); }, "the browser's load");
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(OpenInstance(way.name));
        CMessageBoxRecorder::Reset();
        auto before = std::make_shared<HWND>(nullptr);
        auto after = std::make_shared<HWND>(nullptr);
        auto listed = std::make_shared<int>(0);
        auto placed = std::make_shared<bool>(false);
        const std::string shot = way.name;
        std::vector<tUserStep> steps = {
            {"the loading warnings dialog before the load",
             [this, before, shot] {
                 *before = WarningsDialog();
                 if (*before == nullptr)
                     return false;
                 ShotScreen(shot + "-before-load", {*before});
                 return true;
             }},
            {"the host closing the editor",
             [this] {
                 Dispatch(effEditClose);
                 editorOpen = false;
                 return true;
             }},
            {"OK in the dialog before the load",
             [before] {
                 PostClickCentre(::GetDlgItem(*before, IDOK));
                 return true;
             }},
            {"the dialog before the load closed", [before] { return !::IsWindow(*before); }},
            {"the loading warnings dialog after the load",
             [this, after, listed, placed, shot] {
                 *after = WarningsDialog();
                 if (*after == nullptr)
                     return false;
                 *listed =
                     static_cast<int>(::SendMessageA(::GetDlgItem(*after, 8124), LVM_GETITEMCOUNT, 0, 0));
                 // Without the editor the dialog still stands over the host's window, which
                 // takes no input meanwhile.
                 *placed = ::GetWindow(*after, GW_OWNER) == frame && !::IsWindowEnabled(frame) &&
                           CentredOver(*after, frame);
                 ShotScreen(shot + "-after-load", {*after}, 4);
                 PostClickCentre(::GetDlgItem(*after, IDOK));
                 return true;
             }},
            {"the dialog after the load closed", [after] { return !::IsWindow(*after); }},
        };
        ASSERT_NO_FATAL_FAILURE(way.load(std::move(steps)));
        EXPECT_EQ(nullptr, Plugin()->m_pEditorWnd) << "the editor did not close";
        EXPECT_EQ(2, *listed)
            << "the dialog after the load lists the instrument that is gone and the cut one";
        EXPECT_TRUE(*placed) << "the dialog after the load does not stand over the host's window";
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes().front().text;

        // The load is whole.
        ASSERT_NO_FATAL_FAILURE(ExpectTheGoodInstrumentAlone(way.name));

        // The editor opened again shows it on the first strip.
        Dispatch(effEditOpen, 0, frame);
        editorOpen = true;
        ASSERT_NE(nullptr, Editor());
        ASSERT_TRUE(
            WaitFor([&] { return Editor()->Frames().GetIdleCount() >= 2 && StatusBarShows(); }, Idler()));
        EXPECT_EQ(L"Good Strings", Editor()->GetRack()->GetStrip(0)->GetNameText());
        ShotFrame(shot + "-reopened");
        CloseInstance();
    }
    CLoadingWarningsDlg::SetProgramStarter(nullptr);
}

// The sound-database browser asks for a load while one is running (its request comes in
// while the dialog before the load is up): the editor refuses it rather than starting a
// second load on the manager under the first. The first load ends whole; asked again
// afterwards, the browser's file loads.
TEST_F(CEditorEndToEnd, ABrowserLoadAskedWhileALoadRunsIsRefused)
{
    shotFolder = std::string(kShotFolder) + "-busy";
    CLoadingWarningsDlg::SetProgramStarter(&RecordProgram);
    ASSERT_NO_FATAL_FAILURE(WriteFailingPerformances());
    const std::string bells = dir.File("Bells.vxa");
    ASSERT_TRUE(
        WriteBytesToFile(bells, CTestInstrument().Name("Bells").Sine(1323.0, 4400).Loop(0, 4400).Build()));
    ASSERT_NO_FATAL_FAILURE(OpenInstance("open"));
    CMessageBoxRecorder::Reset();
    const HWND editor = Editor()->GetSafeHwnd();
    CMPort* port = Plugin()->GetEngineClient()->GetPort(0);
    auto dialog = std::make_shared<HWND>(nullptr);
    CUserScript script({
        {"the loading warnings dialog before the load",
         [this, dialog, editor] {
             *dialog = WarningsDialog();
             if (*dialog == nullptr)
                 return false;
             SendBrowserLoad(editor, dir.File("Bells.vxa"), 5);
             ShotScreen("browser-during-load", {*dialog});
             return true;
         }},
        {"OK in the dialog before the load",
         [dialog] {
             PostClickCentre(::GetDlgItem(*dialog, IDOK));
             return true;
         }},
        {"the dialog before the load closed", [dialog] { return !::IsWindow(*dialog); }},
        {"the loading warnings dialog after the load",
         [dialog] {
             *dialog = WarningsDialog();
             if (*dialog == nullptr)
                 return false;
             PostClickCentre(::GetDlgItem(*dialog, IDOK));
             return true;
         }},
        {"the dialog after the load closed", [dialog] { return !::IsWindow(*dialog); }},
    });
    Play(
        script, [&] { SendBrowserLoad(editor, dir.File("Mixed.xsp"), 0); }, "the browser's first load");
    EXPECT_TRUE(port->IsChannelFree(5)) << "the second load ran inside the first";
    ASSERT_NO_FATAL_FAILURE(ExpectTheGoodInstrumentAlone("the first load"));
    EXPECT_FALSE(Editor()->IsBusy());

    // Asked again once the load has ended, the browser's file loads.
    SendBrowserLoad(editor, bells, 5);
    CLXInstrument* loaded = port->GetChannelInstrument(5);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ("Bells", std::string(loaded->GetName()));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes().front().text;
    ShotFrame("browser-after-load");
    CLoadingWarningsDlg::SetProgramStarter(nullptr);
}

} // namespace
