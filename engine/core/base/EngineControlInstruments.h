// Typed calls of the instrument families of engine control for code outside the engine
// core: channel slots and stacks (0x10xx), instrument lists, records and change ids
// (0x20xx), and loops and saved edit blocks (0x28xx). Each packs its arguments into the
// words of its opcode in this one place. A result the engine leaves unanswered comes
// back as the value each call names.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineControl.h"
#include "engine/core/base/StackRecords.h"

class CMemoryReader;

namespace EngineCtl {

// ---- channel slots and stacks ----------------------------------------------------

// Attaches the instrument to the channel's slot (or detaches it); the kernel's result
// (see CEngineKernel::AttachToChannel), 0 unanswered.
inline int32_t AttachToChannel(tLumoraEngine* e, void* instrument, uint32_t port, uint32_t channel,
                               bool attach)
{
    int32_t result = 0;
    EngineControl(e, kCtlAttach, &result, instrument, port, channel, uint32_t(attach ? 1 : 0));
    return result;
}

// Members of a stack head; 0 for anything else.
inline uint32_t StackMemberCount(tLumoraEngine* e, const void* head)
{
    uint32_t count = 0;
    EngineControl(e, kCtlStackCount, &count, head);
    return count;
}

// Sets value `index` (kMemberFlags ... kMemberSolo) of a member of the stack; the
// kernel's result, 0 unanswered.
inline uint32_t SetStackMemberValue(tLumoraEngine* e, void* head, void* member, uint32_t index,
                                    uint32_t value)
{
    uint32_t result = 0;
    EngineControl(e, kCtlStackValue, &result, head, member, index, value, uint32_t(1));
    return result;
}

// Copies the eight values of a member of the stack into `values`.
inline uint32_t ReadStackMemberValues(tLumoraEngine* e, void* head, void* member, uint32_t values[8])
{
    uint32_t result = 0;
    EngineControl(e, kCtlStackValues, &result, head, member, values);
    return result;
}

inline uint32_t RemoveStack(tLumoraEngine* e, void* head, uint32_t number)
{
    uint32_t result = 0;
    EngineControl(e, kCtlRemoveStack, &result, head, number);
    return result;
}

// ---- instrument lists, records and change ids ------------------------------------

// Open instruments plus non-empty stack heads.
inline uint32_t ListCount(tLumoraEngine* e)
{
    uint32_t count = 0;
    EngineControl(e, kCtlListCount, &count);
    return count;
}

// Fills `out` with the open instruments, then the non-empty stack heads. The array must
// hold every entry there is.
inline void List(tLumoraEngine* e, void** out)
{
    EngineControl(e, kCtlList, out);
}

// Fills `out` with the members of the stack head. The array must hold them all.
inline void StackMembers(tLumoraEngine* e, const void* head, void** out)
{
    EngineControl(e, kCtlStackMembers, out, head);
}

// Copies the record of an open instrument (or a stack head's pseudo record) into `out`;
// `out` is left as it was for a handle the engine does not know.
inline void ReadInstrumentRecord(tLumoraEngine* e, const void* handle, tInstrumentRecord* out)
{
    EngineControl(e, kCtlInstrumentRecord, out, handle);
}

inline void ReadKeyMaps(tLumoraEngine* e, const void* instrument, uint8_t keyMap[128],
                        uint8_t controllerMap[128])
{
    EngineControl(e, kCtlKeyMap, nullptr, instrument, keyMap, controllerMap, uint32_t(0));
}

// Per key 0 to 127 of an open instrument, the 64 bytes of its region's dimension
// descriptors (zeros without a region) into `out` (8,192 bytes). 1 when asked.
inline uint32_t ReadKeyDimensions(tLumoraEngine* e, const void* instrument, uint8_t* out)
{
    return e ? uint32_t(EngineControl(e, kCtlDimensionDefs, nullptr, instrument, out, uint32_t(0))) : 0;
}

// The zone upper limits of dimension slot `slot` of the instrument's first region, one
// byte per zone, into `out` (256 bytes). 1 when asked.
inline uint32_t ReadZoneLimits(tLumoraEngine* e, const void* instrument, uint32_t slot, uint8_t* out)
{
    return e ? uint32_t(EngineControl(e, kCtlZoneLimits, nullptr, instrument, slot, out)) : 0;
}

inline void SetBankProgram(tLumoraEngine* e, void* handle, uint32_t bank, uint32_t program)
{
    uint32_t result = 0;
    EngineControl(e, kCtlSetProgram, &result, handle, bank, program);
}

inline void SetName(tLumoraEngine* e, void* handle, const char name[256])
{
    uint32_t result = 0;
    EngineControl(e, kCtlSetName, &result, handle, name);
}

// Takes a change id for a client; `id` keeps what the caller put there unless the
// engine answers (128 when all are taken).
inline void TakeInstrumentId(tLumoraEngine* e, uint32_t* id)
{
    EngineControl(e, kCtlTakeInstrumentId, id, uint32_t(1));
}

inline void ReleaseInstrumentId(tLumoraEngine* e, uint32_t id)
{
    uint32_t word = id;
    EngineControl(e, kCtlTakeInstrumentId, &word, uint32_t(0));
}

// The client of change id `id` has seen the changes.
inline void ClearChangeBits(tLumoraEngine* e, uint32_t id)
{
    EngineControl(e, kCtlClearIdBits, nullptr, id);
}

// Marks a change (bit 0 instruments, bit 1 stacks) for every client's change id.
inline void MarkChanged(tLumoraEngine* e, uint32_t bits)
{
    EngineControl(e, kCtlOrIdBits, nullptr, bits);
}

// ---- loops and saved edit blocks --------------------------------------------------

// Reads (or writes) the 16-byte loop record of a dimension region; 1 when done, 0
// otherwise.
inline uint32_t GetLoopRecord(tLumoraEngine* e, void* dimRegion, void* loop)
{
    uint32_t result = 0;
    EngineControl(e, kCtlLoopRecord, &result, dimRegion, loop, uint32_t(0));
    return result;
}
inline uint32_t SetLoopRecord(tLumoraEngine* e, void* dimRegion, const void* loop)
{
    uint32_t result = 0;
    EngineControl(e, kCtlLoopRecord, &result, dimRegion, loop, uint32_t(1));
    return result;
}

// Writes the instrument's edit block through `cursor` (null: only the size) when
// *size, on entry, holds it all; *size gets the size needed. The bytes written.
inline uint32_t SaveInstrumentState(tLumoraEngine* e, void* instrument, CMemoryReader* cursor, uint32_t* size)
{
    uint32_t written = 0;
    EngineControl(e, kCtlSaveInstrumentState, &written, instrument, cursor, size);
    return written;
}

// Applies a saved edit block and copies the instrument's record into `record`; the
// bytes consumed, 0 when the engine refused the blob.
inline uint32_t RestoreInstrumentState(tLumoraEngine* e, void* instrument, const uint8_t* blob, uint32_t size,
                                       tInstrumentRecord* record)
{
    uint32_t consumed = 0;
    EngineControl(e, kCtlRestoreInstrumentState, &consumed, instrument, blob, size, record);
    return consumed;
}

} // namespace EngineCtl
