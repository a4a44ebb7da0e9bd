// The edit page where its views meet the engine and the editor window: a Keyboard zone
// clicked in the dimensions editor sounds while the button is held and ends with it; a
// dragged knob's last value lands on the instrument, tab and history it was dragged in;
// keys struck from MIDI light and go out as the engine plays and releases them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/ui/window/editpage/EditPageWindowFixture.h"
#include "ui/instedit/editpage/DimensionSplitControl.h"
#include "ui/instedit/editpage/DimensionsWnd.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"

namespace {

class CEditPageSeamTest : public CEditPageWindowTest
{
protected:
    // The keys the engine holds down, as its key activity shows them: "" when none.
    std::string HeldKeys()
    {
        const uint8_t* velocities = host.Plugin()->GetEngineClient()->GetLearnArea();
        std::string held;
        for (int key = 0; velocities != nullptr && key < 128; ++key) {
            if (velocities[key] != 0)
                held += std::to_string(key) + " ";
        }
        return held;
    }

    // Turns the current region's first dimension into a Keyboard dimension over keys
    // 36..83 and shows it: the row that edits it.
    int MakeKeyboardDimension()
    {
        CEditModel& model = wnd->GetEditModel();
        uint8_t* header = model.GetInstrument()->GetInstrumentHeader();
        uint16_t flags = 0;
        std::memcpy(&flags, header + 10, 2);
        flags = static_cast<uint16_t>((flags & 1) | 36 << 1 | 83 << 8);
        std::memcpy(header + 10, &flags, 2);
        model.SetDimensionType(0, kDimTypeKeyboard);
        CDimensionsWnd* dimensions = wnd->GetEditPage()->GetDimensionsWnd();
        dimensions->Rebuild();
        for (int row = 0; row < dimensions->GetRowCount(); ++row) {
            if (dimensions->GetRowSlot(row) == 0)
                return row;
        }
        return -1;
    }
};

} // namespace

TEST_F(CEditPageSeamTest, AKeyboardZoneSoundsWhileHeldAndEndsWithTheButton)
{
    const int row = MakeKeyboardDimension();
    ASSERT_GE(row, 0);
    CDimensionSplitControl* split = wnd->GetEditPage()->GetDimensionsWnd()->GetSplit(row);
    ASSERT_NE(nullptr, split);
    CRect rect;
    split->GetClientRect(&rect);
    auto at = [&](int value) {
        return MAKELPARAM(CDimensionSplitControl::PixelOfValue(value, split->GetLength()), rect.Height() / 2);
    };
    RenderBlocks(2);
    ASSERT_EQ("", HeldKeys());

    // Pressed on a zone, the zone's key sounds; dragged into another zone, the note
    // moves there; released, nothing sounds any more.
    split->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100));
    PumpMessages();
    RenderBlocks(2);
    const std::string first = HeldKeys();
    EXPECT_NE("", first) << "the clicked zone sounds";
    split->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(10));
    PumpMessages();
    RenderBlocks(2);
    const std::string second = HeldKeys();
    EXPECT_NE("", second) << "the zone dragged to sounds";
    EXPECT_NE(first, second) << "one key at a time: the first ends when the drag moves on";
    split->SendMessage(WM_LBUTTONUP, 0, at(10));
    PumpMessages();
    RenderBlocks(2);
    EXPECT_EQ("", HeldKeys()) << "a note hangs after the button is up";

    // A note still held when another instrument is chosen ends with its instrument.
    split->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(60));
    PumpMessages();
    RenderBlocks(2);
    EXPECT_NE("", HeldKeys());
    wnd->GetEditModel().SetInstrument(nullptr);
    RenderBlocks(2);
    EXPECT_EQ("", HeldKeys());
    ::ReleaseCapture();
}
