// The data-object pool: reading and writing its numbered files, planning which file
// each object goes to, and the keyed table that ties objects to instrument effects.
//
// Pool files are outside input: every count and length of the keyed tables and the pool
// table is checked against the chunk that holds it, and a damaged file leaves nothing
// of itself in the pool. Saving goes through the save stage: no pool file of the user
// is replaced or deleted before every new file is complete.
#include "instfile/DataObjPool.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "instfile/Crc32.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFormatChecks.h"
#include "instfile/ReadLayout.h"
#include "instfile/SaveStage.h"
#include "instfile/TempFiles.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {
// Bytes moved in one step when WriteData streams an object out of its source file. An object of
// 100000 bytes goes as pieces of 40960, 40960 and 18080.
constexpr uint32_t kCopyPiece = 40960;

// Shown by Read when the major version is not 3, or when a vers, colh or dlid chunk has an
// unexpected size.
const char kIrregularText[] =
    "This file has an irregular structure.  One possible explanation is that it was written by an "
    "application other than the VexaStudio Editor.  A full save will be required if you modify the file.";

void ShowText(const std::string& text)
{
    ShowMessageBoxStr(text, nullptr, MB_OK);
}

// The checksum object is made on the first call and then shared, so its table of 256 values is not
// built again for each block added.
const CCrc32& Crc()
{
    static const CCrc32 crc;
    return crc;
}

// Answers 0 when the file cannot be queried, so a caller cannot tell that apart from a real time
// of 0. The two halves of the FILETIME are joined into one 64-bit number that can be compared
// directly.
uint64_t LastWriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

// An empty path, a missing file and a file without bytes all give 0.
uint64_t FileSizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Index written in base 12 (digits 0-9, a, b).
std::string Base12(size_t value)
{
    std::string text;
    // The body runs at least once, so 0 gives "0". Digits come out lowest first and are put in
    // front: 130 is 10 * 12 + 10 and gives "aa", 99 is 8 * 12 + 3 and gives "83".
    do {
        size_t digit = value % 12;
        text.insert(text.begin(), char(digit < 10 ? '0' + digit : 'a' + (digit - 10)));
        value /= 12;
    } while (value);
    return text;
}

// The number has at least two digits, so base "bank" and number 7 give "bank.vx07". Read and
// DeleteUnusedFiles find pool files by this pattern, not by the names in the extension list.
std::string PoolFilePath(const std::string& basePath, int number)
{
    char suffix[8];
    snprintf(suffix, sizeof(suffix), ".vx%02d", number);
    return basePath + suffix;
}

// Cuts the extension off, but only when the last dot comes after the last separator.
// "C:\a\bank.dls" becomes "C:\a\bank", while "C:\my.set\bank" stays whole because its dot belongs
// to a folder name.
std::string BasePathOf(const std::string& mainPath)
{
    size_t dot = mainPath.find_last_of('.');
    size_t slash = mainPath.find_last_of("\\/:");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return mainPath;
    return mainPath.substr(0, dot);
}

std::string FolderOf(const std::string& path)
{
    char folder[MAX_PATH];
    GetFolderPart(folder, sizeof(folder), path.c_str());
    // A bare file name has no folder. The result is then empty, so that WritePoolFile, which puts
    // the folder in front of an entry's name, ends up with a relative path.
    if (path.find_first_of("\\:") == std::string::npos)
        folder[0] = 0;
    return folder;
}

// On failure the 16 bytes are left as they were, so a caller that ignores the result keeps
// whatever identifier was there before.
bool MakeGuid(uint8_t out[16])
{
    GUID guid;
    if (CoCreateGuid(&guid) != S_OK)
        return false;
    memcpy(out, &guid, 16);
    return true;
}

// Raw read of `size` bytes at `pos` of a file; the range must lie inside the file.
bool ReadFileRange(const std::string& path, uint32_t pos, uint32_t size, std::vector<uint8_t>& out,
                   bool* opened)
{
    *opened = false;
    // Only a successful open sets *opened. This lets GetData report a file that cannot be opened
    // and stay silent about a range that does not fit or cannot be read.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    *opened = true;
    LARGE_INTEGER length;
    // The sum is made in 64 bits. In 32 bits a position of 0xFFFFFFF0 with a size of 0x20 would
    // wrap to 0x10 and pass the test.
    bool ok = GetFileSizeEx(h, &length) && uint64_t(pos) + size <= uint64_t(length.QuadPart);
    if (ok) {
        LARGE_INTEGER at;
        at.QuadPart = pos;
        ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
    }
    if (ok) {
        // The size comes from the pool file, so a block too large for memory is answered as a
        // failed read instead of an exception that would leave the handle open.
        try {
            out.resize(size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    DWORD got = 0;
    // A size of 0 succeeds without a read and leaves the vector empty.
    if (ok && size)
        ok = ReadFile(h, out.data(), size, &got, nullptr) && got == size;
    CloseHandle(h);
    return ok;
}

// A pool file whose RIFF size field is 0 gets the size the file really has. 1 when
// the file needed no repair, 2 repaired, 0 when the repair failed.
int RepairZeroFormSize(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened here counts as needing no repair; Read goes on and meets the
    // failure at its own open.
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    uint8_t head[12] = {};
    DWORD got = 0;
    LARGE_INTEGER length = {};
    bool read =
        ReadFile(h, head, sizeof(head), &got, nullptr) && got == sizeof(head) && GetFileSizeEx(h, &length);
    CloseHandle(h);
    // Zero for the four bytes OR-ed together means that the whole size field at offset 4 is zero.
    // Files too short for a 12-byte RIFF head, or without the RIFF mark, are left alone here and
    // judged by the normal open.
    if (!read || memcmp(head, "RIFF", 4) != 0 || (head[4] | head[5] | head[6] | head[7]) != 0)
        return 1;
    // Under 12 bytes there is no complete form head. The upper bound keeps positions inside the
    // file within the signed LONG that the RIFF reader's Tell and Seek work with.
    if (length.QuadPart < 12 || length.QuadPart > 0x7FFFFFFF)
        return 0;
    // A RIFF size does not count the 8 bytes of the mark and the size field itself: a file of 1000
    // bytes gets 992.
    uint32_t size = uint32_t(length.QuadPart - 8);
    // The file is opened for writing only once a repair is known to be needed, so a sound file on
    // read-only media can still be read.
    h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    bool ok = SetFilePointer(h, 4, nullptr, FILE_BEGIN) == 4 && WriteFile(h, &size, 4, &written, nullptr) &&
              written == 4;
    CloseHandle(h);
    return ok ? 2 : 0;
}

// Bit 10 is bit 2 of byte 1. Bits past the end of the bitmap count as clear, so bitmaps of
// different lengths can be asked with the same index.
bool BitIsSet(const std::vector<uint8_t>& bitmap, uint32_t bit)
{
    return bit / 8 < bitmap.size() && (bitmap[bit / 8] >> (bit % 8) & 1);
}

// Grows the bitmap with zero bytes when the bit lies past its end: setting bit 10 in an empty
// bitmap makes it 2 bytes long.
void SetBit(std::vector<uint8_t>& bitmap, uint32_t bit)
{
    if (bit / 8 >= bitmap.size())
        bitmap.resize(bit / 8 + 1, 0);
    bitmap[bit / 8] = uint8_t(bitmap[bit / 8] | 1u << (bit % 8));
}
}

// ---------------------------------------------------------------------------------------
// Keyed tables

bool ParseKeyedTable(const uint8_t* data, size_t size, tKeyedTable& table)
{
    if (!data || size < sizeof(tKeyedTableHeader))
        return false;
    tKeyedTableHeader header;
    memcpy(&header, data, sizeof(header));
    // A header longer than the known struct is accepted, and its extra bytes are skipped by
    // starting at headerSize. The item size has to match exactly, because items are copied
    // straight into tDataObjItem. With headerSize at most size, the subtraction size - pos below
    // cannot wrap.
    if (header.headerSize < sizeof(header) || header.headerSize > size ||
        header.itemSize != sizeof(tDataObjItem))
        return false;
    size_t pos = header.headerSize;
    // The entry count is checked, with a 64-bit product, before it sizes the record vector. A
    // damaged count can therefore not ask for more memory than the chunk itself could justify.
    if (uint64_t(header.entryCount) * sizeof(tKeyedEntryRecord) > size - pos)
        return false;
    // Everything is built in a local table and moved out at the very end, so a return of false
    // leaves the caller's table as it was. The header size is set to the one SerializeKeyedTable
    // writes, not to the one found.
    tKeyedTable parsed;
    parsed.headerSize = sizeof(tKeyedTableHeader);
    parsed.bitCapacity = header.bitCapacity;
    parsed.bitmapBytes = header.bitmapBytes;
    std::vector<tKeyedEntryRecord> records(header.entryCount);
    if (header.entryCount)
        memcpy(records.data(), data + pos, records.size() * sizeof(tKeyedEntryRecord));
    pos += records.size() * sizeof(tKeyedEntryRecord);
    // All fixed records stand together after the header. The variable part follows in the same
    // order: for each entry its bitmap, then its items. The position therefore runs on through the
    // data while the loop walks the records.
    for (const tKeyedEntryRecord& r : records) {
        // The need of one entry is summed in 64 bits and compared with what is left before
        // anything is copied. As pos moves on only by amounts that passed this test, it stays at
        // or below size.
        uint64_t need = uint64_t(header.bitmapBytes) + uint64_t(r.itemCount) * sizeof(tDataObjItem);
        if (need > size - pos)
            return false;
        tKeyedEntry entry;
        entry.sizeField = r.sizeField;
        memcpy(entry.key, r.key, sizeof(entry.key));
        entry.bitmap.assign(data + pos, data + pos + header.bitmapBytes);
        pos += header.bitmapBytes;
        entry.items.resize(r.itemCount);
        if (r.itemCount)
            memcpy(entry.items.data(), data + pos, size_t(r.itemCount) * sizeof(tDataObjItem));
        pos += size_t(r.itemCount) * sizeof(tDataObjItem);
        // A name from the file may fill its whole field; the last byte is forced to zero so that
        // it can be used as a C string.
        for (tDataObjItem& item : entry.items)
            item.name[sizeof(item.name) - 1] = 0;
        parsed.entries.push_back(std::move(entry));
    }
    table = std::move(parsed);
    return true;
}

std::vector<uint8_t> SerializeKeyedTable(const tKeyedTable& table)
{
    // The exact size is computed first, since the writes below do not check the end of the buffer.
    // It is the header, then for each entry a record and bitmapBytes, then the items of all
    // entries. Any change to what is written below must change this sum too.
    size_t total =
        sizeof(tKeyedTableHeader) + table.entries.size() * (sizeof(tKeyedEntryRecord) + table.bitmapBytes);
    for (const tKeyedEntry& e : table.entries)
        total += e.items.size() * sizeof(tDataObjItem);
    // The buffer starts as zeros, which is what lets the bitmap padding below simply step over its
    // bytes.
    std::vector<uint8_t> out(total, 0);
    size_t pos = 0;
    // The data pointer of an empty vector may be null, and memcpy must not be given null even for
    // 0 bytes, hence the test on n.
    auto put = [&](const void* p, size_t n) {
        if (n)
            memcpy(out.data() + pos, p, n);
        pos += n;
    };
    tKeyedTableHeader header = {sizeof(tKeyedTableHeader), uint32_t(table.entries.size()), table.bitCapacity,
                                table.bitmapBytes, sizeof(tDataObjItem)};
    put(&header, sizeof(header));
    for (const tKeyedEntry& e : table.entries) {
        tKeyedEntryRecord r = {};
        r.sizeField = e.sizeField;
        memcpy(r.key, e.key, sizeof(r.key));
        r.itemCount = uint32_t(e.items.size());
        put(&r, sizeof(r));
    }
    for (const tKeyedEntry& e : table.entries) {
        // Bitmaps are exactly bitmapBytes long (missing bytes are zero).
        size_t n = e.bitmap.size() < table.bitmapBytes ? e.bitmap.size() : table.bitmapBytes;
        put(e.bitmap.data(), n);
        // A bitmap shorter than the table's length is filled up by skipping zero bytes: 3 bytes
        // held with bitmapBytes 4 leave one zero byte before the items. ParseKeyedTable relies on
        // this one length for all entries.
        pos += table.bitmapBytes - n;
        put(e.items.data(), e.items.size() * sizeof(tDataObjItem));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// CDataObj

CDataObj::~CDataObj()
{
    // An owned temporary file lives no longer than its object; a path that is not owned stays on
    // disk.
    DeleteTempFile();
}

const char* CDataObj::TempExtension(uint32_t type)
{
    // Objects read from a pool file carry type 99 and so fall to the default extension.
    switch (type) {
    case 1:
        return "IIP";
    case 2:
        return "VPI";
    case 3:
        return "BMP";
    case 4:
        return "HLP";
    case 5:
        return "fxb";
    case 6:
        return "fxp";
    case 50:
        return "WAV";
    // "?" is no character of a file name; other types are kept as plain data objects.
    default:
        return "VDO";
    }
}

// Replaces the temporary path and deletes the previous file if it was owned, unless the new path
// names the same file. An empty path can't be owned. The object becomes modified and its file time
// is reset to 0, so callers must set the time, or clear the modified mark, after this call and not
// before.
void CDataObj::SetTempPath(const std::string& path, bool owns)
{
    if (m_ownsTemp && !m_tempPath.empty() && !PathsEqualNoCase(m_tempPath.c_str(), path.c_str()))
        DeleteTempFile();
    m_tempPath = path;
    m_ownsTemp = owns && !path.empty();
    m_modified = true;
    m_tempTime = 0;
}

void CDataObj::DeleteTempFile()
{
    if (!m_ownsTemp || m_tempPath.empty())
        return;
    // A file that is already gone is no error; the message appears only when the file still exists
    // after the failed delete. In both cases the object then forgets the path and its ownership.
    if (!DeleteFileA(m_tempPath.c_str()) && GetFileAttributesA(m_tempPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        ShowText("An error occurred while deleting the temporary file " + m_tempPath);
    m_tempPath.clear();
    m_ownsTemp = false;
}

// Loads the bytes on demand, first from memory, then from the temporary file, then from the range
// in the source file. The pointer leads into m_data and is valid only while that vector is
// unchanged. Null means that there is no source or that reading failed.
const std::vector<uint8_t>* CDataObj::GetData()
{
    // An empty vector means "not loaded", so an object without bytes goes back to its file on each
    // call.
    if (!m_data.empty())
        return &m_data;
    // A temporary file holds newer or unsaved bytes, so it is taken before the pool file the
    // object came from.
    if (!m_tempPath.empty()) {
        uint32_t size = 0;
        uint8_t* block = ReadWholeFile(m_tempPath.c_str(), &size);
        if (!block) {
            ShowText("Error opening " + m_tempPath);
            return nullptr;
        }
        m_data.assign(block, block + size);
        delete[] block;
        return &m_data;
    }
    if (m_sourcePath.empty())
        return nullptr;
    bool opened = false;
    // The range is read into a local vector, so a failed read leaves nothing half filled in
    // m_data, where a later call would take it for the object's bytes.
    std::vector<uint8_t> data;
    if (!ReadFileRange(m_sourcePath, m_dataPos, m_dataSize, data, &opened)) {
        if (!opened)
            ShowText("Error opening " + m_sourcePath);
        return nullptr;
    }
    m_data.swap(data);
    return &m_data;
}

// Gives the object a temporary file of its own. If it owns one already, nothing is done and the
// given bytes are not used. A temporary file owned by someone else is copied, again without
// looking at the bytes. Only without a temporary path are the given bytes written out.
int CDataObj::MakeTempCopy(const void* data, uint32_t size)
{
    if (m_ownsTemp && !m_tempPath.empty())
        return 1;
    char name[MAX_PATH];
    if (!MakeTempName(name, sizeof(name), TempExtension(m_type))) {
        ShowText("Unable to find a name for the temp file.");
        return 0;
    }
    // The name comes as an empty file of ours: the bytes go over it.
    if (!m_tempPath.empty()) {
        if (!CopyFileA(m_tempPath.c_str(), name, FALSE)) {
            DeleteFileA(name);
            ShowText("Failed to copy to temporary file.");
            return 0;
        }
        // CopyFile carries the attributes over. A copy left read-only could not be deleted later
        // by DeleteTempFile.
        DWORD attributes = GetFileAttributesA(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(name, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        // The earlier path was not owned, so SetTempPath does not delete that file. It resets the
        // stored time, which is why the time is taken on the next line and not before.
        SetTempPath(name, true);
        m_tempTime = LastWriteTime(name);
        return 1;
    }
    if (data) {
        HANDLE h =
            CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        bool ok = h != INVALID_HANDLE_VALUE &&
                  (size == 0 || (WriteFile(h, data, size, &written, nullptr) && written == size));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        if (ok) {
            SetTempPath(name, true);
            // The bytes now begin at the start of the temporary file, so a position inside a
            // former source file no longer applies.
            m_dataPos = 0;
            m_dataSize = size;
            m_tempTime = LastWriteTime(name);
            return 1;
        }
    }
    // Reached when no bytes were given or when writing them failed; the empty file that came with
    // the name is removed again.
    DeleteFileA(name);
    ShowText("SaveDataObjFile() must be overridden by the FOURCC__?crc type");
    ShowText("Failed to store to temp file.");
    return 0;
}

// Writes the object's bytes as one data chunk at the file's current position and reports where
// they landed. The object itself is not changed: WritePoolFile keeps the results in m_pending
// until the save is committed. The outputs are set only on success.
int CDataObj::WriteData(CRiffFile& file, uint32_t* dataPos, uint32_t* dataSize)
{
    std::vector<uint8_t> bytes;
    bool fromTemp = !m_tempPath.empty();
    if (fromTemp) {
        uint32_t size = 0;
        uint8_t* block = ReadWholeFile(m_tempPath.c_str(), &size);
        if (!block && GetFileAttributesA(m_tempPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
            ShowText("Error opening original copy of " + m_tempPath);
            return 0;
        }
        bytes.assign(block, block + size);
        delete[] block;
    }
    HANDLE source = INVALID_HANDLE_VALUE;
    if (!fromTemp) {
        source = CreateFileA(m_sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_sourcePath.empty() || source == INVALID_HANDLE_VALUE) {
            ShowText("Error opening original copy of " + m_sourcePath);
            return 0;
        }
        LARGE_INTEGER length, at;
        at.QuadPart = m_dataPos;
        // The range is checked before the chunk is created, with a 64-bit sum, so a source file
        // that has become shorter is noticed before anything is written.
        if (!GetFileSizeEx(source, &length) || uint64_t(m_dataPos) + m_dataSize > uint64_t(length.QuadPart) ||
            !SetFilePointerEx(source, at, nullptr, FILE_BEGIN)) {
            CloseHandle(source);
            ShowText("Seek error in source file.");
            return 0;
        }
    }
    bool ok = file.CreateChunk(kIdData) != 0;
    // Taken right after the chunk is created, this is the position of its first data byte, the
    // same kind of position ReadDataObjList stores for an object it reads.
    LONG pos = ok ? file.Tell() : -1;
    uint32_t written = 0;
    if (ok && fromTemp) {
        ok = bytes.empty() || file.Write(bytes.data(), uint32_t(bytes.size()));
        written = uint32_t(bytes.size());
    } else if (ok) {
        // Source bytes go through one buffer of fixed size, so an object of any length is copied
        // without being held in memory as a whole. A read that brings fewer bytes than asked for
        // ends the copy as an error.
        std::vector<uint8_t> piece(kCopyPiece);
        uint32_t left = m_dataSize;
        while (ok && left) {
            DWORD n = left < kCopyPiece ? left : kCopyPiece, got = 0;
            ok = ReadFile(source, piece.data(), n, &got, nullptr) && got == n && file.Write(piece.data(), n);
            left -= n;
        }
        written = m_dataSize;
    }
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (!ok || !file.Ascend() || pos < 0) {
        ShowText("Write error");
        return 0;
    }
    if (dataPos)
        *dataPos = uint32_t(pos);
    if (dataSize)
        *dataSize = written;
    return 1;
}

// A deleted object counts as 0. With a temporary file the size on disk at this moment counts, so a
// file edited since it was made is planned with its new size.
uint64_t CDataObj::GetStoredSize() const
{
    if (m_deleted)
        return 0;
    if (!m_tempPath.empty())
        return FileSizeOf(m_tempPath);
    return m_dataSize;
}

// ---------------------------------------------------------------------------------------
// CDataObjPool

CDataObjPool::CDataObjPool()
    : m_modified(false), m_fullSave(false), m_regular(true), m_loaded(false), m_incomplete(false),
      m_tablePos(0), m_lowest(kNoPoolFile), m_lowestBeforePlan(kNoPoolFile), m_planTooMany(false),
      m_sizeLimit(kPoolFileLimit)
{
    m_version[0] = kVersionCurrent;
    m_version[1] = kVersionDateCurrent;
    memset(m_guid, 0, sizeof(m_guid));
    memset(m_listEnd, 0, sizeof(m_listEnd));
}

CDataObjPool::~CDataObjPool() = default;

// The list runs downwards from file 99, so the index is the distance from 99: file 97 is entry 2.
// Numbers outside the pool's present range give null.
const tExtensionFileEntry* CDataObjPool::GetExtensionEntry(int number) const
{
    if (number < m_lowest || number > kPoolFileFirst)
        return nullptr;
    size_t at = size_t(kPoolFileFirst - number);
    return at < m_extList.size() ? &m_extList[at] : nullptr;
}

// The list holds one entry for each number from the lowest up to 99. Lowering the number appends
// blank entries at the end; raising it cuts off the entries of the lowest files. The other entries
// keep their places. A lowest of kNoPoolFile means an empty list and no pool files.
void CDataObjPool::SetLowest(int lowest)
{
    if (lowest > kNoPoolFile)
        lowest = kNoPoolFile;
    m_lowest = lowest;
    m_extList.resize(size_t(kNoPoolFile - lowest));
}

void CDataObjPool::ReadExtensionList(CRiffFile& file, int waveFiles, uint32_t /*size*/)
{
    // Stays 0 if nothing can be read, and the lines below then raise it to the first number past
    // the wave files.
    uint32_t stored = 0;
    file.Read(&stored, 4);
    // A stored number past the valid range is taken as a pool of file 99 alone.
    int k = stored >= uint32_t(kNoPoolFile) ? kPoolFileFirst : int(stored);
    // Wave extension files use the numbers up to waveFiles, so the pool has to begin above them.
    // If those files take every number, the list ends up empty.
    if (k <= waveFiles)
        k = waveFiles + 1;
    std::vector<tExtensionFileEntry> entries(size_t(k < kNoPoolFile ? kNoPoolFile - k : 0));
    for (tExtensionFileEntry& e : entries) {
        // Past the chunk the reader gives zeros.
        file.Read(&e, sizeof(e));
        // The name is later appended to a folder path when files are written, so anything but a
        // plain file name is blanked; PlanExtensionFiles puts the proper name in again.
        if (!IsPlainFileName(e.name, sizeof(e.name)))
            memset(e.name, 0, sizeof(e.name));
    }
    m_lowest = k < kNoPoolFile ? k : kNoPoolFile;
    m_extList = entries;
}

int CDataObjPool::WriteExtensionList(CRiffFile& file, int waveFiles)
{
    // A pool without files writes no chunk, and that is a success.
    if (m_lowest > kPoolFileFirst)
        return 1;
    if (m_lowest <= waveFiles)
        SetLowest(waveFiles + 1);
    // Checked again because moving above the wave files may have left no number for the pool.
    if (m_lowest > kPoolFileFirst)
        return 1;
    // The chunk holds the lowest number in 4 bytes, then the entries from file 99 downwards;
    // ReadExtensionList derives the number of entries from that first value.
    uint32_t k = uint32_t(m_lowest);
    if (!file.CreateChunk(kIdDoxf) || !file.Write(&k, 4) ||
        !file.Write(m_extList.data(), uint32_t(m_extList.size() * sizeof(tExtensionFileEntry))) ||
        !file.Ascend())
        return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Reading

int CDataObjPool::Read(const std::string& basePath, int number, int* lowest, PFN_INSTR_PROGRESS progress,
                       void* context)
{
    // Loads one pool file and answers 1, or 0 when it is missing, damaged or refused. File 99 has
    // to be read first, as its table supplies the records for the objects of all lower files.
    if (number < 1 || number > kPoolFileFirst)
        return 0;
    std::string path = PoolFilePath(basePath, number);
    if (path.size() >= MAX_PATH || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 0;

    // The repair comes before the open, since the RIFF reader works with the size field that is
    // being repaired.
    int repair = RepairZeroFormSize(path);
    if (repair == 0) {
        ShowText("This file is damaged.  The attempt to repair it failed.");
        return 0;
    }
    if (repair == 2)
        ShowText("This file is damaged.  The editor will attempt to repair it.");

    CRiffFile file;
    if (!file.Open(path.c_str(), RIFF_FORM_ANY, RIFF_MODE_READ))
        return 0;
    if (file.GetCurrentChunk().fccType != kFormDls || !FormFitsFile(file)) {
        file.Close();
        ShowText("Not a Qorvane instrument file.");
        return 0;
    }

    if (number == kPoolFileFirst)
        m_records.clear();
    if (progress)
        progress(1, "Reading instrument pool", context);

    // Objects are appended while the chunks are walked. This count is what the list is cut back to
    // if the file turns out to be bad further on.
    size_t firstNew = m_objects.size();
    // Keyed tables are parsed into copies and put into the pool only after the whole file has been
    // read without damage.
    tKeyedTable tables[3] = {m_tables[0], m_tables[1], m_tables[2]};
    bool haveTables = false;
    bool regular = true;
    bool refused = false;
    uint32_t version[2] = {0, 0};
    CReadLayout layout;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    bool ok = true;
    // A damaged chunk ends the walk; the layout keeps the mark.
    while (ok && EnterNextChunk(file, layout, &id, &isList, &size) == kChunkEntered) {
        if (!isList && id == kIdVers) {
            // A wrong size here does not stop the reading; it marks the file as irregular, which
            // leads to a full save later.
            if (size != kSizeVers) {
                ShowText("* * * vers chunk has unexpected size.");
                regular = false;
            }
            file.Read(version, sizeof(version));
            if (IsAboveCurrentVersion(version[0])) {
                char text[160];
                snprintf(text, sizeof(text),
                         "This version %d.%d file cannot be read by this version of the Instrument Editor.",
                         int(version[0] >> 16), int(version[0] & 0xFFFF));
                ShowText(text);
                // The user has just been told the reason, so the general message at the end is
                // left out for a refused file.
                refused = true;
                ok = false;
            }
        } else if (!isList && id == kIdColh) {
            if (size != kSizeColh) {
                ShowText("* * * colh chunk has unexpected size.");
                regular = false;
            }
        } else if (!isList && id == kIdDlid) {
            if (size != kSizeDlid) {
                ShowText("* * * dlid chunk has unexpected size.");
                regular = false;
            }
            file.Read(m_guid, sizeof(m_guid));
        } else if (isList && id == kIdLmsk && number == kPoolFileFirst) {
            uint32_t inner;
            int ri;
            while (ok && (ri = EnterNextChunk(file, layout, &id, &isList, &inner)) == kChunkEntered) {
                int which = !isList && id == kIdDoit   ? 0
                            : !isList && id == kIdDort ? 1
                            : !isList && id == kIdDovt ? 2
                                                       : -1;
                // The value is the index into m_tables, in the same order WritePoolFile writes the
                // three chunks. Other chunks in this list are skipped.
                if (which >= 0) {
                    std::vector<uint8_t> bytes;
                    try {
                        // The length comes from the file; failing to get that much memory is
                        // treated like damage.
                        bytes.resize(inner);
                    } catch (const std::bad_alloc&) {
                        ok = false;
                    }
                    ok = ok && file.Read(bytes.data(), inner) &&
                         ParseKeyedTable(bytes.data(), bytes.size(), tables[which]);
                    haveTables = true;
                }
                file.Ascend();
            }
            ok = ok && ri != kChunkDamaged;
        } else if (!isList && id == kIdDopt && number == kPoolFileFirst) {
            m_tablePos = CurrentDataPos(file) - kChunkHeaderBytes;
            uint32_t header[2] = {0, 0};
            file.Read(&header[0], 4);
            // A header that states a smaller size has no count field, and the count then stays 0.
            if (header[0] >= kSizePtblHeader)
                file.Read(&header[1], 4);
            // Never more records than the chunk holds after its header.
            uint32_t room = TableEntryRoom(size, header[0], sizeof(tDataObjRecord));
            uint32_t count = header[1] < room ? header[1] : room;
            std::vector<tDataObjRecord> records(count);
            // The records start after the header length that the file states, so a header longer
            // than the two known fields is stepped over.
            LONG at = LONG(CurrentDataPos(file) + header[0]);
            if (count && (file.Seek(at, RIFF_SEEK_SET) != at ||
                          !file.Read(records.data(), uint32_t(count * sizeof(tDataObjRecord)))))
                ok = false;
            m_records = records;
            // The lowest valid file number among the records tells ReadAll how far down it has to
            // read. Numbers outside the valid range are ignored, and a table without records
            // leaves 99.
            int low = kPoolFileFirst;
            for (const tDataObjRecord& rec : records)
                if (rec.fileNumber >= 1 && rec.fileNumber <= uint32_t(kPoolFileFirst) &&
                    int(rec.fileNumber) < low)
                    low = int(rec.fileNumber);
            if (lowest)
                *lowest = low;
        } else if (isList && id == kIdDopl) {
            ok = ReadDataObjList(file, number, path, progress, context) != 0;
            m_listEnd[number] = CurrentDataEnd(file);
        }
        if (ok)
            file.Ascend();
    }
    file.Close();
    if (!ok || layout.IsDamaged()) {
        // Nothing of a damaged or refused file stays in the pool.
        m_objects.resize(firstNew);
        if (!refused)
            ShowText("Not a Qorvane instrument file.");
        return 0;
    }
    if (haveTables)
        for (int i = 0; i < 3; ++i)
            m_tables[i] = tables[i];
    m_version[0] = version[0];
    m_version[1] = version[1];
    // Lowering the number first makes sure that the list has an entry for this file before it is
    // filled in below.
    if (number < m_lowest)
        SetLowest(number);
    if (number == kPoolFileFirst || m_lowest <= number) {
        // The entry of a file read is named after it (files are found by number).
        tExtensionFileEntry& e = m_extList[size_t(kPoolFileFirst - number)];
        std::string name =
            path.substr(path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:") + 1);
        // The name is stored only if it leaves room for a closing zero; a longer one leaves the
        // entry's name untouched.
        if (name.size() < sizeof(e.name)) {
            memset(e.name, 0, sizeof(e.name));
            memcpy(e.name, name.data(), name.size());
        }
        memcpy(e.guid, m_guid, sizeof(e.guid));
    }

    m_modified = m_fullSave = false;
    if (VersionMajor(version[0]) != 3 || !regular) {
        m_modified = m_fullSave = true;
        ShowText(kIrregularText);
    }
    if (number == kPoolFileFirst && version[0] != 94 && version[0] != 0x00010000) {
        uint32_t major = VersionMajor(version[0]);
        if (((major == 1 || major == 2) && version[1] != kVersionDateV2) ||
            (major == 3 && version[1] != kVersionDateCurrent))
            m_modified = m_fullSave = true;
    }
    return 1;
}

int CDataObjPool::ReadDataObjList(CRiffFile& file, int number, const std::string& path,
                                  PFN_INSTR_PROGRESS progress, void* context)
{
    CReadLayout layout;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kIdDobj) {
            // Position of the list's own header, not of its content; WritePoolFile records the
            // same position when it writes an object.
            uint32_t listPos = CurrentDataPos(file) - kChunkHeaderBytes;
            bool found = false;
            uint32_t dataPos = 0, dataSize = 0, inner;
            int ri;
            while ((ri = EnterNextChunk(file, layout, &id, &isList, &inner)) == kChunkEntered) {
                if (!isList && id == kIdData) {
                    found = true; // the last one counts
                    dataPos = CurrentDataPos(file);
                    dataSize = inner;
                }
                file.Ascend();
            }
            if (ri == kChunkDamaged)
                return 0;
            // A list without a data chunk makes no object and takes no index, so the following
            // objects still line up with their records.
            if (found) {
                auto object = std::make_unique<CDataObj>();
                // The index the object is about to get is also the index of its record in the pool
                // table. This holds only while files are read from 99 down and no object is left
                // out or inserted in between.
                size_t index = m_objects.size();
                object->SetType(99);
                object->SetName("DataObj " + Base12(index));
                object->SetSourcePath(path);
                object->SetListPos(listPos);
                object->SetDataPos(dataPos, dataSize);
                // Records are in the order objects are read from 99 down.
                if (index < m_records.size()) {
                    const tDataObjRecord& rec = m_records[index];
                    // A file number outside 1 to 99 in the record is replaced by the number of the
                    // file the object was really found in.
                    object->SetFileNumber(rec.fileNumber >= 1 && rec.fileNumber <= 99 ? int(rec.fileNumber)
                                                                                      : number);
                    object->SetStoredOffset(rec.offset);
                    object->SetCrc(rec.crc);
                } else
                    object->SetFileNumber(number);
                object->SetModified(false);
                // The test for an empty record list also guards the division below: object 50 of
                // 200 reports 25 percent.
                if (progress && number == kPoolFileFirst && !m_records.empty())
                    progress(int(index * 100 / m_records.size()), object->GetName().c_str(), context);
                m_objects.push_back(std::move(object));
            }
        }
        file.Ascend();
    }
    // Any end other than the regular one gives 0, and Read then removes the objects added so far
    // from this file.
    return r == kChunkEnd;
}

// Reads file 99 and then each lower file down to the lowest one its table names. If the main file
// has an extension list, ReadExtensionList has to come before this call, because m_lowest decides
// whether a missing file 99 is an error.
int CDataObjPool::ReadAll(const std::string& mainPath, PFN_INSTR_PROGRESS progress, void* context)
{
    m_loaded = true;
    m_incomplete = false;
    std::string base = BasePathOf(mainPath);
    int lowest = kPoolFileFirst;
    if (!Read(base, kPoolFileFirst, &lowest, progress, context)) {
        // No pool file 99: a pool without files, unless the main file lists some.
        m_incomplete = m_lowest <= kPoolFileFirst;
        return m_incomplete ? 0 : 1;
    }
    for (int n = kPoolFileFirst - 1; n >= lowest; --n) {
        // A gap in the series ends the reading. Objects of the files already read stay, but
        // m_incomplete makes SaveFiles refuse, as a save would drop the objects that could not be
        // read.
        if (!Read(base, n, nullptr, progress, context)) {
            m_incomplete = true;
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Objects and the keyed table

int CDataObjPool::AddObject(CDataObj* object)
{
    // The pool takes over ownership of the pointer; the caller must not delete it.
    m_objects.emplace_back(object);
    m_modified = m_fullSave = m_loaded = true;
    return int(m_objects.size()) - 1;
}

// An index of -1, as an item without an object has, gives null. Deleted objects are still
// returned, so callers that care must ask IsDeleted.
CDataObj* CDataObjPool::GetObjectAt(int index) const
{
    if (index < 0 || index >= GetObjectCount())
        return nullptr;
    return m_objects[size_t(index)].get();
}

// Deleted objects keep their place in the list until Compact, because the keyed table refers to
// objects by index. The live count can therefore be smaller than the number of objects.
int CDataObjPool::GetLiveCount() const
{
    int count = 0;
    for (const auto& o : m_objects)
        if (!o->IsDeleted())
            ++count;
    return count;
}

// Answers the first live object with this checksum. Only the checksum is compared; AddBlock also
// compares the size. Without a match the outputs are -1, 0xFFFFFFFF and -1.
int CDataObjPool::FindByCrc(uint32_t crc, int* fileNumber, uint32_t* offset, int* index) const
{
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const CDataObj& o = *m_objects[i];
        if (!o.IsDeleted() && o.IsCrcValid() && o.GetCrc() == crc) {
            *fileNumber = o.GetFileNumber();
            *offset = o.GetStoredOffset();
            *index = int(i);
            return 1;
        }
    }
    *fileNumber = -1;
    *offset = 0xFFFFFFFFu;
    *index = -1;
    return 0;
}

// Looks in the first of the three tables only, the one that ties effects to objects. The pointer
// leads into a vector and is invalid once an entry is added or removed.
tKeyedEntry* CDataObjPool::FindEntry(const uint8_t key[16])
{
    for (tKeyedEntry& e : m_tables[0].entries)
        if (memcmp(e.key, key, 16) == 0)
            return &e;
    return nullptr;
}

tDataObjItem* CDataObjPool::GetItem(const uint8_t key[16], int position)
{
    tKeyedEntry* e = FindEntry(key);
    if (!e || position < 0 || size_t(position) >= e->items.size())
        return nullptr;
    return &e->items[size_t(position)];
}

// Makes room for the bit of this object in every entry, since all bitmaps of a table share one
// length. Index 15 gives a capacity of 16 and 16 / 8 + 1 = 3 bytes. Neither value is ever reduced
// here.
void CDataObjPool::WidenBitmaps(uint32_t objectIndex)
{
    tKeyedTable& t = m_tables[0];
    if (objectIndex + 1 > t.bitCapacity)
        t.bitCapacity = objectIndex + 1;
    uint32_t bytes = t.bitCapacity / 8 + 1;
    if (bytes > t.bitmapBytes)
        t.bitmapBytes = bytes;
    for (tKeyedEntry& e : t.entries)
        e.bitmap.resize(t.bitmapBytes, 0);
}

void CDataObjPool::AddTableItem(const uint8_t key[16], const tDataObjItem& item)
{
    tKeyedEntry* e = FindEntry(key);
    if (!e) {
        tKeyedEntry entry;
        memcpy(entry.key, key, 16);
        m_tables[0].entries.push_back(entry);
        // Fetched only after the push, which may have moved the whole vector.
        e = &m_tables[0].entries.back();
    }
    if (item.objectIndex >= 0)
        WidenBitmaps(uint32_t(item.objectIndex));
    // Also needed for an item without an object: a new entry must get a bitmap of the common
    // length even when nothing was widened.
    e->bitmap.resize(m_tables[0].bitmapBytes, 0);
    e->items.push_back(item);
    // The bit is set only once per entry, however many of its items use the object. Records
    // missing up to this index are filled with 0xFFFFFFFF in all fields.
    if (item.objectIndex >= 0 && !BitIsSet(e->bitmap, uint32_t(item.objectIndex))) {
        SetBit(e->bitmap, uint32_t(item.objectIndex));
        if (size_t(item.objectIndex) >= m_records.size())
            m_records.resize(size_t(item.objectIndex) + 1,
                             tDataObjRecord{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    }
    m_modified = true;
}

bool CDataObjPool::IsItemLive(const tDataObjItem& item) const
{
    const CDataObj* o = GetObjectAt(item.objectIndex);
    return o && !o->IsDeleted();
}

// Numbers the sets for ListSets and FindSet. A slot is a live item of kind 1, counted over all
// effects and ordered by object index, then entry, then item. If entry 0 uses object 5 and entry 1
// uses object 2, slot 0 is the item of entry 1. Adding or deleting objects can shift the numbers,
// so slots must not be kept across changes.
std::vector<std::pair<size_t, size_t>> CDataObjPool::SetSlots() const
{
    struct tRef
    {
        int objectIndex;
        size_t entry, item;
    };
    std::vector<tRef> headers;
    const tKeyedTable& table = m_tables[0];
    for (size_t e = 0; e < table.entries.size(); ++e)
        for (size_t i = 0; i < table.entries[e].items.size(); ++i) {
            const tDataObjItem& item = table.entries[e].items[i];
            if (item.kind == 1 && IsItemLive(item))
                headers.push_back({item.objectIndex, e, i});
        }
    std::stable_sort(headers.begin(), headers.end(), [](const tRef& a, const tRef& b) {
        if (a.objectIndex != b.objectIndex)
            return a.objectIndex < b.objectIndex;
        return a.entry != b.entry ? a.entry < b.entry : a.item < b.item;
    });
    std::vector<std::pair<size_t, size_t>> slots;
    slots.reserve(headers.size());
    for (const tRef& r : headers)
        slots.emplace_back(r.entry, r.item);
    return slots;
}

// The list has one record for each slot of the pool, and the return value counts them all. Records
// of slots that belong to other effects keep their default state, so that a position in the list
// is the slot number FindSet expects.
int CDataObjPool::ListSets(const uint8_t key[16], std::vector<tImpulseSetListRecord>& list) const
{
    const std::vector<std::pair<size_t, size_t>> slots = SetSlots();
    list.assign(slots.size(), tImpulseSetListRecord());
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        const tKeyedEntry& entry = m_tables[0].entries[slots[slot].first];
        if (memcmp(entry.key, key, sizeof(entry.key)) != 0)
            continue;
        const tDataObjItem& item = entry.items[slots[slot].second];
        tImpulseSetListRecord& r = list[slot];
        r.present = 1;
        r.current = item.current;
        r.reserved = item.reserved;
        memcpy(r.name, item.name, sizeof(r.name) - 1);
        r.objectIndex = uint32_t(item.objectIndex);
        memcpy(r.setId, item.setId, sizeof(r.setId));
    }
    return int(list.size());
}

// A slot that exists but belongs to another effect gives null, just like one out of range. The
// pointer leads into the table and does not survive changes to it.
const tDataObjItem* CDataObjPool::FindSet(const uint8_t key[16], int slot) const
{
    const std::vector<std::pair<size_t, size_t>> slots = SetSlots();
    if (slot < 0 || size_t(slot) >= slots.size())
        return nullptr;
    const tKeyedEntry& entry = m_tables[0].entries[slots[size_t(slot)].first];
    if (memcmp(entry.key, key, sizeof(entry.key)) != 0)
        return nullptr;
    return &entry.items[slots[size_t(slot)].second];
}

void CDataObjPool::ReleaseSet(const uint8_t key[16], const uint8_t setId[16])
{
    const tKeyedEntry* entry = nullptr;
    // Takes the first entry with this key, as FindEntry does, but without needing write access to
    // the table.
    for (const tKeyedEntry& e : m_tables[0].entries)
        if (!entry && memcmp(e.key, key, sizeof(e.key)) == 0)
            entry = &e;
    if (!entry)
        return;
    for (const tDataObjItem& item : entry->items)
        if (memcmp(item.setId, setId, sizeof(item.setId)) == 0 && IsItemLive(item))
            GetObjectAt(item.objectIndex)->FreeData();
}

// Counts items over all effects, not effects, so two items of one effect count twice. RemoveItems
// deletes an object only when this reaches 0.
int CDataObjPool::CountItemsUsing(int objectIndex) const
{
    int count = 0;
    for (const tKeyedEntry& e : m_tables[0].entries)
        for (const tDataObjItem& item : e.items)
            if (item.objectIndex == objectIndex)
                ++count;
    return count;
}

// Removes the items of one set, or all items of the effect when setId is null, and answers how
// many went. Objects that no effect uses any longer are marked as deleted but stay in the list, so
// that indexes remain valid until the next save.
int CDataObjPool::RemoveItems(const uint8_t key[16], const uint8_t* setId)
{
    tKeyedEntry* e = FindEntry(key);
    if (!e)
        return 0;
    std::vector<int32_t> released;
    std::vector<tDataObjItem> kept;
    for (const tDataObjItem& item : e->items) {
        if (!setId || memcmp(item.setId, setId, 16) == 0)
            released.push_back(item.objectIndex);
        else
            kept.push_back(item);
    }
    int removed = int(e->items.size() - kept.size());
    e->items = kept;
    // The entry's bitmap keeps the objects its remaining items use.
    std::fill(e->bitmap.begin(), e->bitmap.end(), 0);
    for (const tDataObjItem& item : e->items)
        if (item.objectIndex >= 0)
            SetBit(e->bitmap, uint32_t(item.objectIndex));
    if (e->items.empty()) {
        auto& entries = m_tables[0].entries;
        // From here on e no longer points to the entry; nothing below uses it.
        entries.erase(entries.begin() + (e - entries.data()));
    }
    // Done after the items are gone, so that the count no longer includes them. An object released
    // twice is marked once. Its bytes are still in a pool file, which is why a full save is
    // needed.
    for (int32_t index : released) {
        CDataObj* o = GetObjectAt(index);
        if (o && !o->IsDeleted() && CountItemsUsing(index) == 0) {
            o->SetDeleted(true);
            m_fullSave = true;
        }
    }
    if (removed)
        m_modified = true;
    return removed;
}

int CDataObjPool::SelectSet(const uint8_t key[16], const uint8_t setId[16])
{
    tKeyedEntry* e = FindEntry(key);
    // An unknown set is refused before anything is changed, so the effect keeps the set that was
    // current.
    if (!e || !setId || std::none_of(e->items.begin(), e->items.end(), [setId](const tDataObjItem& item) {
            return memcmp(item.setId, setId, 16) == 0;
        }))
        return ERROR_NOT_FOUND;
    // Every item is written, not just the chosen ones, so that only one set of the effect is
    // current afterwards.
    for (tDataObjItem& item : e->items)
        item.current = memcmp(item.setId, setId, 16) == 0 ? 1 : 0;
    m_modified = true;
    return 0;
}

int CDataObjPool::RenameSet(const uint8_t setId[16], const char* name)
{
    if (!setId || !name)
        return ERROR_NOT_FOUND;
    bool found = false;
    // No effect key is given: every item with this set id is renamed, whichever effect it belongs
    // to. Longer names are cut, and the cleared field keeps its closing zero.
    for (tKeyedEntry& e : m_tables[0].entries)
        for (tDataObjItem& item : e.items)
            if (memcmp(item.setId, setId, 16) == 0) {
                memset(item.name, 0, sizeof(item.name));
                strncpy(item.name, name, sizeof(item.name) - 1);
                found = true;
            }
    if (!found)
        return ERROR_NOT_FOUND;
    m_modified = true;
    return 0;
}

// Stores a block for an effect and answers the index of its object, or -1. A block the pool
// already holds is shared, so only a table item is added. A new one is written to an owned
// temporary file first and goes to a pool file at the next save.
int CDataObjPool::AddBlock(const uint8_t effectKey[16], const void* data, uint32_t size, tDataObjItem* item,
                           uint32_t kind)
{
    if (!data || size == 0 || !item || !effectKey)
        return -1;
    item->kind = kind;
    uint32_t crc = Crc().Compute(data, size);
    int index = -1;
    for (size_t i = 0; i < m_objects.size() && index < 0; ++i) {
        const CDataObj& o = *m_objects[i];
        // Same checksum and size: the same block.
        if (!o.IsDeleted() && o.IsCrcValid() && o.GetCrc() == crc && o.GetStoredSize() == size)
            index = int(i);
    }
    if (index < 0) {
        auto object = std::make_unique<CDataObj>();
        object->SetType(kind);
        char name[MAX_PATH];
        if (!MakeTempName(name, sizeof(name), CDataObj::TempExtension(kind))) {
            ShowText("Unable to find a name for the DOTemp file.");
            return -1;
        }
        HANDLE h =
            CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, data, size, &written, nullptr) && written == size;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        if (!ok) {
            // An object without its bytes would be written as an empty block.
            DeleteFileA(name);
            ShowText(std::string("Could not create temp file for ") + name);
            return -1;
        }
        // Comes before the time is set further down, because SetTempPath resets the time to 0.
        object->SetTempPath(name, true);
        object->SetDataPos(0, size);
        object->SetCrc(crc);
        // The object is named after its temporary file without folder and extension:
        // "C:\Temp\ab12.WAV" gives "ab12".
        std::string stem = name;
        size_t cut = stem.find_last_of("\\/:");
        if (cut != std::string::npos)
            stem = stem.substr(cut + 1);
        size_t dot = stem.find_last_of('.');
        if (dot != std::string::npos)
            stem.resize(dot);
        object->SetName(stem);
        object->SetTempTime(LastWriteTime(name));
        m_objects.push_back(std::move(object));
        index = int(m_objects.size()) - 1;
        m_modified = m_fullSave = true;
    }
    item->objectIndex = index;
    AddTableItem(effectKey, *item);
    m_loaded = true;
    return index;
}

// ---------------------------------------------------------------------------------------
// Planning and saving

int CDataObjPool::PlanExtensionFiles(const std::string& mainPath, int waveFiles)
{
    // Assigns a pool file to each live object without writing anything; SaveFiles carries the plan
    // out. Answers 1 when names, numbers or homes changed, 0 when nothing did and -1 on failure.
    // The former lowest number is kept so that DeleteUnusedFiles knows which files dropped out.
    m_lowestBeforePlan = m_lowest;
    m_planTooMany = false;
    if (m_objects.empty())
        return 0;
    int changed = 0;
    // Numbers of wave extension files are never pool files.
    if (m_lowest <= waveFiles) {
        SetLowest(waveFiles + 1);
        changed = 1;
    }
    for (int n = kPoolFileFirst; n >= m_lowest; --n) {
        char name[160];
        if (!MakeExtensionFileName(name, sizeof(name), mainPath.c_str(), n))
            return -1;
        tExtensionFileEntry& e = m_extList[size_t(kPoolFileFirst - n)];
        // Entry names follow the name of the main file, so saving under another name changes all
        // of them and counts as a change of plan.
        if (!PathsEqualNoCase(e.name, name)) {
            memset(e.name, 0, sizeof(e.name));
            memcpy(e.name, name, strlen(name));
            changed = 1;
        }
    }

    // Bytes planned so far for each file, indexed directly by file number. Only object data is
    // counted, not the chunk headers around it.
    uint64_t counts[kNoPoolFile + 1] = {};
    for (auto& owned : m_objects) {
        CDataObj& o = *owned;
        if (o.IsDeleted())
            continue;
        int current = o.GetFileNumber();
        // An object whose file is no longer part of the pool has no current home and counts as
        // moved wherever it is placed.
        if (current < m_lowest || current > kPoolFileFirst) {
            current = -1;
            changed = 1;
        }
        uint64_t size = o.GetStoredSize();
        int placed = -1;
        // Each object goes to the first file from 99 down that stays under the limit. With a limit
        // of 100, sizes 60, 50 and 30 go to 99, 98 and 99: 60 + 50 does not fit, but 60 + 30 does.
        for (int n = kPoolFileFirst; n >= m_lowest && placed < 0; --n)
            if (counts[n] + size < m_sizeLimit)
                placed = n;
        if (placed < 0) {
            // No listed file has room. A new file is opened one number lower, as long as that
            // number does not belong to a wave extension file.
            if (m_lowest - 1 > waveFiles) {
                char name[160];
                if (!MakeExtensionFileName(name, sizeof(name), mainPath.c_str(), m_lowest - 1))
                    return -1;
                SetLowest(m_lowest - 1);
                // The last entry is the one SetLowest has just added for the new lowest number.
                tExtensionFileEntry& e = m_extList.back();
                memset(&e, 0, sizeof(e));
                memcpy(e.name, name, strlen(name));
                MakeGuid(e.guid);
                placed = m_lowest;
            } else if (m_lowest <= kPoolFileFirst) {
                // The pool never shares a number with a wave extension file: the lowest
                // pool file grows past the limit instead.
                placed = m_lowest;
                // The message comes once for each plan, although many objects may end up in the
                // overfull file.
                if (!m_planTooMany)
                    ShowText(
                        "Too many extension files.\r\nThe last DOExtension file may be larger than requested maximum.");
                m_planTooMany = true;
            } else
                return -1; // no number is left for a pool file
        }
        counts[placed] += size;
        o.SetPlannedFile(placed);
        if (placed != current)
            changed = 1;
    }

    // Files left empty at the low end are dropped from the list; they are deleted only
    // after the save has put every object in its new home.
    int firstEmpty = -1;
    // Searches from 99 down, so this finds the highest number without data.
    for (int n = kPoolFileFirst; n >= m_lowest; --n) {
        if (counts[n] == 0) {
            firstEmpty = n;
            break;
        }
    }
    if (firstEmpty >= 0) {
        bool anyBelow = false;
        // The numbers must stay without gaps, so an empty file is dropped only if every file below
        // it is empty too. With 97 and 96 empty the lowest becomes 98; with 98 empty but 97 in
        // use, nothing is dropped.
        for (int n = firstEmpty - 1; n >= m_lowest; --n)
            if (counts[n])
                anyBelow = true;
        if (!anyBelow) {
            SetLowest(firstEmpty + 1);
            changed = 1;
        }
    }
    return changed;
}

bool CDataObjPool::HasDeletedObjects() const
{
    for (const auto& o : m_objects)
        if (o->IsDeleted())
            return true;
    return false;
}

void CDataObjPool::Compact()
{
    // Maps old to new indexes, with -1 for deleted objects: three objects of which the second is
    // deleted give 0, -1, 1.
    std::vector<int32_t> newIndex(m_objects.size(), -1);
    int32_t live = 0;
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (!m_objects[i]->IsDeleted())
            newIndex[i] = live++;
    Renumber(newIndex, true);
}

void CDataObjPool::OrderByFile()
{
    // Files are read from 99 down and their objects appended, so this order is the one
    // the pool table's records and the keyed table's indexes must follow.
    std::vector<int32_t> newIndex(m_objects.size(), -1);
    int32_t next = 0;
    bool moved = false;
    for (int n = kPoolFileFirst; n >= 0; --n) {
        for (size_t i = 0; i < m_objects.size(); ++i) {
            if (m_objects[i]->GetPlannedFile() != n)
                continue;
            // Set as soon as one object changes its index, so a list already in file order is left
            // alone. Planned files 98 and 99 for objects 0 and 1 give the new indexes 1 and 0.
            moved = moved || next != int32_t(i);
            newIndex[i] = next++;
        }
    }
    // Objects without a planned file (none after a plan) keep their order at the end.
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (newIndex[i] < 0) {
            moved = moved || next != int32_t(i);
            newIndex[i] = next++;
        }
    }
    if (moved)
        Renumber(newIndex, false);
}

// Moves objects to new indexes and rewrites the first keyed table to match. The positive results
// in newIndex must be 0 to count - 1, each once, because they address the new object list. With
// compacting, entries mapped to -1 disappear together with the items that use them.
void CDataObjPool::Renumber(const std::vector<int32_t>& newIndex, bool compacting)
{
    int32_t count = 0;
    for (int32_t to : newIndex)
        if (to >= 0)
            ++count;

    tKeyedTable table;
    // When compacting, the bitmaps shrink to the objects that remain: 8 live objects give 8 / 8 +
    // 1 = 2 bytes. When only reordering, the table keeps its sizes.
    if (compacting) {
        table.bitCapacity = uint32_t(count);
        table.bitmapBytes = uint32_t(count) / 8 + 1;
    } else {
        table.headerSize = m_tables[0].headerSize;
        table.bitCapacity = m_tables[0].bitCapacity;
        table.bitmapBytes = m_tables[0].bitmapBytes;
        table.itemSize = m_tables[0].itemSize;
    }
    for (const tKeyedEntry& old : m_tables[0].entries) {
        tKeyedEntry e;
        e.sizeField = compacting ? 24 : old.sizeField;
        memcpy(e.key, old.key, sizeof(e.key));
        e.bitmap.assign(compacting ? table.bitmapBytes : old.bitmap.size(), 0);
        for (size_t i = 0; i < newIndex.size(); ++i)
            if (newIndex[i] >= 0 && BitIsSet(old.bitmap, uint32_t(i)))
                SetBit(e.bitmap, uint32_t(newIndex[i]));
        // The item is a copy, so its index can be changed without touching the old table, which is
        // still being read. An item without a known object is dropped when compacting and kept as
        // it is when reordering.
        for (tDataObjItem item : old.items) {
            bool known = item.objectIndex >= 0 && size_t(item.objectIndex) < newIndex.size() &&
                         newIndex[size_t(item.objectIndex)] >= 0;
            if (known)
                item.objectIndex = newIndex[size_t(item.objectIndex)];
            else if (compacting)
                continue;
            e.items.push_back(item);
        }
        // Compacting also removes effects that have lost their last item.
        if (!compacting || !e.items.empty())
            table.entries.push_back(std::move(e));
    }
    m_tables[0] = std::move(table);
    // A bit may move to an index the stored bitmaps did not cover.
    if (!compacting && count > 0)
        WidenBitmaps(uint32_t(count - 1));

    std::vector<std::unique_ptr<CDataObj>> kept(static_cast<size_t>(count));
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (newIndex[i] >= 0)
            kept[size_t(newIndex[i])] = std::move(m_objects[i]);
    // After the swap, the objects that were not carried over are in the local list. They are
    // destroyed at the end of this method, and their owned temporary files go with them.
    m_objects.swap(kept);
    // The records followed the old order; they would be matched to the wrong objects if they were
    // kept.
    m_records.clear();
}

// Writes every pool file of the plan into the save stage. PlanExtensionFiles has to come first,
// since objects are written by their planned file. The objects' sources stay as they are until
// CommitSave.
int CDataObjPool::SaveFiles(const std::string& mainPath, CSaveStage& stage)
{
    m_pending.clear();
    if (m_objects.empty() && m_lowest > kPoolFileFirst)
        return 1;
    // A pool that was only partly read would be written without its unread objects, so the save is
    // refused.
    if (m_incomplete) {
        ShowText("Error opening DOExtension file " + PoolFilePath(BasePathOf(mainPath), m_lowest));
        return 0;
    }
    // Every save gives the files new identifiers. WritePoolFile puts them into the files, so the
    // extension list has to be written to the main file after this for both to agree.
    for (tExtensionFileEntry& e : m_extList)
        MakeGuid(e.guid);
    // Dropping deleted objects and sorting both change indexes, so they must be finished before
    // m_pending is sized, which is addressed by object index from here on.
    if (HasDeletedObjects())
        Compact();
    OrderByFile();
    m_pending.assign(m_objects.size(), tPending());
    std::string folder = FolderOf(mainPath);
    // File 99 last: its pool table then knows where every object went.
    for (int n = m_lowest; n < kPoolFileFirst; ++n)
        if (!WritePoolFile(n, folder, stage))
            return 0;
    if (m_lowest <= kPoolFileFirst && !WritePoolFile(kPoolFileFirst, folder, stage))
        return 0;
    return 1;
}

int CDataObjPool::WritePoolFile(int number, const std::string& folder, CSaveStage& stage)
{
    const tExtensionFileEntry* entry = GetExtensionEntry(number);
    if (!entry || !entry->name[0])
        return 0;
    // The name may fill its field without a closing zero, so its length is bounded by the field.
    std::string target = folder + std::string(entry->name, strnlen(entry->name, sizeof(entry->name)));
    std::string staged = stage.Add(target);
    CRiffFile file;
    if (!file.OpenForCreate(staged.c_str())) {
        ShowText("Error opening DOExtension file " + staged);
        return 0;
    }
    if (!file.CreateForm(RIFF_FORM_DLS)) {
        ShowText("Error creating DO DLS chunk");
        return 0;
    }
    uint32_t vers[2] = {kVersionCurrent, kVersionDateCurrent};
    uint32_t colh = 0;
    bool ok = file.WriteChunk(kIdVers, vers, sizeof(vers)) && file.WriteChunk(kIdColh, &colh, 4) &&
              file.WriteChunk(kIdDlid, entry->guid, 16);
    // Stays -1 for every file but 99, the only one with keyed tables and a pool table.
    LONG tablePos = -1;
    uint32_t live = uint32_t(GetLiveCount());
    if (ok && number == kPoolFileFirst) {
        ok = file.CreateList(kIdLmsk);
        for (int i = 0; ok && i < 3; ++i) {
            static const uint32_t ids[3] = {kIdDoit, kIdDort, kIdDovt};
            std::vector<uint8_t> bytes = SerializeKeyedTable(m_tables[i]);
            ok = file.WriteChunk(ids[i], bytes.data(), uint32_t(bytes.size()));
        }
        ok = ok && file.Ascend();
        // The pool table stands before the object data but needs the offsets of that data. Its
        // place is therefore reserved now, with a count of 0 and room for one record per live
        // object, and filled in after the objects are written. Both passes must give the same
        // length.
        uint32_t header[2] = {8, 0};
        ok = ok && file.CreateChunk(kIdDopt);
        tablePos = ok ? file.Tell() : -1;
        ok = ok && file.Write(header, sizeof(header)) &&
             file.Write(nullptr, 0, live * uint32_t(sizeof(tDataObjRecord))) && file.Ascend();
    }
    ok = ok && file.CreateList(kIdDopl);
    // Stored offsets count from this position, the start of the list's content, while listPos is
    // counted from the start of the file.
    LONG listData = ok ? file.Tell() : -1;
    for (size_t i = 0; ok && i < m_objects.size(); ++i) {
        CDataObj& o = *m_objects[i];
        if (o.IsDeleted() || o.GetPlannedFile() != number)
            continue;
        LONG at = file.Tell();
        // The new positions are noted here and not in the object, which must still read from its
        // old file if the save is given up.
        tPending& p = m_pending[i];
        p.storedOffset = uint32_t(at - listData);
        p.listPos = uint32_t(at);
        ok = file.CreateList(kIdDobj) && o.WriteData(file, &p.dataPos, &p.dataSize) && file.Ascend();
        p.written = ok;
        p.fileNumber = number;
        p.target = target;
    }
    ok = ok && file.Ascend();
    LONG end = ok ? file.Tell() : -1;
    if (ok && number == kPoolFileFirst) {
        std::vector<uint8_t> table;
        uint32_t header[2] = {8, live};
        table.insert(table.end(), reinterpret_cast<uint8_t*>(header), reinterpret_cast<uint8_t*>(header) + 8);
        // Records follow the object order, which OrderByFile has matched to the order of reading.
        // The offsets of lower files are already known because file 99 is written last. A checksum
        // of 0 stands for none.
        for (size_t i = 0; i < m_objects.size(); ++i) {
            const CDataObj& o = *m_objects[i];
            if (o.IsDeleted())
                continue;
            tDataObjRecord rec = {uint32_t(o.GetPlannedFile()), m_pending[i].storedOffset,
                                  o.IsCrcValid() ? o.GetCrc() : 0};
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&rec);
            table.insert(table.end(), b, b + sizeof(rec));
        }
        if (file.Seek(tablePos, RIFF_SEEK_SET) != tablePos) {
            ShowText("Seek error before writing DataObj pool.");
            ok = false;
        }
        ok = ok && file.Write(table.data(), uint32_t(table.size()));
        // Back to the end of the object list before the form is closed, as the position now lies
        // just after the pool table.
        if (ok && file.Seek(end, RIFF_SEEK_SET) != end) {
            ShowText("Seek error after writing DataObj pool.");
            ok = false;
        }
    }
    // Both closing steps are carried out after an earlier failure too. Their messages appear only
    // if nothing went wrong before, so that one error is not reported twice.
    if (!file.CloseForm()) {
        if (ok)
            ShowText("Error closing main chunk in extension file.");
        ok = false;
    }
    if (!file.CloseFile()) {
        if (ok)
            ShowText("Error closing DOExtension file");
        ok = false;
    }
    if (ok)
        m_listEnd[number] = uint32_t(end);
    return ok ? 1 : 0;
}

// Points the objects to the bytes just written. Entries are matched by index, so objects must not
// be added, removed or reordered between SaveFiles and this call.
void CDataObjPool::CommitSave(const CSaveStage& stage)
{
    for (size_t i = 0; i < m_pending.size() && i < m_objects.size(); ++i) {
        const tPending& p = m_pending[i];
        if (!p.written)
            continue;
        CDataObj& o = *m_objects[i];
        o.SetFileNumber(p.fileNumber);
        // If the stage has not moved the file to its final name, the object reads from the staged
        // copy, where its bytes are.
        o.SetSourcePath(stage.IsMoved(p.target) ? p.target : stage.StagedPath(p.target));
        o.SetListPos(p.listPos);
        o.SetDataPos(p.dataPos, p.dataSize);
        o.SetStoredOffset(p.storedOffset);
        // The bytes are in the pool file now; an owned temporary copy goes.
        o.SetTempPath("", false);
        // Has to follow SetTempPath, which marks the object as modified.
        o.SetModified(false);
    }
    m_pending.clear();
    m_records.clear();
    m_modified = m_fullSave = false;
    m_loaded = true;
}

// Drops the noted positions, so objects keep their old sources and temporary files. The
// renumbering SaveFiles may have done stays, as table and objects were changed together.
void CDataObjPool::AbandonSave()
{
    m_pending.clear();
}

// Deletes files that the last plan took out of the pool. It belongs after CommitSave, because
// until then objects still name their old files as source.
void CDataObjPool::DeleteUnusedFiles(const std::string& mainPath, int waveFiles)
{
    std::string base = BasePathOf(mainPath);
    // Starts at the lowest number before the plan, but above the wave files. With 95 before and 97
    // now, files 95 and 96 are considered.
    int from = m_lowestBeforePlan > waveFiles + 1 ? m_lowestBeforePlan : waveFiles + 1;
    for (int n = from; n < m_lowest && n <= kPoolFileFirst; ++n) {
        std::string path = PoolFilePath(base, n);
        // A file that any object still reads from is kept, even though its number has left the
        // pool.
        bool used = false;
        for (const auto& o : m_objects)
            if (PathsEqualNoCase(o->GetSourcePath().c_str(), path.c_str()) ||
                PathsEqualNoCase(o->GetTempFilePath().c_str(), path.c_str()))
                used = true;
        if (!used)
            DeleteFileA(path.c_str());
    }
    // Closes the range, so a second call without a new plan deletes nothing.
    m_lowestBeforePlan = m_lowest;
}
