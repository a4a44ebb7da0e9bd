/*
 * Saves mixer state from a running engine, alters the engine or the saved bytes, restores, and
 * compares. CMixerStateTest covers the current layout through Save, Snapshot and Populate, while
 * COldBlock and CMixerOldStateTest build blocks in an older, smaller layout by hand. Tests write
 * the engine's records directly and then go through CMixer, which saves and restores those same
 * records. A refused block must return 0, show one message box and leave the records and effects
 * as they were. Offsets written as plain numbers pin the stored layout, so a moved field fails
 * here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/dsp/StripEqCoefficients.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/services/mixer/FaderPositionTable.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerState.h"
#include "engine/services/access/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Block fields are packed at odd offsets such as 20 + 3 * 1024 + 9, so the word is copied bytewise
// rather than read through a pointer cast. The caller must keep at + 4 within the buffer; nothing
// checks it.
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

// Owns a client and a mixer on top of the started engine e. Tests change e directly and use the
// mixer to save and restore it.
class CMixerStateTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        CMessageBoxRecorder::Reset();
        // The mixer is built on the client and the client on the engine, so the base SetUp has to
        // come first, and TearDown deletes in the reverse order.
        client = new CXSEngine(kClientPlugin, e);
        mixer = new CMixer(client, 0);
    }
    void TearDown() override
    {
        delete mixer;
        delete client;
        CMessageBoxRecorder::Reset();
        CStartedEngineTest::TearDown();
    }
    // Takes two calls: with a null buffer SaveState returns 0 and reports the size, then with a
    // buffer of that size it returns 1. EXPECT is used because a fatal ASSERT cannot stand in a
    // function that returns a value.
    std::vector<uint8_t> Save()
    {
        uint32_t size = 0;
        EXPECT_EQ(0, mixer->SaveState(nullptr, &size));
        std::vector<uint8_t> b(size, 0);
        EXPECT_EQ(1, mixer->SaveState(b.data(), &size));
        return b;
    }
    // The bytes of the mixing section a restore may change.
    std::vector<uint8_t> Snapshot() const
    {
        std::vector<uint8_t> s;
        auto add = [&](const void* p, size_t n) {
            const auto* q = static_cast<const uint8_t*>(p);
            s.insert(s.end(), q, q + n);
        };
        add(e->Strips, sizeof(e->Strips));
        add(e->AuxBuses, sizeof(e->AuxBuses));
        add(e->HwOutputs, sizeof(e->HwOutputs));
        // Ports contribute just their channel rows. Effect state is checked separately through
        // EffectInstance.
        for (const tEnginePort& p : e->Ports)
            add(p.bChannelStrip, sizeof(p.bChannelStrip));
        return s;
    }
    // A mixer with EQ, dynamics, sends, routing and two built-in effects.
    void Populate()
    {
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
        // Strip indexes from 128 up belong to the groups, so 128 + 3 is group 3.
        e->Strips[128 + 3].Fader.dwValue = 1234;
        e->Ports[2].bChannelStrip[5] = 3;
        e->HwOutputs[5].Fader.dwValue = 11111;
        // The strip's EQ runs; the aux bus's stays bypassed.
        tEffectSlot* eq = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 4, 0);
        // A fatal assertion leaves this helper but not the calling test, which would run on with a
        // partly filled mixer.
        ASSERT_NE(nullptr, eq);
        EngineCtl::EnableEffect(e, eq, true);
        ASSERT_NE(nullptr, EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindAux, 1, 2));
        ASSERT_EQ(1, mixer->GetInputStrip(4)->BindController(&s.Fader, 0, 1, 7, 0, 0, 0, 0));
    }

    CXSEngine* client = nullptr;
    CMixer* mixer = nullptr;
};

TEST_F(CMixerStateTest, SizeQueryAndGoldenOffsets)
{
    uint32_t size = 0;
    EXPECT_EQ(0, mixer->SaveState(nullptr, &size));
    // This comes to 172382 bytes, 868 more than are written for a mixer without effects. The loop
    // at the end expects that remainder to stay zero.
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
    // Five header words come first: the version, two words of 32, the strip count and the aux
    // count. Strip entries therefore start at byte 20.
    EXPECT_EQ(0x51001u, Get32(b, 0));
    EXPECT_EQ(32u, Get32(b, 4));
    EXPECT_EQ(32u, Get32(b, 8));
    EXPECT_EQ(e->dwStripCount, Get32(b, 12));
    EXPECT_EQ(e->dwAuxCount, Get32(b, 16));
    const uint32_t s3 = 20 + 3 * 1024;
    EXPECT_EQ(5555u, Get32(b, s3 + 9));
    EXPECT_EQ(2u, Get32(b, s3 + 345));
    // Entry bytes from 349 on follow the strip record from its offset 401. EqParams[0] sits at
    // record offset 573 with its value 8 bytes in, so it lands at 349 + 180 = 529.
    EXPECT_EQ(4444u, Get32(b, s3 + 349 + (573 + 8 - 401)));
    EXPECT_EQ(6u, Get32(b, s3 + 1015));
    // After 128 strip entries come 8 aux entries of 84 bytes at 131092, then 32 group strips at
    // 131764. Pan's value is 32 bytes after the fader's, at 41 instead of 9.
    EXPECT_EQ(321u, Get32(b, 131764 + 1024 + 41));
    EXPECT_EQ(3u, Get32(b, 131092 + 2 * 84 + 80));
    EXPECT_EQ(2222u, Get32(b, 131092 + 2 * 84 + 32 + 8));
    // Behind the effects lie 66 bytes, the last being the port count 8, then a 16-byte row per
    // port with one byte for each channel. That ends at 66 + 8 * 16 = 194, where the output count
    // is stored ahead of the 106-byte outputs.
    EXPECT_EQ(8u, b[164532 + 65]);
    EXPECT_EQ(5u, b[164532 + 66 + 16 + 4]);
    EXPECT_EQ(64u, Get32(b, 164532 + 194));
    EXPECT_EQ(3333u, Get32(b, 164532 + 198 + 5 * 106 + 12));
    // Without effects the block ends after the last output; the rest stays zero.
    const uint32_t written = 12 + 164520 + 198 + 64 * 106;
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
    // The low digits matter: 0x51000 and 0x50005 are refused as prerelease while 0x51001 passes,
    // and 0x51100 counts as incompatible. 0x20000 passes but sets the beta flag; 0x20001 passes
    // without it.
    const tCase cases[] = {
        {0x51001, nullptr, false},      {0x41001, nullptr, false},      {0x31005, nullptr, false},
        {0x51000, prerelease, false},   {0x50005, prerelease, false},   {0x51100, incompatible, false},
        {0x61001, incompatible, false}, {0x11001, incompatible, false}, {0x20000, nullptr, true},
        {0x20001, nullptr, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        // Starts as the opposite of the expected flag, so a call that left it untouched would fail
        // the test.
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
    // The saved block holds 9000 for this fader, so a restore that wrote anything before checking
    // the version would show in the snapshot.
    e->Strips[4].Fader.dwValue = 100;
    for (uint32_t version : {0x51000u, 0x51100u, 0x61001u}) {
        SCOPED_TRACE(version);
        CMessageBoxRecorder::Reset();
        Put32(b, 0, version);
        const std::vector<uint8_t> before = Snapshot();
        EXPECT_EQ(0, mixer->RestoreState(b.data(), uint32_t(b.size())));
        EXPECT_TRUE(before == Snapshot());
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("Mixer Setting warning", CMessageBoxRecorder::Boxes()[0].caption);
        // The inserted effect must not be dropped before the version has been accepted.
        EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]));
    }
}

TEST_F(CMixerStateTest, RoundTripBringsBackRecordsEffectsAndBindings)
{
    Populate();
    void* eqState = EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]);
    ASSERT_NE(nullptr, eqState);
    static_cast<uint8_t*>(eqState)[636 + 8] = 77; // a parameter record's value byte
    const std::vector<uint8_t> b = Save();
    // The masked slot flags index the engine's type table, and the type tells how many state bytes
    // a save holds.
    const tEffectType* eqType =
        &e->EffectTypes[EngineCtl::GetSlotFlags(e, &e->Strips[4].Inserts[0]) & kSlotTypeMask];
    ASSERT_EQ(kQfxEqTypeId, eqType->dwTypeId);
    // Each of the two effects takes a 12-byte header plus the state size of its type.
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
    // This effect is not in the block, so the restore has to remove it; its slot is expected to be
    // empty below.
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
    // The earlier instance was removed, so eqState must not be used any more. The new instance can
    // have its 77 from the block alone.
    void* restored = EngineCtl::EffectInstance(e, &e->Strips[4].Inserts[0]);
    ASSERT_NE(nullptr, restored);
    EXPECT_EQ(77, static_cast<uint8_t*>(restored)[636 + 8]);
    EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->AuxBuses[1].Inserts[2]));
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
    // Both inserts have the same type, so their records are equally long, and the fixed part
    // behind the effects starts here.
    const uint32_t afterEffects = effects + 2 * (12 + e->EffectTypes[eqType].dwSavedStateSize);
    struct tCase
    {
        const char* what;
        uint32_t cut; // bytes kept, 0 for all
        uint32_t at;  // word to change, 0 for none
        uint32_t value;
    };
    // The cuts land at chosen places: 50000 is inside the entry of strip 48, effects + 20 leaves 8
    // state bytes after the 12-byte header, and 300 bytes into the outputs is inside the third
    // one. The two size cases overwrite the first word of the first effect record.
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
        // Differs from the saved 9000, so a restore that copied the strips before it met the
        // damage further on would be noticed.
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
    // With no effects in the block, the 66 bytes ahead of the port rows start right at
    // kMixOffEffects. Strip pairs run from 0 to dwStripCount / 2 - 1, so the two bytes set here
    // are the first invalid number and the last valid one.
    const uint32_t ports = kMixOffEffects + 66;
    b[ports + 3] = uint8_t(e->dwStripCount / 2);
    b[ports + 4] = uint8_t(e->dwStripCount / 2 - 1);
    const uint32_t s2 = kMixOffStrips + 2 * kMixStripEntryBytes;
    // The strip's flags are at record offset 401, which maps to entry byte 349. The entry now
    // claims an input from source 40, which the test expects not to be found.
    Put32(b, s2 + 349 + (401 - 401), kStripHasInput);
    Put32(b, s2 + kMixEntrySource, 40);
    ASSERT_EQ(1, mixer->RestoreState(b.data(), uint32_t(b.size())));
    // A pair out of range becomes 0 and the block is still accepted.
    EXPECT_EQ(0, e->Ports[0].bChannelStrip[3]);
    EXPECT_EQ(e->dwStripCount / 2 - 1, e->Ports[0].bChannelStrip[4]);
    EXPECT_EQ(0u, e->Strips[2].dwFlags & kStripHasInput);
    // A missing source does not fail the load either: the strip loses its input flag and both
    // source numbers, and is marked as missing its input.
    EXPECT_EQ(kStripInputMissing, e->Strips[2].dwFlags & kStripInputMissing);
    EXPECT_EQ(0u, e->Strips[2].dwInputSource);
    EXPECT_EQ(0u, e->Strips[2].dwSavedSource);
}

// ---- The oldest layout ------------------------------------------------------------

// An old block built by hand: 32 strips of 125 bytes, 8 aux buses of 52, the effects'
// bare states, one unused byte, 64 output fader positions, the port rows.
class COldBlock
{
public:
    // Writes three header words, then zero-fills the 4416 bytes of strips and aux buses. What
    // follows is appended, so effect states have to be added before the output faders and port
    // rows.
    explicit COldBlock(uint32_t version)
    {
        U32(version);
        U32(32);
        U32(8);
        m_bytes.resize(12 + 32 * 125 + 8 * 52, 0);
    }
    // Start of a strip's entry: Strip(3) is 12 + 375 = 387.
    static uint32_t Strip(uint32_t n) { return 12 + n * 125; }
    // Aux(8), one past the last bus, is 4428, which is where the first effect state begins.
    static uint32_t Aux(uint32_t n) { return 12 + 32 * 125 + n * 52; }
    uint8_t& operator[](uint32_t at) { return m_bytes[at]; }
    // Overwrites bytes that already exist, without a bounds check, whereas U32 makes the block
    // longer.
    void Word(uint32_t at, uint32_t v) { memcpy(m_bytes.data() + at, &v, 4); }
    void U32(uint32_t v)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 4);
        memcpy(m_bytes.data() + at, &v, 4);
    }
    void Bytes(const std::vector<uint8_t>& b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }
    std::vector<uint8_t>& Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Adds a genuine EQ state and a sample old block to the mixer fixture. Its SetUp needs the base's
// mixer, since the state is cut out of a block made by Save.
class CMixerOldStateTest : public CMixerStateTest
{
protected:
    void SetUp() override
    {
        CMixerStateTest::SetUp();
        // A real EQ state, saved by the current layout, marked in one parameter byte.
        tEffectSlot* eq = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 0, 0);
        ASSERT_NE(nullptr, eq);
        static_cast<uint8_t*>(EngineCtl::EffectInstance(e, eq))[636 + 8] = 77;
        eqIndex = EngineCtl::GetSlotFlags(e, eq) & kSlotTypeMask;
        const uint32_t bytes = e->EffectTypes[eqIndex].dwSavedStateSize;
        const std::vector<uint8_t> saved = Save();
        // The EQ is the sole effect at this point, so its record starts at kMixOffEffects and the
        // state follows the 12-byte header. Old blocks store the state without that header.
        eqState.assign(saved.begin() + kMixOffEffects + 12, saved.begin() + kMixOffEffects + 12 + bytes);
        // Tests start without this effect, so an instance found later came from the restored
        // block.
        mixer->GetInputStrip(0)->RemoveAllEffects();
    }

    // Strip 3: fader at position 100 bound to controller 7 of port 2 channel 5, pan
    // position 64, send 0 at position 90, send 1 off, send flags, output pair 2, an
    // enabled EQ in slot 1. Strip 31 at the top position. Aux 2: left at 60, right
    // stored as 200 (position 72), output pair 1, an EQ in slot 3. Output 5's fader at
    // 120 with the top bit set; port rows for two ports.
    COldBlock Sample(uint32_t version)
    {
        COldBlock b(version);
        const uint32_t s3 = COldBlock::Strip(3);
        b[s3] = 0xEE; // not read
        // Controls take 8 bytes each from entry byte 1: fader at 1, pan at 9, sends from 17. Send
        // flags start at 81, the four 8-byte insert slots at 89, and the destination is at 121.
        b[s3 + 1] = 100;
        b[s3 + 2] = 0x80 | 2;
        b[s3 + 3] = 5;
        b[s3 + 4] = 7;
        b.Word(s3 + 5, 0xABABABAB); // a controller chain link: never taken
        b[s3 + 9] = 64;
        b[s3 + 17] = 90;
        b[s3 + 25] = 255;
        b[s3 + 81] = kSendOn;
        b[s3 + 82] = kSendOn | kSendFromFader;
        b.Word(s3 + 89 + 8, eqIndex | kSlotHoldsEffect | kSlotEnabled);
        // The second word of the slot is junk; the restored slot must get an instance of its own
        // instead.
        b.Word(s3 + 89 + 12, 0xCDCDCDCD);
        b.Word(s3 + 121, 2);
        b[COldBlock::Strip(31) + 1] = 127;
        const uint32_t a2 = COldBlock::Aux(2);
        // Aux entries have left at 0, right at 8, insert slots from 16 and the destination at 48,
        // so the flags of slot 3 are at 16 + 24.
        b[a2] = 60;
        b[a2 + 8] = 200;
        b.Word(a2 + 16 + 24, eqIndex | kSlotHoldsEffect);
        b.Word(a2 + 48, 1);
        // States follow in slot order, strips before aux buses. They carry no size, so the type
        // index in each slot has to tell how many bytes belong to it.
        b.Bytes(eqState); // strip 3 slot 1
        std::vector<uint8_t> auxState = eqState;
        auxState[636 + 8] = 55;
        b.Bytes(auxState); // aux 2 slot 3
        // Set as a side effect, so a test must call Sample before it reads this offset.
        afterEffects = uint32_t(b.Get().size());
        b.Bytes(std::vector<uint8_t>(1 + 64, 0));
        // One unused byte comes before the 64 positions, which puts output 5 at afterEffects + 6.
        b[afterEffects + 1 + 5] = 0x80 | 120;
        b.Bytes({2});
        std::vector<uint8_t> rows(32, 0);
        rows[3] = 1;
        // One past the last strip pair, which the restore must turn into 0.
        rows[16 + 0] = uint8_t(e->dwStripCount / 2);
        rows[16 + 1] = 3;
        b.Bytes(rows);
        return b;
    }

    // Index of the EQ in the engine's effect types, taken from a live slot so that the hand-built
    // slots name the same type.
    uint32_t eqIndex = 0;
    std::vector<uint8_t> eqState;
    uint32_t afterEffects = 0;
};

// A mixer restored while a note sounds through its strips is heard from the next
// blocks: the strip pair's saved EQ cut (15 dB at the note's 220 Hz) is there once the
// band has glided in and the filter settled, and it comes in without a click.
TEST_F(CMixerStateTest, ARestoredStripEqIsHeardUnderASoundingNoteWithoutAClick)
{
    CVoiceMixer* m = e->pKernel ? e->pVoiceMixer : nullptr;
    ASSERT_NE(nullptr, m);
    // Dither would add noise to the second differences measured at the end.
    e->wEngineFlags |= kEngineFlagNoDither;
    e->dwStateFlags |= kStateSse;
    for (uint32_t s = 0; s < 2; ++s) {
        tStripRecord& r = e->Strips[s];
        r.bEqBandType[1] = kEqBandPeaking;
        // 150 below the zero point is a cut of 15 dB, so one step is a tenth of a decibel. Both
        // strips of the pair get the same band.
        r.EqParams[1].dwValue = kEqGainZero - 150;
        r.EqParams[5].dwValue = 45;
        r.EqParams[9].dwValue = 3;
        r.dwFlags |= kStripEqOn;
    }
    const std::vector<uint8_t> saved = Save();
    for (uint32_t s = 0; s < 2; ++s) {
        // The cut is now in the saved block. Switching it off here, in the band type and in the
        // strip flag, lets the note start at full level.
        e->Strips[s].bEqBandType[1] |= 0x80;
        e->Strips[s].dwFlags &= ~kStripEqOn;
    }

    const double rate = e->dwSampleRate ? e->dwSampleRate : 44100.0, hz = 220.0, amp = 0.25;
    // Phase step per sample, about 0.0313 radians at 44100 Hz.
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    std::vector<float> out;
    uint64_t clock = 0;
    // Runs whole blocks through the voice mixer. The note is written to both buses between
    // BeginBlock and EndBlock, and strip 0 is read back afterwards at the same ring position. The
    // clock carries on between calls, so the sine itself has no break where the restore happens.
    auto run = [&](uint32_t blocks) {
        for (uint32_t b = 0; b < blocks; ++b) {
            m->BeginBlock();
            const uint32_t p = m->dwRingPos;
            for (uint32_t s = 0; s < 2; ++s) {
                auto* bus = reinterpret_cast<float*>(m->StripBus(s) + p);
                for (uint32_t i = 0; i < kBlockSamples; ++i)
                    bus[i] = float(amp * std::sin(w * double(clock + i)));
            }
            m->EndBlock(0);
            const auto* left = reinterpret_cast<const float*>(m->StripBus(0) + p);
            out.insert(out.end(), left, left + kBlockSamples);
            clock += kBlockSamples;
        }
    };
    run(64);
    const size_t restoredAt = out.size();
    ASSERT_EQ(1, mixer->RestoreState(saved.data(), uint32_t(saved.size())));
    run(128);

    // Level over two periods, window by window: the input's before the restore, 15 dB
    // under it from four blocks after.
    const size_t span = size_t(std::lround(2.0 * rate / hz));
    // Twice the mean square gives the squared peak of a sine, so the unchanged note reads 0 dB. At
    // 44100 Hz the window is 401 samples, near enough to two whole periods for the 0.3 dB
    // tolerance.
    auto levelDb = [&](size_t from) {
        double acc = 0;
        for (size_t i = from; i < from + span; ++i)
            acc += double(out[i]) * out[i];
        return 20.0 * std::log10(std::sqrt(2.0 * acc / double(span)) / amp);
    };
    for (size_t at = 0; at + span <= restoredAt; at += kBlockSamples)
        ASSERT_NEAR(0.0, levelDb(at), 0.3) << at;
    size_t off = 0, firstOff = 0;
    double firstDb = 0;
    for (size_t at = restoredAt + 4 * kBlockSamples; at + span <= out.size(); at += kBlockSamples) {
        const double db = levelDb(at);
        // Counts the windows outside the tolerance; the post-increment lets just the first one
        // record its position and level for the message.
        if (std::fabs(db + 15.0) > 0.3 && !off++) {
            firstOff = at - restoredAt;
            firstDb = db;
        }
    }
    EXPECT_EQ(0u, off) << "windows off the cut; the first " << firstOff << " samples after the restore, at "
                       << firstDb << " dB";
    double worst = 0;
    size_t worstAt = 0;
    for (size_t i = 2; i < out.size(); ++i) {
        // The second difference of a steady sine is at most amp * w * w, about 0.000246 at 44100
        // Hz, while a jump shows up at nearly its full size. The limit is twice that bound. The
        // loop covers the time before the restore too, so the distance in the message is signed.
        const double d2 = std::fabs(double(out[i]) - 2.0 * out[i - 1] + out[i - 2]);
        if (d2 > worst) {
            worst = d2;
            worstAt = i;
        }
    }
    EXPECT_LT(worst, 2.0 * amp * w * w)
        << "a click " << int64_t(worstAt) - int64_t(restoredAt) << " samples after the restore";
}

TEST_F(CMixerStateTest, FaderPositionTableRisesFromSilenceToFullScale)
{
    // Positions count by their low seven bits: 128 gives the value of 0 and 248 that of 120. Full
    // scale is reached at 121, and 127 gives the same 16383.
    const uint32_t fixed[][2] = {{0, 0},       {1, 398}, {2, 538},     {3, 678},     {4, 723},
                                 {5, 741},     {6, 760}, {7, 777},     {120, 16323}, {121, 16383},
                                 {127, 16383}, {128, 0}, {255, 16383}, {248, 16323}};
    for (const auto& f : fixed)
        EXPECT_EQ(f[1], FaderPositionValue(f[0])) << f[0];
    // The strict rise is checked up to 121 and no further, because full scale is reached there.
    for (uint32_t p = 1; p <= 121; ++p)
        EXPECT_LT(kFaderPositionTable[p - 1], kFaderPositionTable[p]) << p;
}

TEST_F(CMixerOldStateTest, OldBlockRestoresStripsAuxEffectsFadersAndPorts)
{
    e->Strips[3].EqParams[2].dwValue = 99; // not in the old layout: stays
    e->Strips[40].Fader.dwValue = 4242;    // beyond its 32 strips: stays
    e->Strips[3].dwFlags |= kStripEqOn;
    COldBlock b = Sample(0x20001);
    // The check and the restore must agree on a block; here both accept it, and no message
    // appears.
    EXPECT_TRUE(mixer->CanRestoreState(b.Get().data(), uint32_t(b.Get().size())));
    ASSERT_EQ(1, mixer->RestoreState(b.Get().data(), uint32_t(b.Get().size())));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    const tStripRecord& s = e->Strips[3];
    EXPECT_EQ(100, s.Fader.bValue);
    EXPECT_EQ(kFaderPositionTable[100], s.Fader.dwValue);
    EXPECT_EQ(5, s.Fader.bChannel);
    EXPECT_EQ(7, s.Fader.bController);
    EXPECT_EQ(1, mixer->GetInputStrip(3)->IsControllerBound(&e->Strips[3].Fader));
    // The stored byte was 0x80 | 2, and its low six bits are the port number.
    EXPECT_EQ(2, e->Strips[3].Fader.bBinding & 0x3F);
    EXPECT_EQ(0u, s.Fader.dwLink2);
    // Pan does not go through the fader table: position 64 times 128 gives 8192.
    EXPECT_EQ(64u * 128, s.Pan.dwValue);
    EXPECT_EQ(kFaderPositionTable[90], s.Sends[0].dwValue);
    // A stored 255 means off and becomes 0xFFFF. Taken as a fader position it would count as 127
    // and give 16383, a send at full scale.
    EXPECT_EQ(0xFFFFu, s.Sends[1].dwValue);
    EXPECT_EQ(kFaderPositionTable[0], s.Sends[2].dwValue);
    EXPECT_EQ(kSendOn, s.bSendFlags[0]);
    EXPECT_EQ(kSendOn | kSendFromFader, s.bSendFlags[1]);
    EXPECT_EQ(2u, s.dwDestination);
    EXPECT_EQ(99u, s.EqParams[2].dwValue);
    EXPECT_TRUE(s.dwFlags & kStripEqOn);
    EXPECT_EQ(16383u, e->Strips[31].Fader.dwValue);
    EXPECT_EQ(4242u, e->Strips[40].Fader.dwValue);

    const tAuxBusRecord& a = e->AuxBuses[2];
    EXPECT_EQ(kFaderPositionTable[60], a.Left.dwValue);
    // The stored 200 is 128 + 72, and the low seven bits are the position.
    EXPECT_EQ(kFaderPositionTable[72], a.Right.dwValue);
    EXPECT_EQ(1u, a.dwDestination);

    // The effects, each with its own state: enabled, as old blocks knew no bypass.
    void* strip = EngineCtl::EffectInstance(e, &e->Strips[3].Inserts[1]);
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(77, static_cast<uint8_t*>(strip)[636 + 8]);
    EXPECT_TRUE(EngineCtl::GetSlotFlags(e, &e->Strips[3].Inserts[1]) & kSlotEnabled);
    void* aux = EngineCtl::EffectInstance(e, &e->AuxBuses[2].Inserts[3]);
    ASSERT_NE(nullptr, aux);
    EXPECT_EQ(55, static_cast<uint8_t*>(aux)[636 + 8]);
    EXPECT_EQ(nullptr, EngineCtl::EffectInstance(e, &e->Strips[3].Inserts[0]));

    // Output faders from their positions, and the port rows.
    EXPECT_EQ(120, e->HwOutputs[5].Fader.bValue);
    EXPECT_EQ(16323u, e->HwOutputs[5].Fader.dwValue);
    EXPECT_EQ(0u, e->HwOutputs[0].Fader.dwValue);
    EXPECT_EQ(1, e->Ports[0].bChannelStrip[3]);
    EXPECT_EQ(0, e->Ports[1].bChannelStrip[0]) << "a pair beyond the strips";
    EXPECT_EQ(3, e->Ports[1].bChannelStrip[1]);

    // Saved again, it is a current block that brings back the same mixer.
    const std::vector<uint8_t> current = Save();
    EXPECT_EQ(kMixStateVersion, Get32(current, 0));
    const std::vector<uint8_t> before = Snapshot();
    ASSERT_EQ(1, mixer->RestoreState(current.data(), uint32_t(current.size())));
    EXPECT_TRUE(before == Snapshot());
}

TEST_F(CMixerOldStateTest, BetaBlockRestoresStripsAndEffectsOnly)
{
    // Neither value belongs to what a beta block restores, so both must stay although the sample
    // holds other ones.
    e->Ports[0].bChannelStrip[3] = 2;
    e->HwOutputs[5].Fader.dwValue = 5000;
    COldBlock b = Sample(0x20000);
    // The reader stops after the effects; a block that ends there is whole.
    for (const uint32_t size : {uint32_t(b.Get().size()), afterEffects}) {
        SCOPED_TRACE(size);
        CMessageBoxRecorder::Reset();
        // Reset in each pass, so the shorter block cannot succeed on what the longer one restored.
        e->Strips[3].Fader.dwValue = 1;
        ASSERT_EQ(1, mixer->RestoreState(b.Get().data(), size));
        EXPECT_EQ(kFaderPositionTable[100], e->Strips[3].Fader.dwValue);
        EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->Strips[3].Inserts[1]));
        EXPECT_NE(nullptr, EngineCtl::EffectInstance(e, &e->AuxBuses[2].Inserts[3]));
        EXPECT_EQ(2, e->Ports[0].bChannelStrip[3]);
        EXPECT_EQ(5000u, e->HwOutputs[5].Fader.dwValue);
        // The restore succeeds and still shows one message, unlike a refusal, which returns 0.
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("The mixer config. changed during Beta. Please re-save the current performance.",
                  CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_EQ("Mixer Setting warning", CMessageBoxRecorder::Boxes()[0].caption);
    }
}

TEST_F(CMixerOldStateTest, DamagedOldBlocksAreRefusedWithTheMixerUnchanged)
{
    // End of the aux entries, where the EQ state of strip 3 starts.
    const uint32_t stripState = COldBlock::Aux(8);
    struct tCase
    {
        const char* what;
        uint32_t cut; // bytes kept, 0 for all
        uint32_t at;  // word to change, 0 for none
        uint32_t value;
    };
    // Must come before the table of cases, because Sample sets the afterEffects they use.
    COldBlock sample = Sample(0x20001);
    const uint32_t whole = uint32_t(sample.Get().size());
    // The extra effect in strip 9 asks for a third state, but just 1 + 64 + 1 + 32 = 98 bytes
    // follow the two in the block. The two type cases use a type count itself as the index, and
    // whole - 1 drops the last byte of the port rows.
    const tCase cases[] = {
        {"header only", 4, 0, 0},
        {"inside the counts", 10, 0, 0},
        {"inside the strips", COldBlock::Strip(20), 0, 0},
        {"inside the aux buses", COldBlock::Aux(5), 0, 0},
        {"inside an effect state", stripState + 100, 0, 0},
        {"an effect type the engine does not have", 0, COldBlock::Strip(3) + 89 + 8,
         kEffectTypes | kSlotHoldsEffect},
        {"an effect type past the engine's types", 0, COldBlock::Strip(3) + 89 + 8,
         e->dwEffectTypeCount | kSlotHoldsEffect},
        {"an effect more than the block holds", 0, COldBlock::Strip(9) + 89, eqIndex | kSlotHoldsEffect},
        {"before the output faders", afterEffects, 0, 0},
        {"inside the output faders", afterEffects + 30, 0, 0},
        {"inside the port rows", whole - 1, 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        COldBlock b = Sample(0x20001);
        if (c.at)
            b.Word(c.at, c.value);
        if (c.cut)
            b.Get().resize(c.cut);
        const std::vector<uint8_t> before = Snapshot();
        // Asking first refuses without a message; RestoreState then refuses the same block with
        // exactly one.
        EXPECT_FALSE(mixer->CanRestoreState(b.Get().data(), uint32_t(b.Get().size())));
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        EXPECT_EQ(0, mixer->RestoreState(b.Get().data(), uint32_t(b.Get().size())));
        EXPECT_TRUE(before == Snapshot());
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("The mixer configuration is damaged and was not loaded.",
                  CMessageBoxRecorder::Boxes()[0].text);
        // This slot was empty before, so an instance here would mean that the restore had begun
        // loading effects.
        EXPECT_EQ(nullptr, EngineCtl::EffectInstance(e, &e->Strips[3].Inserts[1]));
    }
}

} // namespace
