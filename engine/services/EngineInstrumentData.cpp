/*
 * Gives callers a view of the engine's open instruments and stacks through opaque handles, which
 * are the addresses of instrument records or stack heads. A handle is looked up in the engine's
 * own list or head table before its contents are read or changed, except in KeyMaps, which takes
 * the record on trust from its caller. Instruments and stacks share the listing and reading calls,
 * while writes reach instrument records only. No locking is done here.
 */
#include "engine/services/EngineInstrumentData.h"

#include <cstring>

#include "engine/core/EngineKernel.h"
#include "engine/core/InstrumentFields.h"

namespace EngineInstrumentData {
namespace {

// Bounds each linked-list walk to 65536 nodes, so a list that loops back on itself still ends.
constexpr uint32_t kWalkLimit = 0x10000;

CEngineKernel* Kernel(tLumoraEngine* e)
{
    return e ? e->pKernel : nullptr;
}

} // namespace

// Compares addresses only and does not read through the handle, so a handle to a closed instrument
// simply gives false.
bool IsOpenInstrument(tLumoraEngine* e, const void* handle)
{
    if (!e || !handle)
        return false;
    uint32_t guard = 0;
    for (void* r = e->pFirstInstrumentK; r && guard < kWalkLimit; r = InstrumentNextKernel(r), ++guard)
        if (r == handle)
            return true;
    return false;
}

bool IsStackHead(tLumoraEngine* e, const void* handle)
{
    CEngineKernel* k = Kernel(e);
    if (!k || !handle)
        return false;
    // The address must be that of an entry in the table, and the entry must have a first member;
    // an empty head is no stack.
    for (const tStackHead& h : k->StackHeads)
        if (&h == handle)
            return h.pFirst != nullptr;
    return false;
}

// Instruments come first, then the stacks in use. Counting goes on past max, but the result is
// capped when out is given: with 3 instruments, 2 stacks and max 4, four handles are written and 4
// is returned, while a null out returns 5.
uint32_t List(tLumoraEngine* e, void** out, uint32_t max)
{
    if (!e)
        return 0;
    uint32_t n = 0, guard = 0;
    for (void* r = e->pFirstInstrumentK; r && guard < kWalkLimit; r = InstrumentNextKernel(r), ++guard) {
        if (out && n < max)
            out[n] = r;
        ++n;
    }
    if (CEngineKernel* k = Kernel(e)) {
        for (tStackHead& h : k->StackHeads) {
            if (!h.pFirst)
                continue;
            if (out && n < max)
                out[n] = &h;
            ++n;
        }
    }
    return out ? (n < max ? n : max) : n;
}

uint32_t Count(tLumoraEngine* e)
{
    return List(e, nullptr, 0);
}

uint32_t StackMembers(tLumoraEngine* e, const void* head, void** out, uint32_t max)
{
    // Has to come before the cast below, which is valid only for a real stack head.
    if (!IsStackHead(e, head))
        return 0;
    uint32_t n = 0, guard = 0;
    for (const tStackMember* m = static_cast<const tStackHead*>(head)->pFirst;
         m && guard < kWalkLimit; m = m->pNext, ++guard) {
        if (out && n < max)
            out[n] = m->pInstrument;
        ++n;
    }
    return out ? (n < max ? n : max) : n;
}

bool Read(tLumoraEngine* e, const void* handle, tInstrumentView* out)
{
    // Cleared first, so an unknown handle leaves an all-zero view, and a stack's name, path and id
    // stay empty.
    memset(out, 0, sizeof(*out));
    if (IsStackHead(e, handle)) {
        const tStackHead* h = static_cast<const tStackHead*>(handle);
        out->wFlags = kViewStack;
        out->dwBank = e->dwStackedBank;
        out->dwProgram = h->dwNumber;
        return true;
    }
    if (!IsOpenInstrument(e, handle))
        return false;
    const tInstrumentRecord* r = static_cast<const tInstrumentRecord*>(handle);
    out->wFlags = r->wFlags;
    memcpy(out->szName, r->szName, sizeof(out->szName));
    // The raw copy may bring no terminator with it, so the last byte is forced to zero; the second
    // string gets the same.
    out->szName[255] = 0;
    memcpy(out->szSecond, r->szPath, sizeof(out->szSecond));
    out->szSecond[255] = 0;
    memcpy(out->bId, r->bId, 16);
    out->dwBank = r->dwBank;
    out->dwProgram = r->dwProgram;
    memcpy(out->bDimHeader, r->Params, sizeof(out->bDimHeader));
    out->bLastByte = r->bIndexInFile;
    return true;
}

// The instrument must be an instrument record, not a stack head. Each key collects bits in keyMap,
// and controllerMap marks the dimension types 1 to 126 found in the regions.
void KeyMaps(const void* instrument, uint8_t keyMap[128], uint8_t controllerMap[128])
{
    memset(keyMap, 0, 128);
    memset(controllerMap, 0, 128);
    const tInstrumentRecord* r = static_cast<const tInstrumentRecord*>(instrument);
    uint16_t ks;
    memcpy(&ks, InstrumentBytes(r) + InstrumentFields::kKeyRangeWord, 2);
    // The low byte holds the first key shifted left by one, the high byte the last key. A word of
    // 0x2430 gives 0x30 >> 1 = 24 and 0x24 = 36, so keys 24 to 36 are marked; key 0 is left out
    // even when low is 0.
    const uint32_t low = (ks & 0xFF) >> 1, high = (ks >> 8) & 0x7F;
    for (uint32_t k = 0; k < 128; ++k)
        if (k && k >= low && k <= high)
            keyMap[k] = 0x40;
    bool keyswitch = false;
    // Records without the current-format flag have only their first 5 dimensions examined.
    const int dims = (r->wFlags & kInstrCurrentFormat) ? kRegionDims : 5;
    for (uint32_t k = 0; k < 128; ++k) {
        const tRegionRecord* region = r->pKeyRegions[k];
        if (!region)
            continue;
        keyMap[k] |= 0x1;
        for (int d = 0; d < dims; ++d) {
            const uint8_t type = region->Dims[d].bType;
            switch (type) {
            case 0x80: keyMap[k] |= 0x2; break;
            case 0x81: keyMap[k] |= 0x4; break;
            case 0x82: keyMap[k] |= 0x20; break;
            case 0x84: keyMap[k] |= 0x8; break;
            case 0x85: keyMap[k] |= 0x10; keyswitch = true; break;
            default:
                if (type >= 1 && type <= 126)
                    controllerMap[type] = 1;
                break;
            }
        }
    }
    // The key range counts only if some region has a dimension of type 0x85. That is known only
    // after the whole scan, so the 0x40 marks are set early and withdrawn here.
    if (!keyswitch)
        for (uint32_t k = 0; k < 128; ++k)
            keyMap[k] &= uint8_t(~0x40);
}

// True for a stack means the handle is valid, not that anything was written.
bool SetBankProgram(tLumoraEngine* e, void* handle, uint32_t bank, uint32_t program)
{
    if (IsOpenInstrument(e, handle)) {
        tInstrumentRecord* r = static_cast<tInstrumentRecord*>(handle);
        r->dwBank = bank;
        r->dwProgram = program;
        return true;
    }
    // A stack's program is its head number and its bank the engine-wide stack bank:
    // neither belongs to one stack, so a stack keeps its own values.
    return IsStackHead(e, handle);
}

// Copies all 256 bytes whatever the text length, so name must point to a full buffer. Stacks are
// refused.
bool SetName(tLumoraEngine* e, void* handle, const char name[256])
{
    if (!IsOpenInstrument(e, handle))
        return false;
    memcpy(static_cast<tInstrumentRecord*>(handle)->szName, name, 256);
    return true;
}

} // namespace EngineInstrumentData
