// Engine instruments seen through the client: loading the golden instrument file onto a
// channel, finding it in the instrument list, reading its regions in place, changing its
// name, bank and program, stacks, and unloading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/DimRegionParams.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/access/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

namespace {

class CInstrumentTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        path = dir.File("golden.vxa");
        ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));
        client = new CXSEngine(kClientPlugin, e);
        client->AddNotifyWindow(collector.Window());
        port = client->GetPort(0);
        list = client->GetInstrumentList();
    }
    void TearDown() override
    {
        delete client;
        CStartedEngineTest::TearDown();
    }
    std::vector<tNotice> Notices()
    {
        collector.Pump();
        std::vector<tNotice> out;
        out.swap(collector.notices);
        return out;
    }
    static bool Has(const std::vector<tNotice>& n, tNotice want)
    {
        for (const tNotice& x : n)
            if (x == want)
                return true;
        return false;
    }

    // The golden file on channel 0, then its format-2 twin under another id attached
    // to the same channel as a second stack member.
    bool BuildStack()
    {
        if (!port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr))
            return false;
        std::vector<uint8_t> twin = BuildGoldenInstrumentFileV2();
        const std::vector<uint8_t> id(golden::kInstrumentGuid, golden::kInstrumentGuid + 16);
        for (auto at = std::search(twin.begin(), twin.end(), id.begin(), id.end()); at != twin.end();
             at = std::search(at + 16, twin.end(), id.begin(), id.end()))
            at[15] = 0x5A;
        const std::string second = dir.File("twin.vxa");
        return WriteBytesToFile(second, twin) && port->LoadToChannel(second.c_str(), 0, 0, 0, 255, 1);
    }

    // The stack of BuildStack on channel 0 and its two members.
    bool BuildStackMembers(CLXInstrument** stack, CLXInstrument** first, CLXInstrument** second)
    {
        if (!BuildStack())
            return false;
        *stack = port->GetChannelInstrument(0);
        if (!*stack || !(*stack)->IsStack())
            return false;
        size_t it = 0;
        *first = (*stack)->GetFirstStackMember(&it);
        *second = (*stack)->GetNextStackMember(&it);
        return *first && *second;
    }

    CTempDir dir;
    std::string path;
    CNotifyCollector collector;
    CXSEngine* client = nullptr;
    CMPort* port = nullptr;
    CInstrumentList* list = nullptr;
};

TEST_F(CInstrumentTest, LoadOrAssignPutsTheFileOnTheChannelAndTheListFindsIt)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    EXPECT_EQ(0, port->GetLastResult());
    EXPECT_TRUE(Has(Notices(), {kNotifyIdsMarked, 0}));

    CLXInstrument* inst = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, inst);
    EXPECT_EQ(1u, list->GetCount());
    EXPECT_EQ(inst, port->GetChannelInstrument(0));
    EXPECT_EQ(inst, list->GetChannelInstrument(0, 0));
    EXPECT_EQ(inst, list->FindByEngineData(inst->GetHandle()));
    EXPECT_EQ(inst, list->FindStackMemberByGuid(0, 0, golden::kInstrumentGuid));
    EXPECT_FALSE(port->IsChannelFree(0));
    EXPECT_TRUE(port->IsChannelFree(1));
    EXPECT_STREQ(golden::kInstrumentName, inst->GetName());
    EXPECT_EQ(golden::kBank, inst->GetBank());
    EXPECT_EQ(golden::kProgram, inst->GetProgram());
    EXPECT_EQ(kInstrTypeNormal, inst->GetType());
    EXPECT_EQ(1u, inst->GetChannelMask(0));
    EXPECT_EQ(1u, inst->GetPortMask());

    // A plain instrument is its own only member.
    size_t it = 0;
    EXPECT_EQ(inst, inst->GetFirstStackMember(&it));
    EXPECT_EQ(nullptr, inst->GetNextStackMember(&it));

    // Key map: region 0 (keys 0-59) has a velocity dimension, region 1 a stereo one.
    uint8_t keys[128], controllers[128];
    EXPECT_EQ(1, inst->GetKeyMask(keys, controllers, false));
    EXPECT_EQ(0x21, keys[10]);
    EXPECT_EQ(0x03, keys[70]);
    for (uint8_t c : controllers)
        EXPECT_EQ(0, c);
}

TEST_F(CInstrumentTest, RegionsAreReadInPlaceOnceBound)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* inst = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, inst);

    EXPECT_EQ(nullptr, inst->GetRegionForKey(10)) << "no engine data before binding";
    EXPECT_EQ(-1, inst->GetDefaultKey());
    ASSERT_EQ(1, inst->EnsureEngineData());

    tRegionRecord* low = inst->GetRegionForKey(10);
    tRegionRecord* high = inst->GetRegionForKey(70);
    ASSERT_NE(nullptr, low);
    ASSERT_NE(nullptr, high);
    EXPECT_NE(low, high);
    EXPECT_EQ(low, inst->GetRegionForKey(59));
    EXPECT_EQ(nullptr, inst->GetRegionForKey(128));
    EXPECT_EQ(nullptr, inst->GetRegionForKey(-1));

    uint32_t count = 0;
    EXPECT_EQ(0, inst->GetDimensionRegions(10, &count, nullptr));
    EXPECT_EQ(2u, count) << "a short array gets the count and nothing else";
    tDimRegionRecord* dims[4] = {};
    count = 4;
    ASSERT_EQ(1, inst->GetDimensionRegions(10, &count, dims));
    EXPECT_EQ(2u, count);
    ASSERT_NE(nullptr, dims[0]);
    ASSERT_NE(nullptr, dims[1]);
    EXPECT_NE(dims[0], dims[1]);
    EXPECT_EQ(low, inst->GetRegionOfDimension(dims[1]));
    EXPECT_EQ(nullptr, inst->GetRegionOfDimension(nullptr));

    const uint8_t* header = inst->GetDimensionTable();
    ASSERT_NE(nullptr, header);
    uint16_t ks;
    memcpy(&ks, header + 10, 2);
    EXPECT_EQ(28, (ks >> 1) & 0x7F);
    EXPECT_EQ(35, (ks >> 8) & 0x7F);
    EXPECT_EQ(int(header[12]), inst->GetDefaultKey());

    inst->ReleaseEngineData();
    EXPECT_EQ(nullptr, inst->GetRegionForKey(10));
}

TEST_F(CInstrumentTest, NameBankAndProgramReachTheEngineRecord)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* inst = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, inst);
    const tInstrumentRecord* record = static_cast<const tInstrumentRecord*>(inst->GetHandle());
    Notices();

    const std::string longName(300, 'n');
    EXPECT_EQ(0u, inst->SetName(longName.c_str()));
    EXPECT_EQ(std::string(255, 'n'), inst->GetName());
    EXPECT_EQ(std::string(255, 'n'), std::string(record->szName));
    EXPECT_TRUE(Has(Notices(), {kNotifyChannelInstrument, 0}));

    EXPECT_EQ(0u, inst->SetBankProgram(3, 7));
    EXPECT_EQ(3u, inst->GetBank());
    EXPECT_EQ(7u, inst->GetProgram());
    EXPECT_EQ(3u, record->dwBank);
    EXPECT_EQ(7u, record->dwProgram);

    // The modified flag: set quietly, or with notification 16 naming the instrument.
    inst->SetModified(true, false);
    EXPECT_TRUE(inst->IsModified());
    EXPECT_TRUE(Notices().empty());
    inst->SetModified(true, true);
    EXPECT_TRUE(Has(Notices(), {kNotifyRegionEdit, uint32_t(uintptr_t(inst->GetHandle()))}));
}

TEST_F(CInstrumentTest, AnEditedInstrumentSavesItsEditBlockAndAFreshLoadTakesItBack)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* inst = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, inst);
    uint32_t size = 123;
    EXPECT_EQ(0u, inst->GetState(nullptr, &size));
    EXPECT_EQ(0u, size) << "an unedited instrument has no state";

    // Edits: the name, and region 0's parameters through the preview control.
    EXPECT_EQ(0u, inst->SetName("Edited Keys"));
    EngineControl(e, kCtlPreviewParams, nullptr, inst->GetHandle(), 0, 1);
    inst->SetModified(true, false);
    EXPECT_EQ(0u, inst->GetState(nullptr, &size));
    const uint32_t blobBytes = 18333 + 2 * 2116 + 4 * 222;
    ASSERT_EQ(blobBytes, size);
    std::vector<uint8_t> state(size);
    uint32_t small = size - 1;
    EXPECT_EQ(0u, inst->GetState(state.data(), &small)) << "too small a buffer";
    ASSERT_EQ(size, inst->GetState(state.data(), &size));
    uint32_t word;
    memcpy(&word, state.data(), 4);
    EXPECT_EQ(0x305u, word);

    // Unload, load the file again: a fresh instrument with the file's own values.
    ASSERT_TRUE(list->UnloadInstrument(inst));
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* fresh = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, fresh);
    ASSERT_STREQ(golden::kInstrumentName, fresh->GetName());
    const auto* record = static_cast<const tInstrumentRecord*>(fresh->GetHandle());
    // The filter word of the image, which the preview parameters set (176 of the i686
    // parameter block).
    auto filterWord = [&] {
        const tDimRegionRecord* dim = record->pKeyRegionsK[0]->Slots[0].pKernel;
        memcpy(&word, dim->pParamsK->Image + CDimRegionParams::kFilterWord, 4);
        return word;
    };
    const uint32_t loadedFilter = filterWord();

    // A damaged state is refused and leaves the instrument as loaded.
    std::vector<uint8_t> bad = state;
    bad[0] ^= 1;
    EXPECT_EQ(0u, fresh->SetState(bad.data(), uint32_t(bad.size())));
    EXPECT_FALSE(fresh->IsModified());
    EXPECT_STREQ(golden::kInstrumentName, fresh->GetName());
    EXPECT_EQ(loadedFilter, filterWord());

    Notices();
    EXPECT_EQ(size, fresh->SetState(state.data(), size));
    EXPECT_TRUE(fresh->IsModified());
    EXPECT_TRUE(Notices().empty()) << "marked modified without notification";
    EXPECT_STREQ("Edited Keys", fresh->GetName());
    EXPECT_STREQ("Edited Keys", record->szName);
    EXPECT_EQ(0x8281FFu, filterWord());
}

TEST_F(CInstrumentTest, PortAndInstrumentLearnThroughTheClient)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* inst = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, inst);
    e->MidiMonitor.dwLastController = 0x0740;
    e->MidiMonitor.dwLastNoteOn = 0x3C64;
    EXPECT_EQ(0x0740, port->LearnController(0));
    EXPECT_EQ(0x0740, inst->GetLearnController(0));
    EXPECT_EQ(0x3C64, port->LearnEvent(0));
    EXPECT_EQ(0x3C64, inst->GetLearnEvent(0));
    EXPECT_EQ(-1, port->LearnController(1));
    EXPECT_EQ(-1, inst->GetLearnController(0)) << "one learn word for the port and the instrument";
    EXPECT_EQ(-1, inst->GetLearnEvent(1));
    EXPECT_EQ(-1, port->LearnEvent(0));

    CMPort orphan(0, nullptr);
    EXPECT_EQ(-1, orphan.LearnController(0));
    EXPECT_EQ(-1, orphan.LearnEvent(0));
}

TEST_F(CInstrumentTest, UnloadNotifiesAndTheObjectLeavesTheList)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* inst = list->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, inst);
    const uint32_t handle = uint32_t(uintptr_t(inst->GetHandle()));
    Notices();

    EXPECT_TRUE(list->UnloadInstrument(inst)) << "a successful unload reports success";
    const std::vector<tNotice> n = Notices();
    ASSERT_GE(n.size(), 2u);
    size_t before = n.size(), after = n.size();
    for (size_t i = 0; i < n.size(); ++i) {
        if (n[i] == tNotice{kNotifyBeforeUnload, handle} && before == n.size())
            before = i;
        if (n[i] == tNotice{kNotifyUnloaded, handle})
            after = i;
    }
    EXPECT_LT(before, after) << "22 before, then 7";
    EXPECT_EQ(nullptr, list->FindByGuid(golden::kInstrumentGuid));
    EXPECT_EQ(0u, list->GetCount());
    EXPECT_EQ(nullptr, port->GetChannelInstrument(0));
    EXPECT_TRUE(port->IsChannelFree(0));
    EXPECT_FALSE(list->UnloadInstrument(nullptr));
}

TEST_F(CInstrumentTest, LoadOrAssignOfALoadedIdAssignsWithoutLoadingAndMarksTheDrumChannel)
{
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    struct
    {
        int channel;
        uint32_t drumFlags;
    } cases[] = {{9, kChannelDrums}, {8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_TRUE(
            port->LoadOrAssign("no such file.vxa", 1, c.channel, 0, 255, -1, golden::kInstrumentGuid));
        EXPECT_EQ(1u, list->GetCount()) << "nothing was loaded";
        EXPECT_EQ(list->FindByGuid(golden::kInstrumentGuid), port->GetChannelInstrument(c.channel));
        EXPECT_EQ(c.drumFlags, port->GetChannelFlags(c.channel) & kChannelDrums);
        EXPECT_EQ(1u, e->Ports[0].dwChannelBank[c.channel]);
    }
    // A missing file, or a path no request can carry, is an error, not an instrument.
    const std::string paths[] = {dir.File("missing.vxa"), std::string(300, 'a')};
    for (const std::string& p : paths) {
        EXPECT_FALSE(port->LoadOrAssign(p.c_str(), 0, 2, 0, 255, -1, nullptr));
        EXPECT_NE(0, port->GetLastResult());
        EXPECT_TRUE(port->IsChannelFree(2));
    }
    EXPECT_EQ(1u, list->GetCount());
}

TEST_F(CInstrumentTest, AStackOfTwoSavesItsMembersAndRestoresTheirValues)
{
    ASSERT_TRUE(BuildStack());
    CLXInstrument* stack = port->GetChannelInstrument(0);
    ASSERT_NE(nullptr, stack);
    ASSERT_TRUE(stack->IsStack());
    EXPECT_EQ(3u, list->GetCount());
    ASSERT_EQ(2u, stack->GetStackMemberCount());
    char name[64];
    snprintf(name, sizeof(name), "Stacked Instrument - %d", int(stack->GetProgram()));
    EXPECT_STREQ(name, stack->GetName());

    size_t it = 0;
    CLXInstrument* first = stack->GetFirstStackMember(&it);
    CLXInstrument* second = stack->GetNextStackMember(&it);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(nullptr, stack->GetNextStackMember(&it));
    EXPECT_TRUE(stack->IsSameOrMember(first));
    EXPECT_FALSE(stack->IsSameOrMember(stack));
    EXPECT_EQ(1u, first->GetChannelMask(0)) << "a member plays on the stack's channel";

    EXPECT_EQ(1u, stack->SetStackMemberValue(second, 1, 77));
    uint32_t v = 0;
    ASSERT_EQ(1, stack->GetStackMemberValue(second, 1, &v));
    EXPECT_EQ(77u, v);
    EXPECT_EQ(0, stack->GetStackMemberValue(stack, 1, &v)) << "not a member";

    uint32_t size = 0;
    EXPECT_EQ(0u, stack->GetState(nullptr, &size));
    EXPECT_EQ(stack->GetRuleStateSize() + 2 * 48 + 264, size);
    std::vector<uint8_t> state(size);
    ASSERT_EQ(size, stack->GetState(state.data(), &size));
    uint32_t word;
    memcpy(&word, state.data(), 4);
    EXPECT_EQ(kStackStateVersion, word);
    memcpy(&word, state.data() + 4, 4);
    EXPECT_EQ(2u, word);
    EXPECT_EQ(0, memcmp(state.data() + 8, first->GetGuid(), 16));
    EXPECT_EQ(0, memcmp(state.data() + 8 + 48, second->GetGuid(), 16));
    EXPECT_NE(0, memcmp(first->GetGuid(), second->GetGuid(), 16));
    memcpy(&word, state.data() + 8 + 48 + 16 + 4, 4);
    EXPECT_EQ(77u, word);
    EXPECT_STREQ(name, reinterpret_cast<const char*>(state.data() + 8 + 96));
    memcpy(&word, state.data() + 264 + 96 + 8, 4);
    EXPECT_EQ(kRuleBlockMagic, word);

    stack->SetStackMemberValue(second, 1, 5);
    stack->SetName("Renamed");
    EXPECT_GT(stack->SetState(state.data(), uint32_t(state.size())), 0u);
    stack->GetStackMemberValue(second, 1, &v);
    EXPECT_EQ(77u, v);
    EXPECT_STREQ(name, stack->GetName());
    // A state marked as carrying no name leaves the name alone.
    std::vector<uint8_t> unnamed = state;
    const uint32_t noName = kStackStateNoName;
    memcpy(unnamed.data(), &noName, 4);
    stack->SetName("Renamed");
    EXPECT_GT(stack->SetState(unnamed.data(), uint32_t(unnamed.size())), 0u);
    EXPECT_STREQ("Renamed", stack->GetName());
    stack->SetName(name);

    // The list gives a stored state to the stack whose member ids match in order; with
    // the ids in another order, only to a stack of that size playing on a masked channel.
    const uint16_t none[8] = {};
    const uint16_t channel0[8] = {1};
    std::vector<uint8_t> swapped = state;
    std::swap_ranges(swapped.begin() + 8, swapped.begin() + 24, swapped.begin() + 56);
    struct
    {
        const std::vector<uint8_t>* state;
        const uint16_t* masks;
        uint32_t expect;
    } stored[] = {{&state, none, 77}, {&swapped, none, 5}, {&swapped, channel0, 77}};
    for (const auto& c : stored) {
        stack->SetStackMemberValue(second, 1, 5);
        EXPECT_EQ(1, list->ApplyStackState(c.state->data(), uint32_t(c.state->size()), c.masks));
        stack->GetStackMemberValue(second, 1, &v);
        EXPECT_EQ(c.expect, v);
    }

    // A state whose member count runs past its end is refused before anything changes.
    std::vector<uint8_t> bad = state;
    const uint32_t many = 200;
    memcpy(bad.data() + 4, &many, 4);
    stack->SetStackMemberValue(second, 1, 5);
    EXPECT_EQ(0u, stack->SetState(bad.data(), uint32_t(bad.size())));
    stack->GetStackMemberValue(second, 1, &v);
    EXPECT_EQ(5u, v);

    // Unloading a member: no stack keeps it, and the channel still plays the other.
    std::vector<uint8_t> secondId(second->GetGuid(), second->GetGuid() + 16);
    EXPECT_TRUE(list->UnloadInstrument(second));
    EXPECT_EQ(nullptr, list->FindByGuid(secondId.data()));
    std::vector<CLXInstrument*> objects;
    for (CLXInstrument* o = list->GetFirst(); o; o = list->GetNext())
        objects.push_back(o);
    for (CLXInstrument* o : objects) {
        size_t at = 0;
        for (CLXInstrument* m = o->GetFirstStackMember(&at); m; m = o->GetNextStackMember(&at))
            EXPECT_TRUE(list->Contains(m));
    }
    EXPECT_NE(nullptr, list->FindStackMemberByGuid(0, 0, golden::kInstrumentGuid));
}

TEST_F(CInstrumentTest, StackMembersKeepTheirOwnStripPairs)
{
    CLXInstrument *stack = nullptr, *first = nullptr, *second = nullptr;
    ASSERT_TRUE(BuildStackMembers(&stack, &first, &second));
    CMixer* mixer = client->GetMixer();
    ASSERT_NE(nullptr, mixer);
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 2));

    // Member pair set, then read back as pair and insert flag, with the stored value 4.
    const struct
    {
        CLXInstrument* member;
        bool insert;
        uint32_t pair;
        uint32_t wantValue4;
        uint32_t wantPair, wantInsert;
    } cases[] = {
        {second, false, 5, 3, 5, 0},           // an offset from the channel's pair
        {second, true, 1, 1, 1, 1},            // an effect-insert pair of its own
        {first, false, 0, uint32_t(-2), 0, 0}, // below the channel's pair
        {first, false, 2, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pair " << c.pair << " insert " << c.insert);
        EXPECT_EQ(1, mixer->SetChannelStripPair(0, 0, c.insert, c.pair, stack, c.member));
        uint32_t value = 0, insert = 99;
        ASSERT_EQ(1, stack->GetStackMemberValue(c.member, 4, &value));
        EXPECT_EQ(c.wantValue4, value);
        EXPECT_EQ(c.wantPair, mixer->GetChannelStripPair(0, 0, &insert, stack, c.member));
        EXPECT_EQ(c.wantInsert, insert);
    }
    // A member's change leaves the channel's own pair alone.
    uint32_t insert = 99;
    EXPECT_EQ(2u, mixer->GetChannelStripPair(0, 0, &insert));
    EXPECT_EQ(0u, insert);
    EXPECT_EQ(0, mixer->SetChannelStripPair(0, 0, false, e->dwStripCount / 2, stack, second));
    EXPECT_EQ(1u, mixer->GetChannelStripPair(0, 0, &insert, stack, second));

    // The port reaches the same pairs through the client's mixer.
    EXPECT_TRUE(port->SetChannelMixerValue(0, 0, 6, second));
    EXPECT_EQ(6u, port->SetChannelParameter(0, &insert, second));
    EXPECT_EQ(0u, insert);
    EXPECT_EQ(2u, port->SetChannelParameter(0, &insert, nullptr));
    EXPECT_TRUE(port->SetChannelMixerValue(3, 1, 7, nullptr));
    EXPECT_EQ(7u, port->SetChannelParameter(3, &insert, nullptr));
    EXPECT_EQ(1u, insert);
    EXPECT_FALSE(port->SetChannelMixerValue(3, 0, e->dwStripCount / 2, nullptr));
}

TEST_F(CInstrumentTest, StripsCountTheStackMembersRoutedIntoThem)
{
    CLXInstrument *stack = nullptr, *first = nullptr, *second = nullptr;
    ASSERT_TRUE(BuildStackMembers(&stack, &first, &second));
    CMixer* mixer = client->GetMixer();
    ASSERT_NE(nullptr, mixer);

    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 2, stack));
    EXPECT_EQ(0u, stack->TestStackMemberFlags(first, 0x2));
    EXPECT_EQ(0u, stack->TestStackMemberFlags(second, 0x2));
    CMixerStrip* input = mixer->GetInputStrip(4);
    EXPECT_EQ(2, input->CountRoutedInstruments());
    EXPECT_EQ(first, input->FindRoutedInstrument(0));
    EXPECT_EQ(second, input->FindRoutedInstrument(1));
    EXPECT_EQ(nullptr, input->FindRoutedInstrument(2));
    EXPECT_EQ(0, mixer->GetInputStrip(5)->CountRoutedInstruments()) << "only the even strip of a pair";
    EXPECT_EQ(0, mixer->GetFxInsertStrip(4)->CountRoutedInstruments());

    // On the effect-insert pair every member follows the channel's insert flag.
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, true, 2, stack));
    EXPECT_EQ(0x2u, stack->TestStackMemberFlags(first, 0x2));
    EXPECT_EQ(0x2u, stack->TestStackMemberFlags(second, 0x2));
    EXPECT_EQ(0, input->CountRoutedInstruments());
    EXPECT_EQ(2, mixer->GetFxInsertStrip(4)->CountRoutedInstruments());
    EXPECT_EQ(second, mixer->GetFxInsertStrip(4)->FindRoutedInstrument(1));
}

// Unless the engine puts channel effects on effect-insert strips, an instrument's channel
// effects follow it to a new strip pair: each stack member's keep their offset from the
// channel's pair, a member moved on its own takes its effects along, and a plain
// instrument's move with the channel. The moved slots stay enabled and their new strips
// are the ones marked for processing.
TEST_F(CInstrumentTest, ChannelEffectsFollowTheirInstrumentToANewStripPair)
{
    CLXInstrument *stack = nullptr, *first = nullptr, *second = nullptr;
    ASSERT_TRUE(BuildStackMembers(&stack, &first, &second));
    CMixer* mixer = client->GetMixer();
    ASSERT_NE(nullptr, mixer);
    ASSERT_GE(e->dwStripCount, 32u);
    e->dwHostOptions &= ~kHostOptStart400;
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 2));
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 5, stack, second)); // offset 3

    // A built-in effect for each member, in the chain of the pair it plays through.
    uint32_t strip = 0;
    tEffectSlot* a = EngineCtl::InsertChannelEffect(e, kQfxEqTypeId, first->GetHandle(), 0, 0, 0, &strip);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(4u, strip);
    tEffectSlot* b = EngineCtl::InsertChannelEffect(e, kQfxEqTypeId, second->GetHandle(), 0, 0, 3, &strip);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(10u, strip);
    EngineCtl::EnableEffect(e, a, true);
    EngineCtl::EnableEffect(e, b, true);

    CEffectSlotPool& pool = e->pVoiceMixer->SlotPool();
    // Where each slot is: the strip whose chain holds it (-1 none), and that no other
    // chain does.
    auto stripOf = [&](const tEffectSlot* slot) {
        int found = -1;
        for (uint32_t s = 0; s < e->dwStripCount; ++s)
            for (uint32_t h = pool.ChainHead(s); h; h = pool.NextInChain(h))
                if (pool.ChainSlot(h) == slot)
                    found = found < 0 ? int(s) : 1000;
        return found;
    };
    auto processing = [&](uint32_t s) { return (e->Strips[s].dwFlags & kStripHasProcessing) != 0; };
    ASSERT_EQ(4, stripOf(a));
    ASSERT_EQ(10, stripOf(b));

    // The stack's channel moves to pair 4: the members' effects go to pairs 4 and 7.
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 4, stack));
    EXPECT_EQ(8, stripOf(a));
    EXPECT_EQ(14, stripOf(b));
    EXPECT_TRUE(processing(8));
    EXPECT_TRUE(processing(14));
    EXPECT_FALSE(processing(4));
    EXPECT_FALSE(processing(10));
    EXPECT_EQ(0x20000u, EngineCtl::GetSlotFlags(e, a) & 0x20000u);

    // One member moved on its own to pair 6.
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 6, stack, first));
    EXPECT_EQ(12, stripOf(a));
    EXPECT_EQ(14, stripOf(b));

    // A plain instrument moves with its channel (here channel 3, from pair 6 to 9).
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 3, false, 6));
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 3, false, 9, first));
    EXPECT_EQ(18, stripOf(a));
    EXPECT_TRUE(processing(18));
    EXPECT_FALSE(processing(12));

    // A pair the engine does not have moves nothing; with channel effects on
    // effect-insert strips nothing moves either.
    EXPECT_EQ(0, mixer->SetChannelStripPair(0, 3, false, e->dwStripCount / 2, first));
    EXPECT_EQ(18, stripOf(a));
    e->dwHostOptions |= kHostOptStart400;
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 0, false, 1, stack));
    EXPECT_EQ(18, stripOf(a));
    EXPECT_EQ(14, stripOf(b));

    EngineCtl::RemoveEffect(e, a);
    EngineCtl::RemoveEffect(e, b);
}

} // namespace
