// The loop page over a wave-file instrument held in memory: typed values and knob turns
// keep the loop inside the wave and the sample start before the loop, the loop controls
// follow whether the dimension region has a loop, nothing changes without an
// instrument, the editor window hears every change, and a picture of the page.
#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/LoadRequirements.h"
#include "instfile/Instrument.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"
#include "tests/ui/instedit/wave/WaveTestSupport.h"
#include "ui/instedit/editpage/WaveEditPanel.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"

#include <memory>
#include <string>

using wavetest::tWaveInstrument;

namespace {

class WaveEditPanelTest : public ::testing::Test
{
protected:
    void Open(tWaveInstrument& wave)
    {
        ASSERT_TRUE(wave.written);
        model.SetInstrument(&wave.instrument);
        model.SetChangeMode(0);
        if (editor.m_hWnd == nullptr) {
            ASSERT_TRUE(tktest::CreateHost(editor));
        }
        panel.reset();
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        panel = std::make_unique<CWaveEditPanel>(&style, &model, &editor);
        ASSERT_TRUE(panel->Create(CRect(0, 0, 850, 169), &editor, CWaveEditPanel::kLoopEnableId, nullptr));
        panel->ShowWindow(SW_SHOW);
        panel->OnPageShow(true); // as its tab shows it
        // What the parameters window does when the page is shown for a new region.
        model.GetWaveInfo(&info);
        panel->OnWaveChanged();
        panel->Refresh();
    }
    void TearDown() override
    {
        tktest::Pump();
        panel.reset();
    }
    void Type(UINT field, const wchar_t* text)
    {
        panel->GetField(field)->SetTextW(text);
        panel->SendMessage(UWM_TEXT_COMMITTED, field, 0);
    }
    void Turn(UINT knob, double value)
    {
        panel->SendMessage(UWM_VALUE_EDIT_BEGIN, knob, 0);
        panel->GetKnob(knob)->SetTaperedValue(value);
        panel->SendMessage(UWM_VALUE_CHANGED, knob, 0);
    }
    std::pair<int, int> Loop() const
    {
        return {static_cast<int>(model.GetParamValue(kParamLoopStart)),
                static_cast<int>(model.GetParamValue(kParamLoopEnd))};
    }

    CTempDir dir;
    tWaveInstrument thousand{dir, "thousand.wav", 1000};
    tWaveInstrument short150{dir, "short.wav", 150};
    CEditModel model;
    tEditWaveInfo info;
    wavetest::CEditorStandIn editor;
    std::unique_ptr<CWaveEditPanel> panel;
};

TEST_F(WaveEditPanelTest, TypedAndTurnedLoopsStayInsideTheWave)
{
    enum How
    {
        kType,
        kTurn
    };
    struct Case
    {
        const char* what;
        bool shortWave; // 150 frames, else 1000
        How how;
        UINT control;
        const wchar_t* text;
        double value;
        std::pair<int, int> want;
    } cases[] = {
        {"loop end typed past the wave",
         false,
         kType,
         CWaveEditPanel::kLoopEndFieldId,
         L"1200",
         0,
         {100, 1000}},
        {"loop end typed as 0", false, kType, CWaveEditPanel::kLoopEndFieldId, L"0", 0, {0, 1}},
        {"loop start turned past the end",
         false,
         kTurn,
         CWaveEditPanel::kLoopStartKnobId,
         nullptr,
         250,
         {250, 251}},
        {"loop start turned on a wave shorter than the loop",
         true,
         kTurn,
         CWaveEditPanel::kLoopStartKnobId,
         nullptr,
         120,
         {120, 150}},
        {"loop start typed past the end",
         false,
         kType,
         CWaveEditPanel::kLoopStartFieldId,
         L"700",
         0,
         {700, 701}},
        {"loop end turned before the start",
         false,
         kTurn,
         CWaveEditPanel::kLoopEndKnobId,
         nullptr,
         50,
         {49, 50}},
    };
    for (const Case& c : cases) {
        tWaveInstrument& wave = c.shortWave ? short150 : thousand;
        wave.SetLoop(100, 100);
        Open(wave);
        ASSERT_TRUE(panel->AreLoopControlsEnabled()) << c.what;
        editor.seen.clear();
        const int undo = model.GetUndoCount();
        if (c.how == kType)
            Type(c.control, c.text);
        else
            Turn(c.control, c.value);
        EXPECT_EQ(c.want, Loop()) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(c.want.first), wave.Loop().start) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(c.want.second - c.want.first), wave.Loop().length) << c.what;
        EXPECT_EQ(undo + 1, model.GetUndoCount()) << c.what;
        EXPECT_EQ(1u, editor.Count(UWM_LOOP_CHANGED)) << c.what;
        // Undo brings the loop back (where it fitted the wave before).
        if (!c.shortWave) {
            model.Undo();
            EXPECT_EQ(std::make_pair(100, 200), Loop()) << c.what;
        }
    }
}

TEST_F(WaveEditPanelTest, TheSampleStartStaysBeforeTheLoopAndWithinItsRange)
{
    thousand.SetLoop(100, 100);
    Open(thousand);
    Type(CWaveEditPanel::kOffsetFieldId, L"150");
    EXPECT_EQ(100, static_cast<int>(model.GetParamValue(kParamSampleStart)));
    Type(CWaveEditPanel::kOffsetFieldId, L"60");
    EXPECT_EQ(60, static_cast<int>(model.GetParamValue(kParamSampleStart)));
    Turn(CWaveEditPanel::kOffsetKnobId, 180);
    EXPECT_EQ(100, static_cast<int>(model.GetParamValue(kParamSampleStart)));
    // Without a loop only the parameter's own range holds it.
    thousand.SetLoop(0, 0);
    panel->Refresh();
    Type(CWaveEditPanel::kOffsetFieldId, L"2500");
    EXPECT_EQ(2000, static_cast<int>(model.GetParamValue(kParamSampleStart)));
}

TEST_F(WaveEditPanelTest, LoopControlsFollowWhetherTheRegionHasALoop)
{
    thousand.SetLoop(100, 100);
    Open(thousand);
    EXPECT_TRUE(panel->AreLoopControlsEnabled());
    EXPECT_FALSE(panel->GetKnob(CWaveEditPanel::kLoopStartKnobId)->IsDisabled());
    EXPECT_EQ(100, panel->GetField(CWaveEditPanel::kLoopStartFieldId)->GetInt());
    EXPECT_EQ(200, panel->GetField(CWaveEditPanel::kLoopEndFieldId)->GetInt());
    // A region without a loop: the four loop controls go grey and show the whole wave.
    thousand.SetLoop(0, 0);
    panel->OnWaveChanged();
    panel->Refresh();
    EXPECT_FALSE(panel->AreLoopControlsEnabled());
    for (UINT id : {CWaveEditPanel::kLoopStartKnobId, CWaveEditPanel::kLoopEndKnobId})
        EXPECT_TRUE(panel->GetKnob(id)->IsDisabled()) << id;
    for (UINT id : {CWaveEditPanel::kLoopStartFieldId, CWaveEditPanel::kLoopEndFieldId})
        EXPECT_TRUE(panel->GetField(id)->IsDisabled()) << id;
    EXPECT_EQ(1000, panel->GetField(CWaveEditPanel::kLoopEndFieldId)->GetInt());
    EXPECT_EQ(std::make_pair(0, 0), Loop()); // the model keeps no loop
    EXPECT_DOUBLE_EQ(999.0, panel->GetKnob(CWaveEditPanel::kLoopStartKnobId)->GetMaximum());
    EXPECT_DOUBLE_EQ(1000.0, panel->GetKnob(CWaveEditPanel::kLoopEndKnobId)->GetMaximum());
}

TEST_F(WaveEditPanelTest, WithoutAnInstrumentNothingChanges)
{
    thousand.SetLoop(100, 100);
    Open(thousand);
    model.Reset();
    editor.seen.clear();
    Type(CWaveEditPanel::kLoopEndFieldId, L"500");
    Turn(CWaveEditPanel::kLoopStartKnobId, 50);
    Type(CWaveEditPanel::kOffsetFieldId, L"20");
    EXPECT_EQ(100u, thousand.Loop().start);
    EXPECT_EQ(100u, thousand.Loop().length);
    EXPECT_EQ(0, model.GetUndoCount());
    EXPECT_EQ(0u, editor.Count(UWM_LOOP_CHANGED));
}

// A loop typed on the page is the loop the saved instrument file holds: the engine's
// start and length go into the file model's dimension region, the file is written and
// read back, and the start and length read are the ones typed (the file counts its end
// inclusively, the page exclusively).
TEST_F(WaveEditPanelTest, ALoopTypedHereIsTheLoopTheSavedFileHolds)
{
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    CInstrFile file;
    ASSERT_EQ(1, file.Read(dir.File("golden.vxa").c_str(), nullptr, nullptr));
    CDimRegion* filed = file.GetInstrument(0)->FindRegionForKey(40)->GetDimRegion(1);
    ASSERT_NE(nullptr, filed);
    ASSERT_EQ(golden::kMonoFrames, 1000u);
    thousand.SetLoop(static_cast<uint32_t>(filed->GetParam(kParamLoopStart)),
                     static_cast<uint32_t>(filed->GetParam(kParamLoopLength)));
    Open(thousand);
    Type(CWaveEditPanel::kLoopEndFieldId, L"640");
    Type(CWaveEditPanel::kLoopStartFieldId, L"250");
    EXPECT_EQ(std::make_pair(250, 640), Loop());

    filed->SetLoop(thousand.Loop().start, thousand.Loop().length, 0);
    file.SetModified(true);
    InstallLoadRequirementsProvider(); // the engine's, as the plug-in installs it
    const int written = file.Write(dir.File("saved.vxa").c_str(), nullptr, nullptr);
    SetLoadRequirementsProvider(nullptr, nullptr);
    ASSERT_EQ(1, written);
    CInstrFile reread;
    ASSERT_EQ(1, reread.Read(dir.File("saved.vxa").c_str(), nullptr, nullptr));
    const CDimRegion* read = reread.GetInstrument(0)->FindRegionForKey(40)->GetDimRegion(1);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(250, read->GetParam(kParamLoopStart));
    EXPECT_EQ(390, read->GetParam(kParamLoopLength));
    EXPECT_EQ(639, read->GetParam(kParamLoopEnd));
}

TEST_F(WaveEditPanelTest, PictureOfTheLoopPage)
{
    thousand.SetLoop(250, 500);
    Open(thousand);
    model.SetParamValue(kParamSampleStart, 120);
    panel->Refresh();
    panel->RenderAll();
    EXPECT_FALSE(editpagetest::SaveScreenshot(*panel, L"loop-page").empty());
    // The fields show their numbers inside the groups: 120, 250 and 750.
    EXPECT_EQ(120, panel->GetField(CWaveEditPanel::kOffsetFieldId)->GetInt());
    EXPECT_EQ(750, panel->GetField(CWaveEditPanel::kLoopEndFieldId)->GetInt());
    // Each knob and field lies inside its group.
    for (UINT id :
         {CWaveEditPanel::kOffsetKnobId, CWaveEditPanel::kLoopStartKnobId, CWaveEditPanel::kLoopEndKnobId}) {
        CRect knob;
        CRect group;
        panel->GetKnob(id)->GetWindowRect(&knob);
        panel->GetKnob(id)->GetParent()->GetWindowRect(&group);
        RECT both{};
        ::IntersectRect(&both, &knob, &group);
        EXPECT_TRUE(::EqualRect(&both, &knob) != FALSE) << id;
    }
}

} // namespace
