// Channel strip pairs and the instruments that play into a strip: the part of the mixer
// that ties the MIDI channels of the ports to the strips. The engine reads the pair
// table and the channel flags while it renders; these run on UI and loader threads.
#include "engine/services/mixer/Mixer.h"
#include "engine/core/kernel/EngineKernel.h"

#include <utility>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"

namespace {

constexpr int kMemberFlagsValue = 0;
constexpr int kMemberPairValue = 4;
constexpr uint32_t kMemberToInsertPair = 0x2;

bool ValidPortChannel(int port, int channel)
{
    return port >= 0 && port < kEnginePorts && channel >= 0 && channel < kMidiChannels;
}

} // namespace

void CMixer::StoreChannelStripPair(int port, int channel, uint32_t pair)
{
    if (m_engine && ValidPortChannel(port, channel))
        m_engine->Ports[port].bChannelStrip[channel] = uint8_t(pair);
}

uint32_t CMixer::GetChannelStripPair(int port, int channel, uint32_t* insertFlag, CLXInstrument* instrument,
                                     CLXInstrument* member) const
{
    uint32_t insert = 0;
    uint32_t pair = 0;
    if (m_engine && ValidPortChannel(port, channel)) {
        const tEnginePort& p = m_engine->Ports[port];
        pair = p.bChannelStrip[channel];
        uint32_t flags = 0, value = 0;
        if (instrument && member && instrument->GetStackMemberValue(member, kMemberFlagsValue, &flags) &&
            instrument->GetStackMemberValue(member, kMemberPairValue, &value)) {
            // A member on an insert pair names it; otherwise its value is an offset.
            insert = (flags & kMemberToInsertPair) ? 1 : 0;
            pair = insert ? value : pair + value;
        } else {
            insert = (p.dwChannelSlotFlags[channel] & kChannelInsertPair) ? 1 : 0;
        }
    }
    if (insertFlag)
        *insertFlag = insert;
    return pair;
}

void CMixer::MoveChannelEffects(CLXInstrument* owner, int port, int channel, uint32_t from, uint32_t to)
{
    // With channel effects on effect-insert strips an instrument's effects stay where
    // they are; a move to the same pair moves nothing.
    tLumoraEngine* e = m_engine;
    if (!e || !owner || from == to || (e->dwHostOptions & kHostOptStart400) || !e->pKernel || !e->pVoiceMixer)
        return;
    // The engine keeps the chain slots of each open instrument with its record; a slot
    // that is not in the old pair's chain (the owner's effect on another pair) is left
    // where it is by the engine.
    tEffectSlot* slots[4] = {};
    const uint32_t n = e->pVoiceMixer->SlotPool().OwnerSlots(owner->GetHandle(), slots);
    for (uint32_t k = 0; k < n; ++k)
        EngineCtl::MoveChainEffect(e, slots[k], from, to);
    // Inserted effects of this port and channel keep the pair they now serve.
    for (CEffectsPlugin* fx = owner->FindFirstEffect(port, channel); fx;
         fx = owner->FindNextEffect(port, channel))
        fx->SetKey3(to);
}

int CMixer::SetChannelStripPair(int port, int channel, bool insert, uint32_t pair, CLXInstrument* instrument,
                                CLXInstrument* member)
{
    if (!m_engine || !ValidPortChannel(port, channel) || pair >= m_engine->dwStripCount / 2)
        return 0;
    tEnginePort& p = m_engine->Ports[port];
    if (instrument && member) {
        // The member keeps an offset from the channel's pair unless it plays into an
        // effect-insert pair of its own; 32-bit wrap-around carries offsets below it.
        // Its effects go to the pair it now plays into.
        const uint32_t old = GetChannelStripPair(port, channel, nullptr, instrument, member);
        const uint32_t value = insert ? pair : pair - p.bChannelStrip[channel];
        instrument->SetStackMemberValue(member, kMemberPairValue, value);
        instrument->SetStackMemberFlags(member, kMemberToInsertPair, insert);
        MoveChannelEffects(member, port, channel, old, pair);
        return 1;
    }
    // Where each member of a stack plays now, before the channel's pair changes.
    const uint32_t old = p.bChannelStrip[channel];
    std::vector<std::pair<CLXInstrument*, uint32_t>> memberPairs;
    if (instrument && instrument->IsStack()) {
        size_t at = 0;
        for (CLXInstrument* m = instrument->GetFirstStackMember(&at); m;
             m = instrument->GetNextStackMember(&at))
            memberPairs.emplace_back(m, GetChannelStripPair(port, channel, nullptr, instrument, m));
    }
    StoreChannelStripPair(port, channel, pair);
    if (CMPort* owner = m_client ? m_client->GetPort(port) : nullptr)
        owner->SetChannelFlags(channel, kChannelInsertPair, insert);
    else if (insert)
        p.dwChannelSlotFlags[channel] |= kChannelInsertPair;
    else
        p.dwChannelSlotFlags[channel] &= ~kChannelInsertPair;
    // Each member's effects keep their offset from the channel's pair; a plain
    // instrument's move with the channel.
    if (!instrument)
        return 1;
    for (const auto& [m, from] : memberPairs) {
        instrument->SetStackMemberFlags(m, kMemberToInsertPair, insert);
        MoveChannelEffects(m, port, channel, from, from - old + pair);
    }
    if (!instrument->IsStack())
        MoveChannelEffects(instrument, port, channel, old, pair);
    return 1;
}

CLXInstrument* CMixerStrip::WalkRoutedInstruments(int n, int* count, int* channelOut) const
{
    *count = 0;
    CXSEngine* client = m_mixer ? m_mixer->GetClient() : nullptr;
    CInstrumentList* list = client ? client->GetInstrumentList() : nullptr;
    if (m_index < 0 || !list || !m_mixer->GetEngine())
        return nullptr;
    const bool wantInsert = m_kind == kMixStripFxInsert;
    for (int port = 0; port < kEnginePorts; ++port) {
        for (int channel = 0; channel < kMidiChannels; ++channel) {
            uint32_t insert = 0;
            const uint32_t pair = m_mixer->GetChannelStripPair(port, channel, &insert);
            if (int(2 * pair) != m_index || (insert != 0) != wantInsert)
                continue;
            CLXInstrument* instrument = list->GetChannelInstrument(port, channel);
            if (!instrument)
                continue;
            size_t at = 0;
            for (CLXInstrument* m = instrument->GetFirstStackMember(&at); m;
                 m = instrument->GetNextStackMember(&at)) {
                if (*count == n) {
                    if (channelOut)
                        *channelOut = channel;
                    return m;
                }
                ++*count;
            }
        }
    }
    return nullptr;
}

int CMixerStrip::CountRoutedInstruments() const
{
    int count = 0;
    WalkRoutedInstruments(-1, &count);
    return count;
}

CLXInstrument* CMixerStrip::FindRoutedInstrument(int n, int* channel) const
{
    int count = 0;
    return n < 0 ? nullptr : WalkRoutedInstruments(n, &count, channel);
}
