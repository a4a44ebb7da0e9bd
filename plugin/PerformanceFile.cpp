/*
 * Saves and loads a performance as one compound file with a stream for each component. A save runs
 * Open(true), WriteComponent for each component and then Close; it works on a temporary file in
 * the same folder, and only a Close with no failure noted moves that file over the real path. A
 * failed write sets m_saveFailed, so one bad component costs the new file and not the old one. A
 * load takes the header and configuration into the object, then reads components on request. The
 * free functions at the end pass a state through a plain file instead.
 */
#include "plugin/PerformanceFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/StgFile.h"
#include "utils/Settings.h"

namespace {

const char kHeaderStream[] = "0";
const char kConfigStream[] = "4000";

bool EndsWith3(const char* path, const char* ext)
{
    const size_t n = strlen(path);
    return n >= 3 && _stricmp(path + n - 3, ext) == 0;
}

bool FileExists(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Lower-case hex without a prefix: 0x100 gives "100", and 0x4000 gives "4000", the same name as
// kConfigStream.
void StreamName(uint32_t id, char* name, size_t size)
{
    snprintf(name, size, "%x", unsigned(id));
}

SYSTEMTIME Now()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return now;
}

int RowOf(uint32_t id)
{
    for (int i = 0; i < kPerfComponentRows; ++i)
        if (g_PerfComponentTable[i].ulId == id)
            return i;
    return -1;
}

} // namespace

CPerformanceFile::CPerformanceFile()
    : m_path{}, m_stg(nullptr), m_newStgFile(nullptr), m_header{}, m_config{}, m_instrumentPerformance(false),
      m_instrumentFile(false), m_mode(kPerfFileCompound), m_tempPath{}, m_saving(false),
      m_saveFailed(false), m_lastRead{}
{}

// A save that was not closed is abandoned: the storage lets go of the temporary file, which is
// then deleted, and the file at m_path stays as it was.
CPerformanceFile::~CPerformanceFile()
{
    if (m_saving) {
        m_stg->CloseStg();
        DeleteFileA(m_tempPath);
    }
    delete m_stg;
}

void CPerformanceFile::DeleteStgFile()
{
    delete m_stg;
    m_stg = nullptr;
}

void CPerformanceFile::Init(int mode, const char* path, const void* instanceKey)
{
    m_path[0] = 0;
    m_instrumentPerformance = false;
    m_instrumentFile = false;
    DeleteStgFile();
    m_mode = mode;
    if (mode == kPerfFileStateFile)
        GetStateFilePath(m_path, sizeof(m_path), instanceKey);
    SetPath(path);
}

bool CPerformanceFile::SetPath(const char* path)
{
    static_assert(sizeof(m_path) == kMaxPerfPathChars + 1);
    // A path that is too long is refused and clears the old one, rather than being cut to a name
    // that means another file. strnlen reads no further than the size of m_path.
    if (path != nullptr && strnlen(path, sizeof(m_path)) > kMaxPerfPathChars) {
        m_path[0] = 0;
        m_instrumentPerformance = false;
        m_instrumentFile = false;
        return false;
    }
    if (path)
        lstrcpynA(m_path, path, sizeof(m_path));
    // Opening an existing file and closing it again loads its header and configuration ahead of a
    // real load. A failure here does not fail SetPath.
    if (m_mode == kPerfFileCompound && m_path[0] && FileExists(m_path) && Open(false, nullptr))
        Close();
    m_instrumentPerformance = EndsWith3(m_path, "xsi");
    m_instrumentFile = EndsWith3(m_path, "vxa") || EndsWith3(m_path, "vxi");
    return true;
}

bool CPerformanceFile::IsPrfFile() const
{
    return EndsWith3(m_path, "prf");
}

bool CPerformanceFile::IsPerformancePath() const
{
    return EndsWith3(m_path, "xsp") || EndsWith3(m_path, "xsi") || IsPrfFile();
}

void CPerformanceFile::SetConfig(const tPerfConfiguration* config)
{
    if (config)
        m_config = *config;
}

// Creates the temporary file and its storage. Each failure undoes the steps before it, so m_saving
// is set only once there is a file for Close to move or delete.
bool CPerformanceFile::StartSave()
{
    // The new file goes beside the old one, so that the final move stays on one volume
    // and replaces the old file in one step.
    char folder[MAX_PATH];
    char* name = nullptr;
    const DWORD n = GetFullPathNameA(m_path, sizeof(folder), folder, &name);
    bool made = n != 0 && n < sizeof(folder) && name;
    // name points into folder at the file part, so ending the text there leaves the folder alone.
    // GetTempFileNameA with 0 also creates the file, which is why a failed CreateStg has to delete
    // it.
    if (made) {
        *name = 0;
        made = GetTempFileNameA(folder, "xsp", 0, m_tempPath) != 0;
    }
    if (!made) {
        DeleteStgFile();
        return false;
    }
    if (!m_stg->CreateStg(m_tempPath)) {
        DeleteFileA(m_tempPath);
        DeleteStgFile();
        return false;
    }
    m_saving = true;
    m_saveFailed = false;
    return true;
}

bool CPerformanceFile::Open(bool create, const tPerfConfiguration* config)
{
    m_damage.clear();
    if (m_mode != kPerfFileCompound || !m_path[0])
        return false;
    if (m_saving)
        Close();
    // A .prf path can be saved to but is not read here.
    if (!create && (!FileExists(m_path) || IsPrfFile()))
        return false;
    if (!m_stg)
        m_stg = m_newStgFile ? m_newStgFile() : new CStgFile;
    if (create) {
        SetConfig(config);
        if (!StartSave())
            return false;
        // Noting the failure first makes Close delete the temporary file instead of moving it.
        if (!ReadWriteHeader(true)) {
            m_saveFailed = true;
            Close();
            return false;
        }
        return true;
    }
    if (!m_stg->OpenStg(m_path, CFile::modeRead)) {
        m_damage = m_stg->GetOpenDamage();
        DeleteStgFile();
        return false;
    }
    if (!ReadWriteHeader(false)) {
        Close();
        return false;
    }
    return true;
}

// Ends a read or a save. After a save, true means the new file is in place; with keep false or a
// failure noted, the temporary file is deleted and the old one stays.
bool CPerformanceFile::Close(bool keep)
{
    if (!m_stg)
        return !m_saving;
    if (!m_saving) {
        m_stg->CloseStg();
        DeleteStgFile();
        return true;
    }
    m_saving = false;
    m_stg->Close();
    m_stg->CloseStg();
    // Asked after both closes, so that a failure they record still counts. The storage is deleted
    // before the move so that it no longer holds the file.
    bool ok = keep && !m_saveFailed && !m_stg->HasFailed();
    DeleteStgFile();
    // A file the user protected is not replaced (the file system would not stop every
    // kind of move over it).
    const DWORD attributes = GetFileAttributesA(m_path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ok = false;
    if (ok)
        ok = MoveFileExA(m_tempPath, m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!ok)
        DeleteFileA(m_tempPath);
    m_tempPath[0] = 0;
    return ok;
}

bool CPerformanceFile::ReadWriteHeader(bool write)
{
    if (!m_stg)
        return false;
    if (write) {
        memset(&m_header, 0, sizeof(m_header));
        m_header.ulSize = kPerfHeaderSize;
        m_header.ulVersion = kPerfStateVersion;
        m_header.stSaved = Now();
        m_header.stModified = m_header.stSaved;
        lstrcpynA(m_header.szPath, m_path, sizeof(m_header.szPath));
        if (!m_stg->Open(kHeaderStream, CFile::modeCreate | CFile::modeReadWrite))
            return false;
        const bool written = m_stg->Write(&m_header, sizeof(m_header)) == sizeof(m_header);
        m_stg->Close();
        return written && WriteConfig();
    }
    // A file without a header stream is not a performance file.
    if (!m_stg->Open(kHeaderStream, CFile::modeRead))
        return false;
    tPerfHeader header{};
    // A header stream that is too short does not fail the open: the partial bytes are dropped, and
    // a header with a version of its own and the current path takes their place.
    if (m_stg->Read(&header, sizeof(header)) < sizeof(header)) {
        memset(&header, 0, sizeof(header));
        header.ulSize = kPerfHeaderSize;
        header.ulVersion = kPerfShortHeaderVersion;
        lstrcpynA(header.szPath, m_path, sizeof(header.szPath));
    }
    m_stg->Close();
    // The saved path goes to the loader: it ends inside its field whatever the file holds.
    header.szPath[sizeof(header.szPath) - 1] = 0;
    m_header = header;
    // The configuration is read from version 0x30000 on; for an older file m_config keeps what it
    // held.
    if (m_header.ulVersion > 0x2FFFF)
        ReadConfig();
    return true;
}

bool CPerformanceFile::WriteConfig()
{
    if (!m_stg || !m_stg->Open(kConfigStream, CFile::modeCreate | CFile::modeReadWrite))
        return false;
    const bool written = m_stg->Write(&m_config, sizeof(m_config)) == sizeof(m_config);
    m_stg->Close();
    return written;
}

bool CPerformanceFile::ReadConfig()
{
    tPerfConfiguration config{};
    const bool opened = m_stg && m_stg->Open(kConfigStream, CFile::modeRead);
    // A missing or short configuration is replaced by one with every mask bit set, so that it
    // deselects no component.
    if (!opened || m_stg->Read(&config, sizeof(config)) < sizeof(config)) {
        memset(&config, 0, sizeof(config));
        config.ulComponentMasks = 0xFFFFFFFFu;
        config.ulSize = kPerfConfigSize;
    }
    if (opened)
        m_stg->Close();
    m_config = config;
    return true;
}

bool CPerformanceFile::IsVersionAccepted(uint32_t startupFlags) const
{
    const uint32_t v = m_header.ulVersion;
    // Major 3 needs a minor above 6 unless the flag is given: 0x30007 passes, 0x30005 passes only
    // with kPerfAcceptPrerelease, and 0x30008 is refused as newer than this build writes.
    return v <= kPerfStateVersion &&
           ((v >> 16) != 3 || (startupFlags & kPerfAcceptPrerelease) || (v & 0xFFFF) > 6);
}

bool CPerformanceFile::WriteComponent(const tPerfComponent* component)
{
    char name[16];
    StreamName(component->ulId, name, sizeof(name));
    if (!m_stg || !m_stg->Open(name, CFile::modeCreate | CFile::modeReadWrite)) {
        m_saveFailed = true;
        return false;
    }
    m_stg->Seek(0, CFile::begin);
    tPerfStreamHeader header{};
    header.ulId = component->ulId;
    header.stWritten = Now();
    header.stWritten2 = header.stWritten;
    header.stLastRead = LastRead(component->ulId);
    // Without data the size is written as 0 whatever ulSize says, so that the header agrees with
    // the bytes after it.
    const uint32_t size = component->pData ? component->ulSize : 0;
    header.ulSize = size;
    bool written = m_stg->Write(&header, sizeof(header)) == sizeof(header);
    if (written && size)
        written = m_stg->Write(component->pData, size) == size;
    m_stg->Close();
    if (!written)
        m_saveFailed = true;
    return written;
}

// Missing means the stream could not be opened; damaged covers a short header, a wrong id, a size
// beyond the stream and a failed allocation or read. On success the caller owns the data, and the
// null pfnFree tells it to use free.
PerfStreamRead CPerformanceFile::ReadComponent(tPerfComponent* component)
{
    component->pData = nullptr;
    component->ulSize = 0;
    component->pfnFree = nullptr;
    char name[16];
    StreamName(component->ulId, name, sizeof(name));
    if (!m_stg || !m_stg->Open(name, CFile::modeRead))
        return kPerfStreamMissing;
    m_stg->Seek(0, CFile::begin);
    // Every size inside the stream is checked against the stream's real size.
    const ULONGLONG length = m_stg->GetStreamLength();
    tPerfStreamHeader header{};
    PerfStreamRead result = kPerfStreamDamaged;
    if (m_stg->Read(&header, sizeof(header)) == sizeof(header) && header.ulId == component->ulId &&
        header.ulSize <= length - sizeof(header)) {
        // At least one byte is allocated, so that an empty component still has non-null data,
        // unlike a failed read.
        void* data = calloc(1, header.ulSize ? header.ulSize : 1);
        if (data) {
            const UINT got = header.ulSize ? m_stg->Read(data, header.ulSize) : 0;
            if (got == header.ulSize) {
                component->pData = data;
                component->ulSize = got;
                result = kPerfStreamRead;
                NoteRead(component->ulId);
            } else {
                free(data);
            }
        }
    }
    m_stg->Close();
    return result;
}

void CPerformanceFile::NoteRead(uint32_t id)
{
    const int row = RowOf(id);
    if (row >= 0)
        m_lastRead[row] = Now();
}

SYSTEMTIME CPerformanceFile::LastRead(uint32_t id) const
{
    const int row = RowOf(id);
    return row >= 0 ? m_lastRead[row] : SYSTEMTIME{};
}

bool CPerformanceFile::GetStateFilePath(char* path, uint32_t size, const void* instanceKey)
{
    if (!path || size == 0)
        return false;
    path[0] = 0;
    char folder[MAX_PATH] = {};
    DWORD bytes = sizeof(folder) - 1;
    if (!ReadSetting(SettingId::InstallDirectory20, folder, &bytes) || !folder[0])
        return false;
    // One file per process and instance: two instances never read each other's state.
    const int n = snprintf(path, size, "%s\\state-%lx-%llx.tmp", folder, GetCurrentProcessId(),
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(instanceKey)));
    // snprintf returns the length it needed. A cut path could name another instance's file, so it
    // is dropped.
    if (n < 0 || uint32_t(n) >= size) {
        path[0] = 0;
        return false;
    }
    return true;
}

// Writes a fixed-size path field and then the state, replacing any older file. With remove set the
// file goes even after a good write, and the result still reports the write.
bool WriteStateFile(const char* path, const void* data, uint32_t size, bool remove,
                    const char* performancePath)
{
    if (!path || !path[0] || (!data && size))
        return false;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char field[kStateFilePathBytes] = {};
    if (performancePath)
        lstrcpynA(field, performancePath, sizeof(field));
    DWORD done = 0;
    bool ok = WriteFile(file, field, sizeof(field), &done, nullptr) && done == sizeof(field);
    if (ok && size)
        ok = WriteFile(file, data, size, &done, nullptr) && done == size;
    ok = FlushFileBuffers(file) && ok;
    CloseHandle(file);
    if (!ok || remove)
        DeleteFileA(path);
    return ok;
}

bool ReadStateFile(const char* path, void* buffer, uint32_t size, bool remove)
{
    if (!path || !path[0] || (!buffer && size))
        return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The file must hold exactly the state asked for: a stale or foreign file is refused.
    LARGE_INTEGER length{};
    // The sum is made in 64 bits, so a size near 4 GB cannot wrap. A state of 1000 bytes needs a
    // file of exactly kStateFilePathBytes + 1000.
    bool ok =
        GetFileSizeEx(file, &length) && uint64_t(length.QuadPart) == uint64_t(kStateFilePathBytes) + size;
    std::vector<uint8_t> bytes;
    if (ok) {
        bytes.resize(size_t(length.QuadPart));
        DWORD done = 0;
        ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    }
    CloseHandle(file);
    // The caller's buffer is touched only after the whole file was read; the path field is
    // skipped.
    if (ok && size)
        memcpy(buffer, bytes.data() + kStateFilePathBytes, size);
    // Removal does not depend on ok: a refused file is deleted as well.
    if (remove)
        DeleteFileA(path);
    return ok;
}
