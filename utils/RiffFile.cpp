#include "utils/RiffFile.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Data size rounded up to the pad byte that follows odd-sized data.
uint64_t PaddedSize(uint32_t size)
{
    return uint64_t(size) + (size & 1);
}

uint64_t RecordEnd(const MMCKINFO& record)
{
    return uint64_t(record.dwDataOffset) + record.cksize;
}

bool FormTypeOf(int formCode, FOURCC* type)
{
    static const FOURCC types[] = {
        0,
        mmioFOURCC('D', 'L', 'S', ' '),
        mmioFOURCC('W', 'A', 'V', 'E'),
        mmioFOURCC('A', 'R', 'T', ' '),
        mmioFOURCC('N', 'M', 'A', 'C'),
        mmioFOURCC('N', 'T', 'U', 'N'),
        mmioFOURCC('G', 'E', 'c', 'b'),
        mmioFOURCC('D', 'W', 'a', 'v'),
        mmioFOURCC('s', 'f', 'b', 'k'),
        mmioFOURCC('V', 'X', 'P', 'B'),
    };
    if (formCode < RIFF_FORM_ANY || formCode > RIFF_FORM_VXPB)
        return false;
    *type = types[formCode - RIFF_FORM_ANY];
    return true;
}

bool OpenFlagsOf(int mode, DWORD* flags)
{
    switch (mode) {
    case RIFF_MODE_READ:
        *flags = MMIO_READ;
        return true;
    case RIFF_MODE_READWRITE:
        *flags = MMIO_READWRITE;
        return true;
    case RIFF_MODE_CREATE:
        *flags = MMIO_CREATE | MMIO_WRITE;
        return true;
    default:
        return false;
    }
}

LONG SeekTo(HMMIO handle, uint64_t position)
{
    if (position > uint64_t(LONG_MAX))
        position = LONG_MAX;
    return mmioSeek(handle, LONG(position), SEEK_SET);
}

// Chunk headers read by every walk of the process (for tests that count a reader's work).
std::atomic<uint64_t> g_headersRead{0};

// What one walk may still read: the headers left to the level being walked, and whether
// the file has already been refused as no real file.
struct tWalkBudget
{
    uint32_t* levelChunks; // headers read among the children of the current chunk
    uint32_t levelLimit;   // headers the children of one chunk may take
    bool* refused;
    uint32_t searchLimit; // headers this one search may read
};

// Steps through the chunks that start at `start` and whose headers lie before `end`,
// and stops at the first one that matches (any chunk when match is false). mmio's own
// search flags are not used: some implementations keep searching past the parent's end
// and take a chunk of the next level up for a child. On success the record is filled
// and the position is at the chunk's data (after the type of a list).
//
// Eight zero bytes where a header should be end the walk: no chunk has the id 0, and a
// run of zeros is a file's zero fill (damage, or a file never written whole), where each
// step would move on by only eight bytes: a gigabyte of them took hours to walk.
//
// Every header read is counted against the level and the search: a file of tiny chunks
// (a header of size 0 after another) would otherwise be walked eight bytes a step, a
// 64 MB file for most of a minute. Beyond either bound the file is refused for good.
bool FindChunk(HMMIO handle, MMCKINFO* record, const MMCKINFO* parent, uint64_t start, uint64_t end,
               bool match, FOURCC ckid, FOURCC type, const tWalkBudget& budget)
{
    uint64_t position = start;
    uint32_t steps = 0;
    while (position + 8 <= end) {
        if (*budget.refused)
            return false;
        if (*budget.levelChunks >= budget.levelLimit || steps >= budget.searchLimit) {
            *budget.refused = true;
            return false;
        }
        ++*budget.levelChunks;
        ++steps;
        g_headersRead.fetch_add(1, std::memory_order_relaxed);
        if (SeekTo(handle, position) != LONG(position))
            return false;
        memset(record, 0, sizeof(*record));
        if (mmioDescend(handle, record, parent, 0) != MMSYSERR_NOERROR)
            return false;
        if (record->ckid == 0 && record->cksize == 0)
            return false;
        bool isGroup = record->ckid == FOURCC_LIST || record->ckid == FOURCC_RIFF;
        if (!match || (record->ckid == ckid && (type == 0 || (isGroup && record->fccType == type))))
            return true;
        // Advance past this chunk; a size that wraps or stalls ends the search.
        uint64_t next = uint64_t(record->dwDataOffset) + PaddedSize(record->cksize);
        if (next <= position || next > uint64_t(LONG_MAX))
            return false;
        position = next;
    }
    return false;
}

} // namespace

CRiffFile::CRiffFile()
    : m_hFile(nullptr), m_nDepth(0), m_bKeepOpen(false), m_bRefused(false),
      m_maxLevelChunks(kMaxChunksOfLevel), m_pDump(nullptr)
{
    m_szPath[0] = '\0';
    memset(m_chunks, 0, sizeof(m_chunks));
    memset(m_levelChunks, 0, sizeof(m_levelChunks));
}

uint64_t CRiffFile::ChunkHeadersRead()
{
    return g_headersRead.load(std::memory_order_relaxed);
}

void CRiffFile::SetMaxChunksOfLevel(uint32_t chunks)
{
    m_maxLevelChunks = chunks > kMaxChunksOfLevel ? chunks : uint32_t(kMaxChunksOfLevel);
}

void CRiffFile::StartWalk()
{
    memset(m_levelChunks, 0, sizeof(m_levelChunks));
    m_bRefused = false;
}

CRiffFile::~CRiffFile()
{
    if (!m_bKeepOpen)
        Close();
    if (m_pDump) {
        fclose(m_pDump);
        m_pDump = nullptr;
    }
}

BOOL CRiffFile::Open(const char* path, int formCode, int mode, bool keepOpen)
{
    FOURCC formType;
    DWORD flags;
    if (!FormTypeOf(formCode, &formType) || !OpenFlagsOf(mode, &flags))
        return FALSE;
    // "Any form" has no type to write.
    if (mode == RIFF_MODE_CREATE && formCode == RIFF_FORM_ANY)
        return FALSE;
    if (!OpenHandle(path, mode))
        return FALSE;
    bool ok;
    if (mode == RIFF_MODE_CREATE) {
        m_nDepth = -1;
        ok = CreateForm(formCode) != FALSE;
    } else {
        ok = Rewind() && (formCode == RIFF_FORM_ANY || m_chunks[0].fccType == formType);
    }
    if (!ok) {
        m_nDepth = -1;
        CloseFile();
        return FALSE;
    }
    m_bKeepOpen = keepOpen;
    return TRUE;
}

BOOL CRiffFile::OpenForCreate(const char* path)
{
    if (!OpenHandle(path, RIFF_MODE_CREATE))
        return FALSE;
    m_nDepth = -1;
    m_bKeepOpen = false;
    return TRUE;
}

BOOL CRiffFile::OpenHandle(const char* path, int mode)
{
    DWORD flags;
    if (!OpenFlagsOf(mode, &flags) || m_hFile || !path)
        return FALSE;
    size_t length = strlen(path);
    if (length == 0 || length >= MAX_PATH)
        return FALSE;

    // The file is opened here and handed to mmio as a handle: mmioOpen by name is
    // limited to 128 characters on some systems and takes a '+' in the name for a
    // compound-file element. Sharing matches mmio's default compatibility mode.
    DWORD access = GENERIC_READ;
    DWORD creation = OPEN_EXISTING;
    if (mode == RIFF_MODE_READWRITE)
        access = GENERIC_READ | GENERIC_WRITE;
    else if (mode == RIFF_MODE_CREATE) {
        access = GENERIC_READ | GENERIC_WRITE;
        creation = CREATE_ALWAYS;
    }
    HANDLE fileHandle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fileHandle == INVALID_HANDLE_VALUE)
        return FALSE;
    MMIOINFO info;
    memset(&info, 0, sizeof(info));
    info.fccIOProc = FOURCC_DOS;
    // Kernel handles fit in 32 bits also in 64-bit processes.
    info.adwInfo[0] = DWORD(DWORD_PTR(fileHandle));
    HMMIO handle = mmioOpenA(nullptr, &info, flags & ~DWORD(MMIO_CREATE));
    if (!handle) {
        CloseHandle(fileHandle);
        return FALSE;
    }
    m_hFile = handle;
    m_nDepth = 0;
    memset(m_chunks, 0, sizeof(m_chunks));
    StartWalk();
    memcpy(m_szPath, path, length + 1);
    return TRUE;
}

BOOL CRiffFile::CreateForm(int formCode)
{
    FOURCC formType;
    if (!m_hFile || m_nDepth != -1 || formCode == RIFF_FORM_ANY || !FormTypeOf(formCode, &formType))
        return FALSE;
    if (TakeForcedFailure(FAIL_CREATE_FORM))
        return FALSE;
    memset(&m_chunks[0], 0, sizeof(m_chunks[0]));
    m_chunks[0].fccType = formType;
    if (mmioCreateChunk(m_hFile, &m_chunks[0], MMIO_CREATERIFF) != MMSYSERR_NOERROR) {
        memset(&m_chunks[0], 0, sizeof(m_chunks[0]));
        return FALSE;
    }
    m_nDepth = 0;
    return TRUE;
}

BOOL CRiffFile::Attach(HMMIO handle)
{
    if (!handle || m_hFile)
        return FALSE;
    m_bKeepOpen = true;
    m_hFile = handle;
    m_szPath[0] = '\0';
    StartWalk();
    LONG position = Tell();
    Rewind();
    if (position >= 0)
        mmioSeek(m_hFile, position, SEEK_SET);
    return TRUE;
}

BOOL CRiffFile::Close()
{
    if (!m_hFile)
        return TRUE;
    BOOL ok = m_nDepth < 0 || CloseForm();
    if (!CloseFile())
        ok = FALSE;
    return ok;
}

BOOL CRiffFile::CloseForm()
{
    if (!m_hFile || m_nDepth < 0)
        return FALSE;
    if (TakeForcedFailure(FAIL_CLOSE_FORM)) {
        m_nDepth = -1;
        return FALSE;
    }
    // Every open chunk is left, even after one fails, so that as many sizes as
    // possible are written; the result reports any failure.
    BOOL ok = TRUE;
    while (m_nDepth > 0) {
        if (!Ascend())
            ok = FALSE;
    }
    if (!AscendRecord(m_chunks[0]))
        ok = FALSE;
    m_nDepth = -1;
    return ok;
}

BOOL CRiffFile::CloseFile()
{
    BOOL ok = TRUE;
    if (m_hFile && mmioClose(m_hFile, 0) != MMSYSERR_NOERROR)
        ok = FALSE;
    m_hFile = nullptr;
    m_nDepth = 0;
    memset(m_chunks, 0, sizeof(m_chunks));
    StartWalk();
    m_szPath[0] = '\0';
    if (m_pDump) {
        fclose(m_pDump);
        m_pDump = nullptr;
    }
    return ok;
}

namespace {
int g_forcedStep = CRiffFile::FAIL_NONE;
char g_forcedPathEnd[MAX_PATH];
} // namespace

void CRiffFile::FailNextStepForTesting(int step, const char* pathEnd)
{
    g_forcedStep = FAIL_NONE;
    g_forcedPathEnd[0] = '\0';
    if (step == FAIL_NONE || !pathEnd || strlen(pathEnd) >= sizeof(g_forcedPathEnd))
        return;
    strcpy(g_forcedPathEnd, pathEnd);
    g_forcedStep = step;
}

bool CRiffFile::TakeForcedFailure(int step)
{
    if (g_forcedStep != step)
        return false;
    size_t length = strlen(m_szPath);
    size_t endLength = strlen(g_forcedPathEnd);
    if (endLength > length || _stricmp(m_szPath + length - endLength, g_forcedPathEnd) != 0)
        return false;
    g_forcedStep = FAIL_NONE;
    return true;
}

BOOL CRiffFile::Rewind()
{
    if (!m_hFile)
        return FALSE;
    if (mmioSeek(m_hFile, 0, SEEK_SET) != 0)
        return FALSE;
    m_nDepth = 0;
    memset(&m_chunks[0], 0, sizeof(m_chunks[0]));
    // The form is the file's first chunk: only the header at its start is read. A file
    // that does not begin with one is no RIFF file (none of the forms read here is
    // written after anything else), and looking further for a form would walk the whole
    // of a large foreign file.
    m_levelChunks[0] = 0;
    uint32_t formHeaders = 0;
    bool formRefused = false;
    const tWalkBudget budget = {&formHeaders, 1, &formRefused, 1};
    if (!FindChunk(m_hFile, &m_chunks[0], nullptr, 0, 8, false, 0, 0, budget) ||
        m_chunks[0].ckid != FOURCC_RIFF) {
        memset(&m_chunks[0], 0, sizeof(m_chunks[0]));
        mmioSeek(m_hFile, 0, SEEK_SET);
        return FALSE;
    }
    return TRUE;
}

uint64_t CRiffFile::CurrentEnd() const
{
    // Without a form there is nothing to read into.
    return m_nDepth < 0 ? 0 : RecordEnd(m_chunks[m_nDepth]);
}

BOOL CRiffFile::EnterChild(bool match, FOURCC id, bool isList)
{
    if (!m_hFile || m_nDepth < 0 || m_nDepth >= MAX_DEPTH)
        return FALSE;
    LONG start = mmioSeek(m_hFile, 0, SEEK_CUR);
    if (start < 0)
        return FALSE;
    MMCKINFO& parent = m_chunks[m_nDepth];
    MMCKINFO& child = m_chunks[m_nDepth + 1];
    const tWalkBudget budget = {&m_levelChunks[m_nDepth], m_maxLevelChunks, &m_bRefused,
                                match ? uint32_t(kMaxChunksSkipped) : 1u};
    bool found =
        match ? FindChunk(m_hFile, &child, &parent, uint64_t(start), CurrentEnd(), true,
                          isList ? FOURCC_LIST : id, isList ? id : 0, budget)
              : FindChunk(m_hFile, &child, &parent, uint64_t(start), CurrentEnd(), false, 0, 0, budget);
    if (!found) {
        memset(&child, 0, sizeof(child));
        mmioSeek(m_hFile, start, SEEK_SET);
        return FALSE;
    }
    m_nDepth++;
    m_levelChunks[m_nDepth] = 0;
    return TRUE;
}

BOOL CRiffFile::Descend(FOURCC id, BOOL isList, uint32_t* size, uint32_t* dataOffset)
{
    if (size)
        *size = 0;
    if (!EnterChild(true, id, isList != FALSE))
        return FALSE;
    if (size)
        *size = m_chunks[m_nDepth].cksize;
    if (dataOffset)
        *dataOffset = m_chunks[m_nDepth].dwDataOffset;
    return TRUE;
}

BOOL CRiffFile::SkipList(FOURCC listType)
{
    return DescendList(listType) && Ascend();
}

BOOL CRiffFile::NextChunk(FOURCC* id, BOOL* isList, uint32_t* size)
{
    if (!EnterChild(false, 0, false))
        return FALSE;
    const MMCKINFO& chunk = m_chunks[m_nDepth];
    bool list = chunk.ckid == FOURCC_LIST;
    FOURCC shownId = list ? chunk.fccType : chunk.ckid;
    if (id)
        *id = shownId;
    if (isList)
        *isList = list ? TRUE : FALSE;
    if (size)
        *size = chunk.cksize;
    if (m_pDump) {
        char tag[5];
        memcpy(tag, &shownId, 4);
        tag[4] = '\0';
        fprintf(m_pDump, "%08x %*.4s %*d  %08x\n", unsigned(chunk.dwDataOffset - 8), 4 + 4 * m_nDepth, tag,
                60 - 4 * m_nDepth, int(chunk.cksize), unsigned(chunk.dwDataOffset + chunk.cksize));
    }
    return TRUE;
}

BOOL CRiffFile::AscendRecord(MMCKINFO& record)
{
    BOOL ok = mmioAscend(m_hFile, &record, 0) == MMSYSERR_NOERROR;
    // Position past the pad byte of odd-sized data here as well, so that the next
    // chunk starts on an even offset whatever the mmio layer did.
    uint64_t end = uint64_t(record.dwDataOffset) + PaddedSize(record.cksize);
    if (SeekTo(m_hFile, end) < 0)
        ok = FALSE;
    return ok;
}

BOOL CRiffFile::Ascend()
{
    if (!m_hFile || m_nDepth < 1)
        return FALSE;
    MMCKINFO& record = m_chunks[m_nDepth];
    m_nDepth--;
    return AscendRecord(record);
}

BOOL CRiffFile::CreateChunk(FOURCC id)
{
    if (!m_hFile || m_nDepth < 0 || m_nDepth >= MAX_DEPTH)
        return FALSE;
    MMCKINFO& child = m_chunks[m_nDepth + 1];
    memset(&child, 0, sizeof(child));
    child.ckid = id;
    if (mmioCreateChunk(m_hFile, &child, 0) != MMSYSERR_NOERROR) {
        memset(&child, 0, sizeof(child));
        return FALSE;
    }
    m_nDepth++;
    m_levelChunks[m_nDepth] = 0;
    return TRUE;
}

BOOL CRiffFile::CreateList(FOURCC listType)
{
    if (!m_hFile || m_nDepth < 0 || m_nDepth >= MAX_DEPTH)
        return FALSE;
    MMCKINFO& child = m_chunks[m_nDepth + 1];
    memset(&child, 0, sizeof(child));
    child.fccType = listType;
    if (mmioCreateChunk(m_hFile, &child, MMIO_CREATELIST) != MMSYSERR_NOERROR) {
        memset(&child, 0, sizeof(child));
        return FALSE;
    }
    m_nDepth++;
    m_levelChunks[m_nDepth] = 0;
    return TRUE;
}

BOOL CRiffFile::MarkChunkDirty()
{
    if (!m_hFile || m_nDepth < 0 || m_nDepth > MAX_DEPTH)
        return FALSE;
    m_chunks[m_nDepth].dwFlags |= MMIO_DIRTY;
    return TRUE;
}

BOOL CRiffFile::Read(void* buffer, uint32_t size)
{
    if (!m_hFile || (!buffer && size))
        return FALSE;
    LONG position = mmioSeek(m_hFile, 0, SEEK_CUR);
    if (position < 0)
        return FALSE;
    // Count from where the last read stopped, so that no read passes the chunk's end.
    uint64_t end = CurrentEnd();
    uint64_t left = end > uint64_t(position) ? end - uint64_t(position) : 0;
    uint32_t count = left < size ? uint32_t(left) : size;
    if (count > uint32_t(LONG_MAX))
        return FALSE;
    if (count) {
        if (mmioRead(m_hFile, static_cast<HPSTR>(buffer), LONG(count)) != LONG(count))
            return FALSE;
    }
    if (size > count)
        memset(static_cast<char*>(buffer) + count, 0, size - count);
    return TRUE;
}

BOOL CRiffFile::ReadString(char* buffer, uint32_t size)
{
    BOOL ok = Read(buffer, size);
    if (buffer && size)
        buffer[size - 1] = '\0';
    return ok;
}

BOOL CRiffFile::ReadChunk(FOURCC id, void* buffer, uint32_t size, BOOL keepPosition)
{
    if (!m_hFile)
        return FALSE;
    LONG saved = keepPosition ? Tell() : -1;
    BOOL ok = FALSE;
    if (Descend(id, FALSE, nullptr, nullptr)) {
        ok = Read(buffer, size);
        if (!Ascend())
            ok = FALSE;
    }
    if (keepPosition && saved >= 0)
        mmioSeek(m_hFile, saved, SEEK_SET);
    return ok;
}

BOOL CRiffFile::Write(const void* data, uint32_t length, uint32_t fixedSize)
{
    if (!m_hFile)
        return FALSE;
    uint32_t dataCount = length;
    uint32_t zeroCount = 0;
    if (fixedSize != RIFF_NO_FIXED_SIZE) {
        if (fixedSize > length)
            zeroCount = fixedSize - length;
        else
            dataCount = fixedSize;
    }
    if ((!data && dataCount) || uint64_t(dataCount) + zeroCount > uint64_t(LONG_MAX))
        return FALSE;
    if (dataCount && mmioWrite(m_hFile, static_cast<const char*>(data), LONG(dataCount)) != LONG(dataCount))
        return FALSE;
    static const char zeros[512] = {};
    while (zeroCount) {
        LONG piece = LONG(zeroCount < sizeof(zeros) ? zeroCount : sizeof(zeros));
        if (mmioWrite(m_hFile, zeros, piece) != piece)
            return FALSE;
        zeroCount -= uint32_t(piece);
    }
    return TRUE;
}

BOOL CRiffFile::WriteChunk(FOURCC id, const void* data, uint32_t length, uint32_t fixedSize)
{
    if (!CreateChunk(id))
        return FALSE;
    BOOL ok = Write(data, length, fixedSize);
    if (!Ascend())
        ok = FALSE;
    return ok;
}

BOOL CRiffFile::WriteStringChunk(FOURCC id, const char* text, uint32_t fixedSize)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    if (length > uint32_t(LONG_MAX))
        return FALSE;
    return WriteChunk(id, text, uint32_t(length), fixedSize);
}

BOOL CRiffFile::RewriteChunk(FOURCC id, const void* data, uint32_t length)
{
    uint32_t size = 0;
    uint32_t dataOffset = 0;
    if (!Descend(id, FALSE, &size, &dataOffset))
        return FALSE;
    // A size that runs past the enclosing chunk belongs to a damaged file: writing it
    // would overwrite what follows, so nothing is written.
    bool fits = uint64_t(dataOffset) + size <= RecordEnd(m_chunks[m_nDepth - 1]);
    if (!fits || !Write(data, length, size)) {
        Ascend();
        return FALSE;
    }
    return TRUE;
}

LONG CRiffFile::Seek(LONG offset, int origin)
{
    if (!m_hFile)
        return -1;
    switch (origin) {
    case RIFF_SEEK_SET:
        origin = SEEK_SET;
        break;
    case RIFF_SEEK_CUR:
        origin = SEEK_CUR;
        break;
    case RIFF_SEEK_END:
        origin = SEEK_END;
        break;
    default:
        break;
    }
    if (origin == SEEK_END) {
        // mmio implementations disagree on the direction of an offset from the end;
        // only a zero offset means the same everywhere. A negative offset moves back.
        LONG current = mmioSeek(m_hFile, 0, SEEK_CUR);
        LONG end = mmioSeek(m_hFile, 0, SEEK_END);
        int64_t target = int64_t(end) + offset;
        if (current < 0 || end < 0 || target < 0 || target > LONG_MAX) {
            if (current >= 0)
                mmioSeek(m_hFile, current, SEEK_SET);
            return -1;
        }
        return mmioSeek(m_hFile, LONG(target), SEEK_SET);
    }
    return mmioSeek(m_hFile, offset, origin);
}

LONG CRiffFile::Tell()
{
    if (!m_hFile)
        return -1;
    return mmioSeek(m_hFile, 0, SEEK_CUR);
}

BOOL CRiffFile::StartChunkDump()
{
    if (!m_hFile || !m_szPath[0] || m_pDump)
        return FALSE;
    // The extension is the part after the last '.' of the file name itself; a dot in a
    // folder name does not count.
    size_t stem = strlen(m_szPath);
    for (size_t i = stem; i > 0; i--) {
        char c = m_szPath[i - 1];
        if (c == '\\' || c == '/' || c == ':')
            break;
        if (c == '.') {
            stem = i - 1;
            break;
        }
    }
    static const char extension[] = ".log";
    char dumpPath[MAX_PATH];
    if (stem + sizeof(extension) > sizeof(dumpPath))
        return FALSE;
    memcpy(dumpPath, m_szPath, stem);
    memcpy(dumpPath + stem, extension, sizeof(extension));
    return StartChunkDump(dumpPath);
}

BOOL CRiffFile::StartChunkDump(const char* dumpPath)
{
    if (!m_hFile || !dumpPath || !dumpPath[0] || m_pDump)
        return FALSE;
    m_pDump = fopen(dumpPath, "w");
    if (!m_pDump)
        return FALSE;
    fputs(" Start                          Tag                                   Size    End\n", m_pDump);
    fputs("======== ======================================================== ========  ========\n", m_pDump);
    const MMCKINFO& form = m_chunks[0];
    char tag[5];
    memcpy(tag, &form.fccType, 4);
    tag[4] = '\0';
    fprintf(m_pDump, "%08x %4.4s %60d  %08x\n", unsigned(form.dwDataOffset - 8), tag, int(form.cksize),
            unsigned(form.dwDataOffset + form.cksize));
    return TRUE;
}

bool CloseMmioHandle(HMMIO handle)
{
    return mmioClose(handle, 0) == MMSYSERR_NOERROR;
}

LONG MmioSeekHandle(HMMIO handle, LONG offset, int origin)
{
    return mmioSeek(handle, offset, origin);
}

LONG MmioReadHandle(HMMIO handle, void* buffer, LONG count)
{
    return mmioRead(handle, static_cast<HPSTR>(buffer), count);
}

LONG MmioWriteHandle(HMMIO handle, const void* data, LONG count)
{
    return mmioWrite(handle, static_cast<const char*>(data), count);
}
