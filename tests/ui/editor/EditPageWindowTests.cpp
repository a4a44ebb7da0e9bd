// The edit page inside the editor window: a knob dragged with the mouse edits the
// window's own edit model over an instrument held in memory, as one undo entry, and
// undoing and redoing put the value back into the instrument's record and take it out
// again.
#include <gtest/gtest.h>

#include "engine/services/ports/MPort.h"
#include "plugin/VexaPlugin.h"
#include "engine/services/client/VexaUserInterface.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/RiffBuilder.h"
#include "tests/ui/editor/EditorTestHost.h"
#include "tests/ui/editors/model/FakeEditInstrument.h"
#include "ui/editor/PluginEditorWnd.h"
#include "ui/editors/editpage/EditPanel.h"
#include "ui/editors/editpage/ParametersWnd.h"
#include "ui/editors/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

namespace {

class CEditPageWindowTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(host.Open());
        wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
        // A file instrument on channel 1 lets the edit page open; the model then edits
        // an instrument held in memory instead of the engine's.
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
        ASSERT_TRUE(port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
        wnd->ShowEditPage();
        ASSERT_EQ(CPluginEditorWnd::kViewEditPage, wnd->GetView());
        instrument.AddRegion(0, 127, {{kDimTypeVelocity, 1}});
        instrument.fileReadable = false;
        wnd->GetEditModel().SetInstrument(&instrument);
    }

    void TearDown() override
    {
        wnd->GetEditModel().SetInstrument(nullptr);
        host.Close();
        CKorvelRegistryTest::TearDown();
    }

    // The attack time as the instrument's record holds it, for the dimension region the
    // model shows.
    double RecordedAttack()
    {
        CEditModel& model = wnd->GetEditModel();
        return model.GetDimRegionParam(kAttack, instrument.Dim(60, model.GetCurrentDimRegion()));
    }

    static constexpr int kAttack = 1;
    CTempDir dir;
    CEditorTestHost host;
    CPluginEditorWnd* wnd = nullptr;
    CFakeEditInstrument instrument;
};

} // namespace

TEST_F(CEditPageWindowTest, AKnobDragIsOneEditThatUndoAndRedoTakeBackAndReapply)
{
    CPluginEditorEditPage* page = wnd->GetEditPage();
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(page->IsWindowVisible());
    CParametersWnd* parameters = page->GetParametersWnd();
    parameters->GetTabCtrl()->SelectTab(1);
    CEditPanel* panel = parameters->GetPanel(1);
    auto* knob = static_cast<CTaperedKnobControl*>(panel->FindControl(kRowKnob, kAttack));
    ASSERT_NE(nullptr, knob);
    wnd->OnIdle();
    const double before = RecordedAttack();

    // Drag the knob upwards with the mouse, as a user does.
    CRect rect;
    knob->GetClientRect(&rect);
    const int x = rect.Width() / 2;
    const int y = rect.Height() / 2;
    knob->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    for (int step = 1; step <= 6; ++step)
        knob->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 8 * step));
    knob->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y - 48));
    PumpMessages();
    const double dragged = knob->GetTaperedValue();
    ASSERT_GT(dragged, before);
    for (int tick = 0; tick < 4; ++tick)
        wnd->OnIdle();

    CEditModel& model = wnd->GetEditModel();
    EXPECT_EQ(1, model.GetUndoCount());
    const double after = RecordedAttack();
    EXPECT_NEAR(dragged, after, 0.01 * dragged + 1e-3);

    EXPECT_EQ(kAttack, model.Undo());
    EXPECT_NEAR(before, RecordedAttack(), 1e-9);
    wnd->OnIdle();
    EXPECT_NEAR(before, knob->GetTaperedValue(), 1e-6); // the knob follows on idle
    EXPECT_EQ(kAttack, model.Redo());
    EXPECT_NEAR(after, RecordedAttack(), 1e-9);
    wnd->OnIdle();
    EXPECT_NEAR(after, knob->GetTaperedValue(), 1e-6);
}
