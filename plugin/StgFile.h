// The streams of a compound file (structured storage) as files: a root storage is
// created or opened once, then one stream at a time is opened by a path ("name" or
// "Storage\name"), read, written, sought and closed. Without a root storage the object
// is a plain CFile.
//
// A root opened with OpenStg is transacted: nothing reaches the disk before a commit.
// Close commits after every stream, CloseStg commits before it releases the root. Any
// failed write or commit is remembered (HasFailed) so that a caller saving a file can
// refuse to keep a file that is not complete.
#pragma once

#include <objbase.h>

#include <string>
#include <vector>

#include "platform/mfc/File.h"
#include "platform/mfc/OleStreamFile.h"

#if defined(VXI_STATE_IMPORT)
#define VXI_STGFILE_API __declspec(dllimport)
#else
#define VXI_STGFILE_API __declspec(dllexport)
#endif

// Called for every element of a walk: false ends the walk after this element.
typedef bool (*PFN_STG_ENUM)(void* data, LPCSTR prefix, const STATSTG* element);

class VXI_STGFILE_API CStgFile : public CFile
{
public:
    CStgFile();
    // Runs CloseStg.
    ~CStgFile() override;
    CStgFile(const CStgFile&) = delete;
    CStgFile& operator=(const CStgFile&) = delete;

    // The CFile slots this class overrides.
    void SetFilePath(LPCSTR path) override;
    // With a root: opens (or with modeCreate creates) the stream of `path` in the root or
    // in one storage of the root. Without a root: the plain file.
    BOOL Open(LPCSTR path, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    UINT Write(const void* buffer, UINT count) override;
    void Flush() override;
    // With a root: closes the stream, commits its storage and the root (which stays open).
    void Close() override;

    // Slots added after the CFile slots.
    virtual BOOL OnEnumStg(LPCSTR prefix, const STATSTG* element);
    virtual BOOL OnEnumStream(LPCSTR prefix, const STATSTG* element);
    // 32-bit offset, sign-extended. With a root but no stream: 0.
    virtual LONG Seek(LONG offset, UINT from);

    // A new compound file at `path`, replacing an existing one.
    BOOL CreateStg(LPCSTR path);
    // An existing compound file, transacted and shared; the access comes from the CFile
    // flags (modeReadWrite, modeWrite, else read only). Its structure is checked first
    // (CCompoundFileCheck): a damaged file is refused and GetOpenDamage says why.
    BOOL OpenStg(LPCSTR path, UINT openFlags);
    // Why the last OpenStg refused the file's structure; empty when it did not.
    const std::string& GetOpenDamage() const { return m_openDamage; }
    // Opens or creates the storage `path` (one element name after an optional leading
    // backslash) in the root.
    BOOL MkStg(LPCSTR path);
    // Closes the stream, commits and releases storage and root; true when a root was open.
    BOOL CloseStg();

    BOOL IsOpen() const { return m_pStgRoot != nullptr; }
    IStorage* GetStgRoot() const { return m_pStgRoot; }
    // The size of the open stream (0 without one): what a reader may trust of the sizes
    // it finds inside the stream.
    ULONGLONG GetStreamLength() const;
    // A write, a commit or a stream that could not be created failed since the root was
    // created or opened.
    bool HasFailed() const { return m_failed; }

    // Walks `storage` (the root with prefix "\" when null), handing every element to
    // `callback` and the sub-storages and streams to OnEnumStg and OnEnumStream.
    BOOL Enum(IStorage* storage, LPCSTR prefix, PFN_STG_ENUM callback, void* data);
    // The full path of every stream of the file ("\0", "\Sub\name", ...).
    BOOL EnumStreams(std::vector<std::string>* array, LPCSTR path);

private:
    void ReleaseStream(bool flush);
    void ReleaseSubStorage();

    IStorage* m_pStgRoot;
    IStorage* m_pStgSub;
    COleStreamFile* m_pStream;
    std::string m_path;
    std::string m_openDamage;
    bool m_failed;
    bool m_readOnly; // the root was opened for reading: streams too, and nothing is committed
};
