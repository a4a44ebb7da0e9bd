// Region and dimension-region selection: each dimension of the key's region turns the
// channel's state into zone bits; together they index the region's choice table.
#include "engine/core/note/NoteHandler.h"

#include <cstring>

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/midi/PerformanceRules.h"
#include "engine/core/note/DimensionSelectSteps.h"
#include "instfile/InstrFormat.h"

namespace {

using DimensionSelect::Choice;

// Controller gate of a choice (flag byte bits 4..7): 1 asks for controller 94, 2 for 95.
bool GateMet(const tDimRegionRecord* choice, const tChannelRows* r, uint32_t ch)
{
    const CDimRegionParams p(choice);
    // A choice without valid parameters, or a processor without channel rows, counts as passed, so
    // the zone found stays selected.
    if (!p.Valid() || !r)
        return true;
    const uint32_t gate = p.ControllerGate();
    // The effect depth rows begin at controller 91, so index 3 is controller 94; it counts as on
    // from 64 up.
    if (gate == 1)
        return r->bEffectDepth[3][ch] >= 64;
    if (gate == 2)
        return r->bEffectDepth[4][ch] >= 64;
    return true;
}

} // namespace

int32_t VoiceMath::NextRandom7(uint32_t& seed)
{
    // The product is taken in 64 bits so that a full 32-bit seed cannot overflow. The new seed is
    // below 28411, which keeps the result in 0..127: seed 1 gives 134597 % 28411 = 20953, and
    // 20953 * 128 / 28411 = 94.
    seed = uint32_t((uint64_t(seed) * 134456u + 141u) % 28411u);
    return int32_t(uint64_t(seed) * 128 / 28411);
}

uint8_t CNoteHandler::DimensionValue(uint8_t type) const
{
    // Translates a dimension type into a channel row number; type 0x51, for example, gives row 15.
    // A type that matches no branch keeps -1 and reads as 0.
    int row = -1;
    if (type == 0x01 || type == 0x02)
        row = type;
    else if (type == 0x04)
        row = 3;
    else if (type == 0x05)
        row = 5;
    else if (type == 0x0C || type == 0x0D)
        row = type - 0x0C + 6;
    else if (type >= 0x10 && type <= 0x13)
        row = type - 0x10 + 8;
    else if (type == 0x40)
        row = 0;
    else if (type == 0x41 || type == 0x42)
        row = type - 0x41 + 12;
    else if (type == 0x43)
        row = 4;
    else if (type >= 0x50 && type <= 0x53)
        row = type - 0x50 + 14;
    else if (type >= 0x5B && type <= 0x5F)
        row = type - 0x5B + 18;
    else if (type == kDimAftertouch)
        row = 23;
    else if (type == kDimKeyboard)
        row = 24;
    return row < 0 ? 0 : ChannelRow(uint32_t(row));
}

bool CNoteHandler::DimensionInput(const tDimDef& d, uint32_t slot, tRegionRecord* region,
                                  const tNoteValue& note, bool isKeyDown, tDimInput& in)
{
    auto* instrument = static_cast<tInstrumentRecord*>(m_p->pInstrument);
    const uint32_t ch = note.dwChannel;
    const uint32_t zones = DimensionSelect::Zones(d);
    switch (d.bType) {
    // These add no zone bits in the slot loop: velocity is resolved after it, and the voice's own
    // index stands for stereo and layer.
    case kDimStereo:
    case kDimLayer:
    case kDimVelocity:
        return false;
    case kDimRoundRobin: {
        const uint32_t step = 128 / zones;
        uint8_t& counter = m_p->Selection.RegionCounters(note.dwPort, ch, region)[slot];
        // The stored counter is brought back into range before use, as it may be at or past this
        // dimension's zone count.
        if (counter >= zones)
            counter = 0;
        // The value is the middle of the counter's share of 0..127: with 4 zones the step is 32,
        // and counter 2 gives 80. It is read before the counter moves, and a note-off does not
        // move it.
        in.dwValue = counter * step + step / 2;
        if (isKeyDown)
            counter = uint8_t((counter + 1) % zones);
        return true;
    }
    case kDimRoundRobinKeyboard: {
        const uint32_t now = uint32_t(note.qwTimeMs);
        auto& rr = m_p->Selection.KeyboardStep(note.dwPort, ch, instrument);
        if (isKeyDown) {
            // Key-downs up to 10 ms apart share one step, so a chord stays in one zone. The
            // unsigned difference holds across a wrap of the 32-bit clock.
            if (rr.dwTime && now - rr.dwTime > 10)
                rr.bStep = uint8_t((rr.bStep + 1) % 255);
            // Time 0 means that no key has been played yet, so a clock reading of 0 is stored as
            // 1.
            rr.dwTime = now ? now : 1;
        }
        const uint32_t step = 128 / zones;
        in.dwValue = (rr.bStep % zones) * step + step / 2;
        return true;
    }
    case kDimRandom: {
        // Seeding from the time stamp counter on each call means no random state has to be kept
        // between notes.
        uint32_t seed = uint32_t(__builtin_ia32_rdtsc());
        in.dwValue = uint32_t(VoiceMath::NextRandom7(seed));
        return true;
    }
    case kDimReleaseTrigger: {
        // A note-off with the pedal up plays the release zone.
        const tChannelRows* r = m_p->Rows();
        // Missing channel rows count as pedal up. The value 127 or 0 picks the last or first zone,
        // by equal split whatever the instrument's format.
        in.bReleaseMode = !isKeyDown && !(r && r->bSustain[ch] >= 64);
        in.dwValue = in.bReleaseMode ? 127 : 0;
        in.bEqualSplit = true;
        return true;
    }
    case kDimSmartMidi:
        in.dwValue = ModeRuleValue(instrument, note.dwKey); // the performance rule's zone
        return true;
    default:
        // Types from kDimStereo up without a case above select nothing, except aftertouch and
        // keyboard, which have channel rows.
        if (d.bType >= kDimStereo && d.bType != kDimAftertouch && d.bType != kDimKeyboard)
            return false;
        in.dwValue = DimensionValue(d.bType);
        return true;
    }
}

uint32_t CNoteHandler::ReleaseVelocity(const tNoteValue& note) const
{
    uint32_t velocity = note.dwVelocity & 0x7F;
    for (uint32_t i = 0; i < Limit(); ++i) {
        const tVoiceRecord& o = m_voices[i];
        // Release voices carry a negative velocity and are passed over. If several notes match,
        // the last in table order wins; if none does, the note-off's own velocity stays.
        if (o.wState != int16_t(kVoiceFree) && o.wChannel == note.dwChannel && o.wKey == note.dwKey &&
            o.pChannelBlock == m_p->pChannelBlock && o.wVelocity >= 0)
            velocity = uint32_t(o.wVelocity) & 0x7F;
    }
    return velocity;
}

// Returns 0 with the list filled, or 1 when there is nothing to play. It leaves dwIndex,
// lRemaining and bPairs untouched, though NextChoice depends on them.
int CNoteHandler::SelectDimensionRegion(tChoiceList& list, const tNoteValue& note, bool isKeyDown)
{
    auto* instrument = static_cast<tInstrumentRecord*>(m_p->pInstrument);
    const uint32_t key = note.dwKey;
    list.dwCount = list.dwEntries = 0;
    if (!instrument || key >= 128)
        return 1;
    tRegionRecord* region = instrument->pKeyRegionsK[key];
    if (!region)
        return 1;
    const tChannelRows* r = m_p->Rows();
    const uint32_t ch = note.dwChannel;
    const bool v3 = (instrument->wFlags & kInstrCurrentFormat) != 0;
    const uint32_t slots = v3 ? kRegionDims : 5;
    const DimensionSelect::tNoteVoices voices = DimensionSelect::NoteVoices(region);
    const uint32_t n = voices.dwCount;

    // The zone bits of every dimension but the voice ones (stereo, layer) and velocity.
    uint32_t zoneBits = 0;
    bool releaseMode = false;
    int32_t velocityDim = -1;
    // Slot order matters: the bits gathered so far go into the zone search and gate test of the
    // next slot.
    for (uint32_t s = 0; s < slots; ++s) {
        const tDimDef& d = region->Dims[s];
        if (!d.bBits)
            continue;
        if (d.bType == kDimVelocity)
            velocityDim = int32_t(s);
        tDimInput in{0, !v3, false};
        if (!DimensionInput(d, s, region, note, isKeyDown, in))
            continue;
        releaseMode = releaseMode || in.bReleaseMode;
        uint32_t zone = in.bEqualSplit ? DimensionSelect::EqualZone(d, in.dwValue)
                                       : DimensionSelect::SearchZone(region, s, d, zoneBits, in.dwValue);
        // A zone other than 0 whose choice fails its controller gate falls back to zone 0. If that
        // was the release zone, release mode goes too, and a note-off then normally plays nothing.
        if (zone && !GateMet(Choice(region, zone | zoneBits), r, ch)) {
            if (d.bType == kDimReleaseTrigger)
                releaseMode = false;
            zone = 0;
        }
        zoneBits |= zone;
    }

    // The velocity zone of each voice's entry; a release voice answers the velocity of
    // the note it ends.
    int32_t entry[256];
    for (uint32_t j = 0; j < n; ++j)
        entry[j] = int32_t(zoneBits);
    if (velocityDim >= 0) {
        const uint32_t velocity = releaseMode ? ReleaseVelocity(note) : note.dwVelocity & 0x7F;
        // The bits are frozen here because the loop may add the first voice's zone to zoneBits,
        // while each voice must search from the same base. Adding j gives each voice its own table
        // index, so channels or layers can land in different velocity zones.
        const uint32_t base0 = zoneBits;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t zone = DimensionSelect::VelocityZone(region, uint32_t(velocityDim), v3,
                                                                (base0 + j) & 0xFF, velocity);
            entry[j] = int32_t(zone | base0);
            if (j == 0 && GateMet(Choice(region, zone | base0), r, ch))
                zoneBits |= zone;
        }
    }
    // A note-off yields choices only when a release zone was selected.
    if (zoneBits > 255 || (!isKeyDown && !releaseMode))
        return 1;
    uint32_t w = 0;
    for (uint32_t j = 0; j < n; ++j) {
        // The voice number is added to the zone bits: bits 8 with two voices give entries 8 and 9,
        // or 8, -1, 9, -1 with separators. At most 256 voices fit, as the list holds 512 entries.
        const int32_t index = entry[j] + int32_t(j);
        // An index past the table names no choice (NextChoice stops there).
        list.wEntry[w++] = int16_t(index > 255 ? 255 : index);
        if (voices.bSeparators)
            list.wEntry[w++] = -1;
    }
    list.dwCount = n;
    list.dwEntries = w;
    return 0;
}

tDimRegionRecord* CNoteHandler::NextChoice(tChoiceList& list, tInstrumentRecord* instrument, uint32_t key,
                                           bool isKeyDown)
{
    if (!instrument || key >= 128 || !instrument->pKeyRegionsK[key])
        return nullptr;
    const tRegionRecord* region = instrument->pKeyRegionsK[key];
    // With separators there are more entries than voices, and a step of 2 jumps over each -1.
    // Pairs are walked one entry at a time so both channels are returned.
    const uint32_t step = list.bPairs ? 1 : (list.dwEntries > list.dwCount ? 2 : 1);
    while (list.lRemaining > 0) {
        // Clearing the remaining count makes later calls on this list return null as well.
        if (list.dwIndex >= list.dwEntries || list.wEntry[list.dwIndex] < 0) {
            list.lRemaining = 0;
            return nullptr;
        }
        tDimRegionRecord* choice =
            const_cast<tDimRegionRecord*>(Choice(region, uint32_t(list.wEntry[list.dwIndex])));
        if (!choice) {
            list.lRemaining = 0;
            return nullptr;
        }
        // A choice without a wave uses up its turn but yields no voice; in a stereo list its
        // partner channel is skipped with it.
        if (choice->wFlags & kDimNoWave) {
            list.dwIndex += list.bPairs ? 2 : step;
            list.lRemaining -= list.bPairs ? 2 : 1;
            continue;
        }
        bool taken = isKeyDown;
        if (!isKeyDown) {
            const CDimRegionParams p(choice);
            // The decay shift sets how long a note may have sounded and still get a release voice:
            // shift 2 allows fewer than 65535 * 4 = 262140 samples played. If several voices
            // match, the last one in the table decides.
            const uint32_t shift = p.Valid() ? p.ReleaseTriggerDecay() : 0;
            bool found = false;
            for (uint32_t i = 0; i < Limit(); ++i) {
                const tVoiceRecord& o = m_voices[i];
                if (o.wState != int16_t(kVoiceFree) && o.wChannel == m_p->bChannel && o.wKey == key &&
                    o.wVelocity >= 0)
                    found = (o.dwSamplesPlayed >> shift) < 65535;
            }
            // A tracking rule answers for its release voices whatever still sounds.
            if (!found && CMidiProcessor::HasTrackingRule(instrument))
                found = true;
            if (found) {
                taken = true;
                list.bRetriggerFound = true;
            } else if (list.bPairs) {
                // In a list that began even, an odd count means the second channel is in hand.
                // Skipping two from there would land inside the next pair, so the list ends.
                if (list.lRemaining & 1) {
                    list.lRemaining = 0;
                    return nullptr;
                }
                list.dwIndex += 2;
                list.lRemaining -= 2;
            } else {
                list.dwIndex += step;
                list.lRemaining -= 1;
            }
        }
        if (taken) {
            list.dwIndex += step;
            list.lRemaining -= 1;
            return choice;
        }
    }
    return nullptr;
}

void CNoteHandler::KeyswitchKey(tInstrumentRecord* instrument, uint32_t key)
{
    if (!instrument)
        return;
    const uint16_t word = InstrumentKeyRangeWord(instrument);
    // Bits 1 to 7 hold the lowest key and bits 8 to 14 the highest: 0x2330 means keys 24 to 35.
    const uint32_t lowest = (word >> 1) & 0x7F, highest = (word >> 8) & 0x7F;
    if (key < lowest || key > highest)
        return;
    // The key switch is the channel's (its row below); the instrument's record keeps
    // what its file had.
    tChannelRows* r = m_p->Rows();
    // Spreads the range over 0..127 with an integer step: for keys 24 to 35 the step is 127 / 11 =
    // 11, so key 27 stores 33 and key 35 stores 121. A range of one key stores nothing, which also
    // avoids dividing by zero.
    if (r && highest > lowest)
        r->bKeyswitch[m_p->bChannel] = uint8_t((127 / (highest - lowest)) * (key - lowest));
}
