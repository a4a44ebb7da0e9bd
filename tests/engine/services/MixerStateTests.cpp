/*
 * Checks how the mixer's state is saved to one block of bytes and restored from it: the block's
 * layout, the versions refused, and the treatment of damaged blocks and of sources the engine
 * lacks. The tests write and read the engine's records directly, so the expected values do not
 * depend on the mixer's own accessors. Save produces a block, a test then alters the block or the
 * engine, and RestoreState must either bring the saved values back or leave the Snapshot bytes as
 * they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/kernel/EngineControlInserts.h"
#include "engine/core/voice/BuiltinEffects.h"
#include "engine/services/Mixer.h"
#include "engine/services/MixerState.h"
#include "engine/services/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Copies the bytes because many fields sit at odd offsets: strip 3's fader, for one, is at 3092 +
// 9 = 3101. The caller keeps at + 4 within the vector; nothing here checks it.
uint32_t Get32(const std::vector<uint8_t>& b, uint32_t at)
{
    uint32_t v = 0;
    memcpy(&v, b.data() + at, 4);
    return v;
}

void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    memcpy(b.data() + at, &v, 4);
}

class CMixerStateTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        CMessageBoxRecorder::Reset();
        // The client needs the engine that the base SetUp has just started, and the mixer needs
        // the client, so this order is fixed.
        client = new CXSEngine(kClientPlugin, e);
        mixer = new CMixer(client, 0);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the mixer was built on the client, and the client on the engine
        // that the base TearDown shuts down.
        delete mixer;
        delete client;
        CMessageBoxRecorder::Reset();
        CStartedEngineTest::TearDown();
    }
    std::vector<uint8_t> Save()
    {
        uint32_t size = 0;
        // A null buffer makes SaveState answer 0 and only report the size; the second call, with a
        // buffer of that size, answers 1.
        EXPECT_EQ(0, mixer->SaveState(nullptr, &size));
        std::vector<uint8_t> b(size, 0);
        EXPECT_EQ(1, mixer->SaveState(b.data(), &size));
        return b;
    }
    // The bytes of the mixing section a restore may change.
    std::vector<uint8_t> Snapshot() const
    {
        // Copies the raw records, so one changed byte anywhere in them makes two snapshots differ.
        // Effect instances are not followed from here; tests look them up with EffectInstance.
        std::vector<uint8_t> s;
        auto add = [&](const void* p, size_t n) {
            const auto* q = static_cast<const uint8_t*>(p);
            s.insert(s.end(), q, q + n);
        };
        add(e->Strips, sizeof(e->Strips));
        add(e->AuxBuses, sizeof(e->AuxBuses));
        add(e->HwOutputs, sizeof(e->HwOutputs));
        for (const tEnginePort& p : e->Ports)
            add(p.bChannelStrip, sizeof(p.bChannelStrip));
        return s;
    }
    // A mixer with EQ, dynamics, sends, routing and two built-in effects.
    void Populate()
    {
        // The fader, pan, send and output values differ from one another, so a restore that swaps
        // two of them shows.
        tStripRecord& s = e->Strips[4];
        s.Fader.dwValue = 9000;
        s.Pan.dwValue = 3000;
        s.Sends[1].dwValue = 7777;
        s.bSendFlags[1] = kSendOn;
        s.DynamicsParams[0].dwValue = 55;
        s.dwDynMode = 0x40;
        s.EqParams[2].dwValue = 99;
        s.bEqBandType[1] = 3;
        s.dwFlags |= kStripEqOn;
        e->AuxBuses[1].Left.dwValue = 4321;
        e->Strips[128 + 3].Fader.dwValue = 1234;
        e->Ports[2].bChannelStrip[5] = 3;
        e->HwOutputs[5].Fader.dwValue = 11111;
        // The strip's EQ runs; the aux bus's stays bypassed.
        tEffectSlot* eq = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 4, 0);
        ASSERT_NE(nullptr, eq);
        EngineCtl::EnableEffect(e, eq, true);
        // The last two arguments are the index of the bus and the insert slot: this effect is
        // later looked up as AuxBuses[1].Inserts[2].
        ASSERT_NE(nullptr, EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindAux, 1, 2));
        // The binding is part of the saved state too; the round trip removes it and expects it
        // back.
        ASSERT_EQ(1, mixer->GetInputStrip(4)->BindController(&s.Fader, 0, 1, 7, 0, 0, 0, 0));
    }

    CXSEngine* client = nullptr;
    CMixer* mixer = nullptr;
};

TEST_F(CMixerStateTest, SizeQueryAndGoldenOffsets)
{
    uint32_t size = 0;
    EXPECT_EQ(0, mixer->SaveState(nullptr, &size));
    // 165388 + 12 + 198 + 6784 = 172382 bytes, the size of a block without effects.
    EXPECT_EQ(165388u + 12 + 198 + 64 * 106, size);
    e->Strips[3].Fader.dwValue = 5555;
    e->Strips[3].dwDestination = 2;
    e->Strips[3].EqParams[0].dwValue = 4444;
    e->Strips[3].dwInputSource = 6;
    e->Strips[128 + 1].Pan.dwValue = 321;
    e->AuxBuses[2].dwDestination = 3;
    e->AuxBuses[2].Right.dwValue = 2222;
    e->Ports[1].bChannelStrip[4] = 5;
    e->HwOutputs[5].Fader.dwValue = 3333;
    const std::vector<uint8_t> b = Save();
    EXPECT_EQ(0x51001u, Get32(b, 0));
    EXPECT_EQ(32u, Get32(b, 4));
    EXPECT_EQ(32u, Get32(b, 8));
    EXPECT_EQ(e->dwStripCount, Get32(b, 12));
    EXPECT_EQ(e->dwAuxCount, Get32(b, 16));
    // Five header words take 20 bytes and each strip entry 1024, so strip 3 starts at 20 + 3072 =
    // 3092.
    const uint32_t s3 = 20 + 3 * 1024;
    EXPECT_EQ(5555u, Get32(b, s3 + 9));
    EXPECT_EQ(2u, Get32(b, s3 + 345));
    // 573 + 8 - 401 is 180, which puts this value 349 + 180 = 529 bytes into the strip's entry.
    EXPECT_EQ(4444u, Get32(b, s3 + 349 + (573 + 8 - 401)));
    EXPECT_EQ(6u, Get32(b, s3 + 1015));
    // Strips from index 128 on are not stored next to the first 128. Those end at 20 + 128 * 1024
    // = 131092, eight aux entries of 84 bytes follow, and Strips[128] starts at 131092 + 672 =
    // 131764.
    EXPECT_EQ(321u, Get32(b, 131764 + 1024 + 41));
    EXPECT_EQ(3u, Get32(b, 131092 + 2 * 84 + 80));
    EXPECT_EQ(2222u, Get32(b, 131092 + 2 * 84 + 32 + 8));
    // The number of port rows. They start at 66 and take 16 bytes each, so eight of them end at 66
    // + 128 = 194, where the output count is.
    EXPECT_EQ(8u, b[164532 + 65]);
    EXPECT_EQ(5u, b[164532 + 66 + 16 + 4]);
    EXPECT_EQ(64u, Get32(b, 164532 + 194));
    // Output entries are 106 bytes and start at 198, right after the count.
    EXPECT_EQ(3333u, Get32(b, 164532 + 198 + 5 * 106 + 12));
    // Without effects the block ends after the last output; the rest stays zero.
    const uint32_t written = 12 + 164520 + 198 + 64 * 106;
    // The written part ends at 171514 of 172382 bytes, which leaves 868 zero bytes.
    for (uint32_t i = written; i < b.size(); ++i)
        ASSERT_EQ(0, b[i]) << i;
}

TEST_F(CMixerStateTest, VersionGate)
{
    const char* prerelease =
        "You have a performance that was built with a prereleased version of the software. "
        "\r\n Please rebuild the performance. The loading of the mixer has been abortted.";
    const char* incompatible =
        "The mixer configuration is incompatible with current version of the software.";
    struct tCase
    {
        uint32_t version;
        const char* text;
        bool beta;
    };
    // Neighbouring values show where the gate changes its answer: 0x51001 passes, 0x51000 counts
    // as a prerelease and 0x51100 as incompatible. 0x20000 passes but sets the beta flag, while
    // 0x20001 passes without it.
    const tCase cases[] = {
        {0x51001, nullptr, false},      {0x41001, nullptr, false},      {0x31005, nullptr, false},
        {0x51000, prerelease, false},   {0x50005, prerelease, false},   {0x51100, incompatible, false},
        {0x61001, incompatible, false}, {0x11001, incompatible, false}, {0x20000, nullptr, true},
        {0x20001, nullptr, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag unwritten.
        bool beta = !c.beta;
        const char* text = MixerStateRefusal(c.version, &beta);
        if (c.text)
            EXPECT_STREQ(c.text, text);
        else
            EXPECT_EQ(nullptr, text);
        EXPECT_EQ(c.beta, beta);
    }
}

TEST_F(CMixerStateTest, RefusedVersionsLeaveTheMixerAsItWas)
{
    Populate();
    std::vector<uint8_t> b = Save();
    // Differs from the saved 9000, so a restore that went ahead in spite of the version would
    // change the snapshot.
    e->Strips[4].Fader.dwValue = 100;
    for (uint32_t version : {0x51000u, 0x51100u, 0x61001u}) {
        SCOPED_TRACE(version);
        CMessageBoxRecorder::Reset();
        // Only the version word changes; the rest is still the block Save produced, so the refusal
        // must come from the version.
        Put32(b, 0, version);
        const std::vector<uint8_t> before = Snapshot();
        EXPECT_EQ(0, mixer->RestoreState(b.data(), uint32_t(b.size())));
        EXPECT_TRUE(before == Snapshot());
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("Mixer Setting warning", CMessageBoxRecorder::Boxes()[0].caption);
        EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]));
    }
}

TEST_F(CMixerStateTest, RoundTripBringsBackRecordsEffectsAndBindings)
{
    Populate();
    void* eqState = EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]);
    ASSERT_NE(nullptr, eqState);
    // Put straight into the running effect's memory, so it returns only if the effect's own state
    // is saved as well as its slot.
    static_cast<uint8_t*>(eqState)[636 + 8] = 77; // a parameter record's value byte
    const std::vector<uint8_t> b = Save();
    // The type bits of the slot flags are an index into EffectTypes, not the type id; the next
    // assertion checks that the index leads to the expected type.
    const tEffectType* eqType =
        &e->EffectTypes[EngineCtl::GetSlotFlags(e, &e->Strips[4].Inserts[0]) & kSlotTypeMask];
    ASSERT_EQ(kQfxEqTypeId, eqType->dwTypeId);
    // Each effect adds 12 bytes plus the saved state size of its type. Both effects here are EQs,
    // hence the factor of two.
    EXPECT_EQ(kMixStateFixedBytes + 2 * (12 + eqType->dwSavedStateSize), b.size());

    // Change everything, then restore.
    mixer->GetInputStrip(4)->RemoveAllEffects();
    mixer->GetAuxBus(1)->RemoveAllEffects();
    mixer->GetInputStrip(4)->UnbindController(&e->Strips[4].Fader);
    e->Strips[4].Fader.dwValue = 1;
    e->Strips[4].EqParams[2].dwValue = 1;
    e->AuxBuses[1].Left.dwValue = 1;
    e->Ports[2].bChannelStrip[5] = 0;
    e->HwOutputs[5].Fader.dwValue = 1;
    // An effect the block does not contain. The restore must remove it, which the lookup in
    // Strips[128].Inserts[1] checks below.
    EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindGroup, 0, 1);

    ASSERT_EQ(1, mixer->RestoreState(b.data(), uint32_t(b.size())));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(9000u, e->Strips[4].Fader.dwValue);
    EXPECT_EQ(3000u, e->Strips[4].Pan.dwValue);
    EXPECT_EQ(7777u, e->Strips[4].Sends[1].dwValue);
    EXPECT_EQ(55u, e->Strips[4].DynamicsParams[0].dwValue);
    EXPECT_EQ(99u, e->Strips[4].EqParams[2].dwValue);
    EXPECT_EQ(4321u, e->AuxBuses[1].Left.dwValue);
    EXPECT_EQ(1234u, e->Strips[128 + 3].Fader.dwValue);
    EXPECT_EQ(3, e->Ports[2].bChannelStrip[5]);
    EXPECT_EQ(11111u, e->HwOutputs[5].Fader.dwValue);
    EXPECT_EQ(1, mixer->GetInputStrip(4)->IsControllerBound(&e->Strips[4].Fader));
    EXPECT_EQ(nullptr, EngineCtl::EffectInstance(e, &e->Strips[128].Inserts[1]));
    void* restored = EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]);
    ASSERT_NE(nullptr, restored);
    EXPECT_EQ(77, static_cast<uint8_t*>(restored)[636 + 8]);
    EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->AuxBuses[1].Inserts[2]));
    // The two effects were saved in different states, so a restore that enabled or bypassed both
    // would fail one of these checks.
    EXPECT_TRUE(EngineCtl::GetSlotFlags(e, &e->Strips[4].Inserts[0]) & kSlotEnabled);
    EXPECT_FALSE(EngineCtl::GetSlotFlags(e, &e->AuxBuses[1].Inserts[2]) & kSlotEnabled);

    // Saving again gives the same bytes.
    EXPECT_TRUE(b == Save());
}

TEST_F(CMixerStateTest, DamagedBlocksAreRefusedWithTheMixerUnchanged)
{
    Populate();
    const std::vector<uint8_t> good = Save();
    const uint32_t effects = kMixOffEffects;
    const uint32_t eqType = EngineCtl::GetSlotFlags(e, &e->Strips[4].Inserts[0]) & kSlotTypeMask;
    // The port section moves back by the length of the effect records, so its offset has to be
    // computed from the type's state size.
    const uint32_t afterEffects = effects + 2 * (12 + e->EffectTypes[eqType].dwSavedStateSize);
    struct tCase
    {
        const char* what;
        uint32_t cut; // bytes kept, 0 for all
        uint32_t at;  // word to change, 0 for none
        uint32_t value;
    };
    // The cuts end inside different sections. 50000 bytes hold the header, 48 whole strips and 828
    // bytes of the next; effects + 20 leaves 8 bytes after the first effect's 12-byte head; the
    // last cut keeps two whole outputs and 88 bytes of a third. The two size cases overwrite the
    // first effect's size word and leave the block's length alone.
    const tCase cases[] = {
        {"header only", 4, 0, 0},
        {"inside the strips", 50000, 0, 0},
        {"inside an effect state", effects + 20, 0, 0},
        {"effect size beyond the block", 0, effects, 0x7FFFFFF0},
        {"effect size of another type", 0, effects, 12},
        {"before the port rows", afterEffects + 60, 0, 0},
        {"inside the outputs", afterEffects + 198 + 300, 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        std::vector<uint8_t> b = good;
        if (c.at)
            Put32(b, c.at, c.value);
        if (c.cut)
            b.resize(c.cut);
        // The block holds 9000 here, so a restore that copied the strips before it found the
        // damage would show in the snapshot.
        e->Strips[4].Fader.dwValue = 100;
        const std::vector<uint8_t> before = Snapshot();
        EXPECT_EQ(0, mixer->RestoreState(b.data(), uint32_t(b.size())));
        EXPECT_TRUE(before == Snapshot());
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]));
    }
}

TEST_F(CMixerStateTest, StripPairsAndMissingSources)
{
    std::vector<uint8_t> b = Save();
    const uint32_t ports = kMixOffEffects + 66;
    // A row byte must be below half the strip count. With 32 strips, 16 would come back as 0 and
    // 15, the highest valid value, would stay.
    b[ports + 3] = uint8_t(e->dwStripCount / 2);
    b[ports + 4] = uint8_t(e->dwStripCount / 2 - 1);
    const uint32_t s2 = kMixOffStrips + 2 * kMixStripEntryBytes;
    // Replaces the whole flag word, so strip 2 claims an input; the next line names source 40,
    // which this engine does not have. The restore still succeeds, but it swaps the has-input flag
    // for the missing-input flag and clears both source fields.
    Put32(b, s2 + 349 + (401 - 401), kStripHasInput);
    Put32(b, s2 + kMixEntrySource, 40);
    ASSERT_EQ(1, mixer->RestoreState(b.data(), uint32_t(b.size())));
    EXPECT_EQ(0, e->Ports[0].bChannelStrip[3]);
    EXPECT_EQ(e->dwStripCount / 2 - 1, e->Ports[0].bChannelStrip[4]);
    EXPECT_EQ(0u, e->Strips[2].dwFlags & kStripHasInput);
    EXPECT_EQ(kStripInputMissing, e->Strips[2].dwFlags & kStripInputMissing);
    EXPECT_EQ(0u, e->Strips[2].dwInputSource);
    EXPECT_EQ(0u, e->Strips[2].dwSavedSource);
}

} // namespace
