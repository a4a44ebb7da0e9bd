/*
 * Writes and reads RIFF chunks on mmio handles. The writers nest: a string chunk goes through the
 * plain chunk writer, which creates, writes and closes, and the INFO writer wraps such chunks in
 * one LIST. The step that fails closes the handle and the layers above only pass its 0 on, so it
 * is closed once. The array reader walks the parent's children twice, first to count and size
 * them, then to copy; the readers leave the handle open.
 */
#include "instfile/ChunkIo.h"

#include <cstring>
#include <new>
#include <vector>

#include "instfile/InstrFormat.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {
// Returns 0 so that a writer can report, close and fail in one statement.
int FailAndClose(HMMIO handle, const char* message)
{
    if (message)
        ShowMessageBox(message, nullptr, MB_OK);
    mmioClose(handle, 0);
    return 0;
}

bool WriteAll(HMMIO handle, const void* data, uint32_t length)
{
    // A chunk without data is valid, so writing nothing counts as success.
    if (length == 0)
        return true;
    return mmioWrite(handle, static_cast<const char*>(data), LONG(length)) == LONG(length);
}
}

int MmioCreateChunk(HMMIO handle, MMCKINFO* chunk, FOURCC id)
{
    chunk->cksize = 0;
    chunk->ckid = id;
    if (mmioCreateChunk(handle, chunk, 0) != MMSYSERR_NOERROR)
        return FailAndClose(handle, "Error creating chunk");
    return 1;
}

int MmioCreateList(HMMIO handle, MMCKINFO* chunk, FOURCC listType)
{
    chunk->cksize = 0;
    chunk->fccType = listType;
    if (mmioCreateChunk(handle, chunk, MMIO_CREATELIST) != MMSYSERR_NOERROR)
        return FailAndClose(handle, "Error creating list chunk");
    return 1;
}

int MmioCloseChunk(HMMIO handle, MMCKINFO* chunk)
{
    // The current position is taken as the chunk's end. The ascend adds a pad byte after an odd
    // length and corrects the size of 0 written at creation: 5 data bytes take 6 in the file,
    // while the size says 5.
    if (mmioAscend(handle, chunk, 0) != MMSYSERR_NOERROR)
        return FailAndClose(handle, "Error closing chunk");
    return 1;
}

int MmioWriteChunk(HMMIO handle, FOURCC id, const void* data, uint32_t length)
{
    MMCKINFO chunk = {};
    if (!MmioCreateChunk(handle, &chunk, id))
        return 0;
    // A short write must not be reported as a complete chunk.
    if (!WriteAll(handle, data, length))
        return FailAndClose(handle, "Error closing chunk");
    return MmioCloseChunk(handle, &chunk);
}

int MmioWriteStringChunk(HMMIO handle, FOURCC id, const char* text, int length)
{
    if (length == -1) {
        size_t n = text ? strnlen(text, 1024) : 0;
        length = int(n);
    }
    if (length < 0)
        length = 0;
    // The field starts as zeros, so "ab" in a field of 4 is written as the two letters and two
    // zeros. Text that fills the field gets no terminator.
    std::vector<char> field(size_t(length), 0);
    if (text) {
        size_t n = strnlen(text, size_t(length));
        memcpy(field.data(), text, n);
    }
    return MmioWriteChunk(handle, id, field.data(), uint32_t(field.size()));
}

int MmioWriteInfoList(HMMIO handle, const char* name, int nameLength, bool software, FOURCC recordId,
                      const void* records, uint32_t recordSize, uint32_t recordCount)
{
    MMCKINFO list = {};
    if (!MmioCreateList(handle, &list, kIdInfo))
        return 0;
    // On failure the inner writer has already closed the handle, so this and the later steps just
    // return.
    if (!MmioWriteStringChunk(handle, kIdInam, name, nameLength))
        return 0;
    if (software && !MmioWriteStringChunk(handle, kIdIsft, kInstrumentSoftware, -1))
        return 0;
    if (records && recordSize != 0) {
        const uint8_t* p = static_cast<const uint8_t*>(records);
        for (uint32_t i = 0; i < recordCount; ++i, p += recordSize)
            if (!MmioWriteChunk(handle, recordId, p, recordSize))
                return 0;
    }
    // Closed last, because the list's size must cover every chunk written inside it.
    return MmioCloseChunk(handle, &list);
}

int MmioReadPadded(HMMIO handle, void* buffer, uint32_t bufferLength, uint32_t availableLength)
{
    uint32_t want = bufferLength < availableLength ? bufferLength : availableLength;
    LONG got = want ? mmioRead(handle, static_cast<HPSTR>(buffer), LONG(want)) : 0;
    if (got < 0)
        got = 0;
    // With a buffer of 8 bytes and 5 available, 5 are read and the last 3 zeroed. A failed read
    // counts as 0 bytes, so the whole buffer is zeroed.
    memset(static_cast<uint8_t*>(buffer) + got, 0, bufferLength - uint32_t(got));
    return uint32_t(got) == want ? 1 : 0;
}

namespace {

// Enters the next child of `parent` with this id at or after `*position`, reading at
// most `*headersLeft` headers in all (a parent of tiny chunks is refused like a damaged
// one instead of being walked eight bytes a step). On success the position is at the
// chunk's data and `*position` past its padded end.
bool EnterNextChildWithId(HMMIO handle, const MMCKINFO* parent, FOURCC id, uint64_t* position,
                          uint32_t* headersLeft, MMCKINFO* chunk)
{
    // Summed in 64 bits, because an offset plus a 32-bit size can wrap.
    const uint64_t end = uint64_t(parent->dwDataOffset) + parent->cksize;
    while (*position + kChunkHeaderBytes <= end && *headersLeft > 0) {
        --*headersLeft;
        // Seeks to the stored position instead of ascending, so the caller may stop anywhere in
        // the previous chunk's data.
        if (mmioSeek(handle, LONG(*position), SEEK_SET) != LONG(*position))
            return false;
        *chunk = MMCKINFO{};
        if (mmioDescend(handle, chunk, parent, 0) != MMSYSERR_NOERROR)
            return false;
        // Chunks start at even distances: data at 100 with size 5 ends at 105, and the next header
        // is at 106.
        const uint64_t next = uint64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
        // The walk must move forward and stay within what a LONG seek can reach. A header of zero
        // id and zero size also ends it.
        if (next <= *position || next > 0x7FFFFFFF || (chunk->ckid == 0 && chunk->cksize == 0))
            return false;
        *position = next;
        if (chunk->ckid == id)
            return true;
    }
    return false;
}

} // namespace

uint32_t MmioReadAllChunks(HMMIO handle, const MMCKINFO* parent, FOURCC id, uint8_t** array, uint32_t* count)
{
    *array = nullptr;
    *count = 0;
    LONG saved = mmioSeek(handle, 0, SEEK_CUR);
    // Children of a LIST or RIFF start after its type.
    bool hasType = parent->ckid == kIdList || parent->ckid == kIdRiff;
    const uint64_t first = uint64_t(parent->dwDataOffset) + (hasType ? 4 : 0);

    uint32_t found = 0;
    uint32_t elementSize = 0;
    uint64_t position = first;
    uint32_t headersLeft = CRiffFile::kMaxChunksOfLevel;
    MMCKINFO chunk = {};
    while (EnterNextChildWithId(handle, parent, id, &position, &headersLeft, &chunk)) {
        ++found;
        elementSize = chunk.cksize;
    }
    // A used-up header budget refuses the parent even when matches were found, since more may
    // follow uncounted.
    if (found == 0 || headersLeft == 0) {
        mmioSeek(handle, saved, SEEK_SET);
        return 0;
    }

    // A chunk cannot be larger than its parent; anything else is a damaged file.
    uint64_t total = uint64_t(found) * elementSize;
    uint8_t* data = nullptr;
    // Sizes 10, 4 and 6 give an element size of 6 and 18 bytes in all: the first chunk is cut to
    // 6, the second leaves 2 zeros in its slot. A total of 0 still allocates one byte, so null
    // means only refusal or lack of memory.
    if (elementSize <= parent->cksize && total <= 0x7FFFFFFF)
        data = new (std::nothrow) uint8_t[total ? size_t(total) : 1]();
    bool ok = data != nullptr;

    position = first;
    // The second pass needs the same start and budget to meet the same chunks again.
    headersLeft = CRiffFile::kMaxChunksOfLevel;
    for (uint32_t i = 0; ok && i < found; ++i) {
        if (!EnterNextChildWithId(handle, parent, id, &position, &headersLeft, &chunk)) {
            ok = false;
            break;
        }
        uint32_t n = chunk.cksize < elementSize ? chunk.cksize : elementSize;
        if (n &&
            mmioRead(handle, reinterpret_cast<HPSTR>(data + size_t(i) * elementSize), LONG(n)) != LONG(n))
            ok = false;
    }
    mmioSeek(handle, saved, SEEK_SET);
    if (!ok) {
        delete[] data;
        return 0;
    }
    *array = data;
    *count = found;
    return found;
}

void ReadInfoName(CRiffFile& file, char* buffer, int size)
{
    if (size <= 0)
        return;
    // Cleared first, so a list without a name leaves an empty text.
    memset(buffer, 0, size_t(size));
    FOURCC id = 0;
    BOOL isList = FALSE;
    uint32_t chunkSize = 0;
    while (file.NextChunk(&id, &isList, &chunkSize)) {
        if (!isList && id == kIdInam) {
            // The stored name need not be terminated; the buffer always is.
            file.ReadString(buffer, uint32_t(size));
            file.Ascend();
            return;
        }
        file.Ascend();
    }
}
