/*
 * Records the output of each open port to its own two-channel WAV file while the engine runs.
 * StartCapture builds a record with a cyclic buffer and a file for each port, and publishes it in
 * pCapture as its last step. CaptureWrite copies output into a port's buffer, and
 * WriteCapturedQuarters moves finished quarters of it to disk. StopCapture writes what is left,
 * completes the lengths in the headers and frees the record. The disk writer and the stop exclude
 * each other through lCaptureLock.
 */
#include "engine/core/stream/OutputCapture.h"

#include <cstdio>
#include <cstring>

#include "engine/core/base/MemMgr.h"

namespace {

constexpr uint16_t kWaveFormatFloat = 3;

// Copies bytes because header fields may be unaligned, such as the data length at offset 42. RIFF
// wants little-endian numbers, which is the host order on Windows.
void PutU32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
void PutU16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, 2);
}
// A RIFF chunk id: its four characters, without a terminator.
void PutId(uint8_t* p, const char (&id)[5])
{
    memcpy(p, id, 4);
}

// A short write counts as a failure. Zero bytes succeed without a call, which StopCapture relies
// on when nothing is left over.
bool WriteAll(HMMIO h, const void* data, uint32_t bytes)
{
    return bytes == 0 || mmioWrite(h, static_cast<const char*>(data), LONG(bytes)) == LONG(bytes);
}

tCaptureEntry* EntryOf(tLumoraEngine* e, uint32_t port)
{
    tCaptureRecord* rec = e->pCapture;
    if (!rec)
        return nullptr;
    for (uint32_t i = 0; i < rec->dwPortCount; ++i)
        if (rec->Entries[i].dwPort == port)
            return &rec->Entries[i];
    return nullptr;
}

// The padding lies right behind the fourth quarter in the buffer, so both go out in one write. The
// quarter counters advance even if the write fails, so the caller's loop moves on; dwBytesWritten
// counts only what reached the file and later gives the header lengths.
void WriteQuarter(tCaptureRecord* rec, tCaptureEntry& entry)
{
    const uint32_t q = rec->dwQuarterBytes;
    uint32_t bytes = q;
    if (entry.dwQuarterIndex == 3) {
        bytes += rec->dwPadding;
        entry.dwPaddingWritten += rec->dwPadding;
    }
    if (entry.hFile && WriteAll(entry.hFile, entry.pBuffer + entry.dwQuarterIndex * q, bytes))
        entry.dwBytesWritten += bytes;
    ++entry.dwQuartersWritten;
    entry.dwQuarterIndex = (entry.dwQuarterIndex + 1) & 3;
}

} // namespace

static void WriteCapturedQuartersLocked(tLumoraEngine* e);

bool IsCapturePort(const tHostPortRecord& port)
{
    return (port.dwFlags & (kPortOpen | kPortInUse)) == (kPortOpen | kPortInUse);
}

// The caller starts position at 0 and passes it back unchanged; it is left one past the port
// returned, and -1 means no more ports.
int32_t NextCapturePort(tLumoraEngine* e, uint32_t& position)
{
    while (position < uint32_t(kHostPorts)) {
        const uint32_t i = position++;
        if (IsCapturePort(e->HostPorts[i]))
            return int32_t(i);
    }
    return -1;
}

uint32_t CaptureBytesPerSample(uint32_t flags)
{
    if (flags & 0x200)
        return 2;
    if (flags & 0x400)
        return 3;
    return 4;
}

bool MakeOutputWaveFileName(tLumoraEngine* e, const char* baseName, char* out, size_t outSize, uint32_t port)
{
    char base[MAX_PATH];
    const size_t len = strnlen(baseName, sizeof(base) - 1);
    memcpy(base, baseName, len);
    base[len] = 0;
    char* dot = strrchr(base, '.');
    char* slash = strrchr(base, '\\');
    // Only a dot after the last backslash starts an extension, so a dot in a folder name stays.
    if (dot && (!slash || dot > slash))
        *dot = 0;
    const int32_t output = port < uint32_t(kHostPorts) ? e->HostPorts[port].lOwner : -1;
    // Channel numbers in the name count from 1: port 1 without an owning output gives n = 2 and a
    // name ending in 3_4.wav.
    const uint32_t n = (output >= 0 && output < kHwOutputs) ? e->HwOutputs[output].bDeviceChannel : 2 * port;
    const int written = _snprintf(out, outSize, "%s%u_%u.wav", base, n + 1, n + 2);
    // _snprintf returns a negative value when the text is cut and leaves no terminator when it
    // fits exactly, so both cases fail and the name is emptied.
    if (written < 0 || size_t(written) >= outSize) {
        if (outSize)
            out[0] = 0;
        return false;
    }
    return true;
}

// Only one capture can exist at a time. The port at index must be open, and its ring size and
// sample format are used for all the ports captured.
bool StartCapture(tLumoraEngine* e, uint32_t index)
{
    if (index >= uint32_t(kHostPorts) || !IsCapturePort(e->HostPorts[index]) || e->pCapture)
        return false;
    uint32_t position = 0, count = 0;
    while (NextCapturePort(e, position) >= 0)
        ++count;
    if (!count)
        return false;
    CMemMgr mem(e);
    // The block must come zeroed: dwPortCount is counted up below without being set, and the
    // entries' positions and counters start from 0.
    auto* rec = static_cast<tCaptureRecord*>(mem.Alloc(kMemGlobal, sizeof(tCaptureRecord), 0));
    if (!rec)
        return false;
    const tLoadRequest& req = *reinterpret_cast<const tLoadRequest*>(e->LoadRequest);
    memcpy(rec->szBaseName, req.szPath, sizeof(req.szPath));
    rec->szBaseName[sizeof(req.szPath) - 1] = 0;

    const tHostPortRecord& first = e->HostPorts[index];
    const uint32_t ring = first.dwRingMask + 1;
    const uint32_t b = CaptureBytesPerSample(first.dwFlags);
    const uint32_t q = ring / 4;
    uint32_t shift = 0;
    while ((1u << (shift + 1)) <= q)
        ++shift;
    // A ring that is not a power of two of at least four bytes cannot be quartered.
    if (ring < 16 || (ring & (ring - 1)) != 0) {
        mem.Free(kMemGlobal, rec);
        return false;
    }
    const uint32_t block = b * 8 * 8; // bits per sample x 8 bytes
    rec->dwQuarterShift = shift;
    rec->dwQuarterBytes = q;
    // Rounds the cycle up to whole blocks of 64 samples. A 4096-byte ring of 3-byte samples leaves
    // 64 over its 192-byte blocks, so 128 are added for a cycle of 4224; with 2- or 4-byte samples
    // the same ring needs none.
    rec->dwPadding = ring % block ? block - ring % block : 0;
    rec->dwBytesPerSample = b;

    position = 0;
    bool any = false;
    for (int32_t p; (p = NextCapturePort(e, position)) >= 0;) {
        // The entry is taken before the file is known to open. A port that fails keeps its entry
        // with no buffer and no file, and the later steps skip it.
        tCaptureEntry& entry = rec->Entries[rec->dwPortCount++];
        entry.dwPort = uint32_t(p);
        char name[MAX_PATH];
        if (!MakeOutputWaveFileName(e, rec->szBaseName, name, sizeof(name), uint32_t(p)))
            continue;
        entry.pBuffer = static_cast<uint8_t*>(mem.Alloc(kMemGlobal, ring + rec->dwPadding, 0));
        HMMIO h = entry.pBuffer ? mmioOpenA(name, nullptr, MMIO_CREATE | MMIO_WRITE) : nullptr;
        if (!h) {
            mem.Free(kMemGlobal, entry.pBuffer);
            entry.pBuffer = nullptr;
            continue;
        }
        // RIFF header, an 18-byte format and an empty data chunk whose lengths are
        // completed when the capture stops. 32-bit data are floats.
        uint8_t head[12 + 8 + 18 + 8] = {};
        PutId(head, "RIFF");
        PutU32(head + 4, sizeof(head) - 8);
        PutId(head + 8, "WAVE");
        PutId(head + 12, "fmt ");
        PutU32(head + 16, 18);
        PutU16(head + 20, uint16_t(b == 4 ? kWaveFormatFloat : WAVE_FORMAT_PCM));
        PutU16(head + 22, 2);
        PutU32(head + 24, e->dwSampleRate);
        PutU32(head + 28, e->dwSampleRate * b * 2);
        PutU16(head + 32, uint16_t(b * 2));
        PutU16(head + 34, uint16_t(b * 8));
        PutU16(head + 36, 0);
        PutId(head + 38, "data");
        PutU32(head + 42, 0);
        if (!WriteAll(h, head, sizeof(head))) {
            mmioClose(h, 0);
            mem.Free(kMemGlobal, entry.pBuffer);
            entry.pBuffer = nullptr;
            continue;
        }
        entry.hFile = h;
        entry.dwLengthPos = 42;
        any = true;
    }
    if (!any) {
        for (uint32_t i = 0; i < rec->dwPortCount; ++i)
            mem.Free(kMemGlobal, rec->Entries[i].pBuffer);
        mem.Free(kMemGlobal, rec);
        return false;
    }
    // The record must be complete in memory before other threads can see the pointer.
    MemoryBarrier();
    e->pCapture = rec;
    return true;
}

bool CaptureWrite(tLumoraEngine* e, uint32_t port, const void* data, uint32_t bytes)
{
    tCaptureEntry* entry = EntryOf(e, port);
    if (!entry || !entry->pBuffer)
        return false;
    const tCaptureRecord* rec = e->pCapture;
    const uint32_t cycle = rec->dwQuarterBytes * 4 + rec->dwPadding;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    while (bytes) {
        // The position only grows and is reduced to a place in the buffer here. A write that
        // crosses the end is split: with a cycle of 4224 and position 4200, 100 bytes go as 24 and
        // then 76. Nothing here waits for the disk side, which has to write a quarter before the
        // position comes round to it again.
        const uint32_t at = entry->dwWritePos % cycle;
        const uint32_t n = bytes < cycle - at ? bytes : cycle - at;
        memcpy(entry->pBuffer + at, src, n);
        src += n;
        bytes -= n;
        // Moves on after the copy, because the disk side takes all bytes before this position as
        // ready.
        entry->dwWritePos += n;
    }
    return true;
}

void WriteCapturedQuarters(tLumoraEngine* e)
{
    // The disk side never waits: a stop under way keeps the record for itself.
    if (!e->pCapture || InterlockedCompareExchange(&e->lCaptureLock, 1, 0) != 0)
        return;
    WriteCapturedQuartersLocked(e);
    InterlockedExchange(&e->lCaptureLock, 0);
}

static void WriteCapturedQuartersLocked(tLumoraEngine* e)
{
    // Read again under the lock, since a stop may have taken the record after the caller's first
    // check.
    tCaptureRecord* rec = e->pCapture;
    if (!rec)
        return;
    for (uint32_t i = 0; i < rec->dwPortCount; ++i) {
        tCaptureEntry& entry = rec->Entries[i];
        if (!entry.hFile)
            continue;
        // Each quarter once the producer has passed its end (and the padding with the
        // fourth).
        for (;;) {
            // Position at which the current quarter is complete, counting the padding of earlier
            // laps. With quarters of 1024 and a padding of 128, the first ends at 1024, the fourth
            // at 4224 and the fifth at 5248.
            const uint32_t end = (entry.dwQuartersWritten + 1) * rec->dwQuarterBytes +
                                 entry.dwPaddingWritten + (entry.dwQuarterIndex == 3 ? rec->dwPadding : 0);
            if (entry.dwWritePos < end)
                break;
            WriteQuarter(rec, entry);
        }
    }
}

// Ends the capture of all ports; index only has to name one of them. Unlike the disk writer, this
// waits for the lock.
bool StopCapture(tLumoraEngine* e, uint32_t index)
{
    while (InterlockedCompareExchange(&e->lCaptureLock, 1, 0) != 0)
        Sleep(0);
    tCaptureRecord* rec = e->pCapture;
    if (!rec || !EntryOf(e, index)) {
        InterlockedExchange(&e->lCaptureLock, 0);
        return false;
    }
    WriteCapturedQuartersLocked(e);
    // Once the record is detached under the lock, the disk writer finds none, so the files can be
    // finished after the lock is released.
    e->pCapture = nullptr;
    InterlockedExchange(&e->lCaptureLock, 0);
    CMemMgr mem(e);
    for (uint32_t i = 0; i < rec->dwPortCount; ++i) {
        tCaptureEntry& entry = rec->Entries[i];
        if (entry.hFile) {
            // The part of the current quarter written since the last whole one.
            const uint32_t done = entry.dwQuartersWritten * rec->dwQuarterBytes + entry.dwPaddingWritten;
            uint32_t rest = entry.dwWritePos > done ? entry.dwWritePos - done : 0;
            const uint32_t room = rec->dwQuarterBytes + (entry.dwQuarterIndex == 3 ? rec->dwPadding : 0);
            if (rest > room)
                rest = room;
            if (WriteAll(entry.hFile, entry.pBuffer + entry.dwQuarterIndex * rec->dwQuarterBytes, rest))
                entry.dwBytesWritten += rest;
            // RIFF chunks are padded to an even length. The extra byte counts in the RIFF length
            // below but not in the data length.
            if (entry.dwBytesWritten & 1) {
                const uint8_t pad = 0;
                WriteAll(entry.hFile, &pad, 1);
            }
            const uint32_t dataLength = entry.dwBytesWritten;
            // Covers all that follows the first 8 bytes: the WAVE id, the format chunk with its
            // header, the data header, the data and its pad byte.
            const uint32_t riffLength = 4 + 8 + 18 + 8 + dataLength + (dataLength & 1);
            mmioSeek(entry.hFile, LONG(entry.dwLengthPos), SEEK_SET);
            WriteAll(entry.hFile, &dataLength, 4);
            mmioSeek(entry.hFile, 4, SEEK_SET);
            WriteAll(entry.hFile, &riffLength, 4);
            mmioClose(entry.hFile, 0);
        }
        mem.Free(kMemGlobal, entry.pBuffer);
    }
    mem.Free(kMemGlobal, rec);
    return true;
}
