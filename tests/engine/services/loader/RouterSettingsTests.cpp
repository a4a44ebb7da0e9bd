// The routing state component and the engine settings view.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/services/ports/IRouter.h"
#include "engine/services/client/LXSettings.h"
#include "engine/services/access/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/engine/services/loader/FakeClientObjects.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "utils/MemoryReader.h"
#include "utils/Settings.h"

namespace {

// Offset of a channel's insert flag in a saved routing state; its pair follows.
size_t Entry(int port, int channel)
{
    // The 36 is the header section, 16 the routing section's own header and 4 its port count.
    // Entries take 8 bytes each, ordered by port and then channel, so port 2, channel 9 starts at
    // 56 + 41 * 8 = 384.
    return 36 + 16 + 4 + size_t(port * 16 + channel) * 8;
}

// Mode 0 of SaveRestore writes through the same cursor type that a restore reads from. The buffer
// starts as 0xEE so that bytes left unwritten differ from stored zeros, and the save has to fill
// all 1080 bytes: 56 before the entries plus 128 * 8.
std::vector<uint8_t> SaveRouting(CFakeClientObjects* objects)
{
    CIRouter router(nullptr, objects);
    std::vector<uint8_t> state(router.GetStateSize(), 0xEE);
    CMemoryReader cursor;
    cursor.Init(state.data(), uint32_t(state.size()));
    EXPECT_TRUE(router.SaveRestore(0, &cursor));
    EXPECT_EQ(1080u, cursor.Consumed());
    return state;
}

TEST(RouterState, SavesTheGoldenLayout)
{
    auto* objects = new CFakeClientObjects;
    objects->pairs[0 * 16 + 0] = {0, 3};
    objects->pairs[2 * 16 + 9] = {1, 7};
    objects->pairs[7 * 16 + 15] = {0, 12};
    const std::vector<uint8_t> state = SaveRouting(objects);

    const uint8_t kHeaderSection[36] = {
        0x00, 0x01, 0, 0, 20, 0, 0,    0,    0,    0,    0,    0,    2,    0,    0,    0,    20, 0,
        0,    0,    0, 0, 0,  0, 0x00, 0x50, 0x03, 0x00, 0x0D, 0xF0, 0xED, 0xFE, 0x38, 0x04, 0,  0,
    };
    EXPECT_EQ(0, memcmp(kHeaderSection, state.data(), 36));
    const uint8_t kRoutingSection[20] = {0x01, 0x01, 0, 0, 0x04, 0x04, 0, 0, 0, 0,
                                         0,    0,    2, 0, 0,    0,    8, 0, 0, 0};
    EXPECT_EQ(0, memcmp(kRoutingSection, state.data() + 36, 20));
    EXPECT_EQ(3u, Dword(state, Entry(0, 0) + 4));
    EXPECT_EQ(1u, Dword(state, Entry(2, 9)));
    EXPECT_EQ(7u, Dword(state, Entry(2, 9) + 4));
    EXPECT_EQ(12u, Dword(state, Entry(7, 15) + 4));
    EXPECT_EQ(1080u, Entry(7, 15) + 8);
    // Port 5, channel 5 was never given a pair, yet its slot must be written as zero; a skipped
    // slot would still read 0xEEEEEEEE.
    EXPECT_EQ(0u, Dword(state, Entry(5, 5) + 4));
}

TEST(RouterState, TooLittleRoomWritesTheHeaderThenFails)
{
    // Room for 1000 bytes is 80 short of the full state. The header section is written before the
    // shortage is found, so the cursor stops at 36 and byte 36 keeps its fill.
    CIRouter router(nullptr, new CFakeClientObjects);
    std::vector<uint8_t> room(1000, 0xEE);
    CMemoryReader cursor;
    cursor.Init(room.data(), 1000);
    EXPECT_FALSE(router.SaveRestore(0, &cursor));
    EXPECT_EQ(36u, cursor.Consumed());
    EXPECT_EQ(0xEE, room[36]);
    EXPECT_FALSE(router.SaveRestore(2, &cursor));
}

TEST(RouterState, RestoreAppliesTheRoutingExceptOnStacks)
{
    auto* source = new CFakeClientObjects;
    source->pairs[1 * 16 + 4] = {1, 9};
    std::vector<uint8_t> state = SaveRouting(source);
    state.resize(state.size() + 8, 0x77); // the next component of the performance

    auto* target = new CFakeClientObjects;
    target->stackChannels[3 * 16 + 3] = 1;
    CIRouter router(nullptr, target);
    CMemoryReader cursor;
    cursor.Init(state.data(), uint32_t(state.size()));
    ASSERT_TRUE(router.SaveRestore(1, &cursor));
    // The cursor must stop at the end of the routing state, not at the end of the 1088 bytes, or
    // the next component would be read from the wrong place.
    EXPECT_EQ(1080u, cursor.Consumed());
    // 8 ports of 16 channels give 128 settings; the one channel marked as a stack is left out, so
    // 127 remain.
    ASSERT_EQ(127u, target->mixerSets.size());
    bool sawPair = false;
    for (const auto& set : target->mixerSets) {
        EXPECT_NE(3 * 16 + 3, set.first);
        if (set.first == 1 * 16 + 4) {
            sawPair = true;
            EXPECT_EQ(1u, set.second.first);
            EXPECT_EQ(9u, set.second.second);
        }
    }
    EXPECT_TRUE(sawPair);
}

TEST(RouterState, DamagedStateIsRefusedWithNothingApplied)
{
    const std::vector<uint8_t> good = SaveRouting(new CFakeClientObjects);
    // Each case overwrites one dword at `at` in a copy of a good state and then removes `cut`
    // bytes from its end. The last case writes back the value already there, so the shortened
    // length, 580 bytes, is its sole damage.
    struct
    {
        const char* what;
        size_t at;
        uint32_t value;
        size_t cut;
    } cases[] = {
        {"first section not the header", 0, 0x101, 0},
        {"wrong magic", 16 + 12, 0xDEADF00Du, 0},
        {"total size beyond the data", 16 + 16, 5000, 0},
        {"routing section longer than the state", 36 + 4, 2000, 0},
        {"nine ports", 36 + 16, 9, 0},
        {"cut short", 0, 0x100, 500},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        PutDword(bad, c.at, c.value);
        bad.resize(bad.size() - c.cut);
        auto* target = new CFakeClientObjects;
        CIRouter router(nullptr, target);
        CMemoryReader cursor;
        cursor.Init(bad.data(), uint32_t(bad.size()));
        EXPECT_FALSE(router.SaveRestore(1, &cursor)) << c.what;
        EXPECT_TRUE(target->mixerSets.empty()) << c.what;
        // A refused restore leaves the cursor at the start, unlike the failed save above, which
        // stays behind the header.
        EXPECT_EQ(0u, cursor.Consumed()) << c.what;
    }
}

// Counts the voice-table commands the settings view sends.
int s_voiceCommands = 0;
// Takes the place of the engine's dispatcher: counts first, then passes the command on, so a
// counted rebuild really takes place. Command 0x8013 alone is held back.
void CountingDispatch(tLumoraEngine* engine, uint16_t command, uint16_t a, uint32_t b)
{
    if (command == kCmdVoices)
        ++s_voiceCommands;
    if (command != 0x8013)
        DispatchEngineCommand(engine, command, a, b);
}

class CSettingsViewTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        e->pfnDispatch = CountingDispatch;
        s_voiceCommands = 0;
        client = new CXSEngine(kClientPlugin, e);
    }
    void TearDown() override
    {
        delete client;
        CStartedEngineTest::TearDown();
    }
    CXSEngine* client = nullptr;
};

TEST_F(CSettingsViewTest, ValidationBringsRecordsIntoRange)
{
    CLXSettings view(client);
    ASSERT_TRUE(view.IsValid());
    // Validate changes the nine values in place. Too many voices are cut to 256, while -1 becomes
    // half the voice table. Transition voices may be at most half the voices, so 40 of 64 becomes
    // 32. An attenuation outside the range falls back to 1 instead of the nearest limit: 17 gives
    // 1, but 16 stays. A bank of 100 is raised to 128.
    struct
    {
        int32_t in[9];
        int field;
        int32_t out;
    } cases[] = {
        {{300, 0, 0, 1, 0, 1, 0, 8192, 256}, kSetVoiceCount, 256},
        {{-1, 0, 0, 1, 0, 1, 0, 8192, 256}, kSetVoiceCount, int32_t(e->dwVoiceTableCount / 2)},
        {{64, 40, 0, 1, 0, 1, 0, 8192, 256}, kSetTransitionVoices, 32},
        {{64, 10, 0, 1, 0, 17, 0, 8192, 256}, kSetMasterAttn, 1},
        {{64, 10, 0, 1, 0, -2, 0, 8192, 256}, kSetMasterAttn, 1},
        {{64, 10, 0, 1, 0, 16, 0, 8192, 256}, kSetMasterAttn, 16},
        {{64, 10, 0, 1, 0, 1, 0, 100, 256}, kSetStackedBank, 128},
    };
    for (const auto& c : cases) {
        int32_t r[9];
        memcpy(r, c.in, sizeof(r));
        view.Validate(r);
        EXPECT_EQ(c.out, r[c.field]) << c.field << " " << c.in[c.field];
    }
}

TEST_F(CSettingsViewTest, ApplyRebuildsVoicesOnlyWhenTheyChangeAndStoresTheSettings)
{
    CLXSettings view(client);
    int32_t r[9];
    ASSERT_TRUE(view.GetInfo(r));
    EXPECT_EQ(int32_t(e->wVoiceCount), r[kSetVoiceCount]);
    EXPECT_EQ(8192, r[kSetStackedBank]);
    EXPECT_EQ(256, r[kSetVoiceTableSize]);
    EXPECT_EQ(int32_t(e->dwMemLimit), r[kSetMemoryLimit]);

    // Same voices: no rebuild; dither off, type 1, attenuation, bank.
    r[kSetVoiceTableSize] = int32_t(e->dwVoiceTableCount);
    r[kSetDitherOn] = 0;
    r[kSetDitherType] = 3;
    r[kSetMasterAttn] = 4;
    r[kSetStackedBank] = 300;
    r[kSetSequencerPriority] = 2;
    ASSERT_TRUE(view.Apply(client, r));
    EXPECT_EQ(0, s_voiceCommands);
    EXPECT_TRUE(e->wEngineFlags & kEngineFlagNoDither);
    EXPECT_TRUE(e->wEngineFlags & kEngineFlagDitherType);
    EXPECT_EQ(4u, e->wMasterAttn);
    EXPECT_EQ(300u, e->dwStackedBank);
    EXPECT_FALSE(client->IsRenderHeld());
    // The default of 9 matches none of the expected values, so a setting that was never stored
    // fails the check.
    EXPECT_EQ(0u, ReadSettingDword(SettingId::DitherEnable, 9));
    EXPECT_EQ(1u, ReadSettingDword(SettingId::DitherType, 9));
    EXPECT_EQ(2u, ReadSettingDword(SettingId::SequencerPriority, 9));

    // Fewer voices: one rebuild, and transition voices follow the new count.
    r[kSetVoiceCount] = 32;
    // 30 transition voices exceed half of 32, so Apply brings them down to 16, in the engine and
    // in the stored settings alike.
    r[kSetTransitionVoices] = 30;
    r[kSetDitherOn] = 1;
    ASSERT_TRUE(view.Apply(client, r));
    EXPECT_EQ(1, s_voiceCommands);
    EXPECT_EQ(32u, e->wVoiceCount);
    EXPECT_EQ(16u, e->wTransitionVoices);
    EXPECT_FALSE(e->wEngineFlags & kEngineFlagNoDither);
    EXPECT_EQ(32u, ReadSettingDword(SettingId::Polyphony, 0));
    EXPECT_EQ(16u, ReadSettingDword(SettingId::TransitionVoices, 0));
    EXPECT_EQ(uint32_t(r[kSetVoiceTableSize]), ReadSettingDword(SettingId::PolyphonyRoof, 0));
}

TEST_F(CSettingsViewTest, ViewWithoutAReadyEngineIsNotValid)
{
    CLXSettings none(nullptr);
    int32_t r[9] = {};
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.GetInfo(r));
    EXPECT_FALSE(none.Apply(nullptr, r));

    // Without this flag the engine does not count as ready: the view turns invalid and error 272
    // is recorded. Both are put back so that tear-down meets the engine as set-up left it.
    e->wEngineFlags &= uint16_t(~kEngineFlagStart10);
    CLXSettings early(client);
    EXPECT_FALSE(early.IsValid());
    EXPECT_EQ(272u, e->dwLastError);
    e->dwLastError = 0;
    e->wEngineFlags |= kEngineFlagStart10;
}

TEST_F(CSettingsViewTest, ClientOwnsOneLoaderAndOneRouter)
{
    EXPECT_NE(nullptr, client->GetLoader());
    EXPECT_EQ(client->GetLoader(), client->GetLoader());
    EXPECT_NE(nullptr, client->GetRouter());
    EXPECT_EQ(client->GetRouter(), client->GetRouter());
    EXPECT_EQ(1080u, client->GetRouter()->GetStateSize());
}

} // namespace
