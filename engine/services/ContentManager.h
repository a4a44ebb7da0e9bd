// The content manager of one engine client: the content library installed under the
// content folder, read from the library's index files into the content tree, and the
// mapping of stale instrument paths onto that library for the loader.
//
// The content folder comes from the machine's settings. Without it the content
// features are off: the tree stays empty and nothing resolves. Nothing here shows a
// message box: the manager is made inside a host, where a box at creation would stop
// the host's own start-up; what is missing is written to the system log instead.
#pragma once

#include "engine/services/ContentTree.h"

#include <windows.h>
#include <cstdint>
#include <vector>

class CXSEngine;

class CContentManager
{
public:
    // Reads the content folder setting and, when it is set, the index files of the
    // installation folder.
    explicit CContentManager(CXSEngine* engine);
    virtual ~CContentManager();
    CContentManager(const CContentManager&) = delete;
    CContentManager& operator=(const CContentManager&) = delete;

    // The content folder with its trailing backslash; empty when the content features
    // are off.
    const char* GetContentFolder() const { return m_contentFolder; }
    bool IsContentEnabled() const { return m_contentFolder[0] != 0; }

    // Rebuilds the content tree from every "*.vxk" file of the installation folder.
    void ScanContentIndexes();
    // Adds one index file's folders and instruments to the tree; nothing when the file
    // cannot be opened. Instruments whose files are missing are left out, and folders
    // left empty are pruned.
    void ReadContentIndex(const char* path);

    CContentFolder* GetContentRoot() { return &m_contentRoot; }
    int GetContentCount() const { return int(m_contentInsts.size()); }
    // Full path / in-file index of content instrument n; null / 0 when n is outside
    // the list.
    const char* GetContentPath(int n) const;
    int32_t GetContentIndex(int n) const;

    // Finds the content instrument whose path relative to the content folder ends
    // path, ignoring case and the three extension letters, and copies its full path
    // into result (which may be path itself). FALSE, result untouched, when none
    // matches or when the full path and its zero would not fit resultSize bytes.
    BOOL ResolveContentPath(const char* path, char* result, size_t resultSize) const;

protected:
    CXSEngine* m_engine;
    char m_contentFolder[MAX_PATH];
    CContentFolder m_contentRoot;
    std::vector<CContentInst*> m_contentInsts; // not owned: the tree owns them
};
