/*
 * Checks the mixer against the engine records it works on. A test builds a mixer over a started
 * engine, drives its strips, aux buses and outputs through their methods and reads the records
 * back, or writes the records and asks the strips. Those records are the shared state: the mixer's
 * objects point into them, so a direct write is seen by the strip bound to that record. Order
 * matters, since options and settings that shape a new mixer are written before it is built, while
 * strip counts and state flags are also changed later and have to take effect on the existing
 * mixer. Larger tests run a table of cases and trace the failing row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/mixer/InputSource.h"
#include "engine/services/mixer/Mixer.h"
#include "tests/engine/services/EngineFixture.h"
#include "utils/Settings.h"

namespace {

// Owns one client on the started engine and at most one mixer on that client. The mixer is not
// built in SetUp, because several tests must first change records, settings or host options that
// its construction depends on.
class CMixerTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        client = new CXSEngine(kClientPlugin, e);
    }
    // Takes things down in reverse order of dependence: the mixer was built on the client, and the
    // client on the engine that the base class shuts down. A test that never called Make leaves a
    // null mixer, which delete accepts.
    void TearDown() override
    {
        delete mixer;
        delete client;
        CStartedEngineTest::TearDown();
    }
    // Builds the mixer and hands it to the fixture, which deletes it in TearDown. The previous
    // pointer is simply overwritten, so a test that wants a second mixer deletes the first one
    // before calling this again.
    CMixer& Make()
    {
        mixer = new CMixer(client, 0);
        return *mixer;
    }
    // Indexes the engine's whole strip array. Input strips start at 0, so Rec(n) is the record of
    // input strip n; effect inserts and groups lie further on, at 32 and 128.
    tStripRecord& Rec(int n) { return e->Strips[n]; }

    CXSEngine* client = nullptr;
    CMixer* mixer = nullptr;
};

// Pins the layout of the strip array: inserts start at 32 and groups at 128, so group 2 is record
// 130. An index outside a kind gives null at either end. Partners are an even strip and the odd
// one after it, and the lookup works both ways: 2 finds 3, and 5 finds 4.
TEST_F(CMixerTest, StripsAreBoundToTheirRecords)
{
    CMixer& m = Make();
    ASSERT_TRUE(m.IsConstructed());
    EXPECT_EQ(&e->Strips[5], m.GetInputStrip(5)->GetStripRecord());
    EXPECT_EQ(&e->Strips[32 + 3], m.GetFxInsertStrip(3)->GetStripRecord());
    EXPECT_EQ(&e->Strips[128 + 2], m.GetGroupStrip(2)->GetStripRecord());
    EXPECT_EQ(&e->AuxBuses[7], m.GetAuxBus(7)->GetAuxRecord());
    EXPECT_EQ(&e->HwOutputs[63], m.GetHwOutput(63)->GetHwOutputRecord());
    EXPECT_EQ(nullptr, m.GetInputStrip(128));
    EXPECT_EQ(nullptr, m.GetAuxBus(-1));
    EXPECT_EQ(m.GetGroupStrip(3), m.GetGroupStrip(2)->GetPairedStrip());
    EXPECT_EQ(m.GetFxInsertStrip(4), m.GetFxInsertStrip(5)->GetPairedStrip());
    EXPECT_EQ(m.GetHwOutput(6), m.GetHwOutput(7)->GetPartner());
}

// A null client must leave a mixer that can still be asked: it reports itself as not constructed,
// finds no strip and counts no sources. It lives on the stack, outside the fixture's ownership.
TEST_F(CMixerTest, WithoutAnEngineNothingIsMade)
{
    CMixer m(nullptr, 0);
    EXPECT_FALSE(m.IsConstructed());
    EXPECT_EQ(nullptr, m.GetInputStrip(0));
    EXPECT_EQ(0u, m.GetSourceCount());
}

// The strip `offset` places on from a strip of each kind (multi-channel effects and
// the convolution effect's location query ask this): held at the last strip of the
// kind in use, never wrapping to the first; a zero offset and hardware outputs stay
// where they are; below the first strip there is none.
TEST_F(CMixerTest, RelatedStripsStopAtTheLastStripOfTheirKind)
{
    CMixer& m = Make();
    // The counts are lowered after the mixer was built, so the checks below pass only if it goes
    // by the engine's current counts and not by a copy taken at construction.
    e->dwAuxCount = 4;
    e->dwGroupCount = 6;
    EXPECT_EQ(4, m.GetAuxBusCount());
    EXPECT_EQ(6, m.GetGroupStripCount());
    // Turns a kind and an index into the strip object, so that a case can be written as plain
    // numbers. Anything that is not one of the four named kinds is taken as a hardware output.
    auto strip = [&](uint32_t kind, int n) -> CMixerStrip* {
        switch (kind) {
        case kMixStripInput:
            return m.GetInputStrip(n);
        case kMixStripFxInsert:
            return m.GetFxInsertStrip(n);
        case kMixStripAux:
            return m.GetAuxBus(n);
        case kMixStripGroup:
            return m.GetGroupStrip(n);
        default:
            return m.GetHwOutput(n);
        }
    };
    struct tCase
    {
        uint32_t kind;
        int index, offset, expect; // -1: none
    };
    // With 4 aux buses and 6 groups in use, the last ones are 3 and 5. Input 20 plus 40 would be
    // 60 and is held at 31. Aux 7 is itself past the buses in use, and asking one further still
    // comes back to 3. Output 5 stays at 5 despite its offset of 1, and aux 0 minus 1 gives none.
    const tCase cases[] = {
        {kMixStripInput, 30, 1, 31},  {kMixStripInput, 31, 1, 31},    {kMixStripInput, 20, 40, 31},
        {kMixStripFxInsert, 3, 1, 4}, {kMixStripFxInsert, 31, 2, 31}, {kMixStripAux, 2, 1, 3},
        {kMixStripAux, 2, 3, 3},      {kMixStripAux, 3, 1, 3},        {kMixStripAux, 7, 1, 3},
        {kMixStripGroup, 4, 1, 5},    {kMixStripGroup, 5, 1, 5},      {kMixStripGroup, 3, 9, 5},
        {kMixStripHwOut, 5, 1, 5},    {kMixStripInput, 5, 0, 5},      {kMixStripAux, 0, -1, -1},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.expect < 0 ? nullptr : strip(c.kind, c.expect),
                  m.GetRelatedStrip(strip(c.kind, c.index), c.offset))
            << "kind " << c.kind << ", strip " << c.index << ", offset " << c.offset;
    // With all 8 buses in use the limit moves up to index 7, so the same question that gave bus 3
    // above now stays on bus 7.
    e->dwAuxCount = 8;
    EXPECT_EQ(m.GetAuxBus(7), m.GetRelatedStrip(m.GetAuxBus(7), 1));
}

// A restore writes the records and then has each strip take them again: a linked pair
// of each kind in mirrored pan mode gets the mirrored pan on its odd strip, as a pair
// set up by hand does.
TEST_F(CMixerTest, UpdateAppliesThePanLinkModeOfTheRecord)
{
    CMixer& m = Make();
    // Each entry is the even strip of its pair, the side whose pan is the source for the mirrored
    // one.
    CInputChannel* pairs[] = {m.GetInputStrip(4), m.GetFxInsertStrip(2), m.GetGroupStrip(6)};
    for (CInputChannel* even : pairs) {
        SCOPED_TRACE(even->GetKind());
        tStripRecord* r = even->GetStripRecord();
        tStripRecord* p = even->GetPairedStrip()->GetStripRecord();
        // Flags, mode and pans go straight into both records, bypassing the setters, so that
        // nothing but Update can produce the mirrored value checked below.
        r->dwFlags |= kMixLinkedFlag;
        p->dwFlags |= kMixLinkedFlag;
        r->bMode = p->bMode = 1;
        r->Pan.dwValue = 4000;
        p->Pan.dwValue = 0;
        even->Update();
        // Pan runs from 0 to 16383 and mirroring subtracts from the top: 16383 - 4000 = 12383. The
        // even strip keeps its own 4000.
        EXPECT_EQ(12383u, p->Pan.dwValue);
        EXPECT_EQ(4000, even->GetPanValue());
    }
}

// Strips with a strip record: channel effects play through the record's chain; a strip
// is active while that chain or a slot holds an effect. Aux buses and outputs are never.
TEST_F(CMixerTest, EffectChainAndActivityOfStrips)
{
    CMixer& m = Make();
    CMixerStrip* insert = m.GetFxInsertStrip(6);
    EXPECT_FALSE(insert->HasEffectChain());
    EXPECT_FALSE(insert->IsActive());
    // Any nonzero head counts as a chain here; no effect has to exist behind the number. Insert 7,
    // the partner, must not be affected.
    insert->GetStripRecord()->dwChainHead = 3;
    EXPECT_TRUE(insert->HasEffectChain());
    EXPECT_TRUE(insert->IsActive());
    EXPECT_FALSE(m.GetFxInsertStrip(7)->HasEffectChain());
    EXPECT_FALSE(m.GetAuxBus(0)->IsActive());
    EXPECT_FALSE(m.GetHwOutput(0)->HasEffectChain());
    // No effect was made to stand behind the head value, so it goes back to 0, meaning no chain,
    // before the engine is shut down.
    insert->GetStripRecord()->dwChainHead = 0;
}

// Pan-link modes on the input pair 4/5: what the partner's pan becomes when the mode
// is applied, and what the pan controls of both strips show.
TEST_F(CMixerTest, PanLinkModes)
{
    // One row holds the mode asked for, the pans before, the mode both strips report afterwards,
    // the partner's stored pan and what the two controls show. Stored and shown pan are separate
    // columns because mode 2 shows values that differ from the records.
    struct tCase
    {
        int mode;
        bool linked;
        uint32_t leftPan, rightPan;
        int storedMode;
        uint32_t rightPanAfter;
        int leftShows, rightShows;
    };
    // Mode 1 mirrors when linked: 16383 - 3000 = 13383. Mode 2 leaves the records alone but shows
    // other numbers: 8000 is the middle of 4000 and 12000, and 12191 is 8191 plus half their
    // distance of 8000. Unlinked strips store the mode yet keep and show their own pans. Modes 3
    // and -1 are out of range and end up as 0.
    const tCase cases[] = {
        {0, true, 3000, 9000, 0, 9000, 3000, 9000},     {1, true, 3000, 9000, 1, 13383, 3000, 13383},
        {1, false, 3000, 9000, 1, 9000, 3000, 9000},    {2, true, 4000, 12000, 2, 12000, 8000, 12191},
        {2, false, 4000, 12000, 2, 12000, 4000, 12000}, {3, true, 3000, 9000, 0, 9000, 3000, 9000},
        {-1, true, 3000, 9000, 0, 9000, 3000, 9000},
    };
    CMixer& m = Make();
    CInputChannel* left = m.GetInputStrip(4);
    CInputChannel* right = m.GetInputStrip(5);
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " linked " << c.linked);
        // The link of the row before has to go first, so that both pans can be set up
        // independently.
        left->SetLinked(false);
        Rec(4).Pan.dwValue = c.leftPan;
        Rec(5).Pan.dwValue = c.rightPan;
        if (c.linked) {
            // The link is made through the flags and not with SetLinked, which carries state from
            // one strip to the other and would blur what the mode change itself does.
            Rec(4).dwFlags |= kMixLinkedFlag;
            Rec(5).dwFlags |= kMixLinkedFlag;
        }
        left->SetChannelMode(c.mode);
        EXPECT_EQ(c.storedMode, left->GetChannelMode());
        // The mode is set on the left strip only, yet the right one must report it too, even in
        // the unlinked rows.
        EXPECT_EQ(c.storedMode, right->GetChannelMode());
        EXPECT_EQ(c.rightPanAfter, Rec(5).Pan.dwValue);
        EXPECT_EQ(c.leftShows, left->GetPanValue());
        EXPECT_EQ(c.rightShows, right->GetPanValue());
    }
}

// Fader and mute of the input pair 4/5, linked and not: which records change.
TEST_F(CMixerTest, GainAndMuteFollowTheLink)
{
    // Gain is applied first and mute second. The fader columns hold what the records contain while
    // muted, which is not the level the strip reports.
    struct tCase
    {
        bool linked;
        int gain;
        bool mute;
        uint32_t leftFader, rightFader;
        bool rightMuted;
    };
    // Muting writes 0 into the fader record. Unlinked, the right strip stays at 5000 and audible;
    // linked, it takes the gain of 9000 and goes to 0 along with the left.
    const tCase cases[] = {
        {false, 9000, false, 9000, 5000, false},
        {true, 9000, false, 9000, 9000, false},
        {false, 9000, true, 0, 5000, false},
        {true, 9000, true, 0, 0, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "linked " << c.linked << " mute " << c.mute);
        // Every row gets a new mixer, made only after the records are back at 5000 and unlinked,
        // so no strip object carries a level or mute over. Clearing the pointer keeps TearDown
        // from deleting the old mixer twice.
        delete mixer;
        mixer = nullptr;
        Rec(4).dwFlags &= ~kMixLinkedFlag;
        Rec(5).dwFlags &= ~kMixLinkedFlag;
        Rec(4).bMode = Rec(5).bMode = 0;
        Rec(4).Fader.dwValue = 5000;
        Rec(5).Fader.dwValue = 5000;
        CMixer& m = Make();
        CInputChannel* left = m.GetInputStrip(4);
        CInputChannel* right = m.GetInputStrip(5);
        left->SetLinked(c.linked);
        left->SetGain(c.gain);
        left->SetMute(c.mute);
        EXPECT_EQ(c.leftFader, Rec(4).Fader.dwValue);
        EXPECT_EQ(c.rightFader, Rec(5).Fader.dwValue);
        EXPECT_EQ(c.mute, left->IsMuted());
        EXPECT_EQ(c.rightMuted, right->IsMuted());
        // The gain survives the mute: the strip still reports 9000 while its record holds 0, so
        // the level must be remembered apart from the fader record.
        EXPECT_EQ(c.gain, left->GetGain());
        // Unmuting brings every muted fader back to its level.
        left->SetMute(false);
        EXPECT_EQ(uint32_t(c.gain), Rec(4).Fader.dwValue);
        // For a linked pair the right strip returns to the common gain and not to its former 5000,
        // because linking had already replaced that level.
        EXPECT_EQ(c.linked ? uint32_t(c.gain) : 5000u, Rec(5).Fader.dwValue);
        EXPECT_FALSE(right->IsMuted());
    }
}

// The strip on which SetLinked is called decides for the pair. Strip 7 starts audible at 2000,
// becomes muted with its fader at 0 when strip 6 is linked, and comes up at 7000 after unmuting:
// its own 2000 is gone. Unlinking works from the odd side too and clears the link on both strips.
TEST_F(CMixerTest, LinkingTakesMuteAndLevelOfTheStripLinked)
{
    Rec(6).Fader.dwValue = 7000;
    Rec(7).Fader.dwValue = 2000;
    CMixer& m = Make();
    m.GetInputStrip(6)->SetMute(true);
    m.GetInputStrip(6)->SetLinked(true);
    EXPECT_TRUE(m.GetInputStrip(7)->IsMuted());
    EXPECT_EQ(0u, Rec(7).Fader.dwValue);
    m.GetInputStrip(6)->SetMute(false);
    EXPECT_EQ(7000u, Rec(6).Fader.dwValue);
    EXPECT_EQ(7000u, Rec(7).Fader.dwValue);
    m.GetInputStrip(7)->SetLinked(false);
    EXPECT_FALSE(m.GetInputStrip(6)->IsLinked());
    EXPECT_FALSE(m.GetInputStrip(7)->IsLinked());
}

TEST_F(CMixerTest, LinkingMovesTheFaderBinding)
{
    CMixer& m = Make();
    CInputChannel* left = m.GetInputStrip(8);
    CInputChannel* right = m.GetInputStrip(9);
    // The third and fourth arguments are the MIDI channel and the controller number, as the reads
    // from the right fader's slot show below. A result of 1 means the slot is bound.
    ASSERT_EQ(1, left->BindController(&Rec(8).Fader, 0, 2, 7, 0, 0, 0, 0));
    ASSERT_EQ(0, right->IsControllerBound(&Rec(9).Fader));
    // Linking gives the right fader the binding of the left one, controller 7 on channel 2,
    // without a bind call of its own.
    left->SetLinked(true);
    EXPECT_EQ(1, right->IsControllerBound(&Rec(9).Fader));
    EXPECT_EQ(7, Rec(9).Fader.bController);
    EXPECT_EQ(2, Rec(9).Fader.bChannel);

    // Only the right fader bound: linking removes that binding.
    CInputChannel* l2 = m.GetInputStrip(10);
    CInputChannel* r2 = m.GetInputStrip(11);
    ASSERT_EQ(1, r2->BindController(&Rec(11).Fader, 0, 0, 11, 0, 0, 0, 0));
    // The strip being linked has no binding, and that absence is carried over as well: the right
    // fader loses controller 11 and the left does not inherit it.
    l2->SetLinked(true);
    EXPECT_EQ(0, r2->IsControllerBound(&Rec(11).Fader));
    EXPECT_EQ(0, l2->IsControllerBound(&Rec(10).Fader));
}

// A parameter slot is accepted by its address, which must lie within the engine's records. A
// zeroed slot on the stack does not, so binding, asking and unbinding each return 0.
TEST_F(CMixerTest, SlotsOutsideTheEngineAreNeverSent)
{
    CMixer& m = Make();
    tParamSlot outside = {};
    EXPECT_EQ(0, m.GetInputStrip(0)->BindController(&outside, 0, 0, 7, 0, 0, 0, 0));
    EXPECT_EQ(0, m.GetInputStrip(0)->IsControllerBound(&outside));
    EXPECT_EQ(0, m.GetInputStrip(0)->UnbindController(&outside));
}

// The two kinds link differently. An aux bus holds both levels in one record and the bool picks
// the side, so its link joins two sides of one object; an output has one level and links with its
// neighbour. In both cases linking copies the level of the first side to the second, and from then
// on a change to either reaches the other.
TEST_F(CMixerTest, AuxAndOutputLinks)
{
    CMixer& m = Make();
    CAuxBus* aux = m.GetAuxBus(2);
    // The engine starts with pairs linked, so the link is taken off before different levels are
    // set; otherwise the second SetLevel would overwrite the first. The outputs below need the
    // same step.
    aux->SetLinked(false);
    aux->SetLevel(false, 3000);
    aux->SetLevel(true, 6000);
    EXPECT_EQ(3000, aux->GetLevel(false));
    EXPECT_EQ(6000, aux->GetLevel(true));
    aux->SetLinked(true);
    EXPECT_EQ(3000, aux->GetLevel(true));
    aux->SetLevel(true, 4000);
    EXPECT_EQ(4000, aux->GetLevel(false));

    CHwOutChannel* out = m.GetHwOutput(2);
    out->SetLinked(false);
    out->SetLevel(9000);
    m.GetHwOutput(3)->SetLevel(100);
    out->SetLinked(true);
    EXPECT_EQ(9000, m.GetHwOutput(3)->GetLevel());
    m.GetHwOutput(3)->SetLevel(1234);
    EXPECT_EQ(1234, out->GetLevel());
    out->SetLinked(false);
    EXPECT_FALSE(m.GetHwOutput(3)->IsLinked());
}

// Routing values form one range: output pairs come first, and group pairs follow from the routing
// base. In plug-in mode the base comes from the setting, where 8 outputs make 4 pairs. Group pair
// 2 is therefore value 4 + 2 = 6, and its first strip is 2 * 2 = 4. A strip without the group flag
// has no group, -1, and output 7 belongs to pair 7 / 2 = 3.
TEST_F(CMixerTest, RoutingValuesInPluginMode)
{
    WriteSettingDword(SettingId::NActiveOuts50, 8);
    CMixer& m = Make();
    e->dwStateFlags |= kStateDiskWorker;
    ASSERT_EQ(1, client->IsPluginMode());
    EXPECT_EQ(4u, m.GetRoutingBase());
    Rec(0).dwDestination = 2;
    Rec(0).dwFlags |= kStripToGroup;
    EXPECT_EQ(6, m.GetInputStrip(0)->GetOutputRouting());
    EXPECT_EQ(4, m.GetInputStrip(0)->GetDestinationGroupStrip());
    EXPECT_EQ(-1, m.GetInputStrip(1)->GetDestinationGroupStrip());
    EXPECT_EQ(3, m.GetHwOutput(7)->GetOutputRouting());

    // Leaving plug-in mode changes the base at once on the same mixer: it now follows the engine's
    // own number of output pairs.
    e->dwStateFlags &= ~kStateDiskWorker;
    EXPECT_EQ(e->dwOutputPairs, m.GetRoutingBase());
}

TEST_F(CMixerTest, SetOutputRoutingGoesThroughTheEngine)
{
    CMixer& m = Make();
    const uint32_t p = m.GetRoutingBase();
    // With a base of 0, the first group pair and the first output pair would share one value and
    // the checks below could not tell them apart.
    ASSERT_GT(p, 0u);
    // The base itself is the first value past the outputs, so it means group pair 0 and leads to
    // group strip 0. Value 0 is the first output pair and takes the strip out of the group again.
    // A return of 0 means the engine took the change.
    EXPECT_EQ(0, m.GetInputStrip(2)->SetOutputRouting(int(p)));
    EXPECT_EQ(int(p), m.GetInputStrip(2)->GetOutputRouting());
    EXPECT_EQ(0, m.GetInputStrip(2)->GetDestinationGroupStrip());
    EXPECT_EQ(0, m.GetInputStrip(2)->SetOutputRouting(0));
    EXPECT_EQ(0, m.GetInputStrip(2)->GetOutputRouting());
    EXPECT_EQ(-1, m.GetInputStrip(2)->GetDestinationGroupStrip());
}

// Valid destinations run from 0 to dwOutputPairs - 1. A destination equal to the count is already
// one too far, which the group strip checks; strips, groups and aux buses that are out of range
// all fall back to pair 0.
TEST_F(CMixerTest, ValidateRoutingBringsStripsBackToTheOutputs)
{
    CMixer& m = Make();
    Rec(3).dwDestination = e->dwOutputPairs + 5;
    e->Strips[128 + 1].dwDestination = e->dwOutputPairs;
    e->AuxBuses[1].dwDestination = e->dwOutputPairs + 1;
    m.ValidateRouting();
    EXPECT_EQ(0u, Rec(3).dwDestination);
    EXPECT_EQ(0u, e->Strips[128 + 1].dwDestination);
    EXPECT_EQ(0u, e->AuxBuses[1].dwDestination);
}

TEST_F(CMixerTest, InstrumentEnginesHaveNoInputSources)
{
    // Has to be set before the mixer is made. With no sources, index 0 does not exist either, and
    // choosing it must leave the strip without a source.
    e->dwHostOptions |= kHostOptNoInputSources;
    CMixer& m = Make();
    EXPECT_EQ(0u, m.GetSourceCount());
    m.GetInputStrip(0)->SetInputSourceByIndex(0);
    EXPECT_EQ(nullptr, m.GetInputStrip(0)->GetInputSource());
}

TEST_F(CMixerTest, HardwareSourcesFromTheEnableMap)
{
    // One entry stands for a stereo pair of device channels, so entries 0 and 3 enable channels
    // 0/1 and 6/7.
    uint32_t map[16] = {};
    map[0] = 1;
    map[3] = 1;
    WriteSetting(SettingId::InputEnableMap71, map, sizeof(map));
    WriteSettingDword(SettingId::NActiveIns, 2);
    e->dwHostOptions &= ~kHostOptNoInputSources;
    CMixer& m = Make();
    ASSERT_EQ(2, m.RebuildHardwareSources());
    // One sampler source, two stereo pairs and their four mono channels make 7. The sampler comes
    // first, which is why the loop below asks for n + 1.
    ASSERT_EQ(7u, m.GetSourceCount());
    EXPECT_EQ(uint32_t(kInputSourceSampler), m.GetSource(0)->GetKind());
    // The first channel counts on the device, the value counts among the enabled inputs only.
    // Entry 3 starts at device channel 6 but is the second enabled pair, so its value is 2. Mono
    // sources carry the top bit plus their running number, so device channel 7 becomes 0x80000003.
    const struct
    {
        uint32_t first;
        bool mono;
        uint32_t value;
    } want[] = {{0, false, 0},          {6, false, 2},          {0, true, 0x80000000u},
                {1, true, 0x80000001u}, {6, true, 0x80000002u}, {7, true, 0x80000003u}};
    for (uint32_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        CInputSource* s = m.GetSource(n + 1);
        EXPECT_EQ(uint32_t(kInputSourceHardware), s->GetKind());
        EXPECT_EQ(want[n].first, s->GetFirstChannel());
        EXPECT_EQ(want[n].mono, s->IsMono());
        EXPECT_EQ(want[n].value, s->GetSourceValue());
    }
}

TEST_F(CMixerTest, ChannelStripPairsAndTheirInsertFlag)
{
    CMixer& m = Make();
    // Channels are assigned to pairs of strips, so valid pair numbers end at half - 1. The table
    // uses pair 3, which the check below makes sure exists.
    const uint32_t half = e->dwStripCount / 2;
    ASSERT_GT(half, 3u);
    const struct
    {
        int port, channel;
        bool insert;
        uint32_t pair;
        int result;
        uint32_t wantPair, wantInsert; // as read back afterwards
    } cases[] = {
        {0, 0, false, 3, 1, 3, 0},
        {2, 5, true, 1, 1, 1, 1},
        {2, 5, false, 2, 1, 2, 0}, // the insert flag is cleared again
        {7, 15, false, half - 1, 1, half - 1, 0},
        {1, 4, true, half, 0, 0, 0}, // past the engine's pairs: nothing changes
        {1, 4, false, 255, 0, 0, 0},
        {8, 0, false, 1, 0, 0, 0},  // no such port
        {0, 16, false, 1, 0, 0, 0}, // no such channel
        {-1, 0, true, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << "/" << c.channel << " pair " << c.pair);
        EXPECT_EQ(c.result, m.SetChannelStripPair(c.port, c.channel, c.insert, c.pair));
        // Starts from a value no call returns, so the check shows that the flag is written even
        // for a port or channel that does not exist.
        uint32_t insert = 99;
        EXPECT_EQ(c.wantPair, m.GetChannelStripPair(c.port, c.channel, &insert));
        EXPECT_EQ(c.wantInsert, insert);
        // Only accepted rows look into the engine's arrays, as the refused ones include port 8,
        // port -1 and channel 16. Bit 0x10 of the slot flags holds the insert choice.
        if (c.result) {
            EXPECT_EQ(c.wantPair, e->Ports[c.port].bChannelStrip[c.channel]);
            EXPECT_EQ(c.wantInsert != 0, (e->Ports[c.port].dwChannelSlotFlags[c.channel] & 0x10) != 0);
        }
    }
    m.StoreChannelStripPair(3, 3, 4);
    EXPECT_EQ(4, e->Ports[3].bChannelStrip[3]);
}

TEST_F(CMixerTest, ValidateRoutingResetsChannelPairsPastTheStrips)
{
    CMixer& m = Make();
    const uint32_t half = e->dwStripCount / 2;
    // The pair is stored in one byte. This keeps the cast of half from wrapping and makes 255 a
    // pair past the end, as the test needs.
    ASSERT_LT(half, 255u);
    // Covers both sides of the limit: half - 1 is the last valid pair and stays, while half and
    // 255 are reset to pair 0.
    e->Ports[0].bChannelStrip[0] = uint8_t(half - 1);
    e->Ports[4].bChannelStrip[9] = uint8_t(half);
    e->Ports[7].bChannelStrip[15] = 255;
    m.ValidateRouting();
    EXPECT_EQ(half - 1, e->Ports[0].bChannelStrip[0]);
    EXPECT_EQ(0, e->Ports[4].bChannelStrip[9]);
    EXPECT_EQ(0, e->Ports[7].bChannelStrip[15]);
}

// With no channel instruments on the engine, the count is 0 and a lookup gives null for the first
// index as well as for a negative one.
TEST_F(CMixerTest, NoInstrumentsAreRoutedWithoutChannelInstruments)
{
    CMixer& m = Make();
    EXPECT_EQ(0, m.GetInputStrip(0)->CountRoutedInstruments());
    EXPECT_EQ(nullptr, m.GetInputStrip(0)->FindRoutedInstrument(0));
    EXPECT_EQ(nullptr, m.GetInputStrip(0)->FindRoutedInstrument(-1));
}

// In plug-in mode the numbers come from the output's index, so output 2 is 3:4 whatever its device
// channel. Otherwise they come from the device channel, 6 giving 7:8, behind the stored driver
// name. Without a stored name the long form begins with the blank.
TEST_F(CMixerTest, HardwareOutputNames)
{
    const std::string longDriver = "Studio Out " + std::string(80, 'x');
    const struct
    {
        bool plugin;
        const char* driver;
        int output;
        uint8_t deviceChannel;
        const wchar_t* wantLong;
        const wchar_t* wantShort;
    } cases[] = {
        {true, "Studio Out", 2, 6, L"Rewire 3:4", L"R 3:4"},
        {false, "Studio Out", 2, 6, L"Studio Out 7:8", L"H 7:8"},
        {false, "Studio Out", 0, 0, L"Studio Out 1:2", L"H 1:2"},
        {false, nullptr, 5, 9, L" 10:11", L"H 10:11"}, // no driver name stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plugin << " " << c.output);
        if (c.driver)
            WriteSetting(SettingId::WaveOutDrv56, c.driver, DWORD(strlen(c.driver) + 1));
        else
            DeleteSetting(SettingId::WaveOutDrv56);
        if (c.plugin)
            e->dwStateFlags |= kStateDiskWorker;
        else
            e->dwStateFlags &= ~kStateDiskWorker;
        e->HwOutputs[c.output].bDeviceChannel = c.deviceChannel;
        // Names are built with the mixer, so the settings, mode and device channel above must be
        // in place before the old mixer is replaced.
        delete mixer;
        CHwOutChannel* out = Make().GetHwOutput(c.output);
        EXPECT_STREQ(c.wantLong, out->GetLongName());
        EXPECT_STREQ(c.wantShort, out->GetShortName());
        EXPECT_STREQ(c.wantLong, out->GetDefaultLongName());
    }

    // Fixed names stay while the defaults follow the device channel; a long driver
    // name is cut at 64 characters.
    WriteSetting(SettingId::WaveOutDrv56, longDriver.c_str(), DWORD(longDriver.size() + 1));
    e->dwStateFlags &= ~kStateDiskWorker;
    // Continues with the mixer of the last row, whose names were made without a driver name.
    CHwOutChannel* out = mixer->GetHwOutput(1);
    out->SetNamesFixed(true);
    const std::wstring before = out->GetLongName();
    e->HwOutputs[1].bDeviceChannel = 3;
    out->UpdateNames();
    EXPECT_EQ(before, out->GetLongName());
    // The driver name has 11 + 80 = 91 characters. Only the name is cut to 64; the channel numbers
    // are appended after the cut and stay whole.
    const std::wstring cut(longDriver.begin(), longDriver.begin() + 64);
    EXPECT_EQ(cut + L" 4:5", out->GetDefaultLongName());
    out->SetNamesFixed(false);
    out->UpdateNames();
    EXPECT_EQ(cut + L" 4:5", out->GetLongName());
    EXPECT_STREQ(L"H 4:5", out->GetShortName());
}

TEST_F(CMixerTest, OutputsAreRenamedWhenTheHostModeChanges)
{
    WriteSetting(SettingId::WaveOutDrv56, "Studio Out", 11);
    // The plug-in client enters plug-in mode when it is made and builds its mixer then.
    CMixer* own = client->GetMixer();
    ASSERT_NE(nullptr, own);
    EXPECT_STREQ(L"Rewire 1:2", own->GetHwOutput(0)->GetLongName());

    CMixer& m = Make();
    // Output 3 sits on device channel 1, so the two modes give different numbers: 2:3 from the
    // device channel, 4:5 from the index. The state flag and the argument of SetRewireMode are
    // changed together each time.
    e->HwOutputs[3].bDeviceChannel = 1;
    e->dwStateFlags &= ~kStateDiskWorker;
    m.SetRewireMode(0);
    EXPECT_STREQ(L"Studio Out 2:3", m.GetHwOutput(3)->GetLongName());
    EXPECT_STREQ(L"H 2:3", m.GetHwOutput(3)->GetShortName());
    e->dwStateFlags |= kStateDiskWorker;
    m.SetRewireMode(1);
    EXPECT_STREQ(L"Rewire 4:5", m.GetHwOutput(3)->GetLongName());
    EXPECT_STREQ(L"R 4:5", m.GetHwOutput(3)->GetShortName());
}

// GetFaderParams fills a left and a right side. A linked pair fills both, whichever strip is
// asked; an unlinked even strip fills only the left and an odd one only the right. An unlinked aux
// bus goes by the side asked for. Names count from 1, and an effect insert is named like an input.
TEST_F(CMixerTest, FaderNamesOfEachKind)
{
    CMixer& m = Make();
    const uint32_t linked = 0x80;
    Rec(3).dwFlags |= linked;
    Rec(2).dwFlags |= linked;
    for (int n : {6, 7, 32, 33, 128 + 4})
        e->Strips[n].dwFlags &= ~linked; // the engine starts with its pairs linked
    e->AuxBuses[1].dwFlags |= linked;
    e->AuxBuses[2].dwFlags &= ~linked;
    e->HwOutputs[5].dwFlags |= linked;
    e->HwOutputs[4].dwFlags |= linked;
    e->HwOutputs[6].dwFlags &= ~linked;
    struct tCase
    {
        const char* what;
        std::function<void(tFaderParam*, tFaderParam*)> get;
        tParamSlot* leftSlot;
        const char* leftName;
        tParamSlot* rightSlot;
        const char* rightName;
    };
    const tCase cases[] = {
        {"linked odd input",
         [&](tFaderParam* l, tFaderParam* r) { m.GetInputStrip(3)->GetFaderParams(l, r); }, &Rec(2).Fader,
         "Input 3 Fader", &Rec(3).Fader, "Input 4 Fader"},
        {"unlinked input", [&](tFaderParam* l, tFaderParam* r) { m.GetInputStrip(6)->GetFaderParams(l, r); },
         &Rec(6).Fader, "Input 7 Fader", nullptr, ""},
        {"unlinked odd input",
         [&](tFaderParam* l, tFaderParam* r) { m.GetInputStrip(7)->GetFaderParams(l, r); }, nullptr, "",
         &Rec(7).Fader, "Input 8 Fader"},
        {"group", [&](tFaderParam* l, tFaderParam* r) { m.GetGroupStrip(4)->GetFaderParams(l, r); },
         &e->Strips[128 + 4].Fader, "Group 5 Fader", nullptr, ""},
        {"effect insert",
         [&](tFaderParam* l, tFaderParam* r) { m.GetFxInsertStrip(1)->GetFaderParams(l, r); }, nullptr, "",
         &e->Strips[32 + 1].Fader, "Input 2 Fader"},
        {"linked aux", [&](tFaderParam* l, tFaderParam* r) { m.GetAuxBus(1)->GetFaderParams(false, l, r); },
         &e->AuxBuses[1].Left, "Aux 2 Left Fader", &e->AuxBuses[1].Right, "Aux 2 Right Fader"},
        {"aux asked right",
         [&](tFaderParam* l, tFaderParam* r) { m.GetAuxBus(2)->GetFaderParams(true, l, r); }, nullptr, "",
         &e->AuxBuses[2].Right, "Aux 3 Right Fader"},
        {"aux asked left",
         [&](tFaderParam* l, tFaderParam* r) { m.GetAuxBus(2)->GetFaderParams(false, l, r); },
         &e->AuxBuses[2].Left, "Aux 3 Left Fader", nullptr, ""},
        {"linked output", [&](tFaderParam* l, tFaderParam* r) { m.GetHwOutput(4)->GetFaderParams(l, r); },
         &e->HwOutputs[4].Fader, "Master 5 Fader", &e->HwOutputs[5].Fader, "Master 6 Fader"},
        {"unlinked output", [&](tFaderParam* l, tFaderParam* r) { m.GetHwOutput(6)->GetFaderParams(l, r); },
         &e->HwOutputs[6].Fader, "Master 7 Fader", nullptr, ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tFaderParam left, right;
        // Both results are filled with junk first, so a side that does not apply must be cleared
        // actively to a null slot and an empty name.
        memset(&left, 0x5A, sizeof(left));
        memset(&right, 0x5A, sizeof(right));
        c.get(&left, &right);
        EXPECT_EQ(c.leftSlot, left.pSlot);
        EXPECT_STREQ(c.leftName, left.szName);
        EXPECT_EQ(c.rightSlot, right.pSlot);
        EXPECT_STREQ(c.rightName, right.szName);
    }
}

} // namespace
