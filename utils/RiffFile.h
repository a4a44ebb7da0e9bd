// RIFF files through the multimedia file functions (mmio).
//
// CRiffFile keeps a stack of the chunks it is inside: callers walk a file by descending
// into chunks and lists by id (or one by one with NextChunk) and ascending again, and
// write a file by creating chunks and lists and closing them in reverse order. Sizes of
// chunks created or marked dirty are written when they are left; odd sizes are padded.
//
// All results are nonzero for success and 0 for failure unless said otherwise.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <cstdint>
#include <cstdio>

// Form codes (second argument of Open).
enum
{
    RIFF_FORM_ANY = 256, // any form type; only for reading
    RIFF_FORM_DLS = 257, // "DLS "
    RIFF_FORM_WAVE = 258,
    RIFF_FORM_ART = 259, // "ART "
    RIFF_FORM_NMAC = 260,
    RIFF_FORM_NTUN = 261,
    RIFF_FORM_GECB = 262, // "GEcb"
    RIFF_FORM_DWAV = 263, // "DWav"
    RIFF_FORM_SFBK = 264, // "sfbk"
    RIFF_FORM_VXPB = 265,
};

// Open modes.
enum
{
    RIFF_MODE_READ = 512,
    RIFF_MODE_READWRITE = 513,
    RIFF_MODE_CREATE = 514, // creates (or truncates) the file
};

// Seek origins; any other value is passed to mmioSeek as it is.
enum
{
    RIFF_SEEK_SET = 515,
    RIFF_SEEK_CUR = 516,
    RIFF_SEEK_END = 517,
};

// Fixed size meaning "write the data as it is".
const uint32_t RIFF_NO_FIXED_SIZE = 0xFFFFFFFFu;

class CRiffFile
{
public:
    enum
    {
        MAX_DEPTH = 10
    }; // chunks that can be entered below the form at once

    // What a real file of the forms read here holds, with room to spare: no level has
    // more chunks than the wave pool of an instrument file with tens of thousands of
    // waves, and no chunk is looked for past more siblings than a region's dimension
    // regions or a file's instruments. A walk that would read more headers among the
    // children of one chunk, or more to find one chunk, refuses the file: every walk
    // after it fails until the file is closed (WalkRefused tells).
    enum
    {
        kMaxChunksOfLevel = 65536, // headers read among the children of one chunk
        kMaxChunksSkipped = 16384, // headers read to find one chunk (12 bytes each at most)
    };

    CRiffFile();
    // Closes the file unless it was attached (or opened with keep open), then the dump.
    ~CRiffFile();
    CRiffFile(const CRiffFile&) = delete;
    CRiffFile& operator=(const CRiffFile&) = delete;

    // Opens the file and enters its RIFF form. Reading needs the form type of the code
    // unless RIFF_FORM_ANY is given; creating writes a new form of that type. On failure
    // nothing stays open.
    BOOL Open(const char* path, int formCode, int mode, bool keepOpen = false);
    // Creating in two steps, for callers that report a file that cannot be made apart
    // from a form that cannot be written: OpenForCreate makes (or truncates) the file and
    // leaves it without a form (depth -1); CreateForm then writes the form and enters it.
    // A failed CreateForm leaves the file open; Close or the destructor closes it.
    BOOL OpenForCreate(const char* path);
    BOOL CreateForm(int formCode);
    // Adopts a handle the caller keeps: the destructor leaves it open. Reads the form
    // record and leaves the position where it was.
    BOOL Attach(HMMIO handle);
    // Leaves every entered chunk and the form (writing the sizes of created ones) and
    // closes the file and the dump. Succeeds when nothing is open.
    BOOL Close();
    // The two halves of Close: CloseForm leaves every entered chunk and the form (depth
    // -1 after it, also on failure); CloseFile closes the file and the dump whatever
    // is still entered. CloseForm fails without a form.
    BOOL CloseForm();
    BOOL CloseFile();
    // Back to the start of the form (depth 0).
    BOOL Rewind();

    // Enters the next child of the current chunk with this id (a LIST of this type when
    // isList), searching from the current position up to the end of the current chunk.
    // size gets the data size (for a list including its 4-byte type), dataOffset the file
    // offset of the data. On failure the position and depth stay as they were.
    BOOL Descend(FOURCC id, BOOL isList = FALSE, uint32_t* size = nullptr, uint32_t* dataOffset = nullptr);
    BOOL DescendList(FOURCC listType) { return Descend(listType, TRUE, nullptr, nullptr); }
    // Finds the next LIST of this type and moves past it.
    BOOL SkipList(FOURCC listType);
    // Enters the next child whatever its id; for a LIST reports its type and isList 1.
    // Fails at the end of the current chunk.
    BOOL NextChunk(FOURCC* id, BOOL* isList, uint32_t* size);
    // Leaves the current chunk and positions after it (past an odd size's pad byte).
    BOOL Ascend();
    BOOL CloseChunk() { return Ascend(); }

    // Create a child at the current position and enter it.
    BOOL CreateChunk(FOURCC id);
    BOOL CreateList(FOURCC listType);
    // The next ascend out of the current chunk rewrites its size (from the position).
    BOOL MarkChunkDirty();

    // Reads the smaller of size and the bytes left in the current chunk and zeroes the
    // rest of the buffer. Repeated reads continue; none runs past the chunk's end.
    BOOL Read(void* buffer, uint32_t size);
    // Read, then the last byte of the buffer is set to zero.
    BOOL ReadString(char* buffer, uint32_t size);
    // Descend to the chunk, Read, Ascend. With keepPosition the position is restored,
    // also when the chunk is missing. The result is that of Read (0 when missing).
    BOOL ReadChunk(FOURCC id, void* buffer, uint32_t size, BOOL keepPosition);

    // Writes length bytes; with a fixed size, exactly that many (data cut, or followed
    // by zeros). Succeeds when everything was written.
    BOOL Write(const void* data, uint32_t length, uint32_t fixedSize = RIFF_NO_FIXED_SIZE);
    BOOL WriteChunk(FOURCC id, const void* data, uint32_t length, uint32_t fixedSize = RIFF_NO_FIXED_SIZE);
    // The text without its terminating zero.
    BOOL WriteStringChunk(FOURCC id, const char* text, uint32_t fixedSize = RIFF_NO_FIXED_SIZE);
    // Overwrites the data of the next chunk with this id, padded or cut to its existing
    // size. Stays inside the chunk on success; the caller ascends.
    BOOL RewriteChunk(FOURCC id, const void* data, uint32_t length);

    // The new position, or -1.
    LONG Seek(LONG offset, int origin);
    LONG Tell();

    // Writes a table of the form and of every chunk NextChunk enters to the file's path
    // with the extension ".log".
    BOOL StartChunkDump();
    // The same table to the file at dumpPath (created or replaced).
    BOOL StartChunkDump(const char* dumpPath);

    // Test seam: the next CreateForm or CloseForm (step) on a file whose path ends with
    // pathEnd fails once, leaving the file as it is. FAIL_NONE clears it.
    enum
    {
        FAIL_NONE,
        FAIL_CREATE_FORM,
        FAIL_CLOSE_FORM
    };
    static void FailNextStepForTesting(int step, const char* pathEnd);

    // A reader of a form whose levels hold more than kMaxChunksOfLevel chunks (a preset
    // bundle of up to 100,000 presets) raises the bound to what its form holds; a lower
    // value keeps kMaxChunksOfLevel.
    void SetMaxChunksOfLevel(uint32_t chunks);
    // True once a walk went past the bound of one level or kMaxChunksSkipped: the file is
    // no real one, and its readers give the error they give for a damaged file.
    BOOL WalkRefused() const { return m_bRefused ? TRUE : FALSE; }
    // Chunk headers read by every CRiffFile of the process so far: tests count a
    // reader's work with it.
    static uint64_t ChunkHeadersRead();

    HMMIO GetHandle() const { return m_hFile; }
    BOOL IsOpen() const { return m_hFile != nullptr; }
    const char* GetPath() const { return m_szPath; }
    int GetDepth() const { return m_nDepth; }
    // The record of the current chunk (the form at depth 0).
    const MMCKINFO& GetCurrentChunk() const { return m_chunks[m_nDepth < 0 ? 0 : m_nDepth]; }

private:
    // Enters the next child at the current position that fits in the current chunk.
    // With match set, skips children until one has that id (or list type).
    BOOL EnterChild(bool match, FOURCC id, bool isList);
    // mmioAscend of one record, then the position past its padded end.
    BOOL AscendRecord(MMCKINFO& record);
    // End of the current chunk's data as a file offset.
    uint64_t CurrentEnd() const;
    // Opens the file by path in one of the open modes, without entering a form.
    BOOL OpenHandle(const char* path, int mode);
    // Whether the test seam asks this step to fail (and uses it up).
    bool TakeForcedFailure(int step);
    // A new file or handle: no header read yet, nothing refused.
    void StartWalk();

    HMMIO m_hFile;
    char m_szPath[MAX_PATH];
    int32_t m_nDepth;
    MMCKINFO m_chunks[MAX_DEPTH + 1];
    bool m_bKeepOpen;
    // Headers read among the children of the chunk at each depth since it was entered.
    uint32_t m_levelChunks[MAX_DEPTH + 1];
    bool m_bRefused;
    uint32_t m_maxLevelChunks;
    FILE* m_pDump;
};

// Raw handle helpers for code that keeps its own mmio handles open.
// True when mmioClose succeeded.
bool CloseMmioHandle(HMMIO handle);
// What mmioSeek, mmioRead and mmioWrite return.
LONG MmioSeekHandle(HMMIO handle, LONG offset, int origin);
LONG MmioReadHandle(HMMIO handle, void* buffer, LONG count);
LONG MmioWriteHandle(HMMIO handle, const void* data, LONG count);
