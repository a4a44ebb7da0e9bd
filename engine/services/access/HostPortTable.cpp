/*
 * Claims, sizes, opens, closes and reads the engine's host port entries. Control carries out each
 * change, and ClaimPort, SetProperties, CreateEffectRing and ReleasePort are built on it; Query
 * and GetValue read. A zero flag word marks a free entry, and a ring is claimed, given its
 * properties, opened, closed and released in that order. Opening, closing and resetting a
 * driver-side port become engine commands, while other ports get their buffers here. The state
 * lives in the engine block, so tables attached to the same engine see the same entries.
 */
#include "engine/services/access/HostPortTable.h"

#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControlPorts.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/base/RenderFence.h"
#include "engine/services/access/MsgServer.h"

namespace {

// Indexed by the claim's kind, so the order must follow the port kind enum. The 0x800 lies inside
// kPortWidthBits and can be replaced later through kPropWidth.
constexpr uint32_t kKindFlags[3] = {kPortDriverSide | kPortInUse,
                                    0x800 | kPortInUse | kPortFloat | kPortOutput,
                                    0x800 | kPortEffectRing | kPortInUse};
constexpr uint32_t kWireTag = MakeTag("Wire");

// Stores `value` (of type T) at `out` when the caller's buffer holds it.
template <typename T> bool Put(void* out, uint32_t* size, T value)
{
    // *size is the buffer's capacity on entry and the bytes written on return; a refusal changes
    // neither it nor the buffer.
    if (!out || !size || *size < sizeof(T))
        return false;
    memcpy(out, &value, sizeof(T));
    *size = sizeof(T);
    return true;
}

} // namespace

tHostPortRecord* CHostPortTable::Entry(int32_t index) const
{
    if (!m_engine || index < 0 || index >= kHostPorts)
        return nullptr;
    return &m_engine->HostPorts[index];
}

// A claim sets the owner to -1, so asking for channel -1 finds entries in use that have no owner
// yet.
bool CHostPortTable::IsChannelOwned(int32_t channel) const
{
    if (!m_engine)
        return false;
    for (const tHostPortRecord& port : m_engine->HostPorts)
        if ((port.dwFlags & kPortInUse) && port.lOwner == channel)
            return true;
    return false;
}

int CHostPortTable::CountPorts(uint32_t mask) const
{
    if (!m_engine)
        return 0;
    int count = 0;
    for (const tHostPortRecord& port : m_engine->HostPorts) {
        if (!port.dwFlags)
            continue;
        // The mask gates only the driver-side count. One port of each kind gives 3 with a non-zero
        // mask and 2 with mask 0.
        if (mask && (port.dwFlags & kPortDriverSide))
            ++count;
        if (port.dwFlags & kPortOutput)
            ++count;
        if (port.dwFlags & kPortEffectRing)
            ++count;
    }
    return count;
}

bool CHostPortTable::DriverCommand(uint16_t command, int32_t index)
{
    // The driver end of a driver-side port is served by the engine's command dispatcher
    // on this thread.
    return CMsgServer(m_engine).SendCommand(command, uint32_t(index), 0) == 0;
}

void CHostPortTable::ResetEntry(tHostPortRecord& port)
{
    port.dwValue52 = 0;
    port.dwPosition = 0;
    port.dwValue3 = 0;
    port.dwValue4 = 0;
    // An effect ring starts with offsets derived from its latency: 4 blocks give dwValue4 32 and
    // dwPosition 48, against the ring mask of 63 that CreateEffectRing sets for 4 blocks.
    if (port.dwFlags & kPortEffectRing) {
        port.dwValue4 = port.dwLatency * 8;
        port.dwPosition = port.dwLatency * 12;
    }
}

bool CHostPortTable::AllocBuffers(tHostPortRecord& port, uint32_t extraBytes)
{
    const uint32_t count = port.dwInChannels > port.dwOutChannels ? port.dwInChannels : port.dwOutChannels;
    // The sum is made in 64 bits because a mask of 0xFFFFFFFF plus one would wrap to 0 in 32 and
    // pass the size check.
    const uint64_t bytes = uint64_t(port.dwRingMask) + 1 + extraBytes;
    if (count == 0 || count > 2 || bytes > kMaxEngineBlockBytes)
        return false;
    CMemMgr mem(m_engine);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = static_cast<uint8_t*>(mem.Alloc(kMemTagged, uint32_t(bytes), kWireTag));
        uint8_t* mapped = p ? static_cast<uint8_t*>(mem.TranslateAddress(p)) : nullptr;
        // A block without a mapped address is freed here, since it is not in the entry yet;
        // FreeBuffers then returns the blocks of earlier channels, so a failure leaves none
        // behind.
        if (!mapped) {
            if (p)
                mem.Free(kMemTagged, p);
            FreeBuffers(port);
            return false;
        }
        port.pBuffer[i] = p;
        port.pBufferMapped[i] = mapped;
    }
    port.dwFlags |= kPortBuffers;
    return true;
}

void CHostPortTable::FreeBuffers(tHostPortRecord& port)
{
    // The render may still be writing into the rings of an entry it found open.
    WaitForRenderFence(m_engine);
    CMemMgr mem(m_engine);
    for (int i = 0; i < 2; ++i) {
        if (port.pBuffer[i] && port.pBufferMapped[i])
            mem.Free(kMemTagged, port.pBuffer[i]);
        port.pBuffer[i] = nullptr;
        port.pBufferMapped[i] = nullptr;
    }
    // Only the buffer flag goes. Callers clear kPortOpen before calling, so that a render starting
    // after the fence wait does not find the entry open.
    port.dwFlags &= ~kPortBuffers;
}

bool CHostPortTable::Control(int32_t index, int op, void* argument)
{
    if (!m_engine)
        return false;
    if (op == kPortOpClaim) {
        tHostPortClaim* claim = static_cast<tHostPortClaim*>(argument);
        if (!claim)
            return false;
        // Set before the checks, so every later failure reads as no port; ClaimPort relies on this
        // and ignores the result.
        claim->lIndex = -1;
        if (claim->dwKind > kPortKindEffectRing)
            return false;
        for (int32_t i = 0; i < kHostPorts; ++i) {
            tHostPortRecord& port = m_engine->HostPorts[i];
            if (port.dwFlags)
                continue;
            port.lOwner = -1;
            port.dwInChannels = port.dwOutChannels = 1;
            port.dwFlags = kKindFlags[claim->dwKind];
            EngineCtl::LinkHostPort(m_engine, uint32_t(i));
            claim->lIndex = i;
            return true;
        }
        return false;
    }

    tHostPortRecord* port = Entry(index);
    if (!port)
        return false;
    const bool driverSide = (port->dwFlags & kPortDriverSide) != 0;
    const bool inUse = (port->dwFlags & kPortInUse) != 0;
    const bool buffers = (port->dwFlags & kPortBuffers) != 0;
    switch (op) {
    case kPortOpOpen:
        if (driverSide)
            return DriverCommand(kCmdStartCapture, index);
        if (!inUse)
            return false;
        // An entry opened twice keeps the buffers it has.
        if (!buffers && !AllocBuffers(*port, 0))
            return false;
        ResetEntry(*port);
        // With kPortNoOpen the call still allocates, resets and succeeds, but the entry is not
        // marked open. ReleasePort then skips the close, and the release frees the buffers.
        if (!(port->dwFlags & kPortNoOpen))
            port->dwFlags |= kPortOpen;
        return true;
    case kPortOpClose:
        if (driverSide)
            return DriverCommand(kCmdStopCapture, index);
        if (!inUse || !buffers)
            return false;
        port->dwFlags &= ~kPortOpen;
        FreeBuffers(*port);
        return true;
    case kPortOpReset:
        if (driverSide)
            return DriverCommand(kCmdNothing, index);
        if (!inUse || !buffers)
            return false;
        ResetEntry(*port);
        return true;
    case kPortOpSetProperties: {
        const tHostPortProps* p = static_cast<const tHostPortProps*>(argument);
        if (!p)
            return false;
        // The render sizes its writes by the mask: it never changes under live buffers.
        if ((p->dwMask & kPropRingMask) && buffers)
            return false;
        if (p->dwMask & kPropRingMask)
            port->dwRingMask = p->dwRingMask;
        if (p->dwMask & kPropOwner)
            port->lOwner = p->lOwner;
        // Flags can only be added this way, not cleared.
        if (p->dwMask & kPropFlags)
            port->dwFlags |= p->dwFlags;
        // The width bits are replaced, not added: flags 0x826 with a value of 0x200 become 0x226.
        // This runs after the OR above, so it decides these bits when both mask bits are given.
        if (p->dwMask & kPropWidth)
            port->dwFlags = (port->dwFlags & ~kPortWidthBits) | (p->dwFlags & kPortWidthBits);
        if (p->dwMask & kPropChannels) {
            port->dwInChannels = p->dwInChannels;
            port->dwOutChannels = p->dwOutChannels;
        }
        if (p->dwMask & kPropLatency)
            port->dwLatency = p->dwLatency;
        return true;
    }
    case kPortOpRelease:
        EngineCtl::UnlinkHostPort(m_engine, uint32_t(index));
        // Buffers of an entry released without a close go with it.
        if (buffers) {
            port->dwFlags &= ~kPortOpen;
            FreeBuffers(*port);
        }
        // Cleared last, because a zero flag word offers the entry to the next claim.
        port->dwFlags = 0;
        return true;
    case kPortOpName:
        // The engine keeps no names of its host ports; a name is accepted as it is.
        return argument != nullptr;
    default:
        return false;
    }
}

bool CHostPortTable::Query(int32_t index, int what, void* out, uint32_t* size)
{
    tHostPortRecord* port = Entry(index);
    if (!port)
        return false;
    switch (what) {
    case kPortQueryBuffer:
        return Put(out, size, reinterpret_cast<uintptr_t>(port->pBuffer[0]));
    case kPortQueryPosition:
        return Put(out, size, port->dwPosition);
    case kPortQueryValue52:
        return Put(out, size, port->dwValue52);
    case kPortQueryRingBytes:
        return Put(out, size, uint32_t(port->dwRingMask + 1));
    case kPortQueryFlags:
        return Put(out, size, port->dwFlags);
    case kPortQueryBufferArray:
        // Gives the address of the entry's pointer array, where kPortQueryBuffer gives the first
        // buffer itself.
        return Put(out, size, reinterpret_cast<uintptr_t>(port->pBuffer));
    case kPortQueryValue3:
        return Put(out, size, port->dwValue3);
    case kPortQueryValue4:
        return Put(out, size, port->dwValue4);
    case kPortQueryEntry:
        return Put(out, size, reinterpret_cast<uintptr_t>(port));
    case kPortQueryName:
        return Control(index, kPortOpName, out);
    default:
        // An unknown query succeeds with nothing written, so GetValue returns 0 for it.
        return true;
    }
}

// A failed query and a stored value of 0 look the same to the caller; use Query where the
// difference matters.
uintptr_t CHostPortTable::GetValue(int32_t index, int what)
{
    uintptr_t value = 0;
    uint32_t size = sizeof(value);
    if (!Query(index, what, &value, &size))
        return 0;
    // A 32-bit value filled only the low bytes of the word (little-endian).
    return size == 4 ? (value & 0xFFFFFFFFu) : value;
}

int32_t CHostPortTable::ClaimPort(uint32_t kind)
{
    tHostPortClaim claim{-1, kind};
    Control(-1, kPortOpClaim, &claim);
    return claim.lIndex;
}

// Overwrites the mask in the caller's record, so a mask set there beforehand has no effect.
bool CHostPortTable::SetProperties(int32_t index, uint32_t mask, tHostPortProps* record)
{
    if (!record)
        return false;
    record->dwMask = mask;
    return Control(index, kPortOpSetProperties, record);
}

int32_t CHostPortTable::CreateEffectRing(uint32_t inChannels, uint32_t outChannels, uint32_t blocks)
{
    // A ring of no blocks (or one whose size does not fit 32 bits) cannot be made.
    if (blocks == 0 || blocks > 0x10000000u)
        return -1;
    const int32_t index = ClaimPort(kPortKindEffectRing);
    if (index < 0)
        return -1;
    tHostPortProps props{};
    // 4 blocks give 64 bytes and mask 63. At the limit of 0x10000000 blocks the product wraps to 0
    // and the mask becomes 0xFFFFFFFF, still the size minus one.
    props.dwRingMask = blocks * 16 - 1;
    props.dwInChannels = inChannels;
    props.dwOutChannels = outChannels;
    props.dwLatency = blocks;
    // Must come before the open, which takes the buffer size and channel count from these fields
    // and the start offsets from the latency. The mask is accepted because a newly claimed entry
    // has no buffers.
    SetProperties(index, kPropRingMask | kPropChannels | kPropLatency, &props);
    // The open fails for a channel count of 0 or above 2, or when memory runs out; releasing the
    // entry keeps it from staying claimed.
    if (!Control(index, kPortOpOpen, nullptr)) {
        Control(index, kPortOpRelease, nullptr);
        return -1;
    }
    return index;
}

void CHostPortTable::ReleasePort(int32_t index)
{
    tHostPortRecord* port = Entry(index);
    if (!port)
        return;
    if (port->dwFlags & kPortOpen)
        Control(index, kPortOpClose, nullptr);
    Control(index, kPortOpRelease, nullptr);
}
