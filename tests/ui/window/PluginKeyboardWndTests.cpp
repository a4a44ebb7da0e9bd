// The editor's keyboard strip over an edit model of an instrument held in memory and a
// fake engine: keys lit from the engine's key activity with their afterglow, follow key,
// the key colours in edit mode and key-map mode, the keyboard-dimension and keyswitch
// marks, the idle period, the notes it plays, the zone bar, and the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/ports/MPort.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/instedit/model/FakeEditInstrument.h"
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/keyboard/KeyboardSplitControl.h"
#include "utils/Settings.h"

namespace {

constexpr UINT kStripId = 106;

class CFakeStripSource : public IKeyboardStripSource
{
public:
    const uint8_t* GetKeyEvents() override { return engine ? events : nullptr; }
    const uint8_t* GetKeyVelocities() override { return engine ? velocities : nullptr; }
    bool GetKeyMap(uint8_t out[128]) override
    {
        std::copy(std::begin(map), std::end(map), out);
        return hasInstrument;
    }
    bool GetStackKeyswitch(tStackKeyswitch* out) override
    {
        *out = keyswitch;
        return hasStack;
    }
    int GetKeyswitchSelection() override { return selection; }
    void SendNoteEvent(int key, int velocity, bool on) override { notes.emplace_back(key, velocity, on); }

    // A note-on (velocity above 0) or note-off in the engine, as the engine shows it: a
    // note-on counts in the key's event byte and sets its velocity, a note-off clears the
    // velocity and leaves the byte.
    void Play(int key, int velocity)
    {
        if (velocity > 0)
            ++events[key];
        velocities[key] = static_cast<uint8_t>(velocity);
    }

    bool engine = true;
    uint8_t events[128] = {};
    uint8_t velocities[128] = {};
    uint8_t map[128] = {};
    bool hasInstrument = true;
    bool hasStack = false;
    tStackKeyswitch keyswitch;
    int selection = -1;
    std::vector<std::tuple<int, int, bool>> notes;
};

// Four regions: 36-47, 48-59 and 60-71 with a Velocity dimension, 72-83 with a Stereo
// one (another layout).
class PluginKeyboardStrip : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        engine.AddRegion(36, 47, {{kDimTypeVelocity, 1}});
        engine.AddRegion(48, 59, {{kDimTypeVelocity, 1}});
        engine.AddRegion(60, 71, {{kDimTypeVelocity, 1}});
        engine.AddRegion(72, 83, {{kDimTypeStereo, 1}});
        engine.fileReadable = false;
        model.SetInstrument(&engine);
        for (int key = 36; key <= 83; ++key)
            source.map[key] = 1;
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, tktest::kHostColour, 860, 200);
        ASSERT_NE(nullptr, root);
    }

    void TearDown() override
    {
        strip.reset();
        root.reset();
        if (host.m_hWnd != nullptr)
            host.DestroyWindow();
        CKorvelRegistryTest::TearDown();
    }

    CPluginKeyboardWnd* Make(int sizeStyle = 9)
    {
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        strip = std::make_unique<CPluginKeyboardWnd>(&style, &model, &source);
        const RECT rect{0, 0, 860, 150};
        EXPECT_TRUE(strip->Create(false, sizeStyle, &rect, root.get(), kStripId, root.get(), false));
        return strip.get();
    }

    // Under screenshots\editor beside the other pictures of the editor window.
    bool SaveStripPicture(const char* name) const
    {
        ::CreateDirectoryA("screenshots", nullptr);
        ::CreateDirectoryA("screenshots\\editor", nullptr);
        wchar_t path[MAX_PATH];
        wsprintfW(path, L"screenshots\\editor\\%hs.png", name);
        return tktest::SaveBackBuffer(*root, path);
    }

    static bool Shown(const CWnd* wnd)
    {
        return (::GetWindowLongPtr(wnd->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
    }

    CKeyboardControl* Keys() const { return strip->GetKeyboard(); }
    bool Lit(int key) const { return Keys()->GetPressCount(key) != 0; }
    const tKeyZone& ZoneOf(int key) const
    {
        static const tKeyZone none{L"(none)", 0x12345678, false};
        const tKeyZone* zone = Keys()->GetZone(Keys()->GetKeyZone(key));
        return zone != nullptr ? *zone : none;
    }
    std::vector<tktest::CRecordingWnd::Seen> Selections()
    {
        tktest::Pump();
        auto taken = root->Take(UWM_EDIT_SELECTION_CHANGED);
        root->seen.clear();
        return taken;
    }

    CFakeEditInstrument engine;
    CEditModel model;
    CFakeStripSource source;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CPluginKeyboardWnd> strip;
};

TEST_F(PluginKeyboardStrip, AHeldKeyStaysLitUntilReleasedAndItsAfterglowEnds)
{
    Make();
    EXPECT_EQ(CPluginKeyboardWnd::kDefaultDecay, strip->GetDecayCount());
    source.Play(50, 0); // activity before the first look is not a new note
    strip->RefreshKeys();
    EXPECT_FALSE(Lit(50));

    source.Play(60, 100);
    strip->RefreshKeys();
    EXPECT_TRUE(Lit(60));
    for (int tick = 0; tick < 6; ++tick) {
        strip->RefreshKeys();
        EXPECT_TRUE(Lit(60)) << "held, tick " << tick;
    }
    source.Play(60, 0);
    for (int tick = 0; tick < 3; ++tick) {
        strip->RefreshKeys();
        EXPECT_TRUE(Lit(60)) << "afterglow, tick " << tick;
    }
    strip->RefreshKeys();
    EXPECT_FALSE(Lit(60)) << "the countdown of three ticks has run out";

    // A note that began and ended between two ticks still shows for the afterglow.
    source.Play(64, 90);
    source.Play(64, 0);
    strip->RefreshKeys();
    EXPECT_TRUE(Lit(64));
    for (int tick = 0; tick < 3; ++tick)
        strip->RefreshKeys();
    EXPECT_FALSE(Lit(64));

    // A new instrument lets every key go at once.
    source.Play(62, 80);
    strip->RefreshKeys();
    ASSERT_TRUE(Lit(62));
    strip->OnEditorUpdate(2);
    EXPECT_FALSE(Lit(62));

    // Without the engine's arrays nothing happens.
    source.engine = false;
    source.Play(65, 100);
    strip->RefreshKeys();
    strip->RefreshKeys();
    EXPECT_FALSE(Lit(65));
}

// Keys as the engine plays them: a key struck from MIDI goes out after its release and
// afterglow; struck again, it is a new note that follow key acts on; and a key the mouse
// holds down is a new note too when the engine plays it.
TEST_F(PluginKeyboardStrip, StruckKeysGoOutAfterTheirReleaseAndEveryStrikeIsANewNote)
{
    Make();
    model.SetSelectMode(0);
    model.SetFollowKey(true);
    strip->RefreshKeys();
    ASSERT_EQ(0, model.GetCurrentRegion());
    auto ticks = [&](int n) {
        for (int tick = 0; tick < n; ++tick)
            strip->RefreshKeys();
    };

    source.Play(62, 100);
    ticks(1);
    EXPECT_TRUE(Lit(62));
    EXPECT_EQ(2, model.GetCurrentRegion());
    source.Play(62, 0);
    ticks(CPluginKeyboardWnd::kDefaultDecay + 1);
    EXPECT_FALSE(Lit(62)) << "a released key stays lit";

    // Region 0 made current by hand, then key 62 struck a second time.
    model.SelectRegion(0);
    source.Play(62, 90);
    ticks(1);
    EXPECT_TRUE(Lit(62));
    EXPECT_EQ(2, model.GetCurrentRegion()) << "the second strike is no new note";
    source.Play(62, 0);

    // The mouse holds key 40 (region 0); the engine plays it.
    Gdiplus::Rect rects[2];
    ASSERT_GE(Keys()->KeyRects(40, rects), 1);
    const LPARAM at = MAKELPARAM(rects[0].X + rects[0].Width / 2, rects[0].Y + rects[0].Height - 8);
    Keys()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    ASSERT_FALSE(source.notes.empty());
    source.Play(40, 100);
    ticks(1);
    EXPECT_EQ(0, model.GetCurrentRegion()) << "follow key missed the key held with the mouse";
    Keys()->SendMessage(WM_LBUTTONUP, 0, at);
    source.Play(40, 0);
    ticks(CPluginKeyboardWnd::kDefaultDecay + 1);
    EXPECT_FALSE(Lit(40));
    if (::GetCapture() != nullptr)
        ::ReleaseCapture();
}

// The fake engine's key activity against the real engine's: the same note-ons and
// note-offs, sent to an instrument of a started plug-in and rendered, leave the same
// event bytes and velocities.
TEST(PluginKeyboardStripFake, KeyActivityMatchesTheRealEngines)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    CEditorTestHost host;
    CVexaUserInterface* client = host.Plugin()->GetEngineClient();
    CMPort* port = client->GetPort(0);
    ASSERT_TRUE(port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
    constexpr int kBlock = 256;
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0F);
    host.Dispatch(effSetBlockSize, 0, kBlock);
    host.Dispatch(effMainsChanged, 0, 1);
    AEffect* effect = host.Effect();
    std::vector<std::vector<float>> memory(static_cast<size_t>(effect->numOutputs),
                                           std::vector<float>(kBlock));
    std::vector<float*> pointers;
    for (auto& channel : memory)
        pointers.push_back(channel.data());
    auto render = [&] {
        for (int n = 0; n < 4; ++n)
            effect->processReplacing(effect, nullptr, pointers.data(), kBlock);
    };
    render();
    const uint8_t* events = client->GetStatusBlock();
    const uint8_t* velocities = client->GetLearnArea();
    ASSERT_TRUE(events != nullptr && velocities != nullptr);
    uint8_t start[128];
    std::copy(events, events + 128, start);

    CFakeStripSource fake;
    struct Step
    {
        int key;
        int velocity; // 0 a note-off
        bool render;  // the engine plays what came so far
    };
    const Step steps[] = {{60, 100, true}, {60, 0, true},  {60, 90, true}, {64, 80, false},
                          {64, 0, true},   {40, 70, true}, {60, 0, true},  {40, 0, true}};
    for (const Step& step : steps) {
        const uint8_t status = step.velocity > 0 ? 0x90 : 0x80;
        ASSERT_TRUE(port->SendShortMessage(status, static_cast<uint8_t>(step.key),
                                           static_cast<uint8_t>(step.velocity), 0, 1));
        fake.Play(step.key, step.velocity);
        if (!step.render)
            continue;
        render();
        for (int key = 0; key < 128; ++key) {
            EXPECT_EQ(fake.events[key], static_cast<uint8_t>(events[key] - start[key]))
                << "event byte of key " << key << " after key " << step.key << " velocity " << step.velocity;
            EXPECT_EQ(fake.velocities[key], velocities[key])
                << "velocity of key " << key << " after key " << step.key << " velocity " << step.velocity;
        }
    }
    host.Dispatch(effMainsChanged, 0, 0);
}

TEST_F(PluginKeyboardStrip, IdlePeriodSetsTheAfterglowAndTheSlowRefresh)
{
    Make();
    struct Case
    {
        int asked;
        int period;
        int decay;
        bool stayLit;
    };
    const Case cases[] = {{10, 20, 6, false},  {50, 50, 3, false},   {100, 100, 2, false},
                          {150, 150, 1, true}, {1000, 250, 1, true}, {0, 20, 6, false}};
    for (const Case& c : cases) {
        strip->SetIdlePeriod(c.asked);
        EXPECT_EQ(c.period, strip->GetIdlePeriod()) << c.asked;
        EXPECT_EQ(c.decay, strip->GetDecayCount()) << c.asked;
        EXPECT_EQ(c.stayLit, (Keys()->m_optionBits & CKeyboardControl::kKeysStayLit) != 0) << c.asked;
    }
}

TEST_F(PluginKeyboardStrip, FollowKeyMakesThePlayedKeysRegionCurrent)
{
    Make();
    model.SetSelectMode(0);
    strip->RefreshKeys();
    ASSERT_EQ(0, model.GetCurrentRegion());

    // Follow key off: playing changes nothing.
    source.Play(65, 100);
    strip->RefreshKeys();
    EXPECT_EQ(0, model.GetCurrentRegion());
    EXPECT_TRUE(Selections().empty());

    model.SetFollowKey(true);
    source.Play(62, 70); // region 2, the same layout as region 0
    strip->RefreshKeys();
    EXPECT_EQ(2, model.GetCurrentRegion());
    EXPECT_EQ(4, model.GetRegionSelection().to_ulong()) << "the selection is the new region alone";
    auto seen = Selections();
    ASSERT_EQ(1U, seen.size());
    EXPECT_EQ(kStripId, seen[0].wParam);
    EXPECT_EQ(0, seen[0].lParam) << "same layout";

    // Another key of the current region: nothing to tell.
    source.Play(63, 70);
    strip->RefreshKeys();
    EXPECT_TRUE(Selections().empty());

    // Shift extends from the current region; the last region has another layout.
    {
        tktest::CKeyHeld shift(VK_SHIFT);
        source.Play(75, 70);
        strip->RefreshKeys();
    }
    EXPECT_EQ(3, model.GetCurrentRegion());
    EXPECT_EQ(0xCU, model.GetRegionSelection().to_ulong());
    seen = Selections();
    ASSERT_EQ(1U, seen.size());
    EXPECT_EQ(1, seen[0].lParam) << "the dimension layout differs";

    // Ctrl keeps the selection and adds the new region.
    {
        tktest::CKeyHeld ctrl(VK_CONTROL);
        source.Play(40, 70);
        strip->RefreshKeys();
    }
    EXPECT_EQ(0, model.GetCurrentRegion());
    EXPECT_EQ(0xDU, model.GetRegionSelection().to_ulong());

    // A key of no region leaves the selection alone.
    source.Play(20, 70);
    strip->RefreshKeys();
    EXPECT_EQ(0, model.GetCurrentRegion());
}

TEST_F(PluginKeyboardStrip, EditModeColoursRegionsAndKeyMapModeTheMappedKeys)
{
    Make();
    model.SetSelectMode(0);
    model.SetSelectScope(2);
    model.ClearRegionSelection();
    model.SelectRegion(1);
    model.SetRegionSelected(3, true);
    strip->SetEditMode(true);
    struct Case
    {
        int key;
        Gdiplus::ARGB colour;
        bool hatch;
    };
    const Case editMode[] = {
        {30, CPluginKeyboardWnd::kDefaultZoneColour, false}, // no region
        {40, 0, false},                                      // region 0, unselected
        {50, CPluginKeyboardWnd::kCurrentRegionColour, false},
        {65, 0, false},
        {80, CPluginKeyboardWnd::kSelectedRegionColour,
         true}, // another layout, marked while the scope is not all splits
        {100, CPluginKeyboardWnd::kDefaultZoneColour, false},
    };
    for (const Case& c : editMode) {
        EXPECT_EQ(c.colour, ZoneOf(c.key).colour) << "edit mode, key " << c.key;
        EXPECT_EQ(c.hatch, ZoneOf(c.key).hatch) << "edit mode, key " << c.key;
    }
    model.SetSelectScope(4);
    strip->OnEditorUpdate(3);
    EXPECT_FALSE(ZoneOf(80).hatch) << "all splits: layouts are not marked";
    EXPECT_TRUE(Shown(strip->GetZoneBar()));

    // Key-map mode: the keys the instrument plays, whatever the regions.
    source.map[90] = 1;
    source.map[40] = 0;
    strip->SetEditMode(false);
    EXPECT_FALSE(Shown(strip->GetZoneBar()));
    const Case keyMapMode[] = {
        {30, CPluginKeyboardWnd::kDefaultZoneColour, false},
        {40, CPluginKeyboardWnd::kDefaultZoneColour, false},
        {50, 0, false},
        {90, 0, false},
    };
    for (const Case& c : keyMapMode)
        EXPECT_EQ(c.colour, ZoneOf(c.key).colour) << "key-map mode, key " << c.key;

    // Without an instrument every key is greyed.
    source.hasInstrument = false;
    strip->OnEditorUpdate(0);
    for (int key : {0, 50, 127})
        EXPECT_EQ(CPluginKeyboardWnd::kDefaultZoneColour, ZoneOf(key).colour) << key;
    // Codes the strip does not take change nothing.
    source.hasInstrument = true;
    for (int code : {1, 4, 5, 8, 10})
        strip->OnEditorUpdate(code);
    EXPECT_EQ(CPluginKeyboardWnd::kDefaultZoneColour, ZoneOf(50).colour);
    strip->OnEditorUpdate(7);
    EXPECT_EQ(0U, ZoneOf(50).colour);
}

TEST_F(PluginKeyboardStrip, KeyboardDimensionAndStackKeyswitchAreMarked)
{
    // A keyboard dimension over keys 24-35 in front of the regions.
    CFakeEditInstrument keyed;
    keyed.AddRegion(40, 90, {{kDimTypeKeyboard, 2}});
    keyed.SetKeyRange(24, 35);
    keyed.fileReadable = false;
    keyed.m_playedKey = 30;
    model.SetInstrument(&keyed);
    source.hasStack = true;
    source.keyswitch.keyswitchRule = true;
    source.keyswitch.low = 96;
    source.keyswitch.high = 100;
    source.keyswitch.memberPosition = 2;
    Make();
    EXPECT_LE(Keys()->GetFirstVisibleKey(), 14)
        << "the keyboard scrolled to show the keyboard dimension (C1)";
    EXPECT_GE(Keys()->GetLastVisibleKey(), 52) << "and the regions up to key 90";

    EXPECT_EQ(CPluginKeyboardWnd::kKeyDimColour, ZoneOf(28).colour);
    EXPECT_EQ(L"keydim", ZoneOf(28).text);
    EXPECT_EQ(CPluginKeyboardWnd::kKeyswitchColour, ZoneOf(96).colour);
    EXPECT_EQ(L"stack keyswitch", ZoneOf(97).text);
    EXPECT_EQ(CPluginKeyboardWnd::kOwnKeyswitchColour, ZoneOf(98).colour) << "this member's key, low + 2";
    EXPECT_EQ(CPluginKeyboardWnd::kDefaultZoneColour, ZoneOf(101).colour);

    // The played key of the keyboard dimension and the switched-to member's key are
    // marked; a switch beyond key 127 marks nothing.
    struct Case
    {
        int selection;
        int marked;
    };
    const Case cases[] = {{-1, -1}, {0, 96}, {3, 99}, {31, 127}, {32, -1}, {200, -1}};
    for (const Case& c : cases) {
        source.selection = c.selection;
        strip->RefreshKeys();
        strip->RefreshKeys();
        EXPECT_EQ(c.marked, strip->GetMarkedKeyswitchKey()) << c.selection;
        if (c.marked >= 0) {
            EXPECT_TRUE(Keys()->HasKeyMarker(c.marked)) << c.selection;
        }
    }
    EXPECT_EQ(30, strip->GetMarkedPlayedKey());
    EXPECT_TRUE(Keys()->HasKeyMarker(30));
    EXPECT_FALSE(Keys()->HasKeyMarker(99)) << "the earlier keyswitch mark was taken away";

    // A stack whose rule does not switch by key marks nothing.
    source.keyswitch.keyswitchRule = false;
    source.selection = 1;
    strip->OnEditorUpdate(7);
    strip->RefreshKeys();
    EXPECT_EQ(-1, strip->GetMarkedKeyswitchKey());
    EXPECT_NE(CPluginKeyboardWnd::kKeyswitchColour, ZoneOf(96).colour);
}

TEST_F(PluginKeyboardStrip, PlaysNotesAndTakesTheVelocityAndOctaveSettings)
{
    WriteSettingDword(SettingId::MiddleCOctave, 5);
    Make();
    EXPECT_EQ(5, Keys()->m_octaveNumberBase);
    strip->SendMessage(UWM_NOTE_ON, CKeyboardWnd::kKeyboardId, 60 | 90 << 8);
    strip->SendMessage(UWM_NOTE_OFF, CKeyboardWnd::kKeyboardId, 60 | 0x7F << 8);
    ASSERT_EQ(2U, source.notes.size());
    EXPECT_EQ(std::make_tuple(60, 90, true), source.notes[0]);
    EXPECT_EQ(std::make_tuple(60, 0x7F, false), source.notes[1]);

    int velocity = 0;
    bool automatic = true;
    strip->SetVelocity(0, false);
    strip->GetVelocity(&velocity, &automatic);
    EXPECT_EQ(1, velocity);
    EXPECT_FALSE(automatic);
    EXPECT_EQ(1, Keys()->m_fixedVelocity);
    strip->SetVelocity(300, true);
    strip->GetVelocity(&velocity, &automatic);
    EXPECT_EQ(127, velocity);
    EXPECT_TRUE(automatic);
    EXPECT_EQ(-1, Keys()->m_fixedVelocity) << "velocity from the click height";
    EXPECT_EQ(0xFF6E6E6E, strip->GetButton(CKeyboardWnd::kVelocityDisplayId)->m_textColour);
    EXPECT_EQ(127.0, strip->GetVelocityFader()->GetValue());
}

TEST_F(PluginKeyboardStrip, TheZoneBarShowsAndPicksRegions)
{
    Make();
    model.SetSelectMode(0);
    strip->SetEditMode(true);
    CKeyboardSplitControl* bar = strip->GetZoneBar();
    ASSERT_EQ(4, bar->GetModel().GetCount());
    EXPECT_EQ(0, bar->GetCurrentZone());
    RECT barRect;
    ::GetWindowRect(bar->m_hWnd, &barRect);
    RECT keysRect;
    ::GetWindowRect(Keys()->m_hWnd, &keysRect);
    EXPECT_EQ(keysRect.left, barRect.left);
    EXPECT_EQ(keysRect.right - keysRect.left + 1, barRect.right - barRect.left);
    EXPECT_EQ(CPluginKeyboardWnd::kZoneBarHeight, barRect.bottom - barRect.top);

    // A click on the third region's zone makes it current and tells the editor window.
    const int x = bar->SpanStart(64) + 2;
    tktest::Press(*bar, x, 5);
    tktest::Release(*bar, x, 5);
    tktest::Pump();
    EXPECT_EQ(2, model.GetCurrentRegion());
    EXPECT_TRUE(model.IsRegionSelected(2));
    EXPECT_FALSE(model.IsRegionSelected(0));
    const auto seen = root->Take(UWM_EDIT_SELECTION_CHANGED);
    ASSERT_EQ(1U, seen.size());
    EXPECT_EQ(0, seen[0].lParam);
    // All regions: the bar draws every zone selected.
    model.SetSelectMode(1);
    strip->OnEditorUpdate(3);
    EXPECT_TRUE(bar->IsZoneSelected(3));
}

// The strip as the editor makes it: a buffer of its own, drawn once when made (its first
// size, its children and its zone bar draw nothing of their own), and that one drawing is
// the whole picture: a full redraw afterwards changes no pixel.
TEST_F(PluginKeyboardStrip, MadeWithOneDrawingThatIsTheWholePicture)
{
    class CCountingStrip : public CPluginKeyboardWnd
    {
    public:
        using CPluginKeyboardWnd::CPluginKeyboardWnd;
        void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override
        {
            ++draws;
            CPluginKeyboardWnd::Draw(graphics, clip);
        }
        int draws = 0;
    };
    for (const bool drawNow : {false, true}) {
        SCOPED_TRACE(drawNow ? "drawn at once" : "drawn when made");
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        CCountingStrip counting(&style, &model, &source);
        const RECT rect{0, 0, 860, CKeyboardWnd::GetKeyboardHeight(9)};
        ASSERT_TRUE(counting.Create(false, 9, &rect, root.get(), kStripId, nullptr, drawNow));
        EXPECT_EQ(1, counting.draws);
        const COffscreenDib* buffer = counting.GetBackBuffer();
        ASSERT_NE(nullptr, buffer);
        const int width = buffer->GetWidth(), height = buffer->GetHeight();
        ASSERT_GE(height, rect.bottom);
        std::vector<DWORD> made;
        for (int y = 0; y < height; ++y)
            made.insert(made.end(), buffer->GetRow(y), buffer->GetRow(y) + width);
        counting.RenderAll();
        size_t changed = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                changed += made[size_t(y) * size_t(width) + size_t(x)] != buffer->GetRow(y)[x] ? 1 : 0;
        EXPECT_EQ(0U, changed) << "pixels the drawing at creation left out";
        counting.DestroyWindow();
    }
}

TEST_F(PluginKeyboardStrip, PictureWithLitKeysAndRegionColours)
{
    Make();
    model.SetSelectMode(0);
    model.SetSelectScope(2);
    model.ClearRegionSelection();
    model.SelectRegion(1);
    model.SetRegionSelected(2, true);
    strip->SetEditMode(true);
    strip->RefreshKeys();
    source.Play(52, 100);
    source.Play(55, 100);
    source.Play(59, 100);
    strip->RefreshKeys();
    root->RenderAll();
    EXPECT_TRUE(SaveStripPicture("editor-keyboard-strip"));

    // A key's colour as drawn, near the bottom of the white key (below the black keys).
    RECT keys;
    ::GetWindowRect(Keys()->m_hWnd, &keys);
    ::MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&keys), 2);
    auto white = [&](int key) {
        const int x = keys.left + Keys()->KeyToX(key) + CKeyboardControl::GetKeySize(9).cx / 2;
        return tktest::Probe(*root, x, keys.bottom - 12);
    };
    auto channels = [](DWORD c) {
        return std::make_tuple(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF));
    };
    const auto [cr, cg, cb] = channels(white(53)); // current region, unlit
    EXPECT_GT(cr - cb, 40) << "the current region's keys are yellow";
    EXPECT_GT(cg - cb, 40);
    const auto [or_, og, ob] = channels(white(88)); // no region
    EXPECT_LT(std::abs(or_ - ob), 20) << "keys of no region are grey";
    EXPECT_LT(or_, 220);
    const auto [ur, ug, ub] = channels(white(41)); // an unselected region: the plain key
    EXPECT_GT(ub, 200);
    EXPECT_NE(white(53), white(55)) << "a lit key looks unlike an unlit one of the same region";
    // The zone bar shows the current region in yellow over its dark background.
    RECT bar;
    ::GetWindowRect(strip->GetZoneBar()->m_hWnd, &bar);
    ::MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
    const auto [zr, zg, zb] =
        channels(tktest::Probe(*root, bar.left + strip->GetZoneBar()->SpanStart(50) + 3, bar.top + 6));
    EXPECT_GT(zr, 180);
    EXPECT_LT(zb, 100);
    // No region from key 84 up: the bar's dark blue background.
    const int emptyX = bar.left + strip->GetZoneBar()->SpanStart(88) + 3;
    ASSERT_LT(emptyX, keys.right - 20) << "key 88 is among the keys shown";
    const auto [er, eg, eb] = channels(tktest::Probe(*root, emptyX, bar.top + 6));
    EXPECT_LT(er, 40);
    EXPECT_GT(eb, er + 20) << "dark blue";

    // Outside edit mode the zone bar gives way to the grey band along the top: where it
    // was, neither the current region's yellow nor the bar's dark blue shows.
    strip->SetEditMode(false);
    root->RenderAll();
    EXPECT_TRUE(SaveStripPicture("editor-keyboard-strip-keymap"));
    EXPECT_FALSE(Shown(strip->GetZoneBar()));
    EXPECT_TRUE(tktest::Near(0xC8C8C8, tktest::Probe(*root, 400, 3)));
    const auto [yr, yg, yb] =
        channels(tktest::Probe(*root, bar.left + strip->GetZoneBar()->SpanStart(50) + 3, bar.top + 6));
    EXPECT_FALSE(yr > 180 && yb < 100) << "no yellow zone outside edit mode";
    const auto [hr, hg, hb] = channels(tktest::Probe(*root, emptyX, bar.top + 6));
    EXPECT_FALSE(hr < 40 && hb > hr + 20) << "no dark blue zone bar outside edit mode";
}

} // namespace
