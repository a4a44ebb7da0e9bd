/*
 * Answers questions about open instruments and stack heads by passing them to the engine's
 * controls and copying the results into the caller's storage. Handles are the engine's own record
 * addresses. The two membership tests compare addresses without reading through the handle asked
 * about, and the setters use them as a gate before sending anything to the engine.
 */
#include "engine/services/instruments/EngineInstrumentData.h"
#include "engine/core/kernel/EngineKernel.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/base/InstrumentFields.h"

namespace EngineInstrumentData {
namespace {

constexpr uint32_t kWalkLimit = 0x10000;
// The list and member controls fill an array sized from a count asked just before;
// the room left over covers entries that another thread adds in between.
constexpr uint32_t kListSlack = uint32_t(kStackHeads) + 64;

CEngineKernel* Kernel(tLumoraEngine* e)
{
    return e ? e->pKernel : nullptr;
}

} // namespace

bool IsOpenInstrument(tLumoraEngine* e, const void* handle)
{
    if (!e || !handle)
        return false;
    // The guard stops the walk after 65536 records, so a list that links back to itself ends in
    // false.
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
    // A head's address alone is not enough: a head with no first member counts as no stack.
    for (const tStackHead& h : k->StackHeads)
        if (&h == handle)
            return h.pFirst != nullptr;
    return false;
}

uint32_t List(tLumoraEngine* e, void** out, uint32_t max)
{
    if (!Kernel(e))
        return 0;
    const uint32_t count = EngineCtl::ListCount(e);
    if (!out)
        return count;
    // Filled with nulls, so the copy loop below stops at the first unused place even if fewer
    // entries arrive than were counted.
    std::vector<void*> all(size_t(count) + kListSlack, nullptr);
    EngineCtl::List(e, all.data());
    uint32_t n = 0;
    while (n < max && n < all.size() && all[n]) {
        out[n] = all[n];
        ++n;
    }
    return n;
}

uint32_t Count(tLumoraEngine* e)
{
    return List(e, nullptr, 0);
}

uint32_t StackMembers(tLumoraEngine* e, const void* head, void** out, uint32_t max)
{
    if (!Kernel(e) || !head)
        return 0;
    const uint32_t count = EngineCtl::StackMemberCount(e, head);
    // A null `out` asks for the count alone, as in List; with an array, an empty stack stores
    // nothing and answers 0.
    if (!count || !out)
        return out ? 0 : count;
    std::vector<void*> all(size_t(count) + kListSlack, nullptr);
    EngineCtl::StackMembers(e, head, all.data());
    uint32_t n = 0;
    while (n < max && n < all.size() && all[n]) {
        out[n] = all[n];
        ++n;
    }
    return n;
}

void ViewOfRecord(const tInstrumentRecord* r, tInstrumentView* out)
{
    memset(out, 0, sizeof(*out));
    out->wFlags = r->wFlags;
    memcpy(out->szName, r->szName, sizeof(out->szName));
    // The copy takes the full 256 bytes and may bring no terminator, so the last byte is forced to
    // zero.
    out->szName[255] = 0;
    memcpy(out->szSecond, r->szPath, sizeof(out->szSecond));
    out->szSecond[255] = 0;
    memcpy(out->bId, r->bId, 16);
    out->dwBank = r->dwBank;
    out->dwProgram = r->dwProgram;
    memcpy(out->bDimHeader, r->Params, sizeof(out->bDimHeader));
    // The rule blocks follow directly after the 32 header bytes in Params.
    memcpy(out->bRules, r->Params + sizeof(out->bDimHeader), sizeof(out->bRules));
    out->bLastByte = r->bIndexInFile;
    // Only the pointer is taken, so the view must not be used for these names after the instrument
    // closes.
    out->pKeyWaveNames = (r->wFlags & kInstrKeyMapped) ? r->pKeyWaveNames : nullptr;
}

bool Read(tLumoraEngine* e, const void* handle, tInstrumentView* out)
{
    memset(out, 0, sizeof(*out));
    if (!Kernel(e) || !handle)
        return false;
    // The record control stores nothing for a handle it does not know: a flag word no
    // record carries tells that apart.
    auto record = std::make_unique<tInstrumentRecord>();
    // Set before the call; if it is still 0xFFFF afterwards, nothing was stored and `out` stays
    // all zero.
    record->wFlags = 0xFFFF;
    EngineCtl::ReadInstrumentRecord(e, handle, record.get());
    if (record->wFlags == 0xFFFF)
        return false;
    ViewOfRecord(record.get(), out);
    if (out->wFlags & kViewStack)
        memset(out->bRules, 0, sizeof(out->bRules));
    return true;
}

void KeyMaps(tLumoraEngine* e, const void* instrument, uint8_t keyMap[128], uint8_t controllerMap[128])
{
    memset(keyMap, 0, 128);
    memset(controllerMap, 0, 128);
    EngineCtl::ReadKeyMaps(e, instrument, keyMap, controllerMap);
}

bool SetBankProgram(tLumoraEngine* e, void* handle, uint32_t bank, uint32_t program)
{
    // Accepts both kinds of handle, whereas SetName takes open instruments only.
    if (!IsOpenInstrument(e, handle) && !IsStackHead(e, handle))
        return false;
    EngineCtl::SetBankProgram(e, handle, bank, program);
    return true;
}

bool SetName(tLumoraEngine* e, void* handle, const char name[256])
{
    if (!IsOpenInstrument(e, handle))
        return false;
    EngineCtl::SetName(e, handle, name);
    return true;
}

} // namespace EngineInstrumentData
