// Region and dimension-region selection: each dimension of the key's region turns the
// channel's state into zone bits; together they index the region's choice table.
#include "engine/core/note/NoteHandler.h"

#include <cstring>

#include "engine/core/load/InstrumentFields.h"
#include "instfile/InstrFormat.h"

namespace {

// Dimension slot bytes after type and bit count.
enum
{
    kSlotShift = 0,
    kSlotMask = 1,
    kSlotZones = 2,
    kSlotCounter = 3
};

uint32_t Zones(const tDimDef& d)
{
    const uint32_t all = 1u << (d.bBits > 8 ? 8 : d.bBits);
    const uint32_t z = d.bKept[kSlotZones];
    return z <= 1 || z > all ? all : z;
}

// Controller gate of a choice (flag byte bits 4..7): 1 asks for controller 94, 2 for 95.
bool GateMet(const tDimRegionRecord* choice, const tChannelRows* r, uint32_t ch)
{
    const CDimRegionParams p(choice);
    if (!p.Valid() || !r)
        return true;
    const uint32_t gate = p.ControllerGate();
    if (gate == 1)
        return r->bEffectDepth[3][ch] >= 64;
    if (gate == 2)
        return r->bEffectDepth[4][ch] >= 64;
    return true;
}

const tDimRegionRecord* Choice(const tRegionRecord* region, uint32_t index)
{
    return index < uint32_t(kRegionSlots) && index < region->dwDimRegionCount ? region->Slots[index].pKernel
                                                                              : nullptr;
}

// Version-3 zoning: the first zone whose choice's upper limit for the slot reaches v.
uint32_t SearchZone(const tRegionRecord* region, uint32_t slot, const tDimDef& d, uint32_t base, uint32_t v)
{
    const uint32_t shift = d.bKept[kSlotShift] & 7;
    const uint32_t zones = Zones(d);
    uint32_t last = 0;
    for (uint32_t z = 0; z < zones; ++z) {
        const uint32_t bits = z << shift;
        if ((bits | base) > 255)
            break;
        last = bits;
        const CDimRegionParams p(Choice(region, base | bits));
        if (p.Valid() && p.UpperLimit(slot) >= v)
            return bits;
    }
    return last;
}

} // namespace

int32_t VoiceMath::NextRandom7(uint32_t& seed)
{
    seed = uint32_t((uint64_t(seed) * 134456u + 141u) % 28411u);
    return int32_t(uint64_t(seed) * 128 / 28411);
}

uint8_t CNoteHandler::DimensionValue(uint8_t type) const
{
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
    const uint32_t slots = (instrument->wFlags & kInstrCurrentFormat) ? kRegionDims : 5;
    const bool v3 = (instrument->wFlags & kInstrCurrentFormat) != 0;
    const tDimDef& first = region->Dims[0];

    uint32_t n = 1;
    if (first.bType == kDimStereo && first.bBits) {
        const tDimDef& second = region->Dims[1];
        n = (second.bType == kDimLayer && second.bBits) ? 2 * Zones(second)
                                                        : 1u << (first.bBits > 8 ? 8 : first.bBits);
    } else if (first.bType == kDimLayer && first.bBits) {
        n = Zones(first);
    }
    // Each voice's entry is a choice index below 256.
    if (n > 256)
        n = 256;
    const bool layered = (first.bType == kDimLayer && first.bBits) ||
                         (region->Dims[1].bType == kDimLayer && region->Dims[1].bBits);
    const bool separators = layered && first.bType != kDimStereo;

    uint32_t zoneBits = 0;
    bool releaseMode = false;
    int32_t velocityDim = -1;
    for (uint32_t s = 0; s < slots; ++s) {
        tDimDef& d = region->Dims[s];
        if (!d.bBits)
            continue;
        const uint32_t shift = d.bKept[kSlotShift] & 7;
        const uint32_t zones = Zones(d);
        uint32_t v = 0;
        bool equalSplit = !v3;
        switch (d.bType) {
        case kDimStereo:
        case kDimLayer:
            continue;
        case kDimVelocity:
            velocityDim = int32_t(s);
            continue;
        case kDimRoundRobin: {
            const uint32_t step = 128 / zones;
            uint8_t& counter = m_p->Selection.RegionCounters(note.dwPort, ch, region)[s];
            if (counter >= zones)
                counter = 0;
            v = counter * step + step / 2;
            if (isKeyDown)
                counter = uint8_t((counter + 1) % zones);
            break;
        }
        case kDimRoundRobinKeyboard: {
            const uint32_t now = uint32_t(note.qwTimeMs);
            auto& rr = m_p->Selection.KeyboardStep(note.dwPort, ch, instrument);
            if (isKeyDown) {
                if (rr.dwTime && now - rr.dwTime > 10)
                    rr.bStep = uint8_t((rr.bStep + 1) % 255);
                rr.dwTime = now ? now : 1;
            }
            const uint32_t step = 128 / zones;
            v = (rr.bStep % zones) * step + step / 2;
            break;
        }
        case kDimRandom: {
            uint32_t seed = uint32_t(__builtin_ia32_rdtsc());
            v = uint32_t(VoiceMath::NextRandom7(seed));
            break;
        }
        case kDimReleaseTrigger:
            if (isKeyDown || (r && r->bSustain[ch] >= 64)) {
                v = 0;
            } else {
                v = 127;
                releaseMode = true;
            }
            equalSplit = true;
            break;
        case kDimSmartMidi:
            v = CEngineKernel::ModeRuleValue(instrument, key); // the performance rule's zone
            break;
        default:
            if (d.bType >= kDimStereo && d.bType != kDimAftertouch && d.bType != kDimKeyboard)
                continue;
            v = DimensionValue(d.bType);
            break;
        }
        uint32_t zone;
        if (equalSplit)
            zone = (uint32_t(v & 0x7F) >> (7 - (d.bBits > 7 ? 7 : d.bBits))) << shift;
        else
            zone = SearchZone(region, s, d, zoneBits, v);
        const tDimRegionRecord* choice = Choice(region, zone | zoneBits);
        if (zone && !GateMet(choice, r, ch)) {
            if (d.bType == kDimReleaseTrigger)
                releaseMode = false;
            zone = 0;
        }
        zoneBits |= zone;
    }

    int32_t entry[256];
    for (uint32_t j = 0; j < n; ++j)
        entry[j] = int32_t(zoneBits);
    if (velocityDim >= 0) {
        const tDimDef& d = region->Dims[velocityDim];
        const uint32_t shift = d.bKept[kSlotShift] & 7;
        uint32_t velocity = note.dwVelocity & 0x7F;
        if (releaseMode) {
            // A release voice answers the velocity of the note it ends.
            for (uint32_t i = 0; i < Limit(); ++i) {
                const tVoiceRecord& o = m_voices[i];
                if (o.wState != int16_t(kVoiceFree) && o.wChannel == ch && o.wKey == key &&
                    o.pChannelBlock == m_p->pChannelBlock && o.wVelocity >= 0)
                    velocity = uint32_t(o.wVelocity) & 0x7F;
            }
        }
        const uint32_t base0 = zoneBits;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t zone;
            const uint32_t base = (base0 + j) & 0xFF;
            if (v3) {
                zone = SearchZone(region, uint32_t(velocityDim), d, base, velocity);
            } else {
                const CDimRegionParams p(Choice(region, base));
                if (p.Valid() && p.VelocityLimitV2()) {
                    const uint32_t zones = ((d.bKept[kSlotMask] >> shift) & 0xFF) + 1;
                    zone = 0;
                    for (uint32_t z = 0; z < zones && z < 256; ++z) {
                        const uint32_t bits = (z << shift) & 0xFF;
                        zone = bits;
                        const CDimRegionParams upper(Choice(region, base | bits));
                        if (upper.Valid() && upper.VelocityLimitV2() >= velocity)
                            break;
                    }
                } else {
                    zone = (velocity >> (7 - (d.bBits > 7 ? 7 : d.bBits))) << shift;
                }
            }
            entry[j] = int32_t(zone | base0);
            if (j == 0 && GateMet(Choice(region, zone | base0), r, ch))
                zoneBits |= zone;
        }
    }
    if (zoneBits > 255 || (!isKeyDown && !releaseMode))
        return 1;
    uint32_t w = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const int32_t index = entry[j] + int32_t(j);
        // An index past the table names no choice (NextChoice stops there).
        list.wEntry[w++] = int16_t(index > 255 ? 255 : index);
        if (separators)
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
    const uint32_t step = list.bPairs ? 1 : (list.dwEntries > list.dwCount ? 2 : 1);
    while (list.lRemaining > 0) {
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
        if (choice->wFlags & kDimNoWave) {
            list.dwIndex += list.bPairs ? 2 : step;
            list.lRemaining -= list.bPairs ? 2 : 1;
            continue;
        }
        bool taken = isKeyDown;
        if (!isKeyDown) {
            const CDimRegionParams p(choice);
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
    const uint32_t lowest = (word >> 1) & 0x7F, highest = (word >> 8) & 0x7F;
    if (key < lowest || key > highest)
        return;
    // The key switch is the channel's (its row below); the instrument's record keeps
    // what its file had.
    tChannelRows* r = m_p->Rows();
    if (r && highest > lowest)
        r->bKeyswitch[m_p->bChannel] = uint8_t((127 / (highest - lowest)) * (key - lowest));
}
