// A performance file: a compound file whose root holds the header (stream "0"), the
// load configuration (stream "4000") and one stream per saved component, named by the
// component id in lower-case hexadecimal, each a stream header followed by the
// component's data. Also the plain state exchange file that hands a state buffer
// between the two sides of a remote state request.
//
// A save never touches the user's file until the new one is whole: it is written under
// a temporary name in the same folder, committed, and only then moved over the old
// file. A read opens the file read-only and changes nothing in it: the time each
// stream was last read is kept in memory and written with the next save.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "plugin/PerfComponents.h"

class CStgFile;

#pragma pack(push, 1)
struct tPerfStreamHeader
{
    uint32_t ulId;
    SYSTEMTIME stWritten;
    SYSTEMTIME stLastRead; // zero until the stream was read once
    SYSTEMTIME stWritten2;
    uint32_t ulSize; // data bytes that follow
};
#pragma pack(pop)
static_assert(sizeof(tPerfStreamHeader) == 56, "stream header is 56 bytes");
static_assert(offsetof(tPerfStreamHeader, stWritten) == 4 && offsetof(tPerfStreamHeader, stLastRead) == 20 &&
                  offsetof(tPerfStreamHeader, stWritten2) == 36 && offsetof(tPerfStreamHeader, ulSize) == 52,
              "stream header offsets");

// Modes of the file object.
enum : int
{
    kPerfFileCompound = 2,  // a performance file
    kPerfFileStateFile = 3, // the state exchange file
};

// Version a header shorter than its 320 bytes stands for.
constexpr uint32_t kPerfShortHeaderVersion = 512;
// Start-up flag that lets pre-release performance files (3.0 to 3.6) load.
constexpr uint32_t kPerfAcceptPrerelease = 0x40;
// Bytes of the path field at the start of the state exchange file.
constexpr uint32_t kStateFilePathBytes = 260;
// The longest path a performance file object takes: MAX_PATH less the terminator.
constexpr size_t kMaxPerfPathChars = MAX_PATH - 1;

// What ReadComponent found.
enum PerfStreamRead : int
{
    kPerfStreamMissing = 0,
    kPerfStreamRead = 1,
    kPerfStreamDamaged = -1, // truncated, or a size beyond the stream, or another id
};

class CPerformanceFile
{
public:
    CPerformanceFile();
    // Deletes the compound file object (a save not yet closed is dropped).
    ~CPerformanceFile();
    CPerformanceFile(const CPerformanceFile&) = delete;
    CPerformanceFile& operator=(const CPerformanceFile&) = delete;

    // Clears path and flags, stores the mode; the state-file mode takes the exchange
    // file's path for `instanceKey`, else `path` is taken as SetPath takes it.
    void Init(int mode, const char* path, const void* instanceKey = nullptr);
    // Takes the path; reads header and configuration of an existing performance file;
    // sets the instrument-performance (".xsi") and instrument-file (".vxa", ".vxi")
    // flags from the last three characters. A path longer than kMaxPerfPathChars is
    // refused (false, and the object names no file): cut, it would name another file.
    bool SetPath(const char* path);
    // create: starts a new file under a temporary name beside the path, with the
    // configuration `config` and a header; false (nothing changed on disk) when it
    // cannot. Else opens the existing file read-only and reads header and
    // configuration; false for a missing file, a ".prf" file, a file that is not a
    // compound file or one without a header stream.
    bool Open(bool create, const tPerfConfiguration* config);
    // A save: commits the new file and moves it over the path; false when anything of the
    // save failed or `keep` is false (the temporary file is then removed and the old file
    // stays as it was). A read: closes the file; true.
    bool Close(bool keep = true);

    bool ReadWriteHeader(bool write);
    bool WriteConfig();
    bool ReadConfig();
    // Writes the component's stream; false (the save then fails) when the stream cannot
    // be created or takes fewer bytes than given.
    bool WriteComponent(const tPerfComponent* component);
    // Reads the component's stream into a zeroed block of its stated size (released with
    // free, the caller's); the stated size must fit in the stream. The read time is noted
    // for the next save; the file is not written.
    PerfStreamRead ReadComponent(tPerfComponent* component);

    bool IsVersionAccepted(uint32_t startupFlags) const;
    bool IsPrfFile() const;
    // Whether the path names a performance by its extension (".xsp", ".xsi", ".prf").
    bool IsPerformancePath() const;
    void SetConfig(const tPerfConfiguration* config);

    // The state exchange file of one instance: the install folder of the current user's
    // settings, a name unique to the process and `instanceKey`. False when the folder
    // is not set.
    static bool GetStateFilePath(char* path, uint32_t size, const void* instanceKey);

    const char* GetPath() const { return m_path; }
    const tPerfHeader& GetHeader() const { return m_header; }
    const tPerfConfiguration& GetConfig() const { return m_config; }
    bool IsInstrumentPerformance() const { return m_instrumentPerformance; }
    bool IsInstrumentFile() const { return m_instrumentFile; }
    int GetMode() const { return m_mode; }
    // The compound file object while a file is open; Open makes it with `factory`
    // (null: a plain CStgFile), Close deletes it.
    CStgFile* GetStgFile() const { return m_stg; }
    // Why the last Open found the file's structure damaged; empty when it did not.
    const std::string& GetDamage() const { return m_damage; }
    typedef CStgFile* (*PFN_NEW_STG_FILE)();
    void SetStgFileFactory(PFN_NEW_STG_FILE factory) { m_newStgFile = factory; }

private:
    bool StartSave();
    void NoteRead(uint32_t id);
    void DeleteStgFile();
    SYSTEMTIME LastRead(uint32_t id) const;

    char m_path[MAX_PATH];
    CStgFile* m_stg;
    PFN_NEW_STG_FILE m_newStgFile;
    tPerfHeader m_header;
    tPerfConfiguration m_config;
    bool m_instrumentPerformance;
    bool m_instrumentFile;
    int m_mode;
    // The save in progress: the temporary file and whether every write went through.
    char m_tempPath[MAX_PATH];
    bool m_saving;
    bool m_saveFailed;
    std::string m_damage;
    // When each component of the table was last read.
    SYSTEMTIME m_lastRead[kPerfComponentRows];
};

// The state exchange file: a 260-byte field with the performance path, then the state
// bytes. Write replaces the file (and with `remove` deletes it again); Read takes
// exactly `size` state bytes from a file of exactly that length and with `remove`
// deletes it. False on any failure; the caller's buffer is then unchanged.
bool WriteStateFile(const char* path, const void* data, uint32_t size, bool remove,
                    const char* performancePath);
bool ReadStateFile(const char* path, void* buffer, uint32_t size, bool remove);
