// The convolution editor's question which of an instrument's impulse sets an older
// record was made with, as a user meets it in the opened editor: an instrument file
// carrying two sets of equal placement and microphone counts, loaded on a channel,
// brings its effect; the toolbar's "VexaPulse" opens that effect's editor, whose File
// menu opens a preset file an older version wrote. The valid-bank dialog lists both
// sets; neither Escape nor OK without a choice ends it, and the set chosen in its list is
// what the effect then plays, click by click over the whole room.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "fx/convolution/editor/SpaceSelection.h"
#include "fx/convolution/editor/ValidBankSelectionDlg.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngState.h"
#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "platform/mfc/FileDialog.h"
#include "plugin/VexaPlugin.h"
#include "tests/fx/convolution/InstrumentWithSet.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/effects/FxTestSupport.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/PluginToolbar.h"

namespace bankchoice {

// The path the user types into the next file dialog (empty: Cancel).
std::string g_fileAnswer;

void AnswerFileDialog(CFileDialog* dialog)
{
    mfctest::AnswerFileDialog(dialog, g_fileAnswer);
}

// A press and a release of the left button at a point of a window's client area.
void ClickAt(HWND wnd, int x, int y)
{
    const LPARAM at = MAKELPARAM(x, y);
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(wnd, WM_LBUTTONUP, 0, at);
}

// The energy of a stretch of samples.
double Energy(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t n = from; n < std::min(to, v.size()); ++n)
        sum += double(v[n]) * double(v[n]);
    return sum;
}

// The largest difference between two renders, relative to the first one's peak.
double Difference(const std::vector<float>& a, const std::vector<float>& b)
{
    double peak = 0;
    double worst = 0;
    for (size_t n = 0; n < a.size() && n < b.size(); ++n) {
        peak = std::max(peak, std::fabs(double(a[n])));
        worst = std::max(worst, std::fabs(double(a[n]) - double(b[n])));
    }
    return peak > 0 ? worst / peak : 1.0;
}

class CVPulseBankChoice : public CKorvelRegistryTest
{
protected:
    static constexpr int kChannel = 2;
    // Silence before a click lets what played before die away; the click's blocks hold
    // the room whole, with the engine's latency.
    static constexpr int kQuietBlocks = 2 * kInstrumentRoomLength / kVpBlock;
    static constexpr int kClickBlocks = 2 * kInstrumentRoomLength / kVpBlock;

    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        RegisterVipEditor();
        // Two sets of one placement and two microphones each: a short room and one that
        // rings on far longer.
        const std::string path = dir.File("Rooms.vxa");
        InstrEffectEntry entry;
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
        WriteInstrumentWithSets(path, entry, {{"Room", 10, 600.0}, {"Hall", 20, 2400.0}}, nullptr,
                                kVPulseUniqueId);
        SetLoadRequirementsProvider(nullptr, nullptr);
        hostOwner = std::make_unique<CEditorTestHost>();
        ASSERT_TRUE(hostOwner->Open());
        hostOwner->FitFrameToEditor();
        wnd = hostOwner->Window();
        ASSERT_NE(nullptr, wnd);
        // The instrument loaded on a channel brings its effect; the channel selected.
        CMPort* port = hostOwner->Plugin()->GetEngineClient()->GetPort(0);
        ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, kChannel, 0, 255, -1, nullptr));
        CLXInstrument* instrument = port->GetChannelInstrument(kChannel);
        ASSERT_NE(nullptr, instrument);
        effect = instrument->FindFirstEffect(-1, -1);
        ASSERT_NE(nullptr, effect);
        fx = static_cast<CVPulseInterface*>(static_cast<CQFXInterface*>(effect->GetInstance()->GetObject()));
        ASSERT_NE(nullptr, fx);
        ASSERT_NE(nullptr, fx->Model());
        state = static_cast<tVpEngState*>(effect->GetStateBlock());
        ASSERT_NE(nullptr, state);
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, kChannel);
        wnd->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
        CFileDialog::SetInitDoneHook(&AnswerFileDialog);
        CMessageBoxRecorder::Reset();
    }
    void TearDown() override
    {
        CFileDialog::SetInitDoneHook(nullptr);
        AfxSetMenuTracker(nullptr);
        AfxSetDialogHook(AfxDialogHook());
        hostOwner.reset();
        SetVPulseEditorMaker(nullptr);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }

    CVPulseUIData& Model() const { return *fx->Model(); }

    // A click on the toolbar's item, at its place, as the mouse gives it.
    void ClickToolbarItem(int id)
    {
        CPluginToolbar* toolbar = wnd->GetToolbar();
        const tToolbarItem& item = toolbar->GetItem(toolbar->FindItem(id));
        toolbar->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(item.x + item.width / 2, item.y + item.height / 2));
        ClickAt(toolbar->m_hWnd, item.x + item.width / 2, item.y + item.height / 2);
        edtest::Pump();
    }

    // The effect's editor inside the editor window's effect host; null when none shows.
    CVipWnd* EffectEditor() const
    {
        CWnd* effectHost = wnd->GetChild(CPluginEditorWnd::kEffectHostId);
        HWND editor = effectHost != nullptr ? ::GetWindow(effectHost->m_hWnd, GW_CHILD) : nullptr;
        return editor != nullptr ? dynamic_cast<CVipWnd*>(CWnd::FromHandlePermanent(editor)) : nullptr;
    }

    // The host's idle calls, as a host makes them from its timer.
    void Idle()
    {
        hostOwner->Idle(2);
        edtest::Pump();
    }

    // Opens the effect editor's "File" menu with the button's arrow and chooses a row.
    void ChooseFromFileMenu(const std::string& row)
    {
        CVipWnd* editor = EffectEditor();
        ASSERT_NE(nullptr, editor);
        auto* space = dynamic_cast<CSpaceSelection*>(editor->GetPanel(CVipWnd::kSpaceId));
        ASSERT_NE(nullptr, space);
        CButtonControl* file = space->GetButton(CSpaceSelection::kFileId);
        ASSERT_NE(nullptr, file) << "no File button";
        bool offered = false;
        edtest::CScopedMenuTracker tracker([&](HMENU menu, UINT, int, int, HWND) {
            const UINT id = fxtest::MenuItem(menu, row);
            offered = id != 0;
            return id;
        });
        RECT r{};
        file->GetClientRect(&r);
        ClickAt(file->m_hWnd, r.right - 3, r.bottom / 2);
        edtest::Pump();
        EXPECT_TRUE(offered) << "the File menu has no row \"" << row << "\"";
        Idle();
    }

    // A click through the effect as it plays now: the left output, over the whole room.
    std::vector<float> RenderClick() { return RenderEffectClick(*fx, *state, kQuietBlocks, kClickBlocks); }

    // What the effect plays with the instrument's set `bank` chosen directly. (Before the
    // editor opens: each choice costs the opened editor a rebuild of its panels.)
    std::vector<float> RenderOfBank(int bank)
    {
        EXPECT_EQ(0, Model().SelectBank(bank, kFxMark, -1));
        Model().Idle(0);
        RenderClick(); // a set newly loaded takes a while to sound
        return RenderClick();
    }

    CTempDir dir;
    std::unique_ptr<CEditorTestHost> hostOwner;
    CPluginEditorWnd* wnd = nullptr;
    CEffectsPlugin* effect = nullptr;
    CVPulseInterface* fx = nullptr;
    tVpEngState* state = nullptr;
};

TEST_F(CVPulseBankChoice, AnOlderPresetOpenedInTheEditorPlaysTheSetTheUserChoosesInTheDialog)
{
    ASSERT_EQ(2, Model().Files()->GetBankCount());
    // The two sets sound apart: the hall rings on where the room has died away.
    const std::vector<float> hall = RenderOfBank(1);
    const std::vector<float> room = RenderOfBank(0);
    const size_t late = size_t(kInstrumentRoomLength) / 2;
    ASSERT_GT(Energy(room, 0, late), 1e-3) << "the room is silent";
    ASSERT_GT(Energy(hall, late, hall.size()), 100 * Energy(room, late, room.size()))
        << "the instrument's two sets sound the same";
    ASSERT_GT(Difference(room, hall), 0.1);

    // A preset of the room's state as an older version wrote it: it names the room's set
    // but, being older, cannot be trusted to; the counts fit both sets.
    auto record = std::make_unique<VPulsePresetRecord>();
    Model().SaveState(record.get(), "Older song", 0, true);
    record->writtenFormatVersion = 0x3000010;
    tFxProgram program;
    program.fxId = kVPulseUniqueId;
    program.name = "Older song";
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
    program.data.assign(bytes, bytes + sizeof *record);
    const std::string preset = dir.File("Older song.fxp");
    ASSERT_TRUE(WriteFxFile(preset, SerializeFxProgramFile(program)));

    // The toolbar's item opens the instrument's one effect in the editor.
    ClickToolbarItem(1003);
    ASSERT_EQ(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
    ASSERT_EQ(effect, wnd->Views().GetOpenEffect());
    ASSERT_NE(nullptr, EffectEditor()) << "the effect's editor did not open";
    Idle();

    // File > Open Preset... with the older preset: the dialog asks, and the user picks
    // the hall, which the record does not name.
    std::vector<std::string> listed;
    std::string caption;
    bool stayed = false;
    bool saved = false;
    int listInk = 0;
    std::vector<std::string> clipped;
    std::vector<std::string> boxes;
    int asked = 0;
    fxtest::CScopedDialogHook hook([&](CDialog& dialog) {
        ++asked;
        char text[100] = {};
        GetWindowTextA(dialog.m_hWnd, text, sizeof text);
        caption = text;
        HWND list = GetDlgItem(dialog.m_hWnd, CValidBankSelectionDlg::kListId);
        for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
            char item[300] = {};
            SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(item));
            listed.emplace_back(item);
        }
        // As a person sees it over the editor: every label whole, the rows written dark
        // on the list's light ground.
        clipped = shot::ClippedTexts(dialog.m_hWnd);
        saved = shot::SaveWindow("editor", "vpulse-valid-bank-choice", dialog.m_hWnd);
        listInk = shot::TextPixels(list);
        // Escape, the close command and OK without a choice leave it asking.
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(dialog.m_hWnd, WM_CLOSE, 0, 0);
        SendMessageA(GetDlgItem(dialog.m_hWnd, IDOK), BM_CLICK, 0, 0);
        for (const auto& box : CMessageBoxRecorder::Boxes())
            boxes.push_back(box.caption);
        stayed = IsWindowVisible(dialog.m_hWnd) != FALSE;
        // The user clicks the hall's row, then OK.
        RECT row{};
        SendMessageA(list, LB_GETITEMRECT, 1, LPARAM(&row));
        ClickAt(list, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
        SendMessageA(GetDlgItem(dialog.m_hWnd, IDOK), BM_CLICK, 0, 0);
    });
    g_fileAnswer = preset;
    CMessageBoxRecorder::Reset();
    ChooseFromFileMenu("Open Preset...");
    ASSERT_EQ(1, asked) << "the valid-bank dialog was not shown";
    EXPECT_EQ("Valid Bank Selection", caption);
    EXPECT_EQ((std::vector<std::string>{"Bank 01 - Room", "Bank 02 - Hall"}), listed);
    EXPECT_TRUE(clipped.empty()) << clipped[0];
    EXPECT_TRUE(saved);
    EXPECT_GT(listInk, 40) << "the list's rows are not drawn";
    EXPECT_TRUE(stayed) << "the dialog ended without a choice";
    EXPECT_EQ(std::vector<std::string>{"VexaPulse - Ambiguous Bank Choice"}, boxes);
    EXPECT_EQ(1, Model().GetCurrentBank());
    // What plays is the hall, sample by sample over the whole room.
    RenderClick();
    EXPECT_LT(Difference(hall, RenderClick()), 1e-4) << "the effect does not play the chosen set";
}

} // namespace bankchoice
