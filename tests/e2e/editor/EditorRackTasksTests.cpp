// Tasks a user does on the rack of the open editor, end to end through the real menus and
// dialogs: instruments that come back from a performance file while another holds their
// program, a channel routed to an effects bus whose instrument is unloaded, a user
// preset loaded over unsaved work whose instrument file has gone, and the strips'
// MIDI activity lights. What the rack shows, what the engine holds and what the plug-in
// plays must agree; screenshots land under screenshots\e2e-editor-rack.
#include "tests/e2e/editor/EditorEndToEndFixture.h"

#include "engine/services/content/ContentManager.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/mixer/Mixer.h"
#include "tests/support/FakeDataObject.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/DropPayloads.h"
#include "ui/window/rack/RackEngine.h"

// Names of its own: the sources of this program are compiled in batches.
namespace editorracktasks {

using namespace e2e;
using namespace e2efixture;

constexpr double kOtherHz = 882.0;
constexpr const char* kOtherName = "Other Tone";

class CEditorRackTasks : public CEditorEndToEnd
{
protected:
    void SetUp() override
    {
        CEditorEndToEnd::SetUp();
        shotFolder = "e2e-editor-rack";
        otherPath = dir.File("Other.vxa");
        // Bank 0, program 0: where the demo instrument stands too, as every
        // one-instrument file the demo maker writes does.
        const std::vector<uint8_t> bytes =
            CTestInstrument().Name(kOtherName).Program(0, 0).Sine(kOtherHz, 4400).Loop(0, 4400).Build();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(WriteBytesToFile(otherPath, bytes));
    }

    CMPort* Port() const { return Plugin()->GetEngineClient()->GetPort(0); }
    CInstrumentStripWnd* Strip(int position) const { return Editor()->GetRack()->GetStrip(position); }
    std::string NameOn(int channel) const
    {
        CLXInstrument* held = Port()->GetChannelInstrument(channel);
        return held != nullptr ? held->GetName() : "(none)";
    }
    CLXInstrument* Loaded(const std::string& name) const
    {
        CInstrumentList* list = Plugin()->GetEngineClient()->GetInstrumentList();
        for (CLXInstrument* i = list->GetFirst(); i != nullptr; i = list->GetNext()) {
            if (name == i->GetName())
                return i;
        }
        return nullptr;
    }

    // A menu of the toolbar's item opened with a click and the steps played in it.
    void PlayToolbarMenu(int id, std::vector<tUserStep> steps, const char* step)
    {
        CUserScript script(std::move(steps));
        CPluginToolbar* toolbar = Editor()->GetToolbar();
        const tToolbarItem& item = toolbar->GetItem(toolbar->FindItem(id));
        const POINT at{item.x + item.width / 2, item.y + item.height / 2};
        ASSERT_NO_FATAL_FAILURE(Play(
            script, [&] { PostClick(toolbar->GetSafeHwnd(), at); }, step));
        Pump();
    }
    void UnloadAll(const char* step)
    {
        ASSERT_NO_FATAL_FAILURE(PlayToolbarMenu(
            1005,
            {MenuShows("Unload all instruments", "unload-menu"), ChooseMenuItem("Unload all instruments")},
            step));
        ASSERT_TRUE(WaitFor([&] { return !Editor()->IsBusy(); }, Idler())) << step;
    }

    // The instruments of the loaded-instruments window dragged onto the name of the strip
    // at this position, as the system's drag loop hands them to the rack.
    void DragOntoStrip(const std::vector<CLXInstrument*>& instruments, int position)
    {
        tInstrumentListDrop drop;
        drop.owner = Editor()->GetRack()->GetHost()->GetInstanceTag();
        for (CLXInstrument* i : instruments)
            drop.instruments.push_back(reinterpret_cast<uintptr_t>(i));
        CFakeDataObject data;
        data.Offer(static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(kInstrumentListFormat)),
                   MakeInstrumentList(drop));
        CRect name;
        Strip(position)->GetControl(CInstrumentStripWnd::kNameId)->GetWindowRect(&name);
        const POINTL at{(name.left + name.right) / 2, (name.top + name.bottom) / 2};
        IDropTarget* target = Editor()->GetRack()->GetDropTarget().GetInterface();
        target->AddRef();
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(&data, MK_LBUTTON, at, &effect);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->Drop(&data, MK_LBUTTON, at, &effect);
        target->Release();
        WaitFor([&] { return !Editor()->IsBusy(); }, Idler(), 10000);
    }

    // Every loaded instrument answers a bank and program of its own.
    void ExpectDistinctPrograms(const std::string& step)
    {
        CInstrumentList* list = Plugin()->GetEngineClient()->GetInstrumentList();
        std::vector<std::pair<std::string, uint32_t>> seen;
        for (CLXInstrument* i = list->GetFirst(); i != nullptr; i = list->GetNext()) {
            if (i->IsStack())
                continue;
            const uint32_t place = ((i->GetBank() & 0x7FFFFFFFu) << 8) | i->GetProgram();
            for (const auto& [name, other] : seen) {
                EXPECT_NE(other, place)
                    << step << ": \"" << name << "\" and \"" << i->GetName() << "\" both answer bank "
                    << (place >> 8) << " program " << (place & 0xFF);
            }
            seen.emplace_back(i->GetName(), place);
        }
    }

    // The pitch a held note sounds at, from its zero crossings while the key is held.
    static double HeardHz(const std::vector<float>& wave)
    {
        int crossings = 0;
        for (size_t i = 2049; i < static_cast<size_t>(kHoldFrames - 2048); ++i)
            crossings += (wave[i - 1] < 0.0f) != (wave[i] < 0.0f) ? 1 : 0;
        return crossings / 2.0 / ((kHoldFrames - 4097) / static_cast<double>(kRate));
    }
    static float Loudest(const std::vector<float>& wave)
    {
        float loudest = 0;
        for (float s : wave)
            loudest = std::max(loudest, std::fabs(s));
        return loudest;
    }

    std::string otherPath;
};

// The demo instrument exported as an instrument performance, everything unloaded, another
// instrument of the same bank and program loaded onto strip 5, then the performance
// opened on strip 1: each instrument answers a program of its own, strip 1 plays the demo
// tone, and the demo dragged from the loaded instruments onto strip 4, or the performance
// opened again while its instrument is loaded, puts the demo there, not the other one.
TEST_F(CEditorRackTasks, AnInstrumentThatComesBackBesideAnotherOfItsProgramIsTheOneThatPlays)
{
    ASSERT_NO_FATAL_FAILURE(OpenInstance("open"));
    // 1. Strip 1: Browse the demo.
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(demoPath, "step 1 (load the demo)"));
    ASSERT_EQ("Demo Tone", NameOn(0));
    // 2. Export .xsi as a.xsi.
    const std::string exported = dir.File("a.xsi");
    {
        std::vector<tUserStep> steps = {MenuShows("Export .xsi file", "load-save-menu"),
                                        ChooseMenuItem("Export .xsi file")};
        for (tUserStep& s : FileDialogSteps(dir.File("a"), "save"))
            steps.push_back(std::move(s));
        ASSERT_NO_FATAL_FAILURE(PlayToolbarMenu(1004, std::move(steps), "step 2 (export)"));
    }
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(exported.c_str())) << "step 2: no " << exported;
    // 3. Unload all.
    ASSERT_NO_FATAL_FAILURE(UnloadAll("step 3 (unload all)"));
    ASSERT_EQ(nullptr, Loaded("Demo Tone")) << "step 3";
    // 4. Strip 5: Browse the other instrument.
    ASSERT_NO_FATAL_FAILURE(LoadOntoStrip(4, otherPath, "step 4 (load the other)"));
    const int otherChannel = Strip(4)->GetChannel();
    ASSERT_EQ(kOtherName, NameOn(otherChannel));
    // 5. Strip 1: Browse a.xsi.
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(exported, "step 5 (open the performance)"));
    ShotFrame("performance-beside-other");
    CLXInstrument* demo = Loaded("Demo Tone");
    CLXInstrument* other = Loaded(kOtherName);
    ASSERT_NE(nullptr, demo) << "step 5: the demo did not come back";
    ASSERT_NE(nullptr, other) << "step 5: the other instrument went";
    ExpectDistinctPrograms("step 5");
    EXPECT_EQ("Demo Tone", NameOn(0)) << "step 5: strip 1";
    EXPECT_EQ(kOtherName, NameOn(otherChannel)) << "step 5: strip 5";
    {
        const std::vector<float> note = RenderNote();
        ASSERT_GT(Loudest(note), 0.05f) << "step 5: strip 1 is silent";
        EXPECT_NEAR(demo::kLowHz * std::pow(2.0, (kKey - demo::kLowUnityNote) / 12.0), HeardHz(note), 15.0)
            << "step 5: strip 1 does not play the demo tone";
    }

    // The demo dragged from the loaded instruments onto strip 4.
    const int fourth = Strip(3)->GetChannel();
    DragOntoStrip({demo}, 3);
    EXPECT_EQ("Demo Tone", NameOn(fourth)) << "the drag onto strip 4";
    ShotFrame("demo-dragged-onto-strip-4");

    // The performance opened again while its instrument is loaded.
    ASSERT_NO_FATAL_FAILURE(UnloadAll("unload all again"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoStrip(4, otherPath, "the other again"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(exported, "the performance again"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoStrip(1, exported, "the performance onto strip 2"));
    ExpectDistinctPrograms("the performance opened twice");
    EXPECT_EQ("Demo Tone", NameOn(Strip(1)->GetChannel()))
        << "the performance opened while the demo is loaded";
    EXPECT_EQ(kOtherName, NameOn(otherChannel));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes()[0].text;
}

// Strip 1 routed to an effects bus from its output menu, its instrument unloaded (one
// by one, and with Unload all): the channel keeps the bus or returns to outputs 1-2, and
// the next instrument loaded there is heard on outputs 1-2.
TEST_F(CEditorRackTasks, UnloadingFromAChannelOnAnEffectsBusLeavesItWhereAUserHearsIt)
{
    ASSERT_NO_FATAL_FAILURE(OpenInstance("open"));
    CMixer* mixer = Plugin()->GetEngineClient()->GetMixer();
    ASSERT_NE(nullptr, mixer);
    // Two more effects buses, added in the effects window.
    ClickToolbarItem(1002);
    ASSERT_TRUE(WaitFor([&] { return Editor()->Views().GetView() == CPluginEditorWnd::kViewFx; }, Idler()));
    CFxWnd* fx = Editor()->Views().GetFxWnd();
    ASSERT_NE(nullptr, fx);
    for (int more = 1; more <= 2; ++more) {
        const int before = fx->GetStripCount();
        PostClickCentre(fx->GetAddButton()->GetSafeHwnd());
        ASSERT_TRUE(WaitFor([&] { return fx->GetStripCount() == before + 1; }, Idler(), 10000))
            << "Add FX insert added no bus";
    }
    ClickToolbarItem(1000);
    ASSERT_TRUE(WaitFor([&] { return Editor()->Views().GetView() == CPluginEditorWnd::kViewRack; }, Idler()));
    for (const char* bus : {"FX3 (1,2)", "FX2 (1,2)"}) {
        SCOPED_TRACE(bus);
        ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(otherPath, "load"));
        // The output menu of strip 1: the bus chosen.
        HWND output = Strip(0)->GetControl(CInstrumentStripWnd::kOutputId)->GetSafeHwnd();
        RECT field{};
        ::GetClientRect(output, &field);
        const POINT at{field.right / 2, field.bottom / 2};
        CUserScript script({MenuShows(bus, "output-menu"), ChooseMenuItem(bus)});
        ASSERT_NO_FATAL_FAILURE(Play(
            script, [&] { PostPress(output, at); }, "the output menu"));
        ::PostMessageA(output, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        Pump();
        uint32_t insert = 0;
        const uint32_t chosen = mixer->GetChannelStripPair(0, 0, &insert);
        ASSERT_EQ(1u, insert) << "the channel is not on an effects bus";
        ShotFrame("routed-to-bus");

        ASSERT_NO_FATAL_FAILURE(UnloadAll("unload all"));
        ASSERT_TRUE(Port()->IsChannelFree(0));
        const uint32_t pair = mixer->GetChannelStripPair(0, 0, &insert);
        EXPECT_TRUE((insert == 1 && pair == chosen) || (insert == 0 && pair == 0))
            << "the free channel plays into " << (insert ? "bus " : "output pair ") << pair;

        ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(demoPath, "the next instrument"));
        ShotFrame("next-instrument-after-bus");
        const std::vector<float> note = RenderNote();
        EXPECT_GT(Loudest(note), 0.05f) << "the next instrument is not heard on outputs 1-2";
        ASSERT_NO_FATAL_FAILURE(UnloadAll("unload all after"));
    }
}

// A user preset whose instrument file has gone, loaded from the Load/Save menu over
// unsaved work: the save question comes first (Cancel keeps the work and loads nothing),
// the instrument that did not come back is listed in "Performance Loading Warnings", and
// what is left counts as unsaved work.
TEST_F(CEditorRackTasks, APresetWhoseFileIsMissingIsAskedForListedAndLeftUnsaved)
{
    ASSERT_NO_FATAL_FAILURE(OpenInstance("open"));
    // The save question of a host that asks it on closing, as the stand-alone host does.
    SetEditorOptions(Plugin(), CPluginEditorWnd::kOptionStatusAndSavePrompt, 1);
    CContentManager* content = Plugin()->GetEngineClient()->GetContentManager();
    ASSERT_NE(nullptr, content);
    const std::string userFolder = std::string(content->GetPresetRoot()) + "\\" + kUserPresetGroup;
    RemoveTree(userFolder);
    content->Rescan();
    // The preset: the other instrument on channel 1, from a file that then goes.
    const std::string lost = dir.File("Lost.vxa");
    ASSERT_TRUE(::CopyFileA(otherPath.c_str(), lost.c_str(), FALSE));
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(lost, "the preset's instrument"));
    ASSERT_EQ(1, content->SavePreset("Gone Flute", "", false))
        << content->GetPresetRoot() << " boxes " << CMessageBoxRecorder::Boxes().size() << " "
        << (CMessageBoxRecorder::Boxes().empty() ? "" : CMessageBoxRecorder::Boxes()[0].text);
    content->Rescan();
    ASSERT_NO_FATAL_FAILURE(UnloadAll("unload"));
    ASSERT_TRUE(::DeleteFileA(lost.c_str()));
    // Unsaved work: the demo on strip 2.
    ASSERT_NO_FATAL_FAILURE(LoadOntoStrip(1, demoPath, "the work"));
    const int workChannel = Strip(1)->GetChannel();
    ASSERT_TRUE(Editor()->IsModified());
    const auto loadPreset = [&](std::vector<tUserStep> after, const char* step) {
        std::vector<tUserStep> steps = {MenuShows("Load preset", "presets-menu"), OpenSubMenu("Load preset"),
                                        MenuShows("Gone Flute", "load-preset-menu"),
                                        ChooseMenuItem("Gone Flute")};
        for (tUserStep& s : after)
            steps.push_back(std::move(s));
        PlayToolbarMenu(1004, std::move(steps), step);
    };

    // Cancel on the question: nothing loads, the work stays.
    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::QueueAnswer(IDCANCEL);
    ASSERT_NO_FATAL_FAILURE(loadPreset({}, "cancel"));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << "no save question";
    EXPECT_EQ("Do you want to save this performance?", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_YESNOCANCEL), CMessageBoxRecorder::Boxes()[0].style & 0xF);
    EXPECT_EQ("Demo Tone", NameOn(workChannel)) << "Cancel lost the work";
    EXPECT_TRUE(Editor()->IsModified());

    // No: the preset loads, its missing instrument listed.
    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::QueueAnswer(IDNO);
    std::vector<tWarningsSeen> seen;
    ASSERT_NO_FATAL_FAILURE(loadPreset(WarningsDialogSteps("preset-warnings", &seen), "no"));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << "no save question";
    EXPECT_EQ("Do you want to save this performance?", CMessageBoxRecorder::Boxes()[0].text);
    ASSERT_EQ(1u, seen.size()) << "the missing instrument was not listed";
    ASSERT_EQ(1u, seen[0].rows.size());
    EXPECT_EQ(0u, seen[0].rows[0].find(std::string(kOtherName) + " | ")) << seen[0].rows[0];
    EXPECT_NE(std::string::npos, seen[0].rows[0].find("Lost.vxa")) << seen[0].rows[0];
    EXPECT_TRUE(Port()->IsChannelFree(workChannel)) << "the preset did not replace the work";
    for (int i = 0; i < 20; ++i)
        Idle();
    Pump();
    EXPECT_TRUE(Editor()->IsModified()) << "a preset that came back in part counts as saved";
    RemoveTree(userFolder);
    content->Rescan();
}

// A note on a channel lights the activity light of that channel's strip, and only
// that one, for a few refreshes.
TEST_F(CEditorRackTasks, ANoteOnAChannelLightsItsStripsActivityLight)
{
    ASSERT_NO_FATAL_FAILURE(OpenInstance("open"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoFirstStrip(demoPath, "load onto strip 1"));
    ASSERT_NO_FATAL_FAILURE(LoadOntoStrip(1, otherPath, "load onto strip 2"));
    // What the loads themselves sent has been shown by now.
    ASSERT_TRUE(WaitFor([&] { return !Strip(0)->IsLightOn() && !Strip(1)->IsLightOn(); }, Idler(), 10000));
    RenderNote();
    bool secondLit = false;
    const bool lit = WaitFor(
        [&] {
            secondLit = secondLit || Strip(1)->IsLightOn();
            return Strip(0)->IsLightOn();
        },
        Idler(), 10000);
    EXPECT_TRUE(lit) << "a note on channel 1 did not light strip 1";
    // On the screen: the lit light differs from the dark one of strip 2 in most of its
    // pixels.
    Pump();
    HWND litLight = Strip(0)->GetControl(CInstrumentStripWnd::kLightId)->GetSafeHwnd();
    HWND darkLight = Strip(1)->GetControl(CInstrumentStripWnd::kLightId)->GetSafeHwnd();
    ::RedrawWindow(litLight, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ::RedrawWindow(darkLight, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HBITMAP on = shot::CaptureWindow(litLight);
    HBITMAP off = shot::CaptureWindow(darkLight);
    ASSERT_NE(nullptr, on);
    ASSERT_NE(nullptr, off);
    RECT size{};
    ::GetClientRect(litLight, &size);
    int differing = 0;
    for (int y = 0; y < size.bottom; ++y) {
        for (int x = 0; x < size.right; ++x)
            differing += shot::PixelAt(on, x, y) != shot::PixelAt(off, x, y) ? 1 : 0;
    }
    ::DeleteObject(on);
    ::DeleteObject(off);
    EXPECT_GT(differing, size.right * size.bottom / 4) << "the lit light looks like the dark one";
    ShotFrame("activity-light");
    EXPECT_FALSE(secondLit) << "strip 2 lit for a note on another channel";
    EXPECT_TRUE(WaitFor([&] { return !Strip(0)->IsLightOn(); }, Idler(), 10000)) << "the light stays on";
}

} // namespace editorracktasks
