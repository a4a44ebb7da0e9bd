/*
 * Reads and writes named streams inside an OLE compound file through the calls of a plain file;
 * while no root storage is open, Open, Read, Write, Seek and Close act on an ordinary file.
 * CreateStg or OpenStg opens the root, and Open then selects one stream in it. Close ends that
 * stream and commits but keeps the root for the next Open, while CloseStg also releases the root.
 * Failed writes, creates and commits gather in one flag that only the next successful root open
 * clears, so it can still be read after CloseStg.
 */
#include "plugin/StgFile.h"

#include "plugin/CompoundFileCheck.h"

#include <cstdio>

namespace {

constexpr DWORD kStgReadWriteExclusive = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The element's wide name in the library's narrow text.
std::string NarrowName(const WCHAR* wide)
{
    char name[MAX_PATH];
    if (!wide || WideCharToMultiByte(CP_ACP, 0, wide, -1, name, MAX_PATH, nullptr, nullptr) <= 0)
        return std::string();
    return name;
}

struct tStreamList
{
    std::vector<std::string>* array;
};

} // namespace

CStgFile::CStgFile()
    : m_pStgRoot(nullptr), m_pStgSub(nullptr), m_pStream(nullptr), m_failed(false), m_readOnly(false)
{}

CStgFile::~CStgFile()
{
    // CloseStg commits a writable root, so destroying the object keeps what was written instead of
    // dropping it.
    CloseStg();
}

void CStgFile::SetFilePath(LPCSTR path)
{
    // A null path is refused: the stored path stays as it was.
    if (!path)
        return;
    m_path = path;
    CFile::SetFilePath(path);
}

void CStgFile::ReleaseStream(bool flush)
{
    if (!m_pStream)
        return;
    if (flush)
        m_pStream->Flush();
    m_pStream->Close();
    delete m_pStream;
    m_pStream = nullptr;
}

// Changes made in a sub-storage of a transacted root reach the file only with the root's own
// commit, which Close and CloseStg make right after this call.
void CStgFile::ReleaseSubStorage()
{
    if (!m_pStgSub)
        return;
    if (!m_readOnly && FAILED(m_pStgSub->Commit(STGC_OVERWRITE)))
        m_failed = true;
    m_pStgSub->Release();
    m_pStgSub = nullptr;
}

BOOL CStgFile::CreateStg(LPCSTR path)
{
    // A root still open is committed and released first, even if the new path then proves
    // unusable.
    CloseStg();
    WCHAR wide[MAX_PATH];
    if (!COleStreamFile::ToWideName(path, wide, MAX_PATH))
        return FALSE;
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(wide, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &root)))
        return FALSE;
    m_pStgRoot = root;
    m_failed = false;
    m_readOnly = false;
    return TRUE;
}

BOOL CStgFile::OpenStg(LPCSTR path, UINT openFlags)
{
    CloseStg();
    m_openDamage.clear();
    WCHAR wide[MAX_PATH];
    if (!COleStreamFile::ToWideName(path, wide, MAX_PATH))
        return FALSE;
    // The platform library walks the file's chains as they are: a damaged one would stall
    // the open and grow memory without bound, so every chain is checked first.
    CCompoundFileCheck check;
    if (!check.Run(path)) {
        // The text is cleared at the start of each OpenStg, so a failure for another cause leaves
        // it empty.
        m_openDamage = check.Reason();
        return FALSE;
    }
    // Transacted: changes to an opened file stay pending until the root commits.
    DWORD mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE;
    if (openFlags & modeReadWrite)
        mode |= STGM_READWRITE;
    else if (openFlags & modeWrite)
        mode |= STGM_WRITE;
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(wide, nullptr, mode, nullptr, 0, &root)))
        return FALSE;
    m_pStgRoot = root;
    m_failed = false;
    // With neither write flag the mode means reading, as STGM_READ is zero. Later opens of
    // elements are then read-only and the commits are skipped.
    m_readOnly = (mode & (STGM_READWRITE | STGM_WRITE)) == 0;
    return TRUE;
}

BOOL CStgFile::MkStg(LPCSTR path)
{
    if (!m_pStgRoot || !path)
        return FALSE;
    if (*path == '\\')
        ++path;
    WCHAR wide[MAX_PATH];
    if (!COleStreamFile::ToWideName(path, wide, MAX_PATH))
        return FALSE;
    IStorage* storage = nullptr;
    // Opening is tried first because STGM_CREATE would replace an existing storage of that name
    // and lose its streams.
    if (FAILED(m_pStgRoot->OpenStorage(wide, nullptr, kStgReadWriteExclusive, nullptr, 0, &storage)) &&
        FAILED(m_pStgRoot->CreateStorage(wide, STGM_CREATE | kStgReadWriteExclusive, 0, 0, &storage)))
        return FALSE;
    if (FAILED(storage->Commit(STGC_DEFAULT)))
        m_failed = true;
    // Released at once: child storages open exclusively, so Open could not reach this one while it
    // was held.
    storage->Release();
    return TRUE;
}

BOOL CStgFile::Open(LPCSTR path, UINT openFlags, CFileException* error)
{
    if (!m_pStgRoot)
        return CFile::Open(path, openFlags, error);
    // The earlier stream and storage go first: both are opened exclusively, and opening the same
    // one again would fail while it is held. A null path therefore still closes the current
    // stream.
    ReleaseStream(true);
    ReleaseSubStorage();
    if (!path)
        return FALSE;

    // "name", "Storage\name" or "\Storage\name": one storage level at most.
    const std::string full(path);
    std::string storage;
    std::string name = full;
    // For "\Bank\data" the last separator is at 5, so the name is "data" and the storage is the 4
    // characters from 1, "Bank". "Bank\data" gives the same pair. For "\data" it is at 0, so the
    // storage stays empty and the root is the parent.
    const size_t last = full.rfind('\\');
    if (last != std::string::npos) {
        name = full.substr(last + 1);
        if (full[0] == '\\')
            storage = last > 0 ? full.substr(1, last - 1) : std::string();
        else
            storage = full.substr(0, full.find('\\'));
    }
    if (!storage.empty()) {
        WCHAR wide[MAX_PATH];
        const DWORD mode = m_readOnly ? STGM_READ | STGM_SHARE_EXCLUSIVE : kStgReadWriteExclusive;
        if (!COleStreamFile::ToWideName(storage.c_str(), wide, MAX_PATH) ||
            FAILED(m_pStgRoot->OpenStorage(wide, nullptr, mode, nullptr, 0, &m_pStgSub))) {
            m_pStgSub = nullptr;
            return FALSE;
        }
    }

    IStorage* parent = m_pStgSub ? m_pStgSub : m_pStgRoot;
    m_pStream = new COleStreamFile;
    const bool create = (openFlags & modeCreate) != 0;
    // A root opened for reading gives read-only streams: a reader never writes.
    const UINT access = m_readOnly ? modeRead : modeReadWrite;
    const BOOL opened =
        create ? m_pStream->CreateStream(parent, name.c_str(), modeCreate | access | shareExclusive, error)
               : m_pStream->OpenStream(parent, name.c_str(), access | shareExclusive, error);
    if (!opened) {
        // Only a failed create marks the file as failed; a stream that cannot be opened is just
        // reported to the caller. Either way no stream or sub-storage stays behind.
        if (create)
            m_failed = true;
        delete m_pStream;
        m_pStream = nullptr;
        if (m_pStgSub)
            m_pStgSub->Release();
        m_pStgSub = nullptr;
    }
    return opened;
}

UINT CStgFile::Read(void* buffer, UINT count)
{
    if (!m_pStgRoot)
        return CFile::Read(buffer, count);
    return m_pStream ? m_pStream->Read(buffer, count) : 0;
}

UINT CStgFile::Write(const void* buffer, UINT count)
{
    if (!m_pStgRoot)
        return CFile::Write(buffer, count);
    const UINT done = m_pStream ? m_pStream->Write(buffer, count) : 0;
    // Without an open stream nothing is written, so asking for 10 bytes returns 0 and sets the
    // flag. Later writes that succeed do not clear it.
    if (done != count)
        m_failed = true;
    return done;
}

void CStgFile::Flush()
{
    if (!m_pStgRoot)
        CFile::Flush();
    else if (m_pStream)
        m_pStream->Flush();
}

LONG CStgFile::Seek(LONG offset, UINT from)
{
    if (!m_pStgRoot)
        return LONG(CFile::Seek(LONGLONG(offset), from));
    return m_pStream ? LONG(m_pStream->Seek(LONGLONG(offset), from)) : 0;
}

ULONGLONG CStgFile::GetStreamLength() const
{
    return m_pStream ? m_pStream->GetLength() : 0;
}

void CStgFile::Close()
{
    if (!m_pStgRoot) {
        CFile::Close();
        return;
    }
    // The order goes from the inside out: stream, sub-storage, root. A root committed earlier
    // would miss what the inner levels still hold.
    ReleaseStream(true);
    ReleaseSubStorage();
    if (!m_readOnly && FAILED(m_pStgRoot->Commit(STGC_DEFAULT)))
        m_failed = true;
}

// The result tells whether a root was open; a failed commit shows only in the failure flag.
BOOL CStgFile::CloseStg()
{
    ReleaseStream(false);
    ReleaseSubStorage();
    if (!m_pStgRoot)
        return FALSE;
    if (!m_readOnly && FAILED(m_pStgRoot->Commit(STGC_DEFAULT)))
        m_failed = true;
    m_pStgRoot->Release();
    m_pStgRoot = nullptr;
    return TRUE;
}

BOOL CStgFile::OnEnumStg(LPCSTR, const STATSTG*)
{
    return TRUE;
}

BOOL CStgFile::OnEnumStream(LPCSTR, const STATSTG*)
{
    return TRUE;
}

// Walks the elements depth first, the callback seeing a storage before its contents. A null
// storage means the root, whose prefix is a single backslash.
BOOL CStgFile::Enum(IStorage* storage, LPCSTR prefix, PFN_STG_ENUM callback, void* data)
{
    if (!storage) {
        storage = m_pStgRoot;
        prefix = "\\";
    }
    if (!storage)
        return TRUE;
    if (!prefix)
        prefix = "";
    IEnumSTATSTG* elements = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &elements)))
        return TRUE;
    STATSTG stat;
    bool going = true;
    while (going && elements->Next(1, &stat, nullptr) == S_OK) {
        if (callback && !callback(data, prefix, &stat))
            going = false;
        if (going && stat.type == STGTY_STORAGE) {
            if (!OnEnumStg(prefix, &stat)) {
                going = false;
            } else {
                IStorage* sub = nullptr;
                const DWORD mode = m_readOnly ? STGM_READ | STGM_SHARE_EXCLUSIVE : kStgReadWriteExclusive;
                // A sub-storage that cannot be opened is passed over and the walk goes on; the
                // callback has already seen it.
                if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, mode, nullptr, 0, &sub))) {
                    char inner[MAX_PATH];
                    snprintf(inner, sizeof(inner), "%s%s\\", prefix, NarrowName(stat.pwcsName).c_str());
                    Enum(sub, inner, callback, data);
                    sub->Release();
                }
            }
        } else if (going && stat.type == STGTY_STREAM && !OnEnumStream(prefix, &stat)) {
            going = false;
        }
        // The enumerator allocates each name for the caller to free. A stop only clears the loop
        // flag, so the last name is freed here too.
        CoTaskMemFree(stat.pwcsName);
    }
    elements->Release();
    return TRUE;
}

BOOL CStgFile::EnumStreams(std::vector<std::string>* array, LPCSTR)
{
    tStreamList list{array};
    auto collect = [](void* data, LPCSTR prefix, const STATSTG* element) -> bool {
        auto* l = static_cast<tStreamList*>(data);
        if (element->type == STGTY_STREAM && l->array) {
            char path[MAX_PATH];
            // A stream "data" in the storage "Bank" is reached with the prefix "\Bank\" and listed
            // as "\Bank\data", a form that Open accepts.
            snprintf(path, sizeof(path), "%s%s", prefix, NarrowName(element->pwcsName).c_str());
            l->array->push_back(path);
        }
        return true;
    };
    return Enum(nullptr, nullptr, collect, &list);
}
