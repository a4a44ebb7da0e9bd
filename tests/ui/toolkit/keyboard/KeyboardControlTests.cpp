// The on-screen keyboard: the key table, the view of whole white keys, key from point
// and key to x for every size, click velocity, the note protocol of presses and glides
// with refusals, label placement, bounds of keys and zones, and what is drawn.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/keyboard/KeyboardControl.h"

#include <map>
#include <memory>

using tktest::CKeyHeld;
using tktest::ControlHost;
using tktest::Move;
using tktest::Press;
using tktest::Release;
using tktest::Style;

namespace {

// Answers note messages from a script: key -> reply for UWM_NOTE_ON, and one reply for
// every UWM_NOTE_OFF.
class CNoteParent : public tktest::CRecordingWnd
{
public:
    using CRecordingWnd::CRecordingWnd;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_NOTE_ON || message == UWM_NOTE_OFF) {
            notes.emplace_back(message, static_cast<uint32_t>(lParam));
            if (message == UWM_NOTE_ON) {
                const auto found = refuse.find(static_cast<int>(lParam & 0xFF));
                return found != refuse.end() ? found->second : 0;
            }
            return offReply;
        }
        return CRecordingWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, uint32_t>> notes;
    std::map<int, LRESULT> refuse;
    LRESULT offReply = 0;
};

class KeyboardControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tktest::MakeRoot<CNoteParent>(host, tktest::kHostColour, 700, 200);
        ASSERT_NE(nullptr, root);
    }
    void TearDown() override
    {
        ::ReleaseCapture();
        keyboard.reset();
        root.reset();
    }

    CKeyboardControl* Make(int sizeStyle, int width, uint32_t options = 0)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        keyboard = std::make_unique<CKeyboardControl>(&style, sizeStyle, options);
        const SIZE key = CKeyboardControl::GetKeySize(sizeStyle);
        const CRect rect(10, 10, 10 + width, 10 + key.cy);
        EXPECT_TRUE(keyboard->Create(&rect, root.get(), 1000, root.get(), false));
        return keyboard.get();
    }

    static uint32_t On(int key, int velocity, uint32_t bits = 0)
    {
        return key | velocity << 8 | 0xFF0000 | bits;
    }
    static uint32_t Off(int key, uint32_t bits) { return key | 0x7F00 | 0xFF0000 | bits; }

    CWnd host;
    std::unique_ptr<CNoteParent> root;
    std::unique_ptr<CKeyboardControl> keyboard;
};

using Notes = std::vector<std::pair<UINT, uint32_t>>;
constexpr uint32_t kGlide = CKeyboardControl::kGlideBit;
constexpr uint32_t kReleased = CKeyboardControl::kReleasedBit;

} // namespace

TEST(KeyboardTable, KindsWhiteIndexesAndNames)
{
    const int kinds[12] = {2, 4, 3, 4, 1, 2, 4, 3, 4, 3, 4, 1};
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(kinds[key % 12], CKeyboardControl::KindOf(key)) << key;
    EXPECT_EQ(6, CKeyboardControl::WhiteIndexOf(11));
    EXPECT_EQ(5, CKeyboardControl::WhiteIndexOf(70)); // A#: the index of A
    EXPECT_EQ(0, CKeyboardControl::MidiOfWhite(0));
    EXPECT_EQ(60, CKeyboardControl::MidiOfWhite(35));
    EXPECT_EQ(127, CKeyboardControl::MidiOfWhite(74));
    EXPECT_STREQ(L"F#/Gb", CKeyboardControl::NoteName(66));
    EXPECT_EQ(L"-2", CKeyboardControl::OctaveName(0));
    EXPECT_EQ(L"3", CKeyboardControl::OctaveName(60));
    EXPECT_EQ(L"8", CKeyboardControl::OctaveName(127));
}

TEST_F(KeyboardControl, SeventyFiveKeysFitAndTheFirstIsForcedToZero)
{
    CKeyboardControl* k = Make(0, 600);
    EXPECT_EQ(0, k->GetFirstVisibleKey());
    EXPECT_EQ(74, k->GetLastVisibleKey());
    k->SetFirstVisibleKey(30);
    EXPECT_EQ(0, k->GetFirstVisibleKey());
    Make(0, 240); // 30 keys: the first stays at 21
    EXPECT_EQ(21, keyboard->GetFirstVisibleKey());
    EXPECT_EQ(50, keyboard->GetLastVisibleKey());
    keyboard->SetFirstVisibleKey(70);
    EXPECT_EQ(45, keyboard->GetFirstVisibleKey());
    keyboard->SetFirstVisibleKey(-3);
    EXPECT_EQ(0, keyboard->GetFirstVisibleKey());
    keyboard->MoveWindow(10, 10, 400, 59); // 50 keys
    keyboard->SetFirstVisibleKey(40);
    EXPECT_EQ(25, keyboard->GetFirstVisibleKey());
}

TEST_F(KeyboardControl, KeyFromPointAndKeyToXAgreeForEverySize)
{
    for (int size = 0; size < CKeyboardControl::kSizeStyleCount; ++size) {
        SCOPED_TRACE(size);
        const SIZE key = CKeyboardControl::GetKeySize(size);
        CKeyboardControl* k = Make(size, key.cx * 30 + 3);
        for (int first : {0, 21, 23, 45}) {
            k->SetFirstVisibleKey(first);
            const int firstKey = CKeyboardControl::MidiOfWhite(k->GetFirstVisibleKey());
            const int lastKey = CKeyboardControl::MidiOfWhite(k->GetLastVisibleKey());
            EXPECT_EQ(0, k->KeyToX(firstKey));
            EXPECT_EQ(key.cx * 30 + 3, k->KeyToX(lastKey + 1));
            int previousX = 0;
            for (int note = firstKey; note <= lastKey; ++note) {
                // The middle of every part of the key finds the key.
                Gdiplus::Rect rects[2];
                const int count = k->KeyRects(note, rects);
                for (int i = 0; i < count; ++i) {
                    const POINT middle{rects[i].X + rects[i].Width / 2, rects[i].Y + rects[i].Height / 2};
                    EXPECT_EQ(note, k->KeyFromPoint(middle)) << "key " << note << " part " << i;
                }
                // Key to x: where the key meets the top edge, left to right.
                const int x = k->KeyToX(note);
                if (note > firstKey) {
                    EXPECT_GT(x, previousX) << note;
                    EXPECT_EQ(note, k->KeyFromPoint({x, 2})) << note;
                }
                previousX = x;
            }
            EXPECT_EQ(-1, k->KeyFromPoint({key.cx * 30 + 1, 5})); // beyond the last whole key
            EXPECT_EQ(-1, k->KeyFromPoint({-1, 5}));
        }
    }
}

TEST_F(KeyboardControl, LowerPartOfAWhiteKeyIsThatKeyEvenBelowABlackKey)
{
    CKeyboardControl* k = Make(0, 600); // first 0: C at x 0, C# from x 5 to 11
    EXPECT_EQ(1, k->KeyFromPoint({6, 10}));
    EXPECT_EQ(0, k->KeyFromPoint({6, 40}));
    EXPECT_EQ(2, k->KeyFromPoint({9, 40}));
    EXPECT_EQ(1, k->KeyFromPoint({9, 10}));
    EXPECT_EQ(2, k->KeyFromPoint({12, 10}));
    EXPECT_EQ(0, k->KeyFromPoint({2, 10}));
    // Where each key meets the top edge: C# at C's offset 5, D after it at
    // 8 + 6 + 5 - 8, D# at 8 + 6, E at 16 + (6 + 6 - 8), F at its column.
    const int xs[6] = {0, 5, 11, 14, 20, 24};
    for (int key = 0; key < 6; ++key)
        EXPECT_EQ(xs[key], k->KeyToX(key)) << key;
}

TEST_F(KeyboardControl, ClickVelocityFromTheHeight)
{
    CKeyboardControl* k = Make(0, 600);
    EXPECT_EQ(1, k->ClickVelocity(60, 0));
    EXPECT_EQ(124, k->ClickVelocity(60, 58));
    EXPECT_EQ(127, k->ClickVelocity(61, 36 + 37)); // below a black key's bottom: held at 127
    EXPECT_EQ(34, k->ClickVelocity(61, 10));       // 10 x 127 / 37
    k->m_fixedVelocity = -1;
    const int x60 = k->KeyToX(60) + 2;
    Press(*k, x60, 58);
    Release(*k, x60, 58);
    EXPECT_EQ((Notes{{UWM_NOTE_ON, On(60, 124)}, {UWM_NOTE_OFF, Off(60, kReleased)}}), root->notes);
}

TEST_F(KeyboardControl, GlideSendsNoteOffThenNoteOnForEachKey)
{
    CKeyboardControl* k = Make(0, 600);
    k->m_fixedVelocity = 90;
    const int y = 20; // in the black keys' height
    const int x60 = k->KeyToX(60) + 1;
    const int x61 = k->KeyToX(61) + 2;
    const int x62 = k->KeyToX(62) + 1;
    Press(*k, x60, y);
    EXPECT_EQ(1, k->GetPressCount(60));
    EXPECT_EQ(k->m_hWnd, ::GetCapture());
    Move(*k, x61, y);
    Move(*k, x61 + 1, y); // the same key: nothing
    Move(*k, x62, y);
    EXPECT_EQ(0, k->GetPressCount(60));
    EXPECT_EQ(0, k->GetPressCount(61));
    EXPECT_EQ(1, k->GetPressCount(62));
    Release(*k, x62, y);
    EXPECT_EQ(0, k->GetPressCount(62));
    EXPECT_EQ(nullptr, ::GetCapture());
    EXPECT_EQ((Notes{{UWM_NOTE_ON, On(60, 90)},
                     {UWM_NOTE_OFF, Off(60, kGlide)},
                     {UWM_NOTE_ON, On(61, 90, kGlide)},
                     {UWM_NOTE_OFF, Off(61, kGlide)},
                     {UWM_NOTE_ON, On(62, 90, kGlide)},
                     {UWM_NOTE_OFF, Off(62, kReleased)}}),
              root->notes);
}

TEST_F(KeyboardControl, RefusedNoteOnLeavesTheKeyUnlitAndTheMouseFree)
{
    CKeyboardControl* k = Make(0, 600);
    root->refuse[60] = 1;
    Press(*k, k->KeyToX(60) + 1, 50);
    EXPECT_EQ(0, k->GetPressCount(60));
    EXPECT_NE(k->m_hWnd, ::GetCapture());
    EXPECT_FALSE(k->IsTracking());
    Release(*k, k->KeyToX(60) + 1, 50);
    EXPECT_EQ(1U, root->notes.size()); // no note-off for a refused note

    // A refusal during a glide ends the glide.
    root->notes.clear();
    root->refuse = {{62, 1}};
    Press(*k, k->KeyToX(64) + 1, 50);
    Move(*k, k->KeyToX(62) + 1, 50);
    EXPECT_FALSE(k->IsTracking());
    EXPECT_EQ(0, k->GetPressCount(62));
    EXPECT_EQ(3U, root->notes.size());
    Move(*k, k->KeyToX(60) + 1, 50);
    EXPECT_EQ(3U, root->notes.size());

    // A nonzero reply to a glide's note-off ends it too, with no note-on.
    root->notes.clear();
    root->refuse.clear();
    root->offReply = 1;
    Press(*k, k->KeyToX(65) + 1, 50);
    Move(*k, k->KeyToX(67) + 1, 50);
    EXPECT_FALSE(k->IsTracking());
    EXPECT_EQ((Notes{{UWM_NOTE_ON, On(65, 127)}, {UWM_NOTE_OFF, Off(65, kGlide)}}), root->notes);
}

TEST_F(KeyboardControl, KeysStayLitWithTheirOptionAndNoMouseIgnoresPresses)
{
    CKeyboardControl* k = Make(0, 600, CKeyboardControl::kKeysStayLit);
    Press(*k, k->KeyToX(60) + 1, 50);
    Release(*k, k->KeyToX(60) + 1, 50);
    EXPECT_EQ(1, k->GetPressCount(60));
    k->ReleaseKey(60, true);
    EXPECT_EQ(0, k->GetPressCount(60));
    k->m_optionBits = CKeyboardControl::kNoMouse;
    root->notes.clear();
    Press(*k, k->KeyToX(60) + 1, 50);
    EXPECT_TRUE(root->notes.empty());
}

TEST_F(KeyboardControl, ZoneIndexTravelsWithTheNote)
{
    CKeyboardControl* k = Make(0, 600);
    const int zone = k->AddZone(L"low", 0x8000FF00, false);
    k->SetRangeZone(64, 60, zone);
    Press(*k, k->KeyToX(62) + 1, 50);
    Release(*k, k->KeyToX(62) + 1, 50);
    ASSERT_EQ(2U, root->notes.size());
    EXPECT_EQ(0x007F3EU, root->notes[0].second & 0xFFFFFF);
    EXPECT_EQ(0x007F3EU, root->notes[1].second & 0xFFFFFF);
}

TEST_F(KeyboardControl, RightClickNamesTheKey)
{
    CKeyboardControl* k = Make(0, 600);
    k->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(k->KeyToX(61) + 1, 5));
    const auto clicks = root->Take(UWM_KEY_RCLICK);
    ASSERT_EQ(1U, clicks.size());
    EXPECT_EQ(61, clicks[0].lParam);
}

TEST_F(KeyboardControl, ArrowKeysScrollAndOtherKeysGoToTheParent)
{
    CKeyboardControl* k = Make(0, 240);
    k->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(22, k->GetFirstVisibleKey());
    {
        CKeyHeld ctrl(VK_CONTROL);
        k->SendMessage(WM_KEYDOWN, VK_LEFT, 1);
    }
    EXPECT_EQ(15, k->GetFirstVisibleKey());
    k->m_arrowKeysScroll = false;
    k->SendMessage(WM_KEYDOWN, VK_LEFT, 1);
    k->SendMessage(WM_KEYDOWN, 'A', 1);
    EXPECT_EQ(15, k->GetFirstVisibleKey());
    tktest::Pump();
    EXPECT_EQ(2U, root->Take(WM_KEYDOWN).size());
}

TEST_F(KeyboardControl, EnsureKeyVisibleScrollsByWhiteKeys)
{
    CKeyboardControl* k = Make(0, 240); // 30 keys from white 21 (MIDI 36) to 50 (MIDI 86)
    k->EnsureKeyVisible(100);
    EXPECT_EQ(100, CKeyboardControl::MidiOfWhite(k->GetLastVisibleKey()));
    k->EnsureKeyVisible(5);
    EXPECT_EQ(5, CKeyboardControl::MidiOfWhite(k->GetFirstVisibleKey()));
    k->EnsureKeyVisible(127);
    EXPECT_EQ(74, k->GetLastVisibleKey());
}

TEST_F(KeyboardControl, LabelsGoToTheBestKeyOfEachRunOrTheFirstOfEachZone)
{
    CKeyboardControl* k = Make(0, 240); // MIDI 36 to 86 visible
    const int a = k->AddZone(L"a", 0x80FF0000, false);
    const int b = k->AddZone(L"b", 0x800000FF, true);
    k->SetRangeZone(30, 40, a); // reaches into view: 36..40, C is kind 2 (4), D 3, E 1 -> C? plain?
    k->SetRangeZone(61, 63, b); // C#, D, D#: D wins
    k->SetRangeZone(70, 71, a); // A#, B: B
    // The first visible key (C 36) shows as kind 2, priority 4; D 38 kind 3 (2); E 40 kind 1 (3).
    EXPECT_TRUE(k->HasLabel(36));
    EXPECT_FALSE(k->HasLabel(30));
    EXPECT_TRUE(k->HasLabel(62));
    EXPECT_TRUE(k->HasLabel(71));
    k->m_optionBits = CKeyboardControl::kLabelFirstKeyOfZone;
    k->SetKeyMarker(50, true); // places labels again
    EXPECT_TRUE(k->HasLabel(36));
    EXPECT_FALSE(k->HasLabel(71)); // zone a is labelled once, on its first visible key
    EXPECT_TRUE(k->HasLabel(61));
    k->ClearZones();
    EXPECT_EQ(-1, k->GetKeyZone(62));
    EXPECT_FALSE(k->HasLabel(36));
}

TEST_F(KeyboardControl, KeysAndZonesOutsideTheirRangesAreIgnored)
{
    CKeyboardControl* k = Make(0, 240);
    k->PressKey(128);
    k->PressKey(-1);
    k->ReleaseKey(300, true);
    k->InvalidateKey(200);
    EXPECT_EQ(0, k->GetDirtyCount());
    k->SetKeyZone(60, 0); // no zone 0 yet
    EXPECT_EQ(-1, k->GetKeyZone(60));
    const int zone = k->AddZone(L"z", 0xFF00FF00, false);
    k->SetRangeZone(120, 255, zone); // a key range read from a file: clipped to 127
    EXPECT_EQ(zone, k->GetKeyZone(127));
    EXPECT_EQ(-1, k->GetKeyZone(119));
    for (int i = 1; i < CKeyboardControl::kMaxZones; ++i)
        EXPECT_EQ(i, k->AddZone(L"", 0, false));
    EXPECT_EQ(-1, k->AddZone(L"one too many", 0, false));
}

TEST_F(KeyboardControl, DrawsKeysPressedKeysZonesAndNoHalfBlackKeyAtTheLeft)
{
    CKeyboardControl* k =
        Make(4, 12 * 30 + 1, CKeyboardControl::kZoneColours | CKeyboardControl::kOctaveNumbers);
    k->SetFirstVisibleKey(23); // E: a black key would hang in from the left
    k->Redraw(false);
    const DWORD white = tktest::Probe(*root, 10 + 3, 10 + 20);
    EXPECT_GT(tktest::DarkestSum(*root, {10, 10 + 5, 10 + 2, 10 + 30}), 3 * 0xC0) << std::hex << white;
    // The black key after F (white 24) is dark.
    const int fs = k->KeyToX(42);
    EXPECT_LT(tktest::DarkestSum(*root, {10 + fs + 2, 10 + 20, 10 + fs + 4, 10 + 22}), 3 * 0x60);
    // A pressed white key is darker than before.
    const int x = k->KeyToX(45) + 3;
    const DWORD before = tktest::Probe(*root, 10 + x, 10 + 70);
    k->PressKey(45);
    k->InvalidateKey(45);
    k->RedrawDirtyKeys();
    EXPECT_EQ(0, k->GetDirtyCount());
    EXPECT_LT(tktest::Probe(*root, 10 + x, 10 + 70) & 0xFF, before & 0xFF);
    // A zone colours its keys.
    const int zone = k->AddZone(L"zone", 0xFFFF0000, false);
    k->SetRangeZone(47, 50, zone);
    for (int key = 0; key < 128; ++key)
        k->InvalidateKey(key); // many: whole octaves are drawn again
    k->RedrawDirtyKeys();
    EXPECT_TRUE(tktest::Near(0xFF0000, tktest::Probe(*root, 10 + k->KeyToX(48) + 3, 10 + 70), 8));
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"keyboard").empty());
}
