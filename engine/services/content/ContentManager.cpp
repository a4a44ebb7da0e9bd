#include "engine/services/content/ContentManager.h"

#include "engine/services/content/ContentIndexLine.h"
#include "engine/services/content/ContentNames.h"

#include "utils/LogFile.h"
#include "utils/MyFileFind.h"
#include "utils/Settings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads a folder setting and appends the backslash; empty when the setting is missing
// or the folder with its backslash would not fit MAX_PATH.
void ReadFolderSetting(int id, char (&folder)[MAX_PATH])
{
    char text[MAX_PATH] = {};
    DWORD size = sizeof(text) - 1;
    folder[0] = 0;
    if (!ReadSetting(id, text, &size))
        return;
    text[sizeof(text) - 1] = 0;
    size_t length = strlen(text);
    if (length == 0)
        return;
    const bool hasSlash = text[length - 1] == '\\';
    if (length + (hasSlash ? 0 : 1) >= MAX_PATH)
        return;
    memcpy(folder, text, length);
    if (!hasSlash)
        folder[length++] = '\\';
    folder[length] = 0;
}

} // namespace

CContentManager::CContentManager(CXSEngine* engine) : m_engine(engine), m_presetRoot{}, m_contentFolder{}
{
    BuildPresetRoot();
    if (m_presetRoot[0])
        Rescan();
    ReadFolderSetting(SettingId::VxaDir21, m_contentFolder);
    if (m_contentFolder[0])
        ScanContentIndexes();
    else
        LogSystemMessage("The content folder is not set: the content library is off.\r\n");
}

CContentManager::~CContentManager()
{
    DeletePresets();
    m_contentInsts.clear();
    m_contentRoot.DeleteChildren();
}

void CContentManager::ScanContentIndexes()
{
    // The flat list points into the tree: both go together.
    m_contentInsts.clear();
    m_contentRoot.DeleteChildren();

    char folder[MAX_PATH];
    ReadFolderSetting(SettingId::InstallDirectory18, folder);
    if (!folder[0]) {
        LogSystemMessage("Failed to locate installation path in the registry.\r\n");
        return;
    }
    const std::string pattern = std::string(folder) + "*.vxk";
    if (pattern.size() >= MAX_PATH)
        return;

    CMyFileFind finder;
    if (!finder.FindFile(pattern.c_str()))
        return;
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        if (!finder.IsDirectory())
            ReadContentIndex(finder.GetFilePath().c_str());
    }
}

void CContentManager::ReadContentIndex(const char* path)
{
    if (!m_contentFolder[0])
        return;
    FILE* file = fopen(path, "r");
    if (!file)
        return;

    CContentFolder* levels[kContentMaxDepth + 1] = {&m_contentRoot};
    int32_t number = int32_t(m_contentInsts.size());
    const size_t folderLength = strlen(m_contentFolder);

    char line[kContentLineChars + 1];
    char name[kContentNameBytes];
    char relative[kContentPathBytes];
    char full[MAX_PATH];
    while (fgets(line, sizeof(line), file)) {
        int depth = 0;
        int32_t index = -1;
        if (!ParseContentIndexLine(line, depth, name, relative, index))
            continue;

        if (relative[0]) {
            CContentFolder* folder = levels[depth];
            if (!folder)
                continue;
            // An index path stays below the content folder, and a full path that would
            // not fit is left out rather than cut to the name of some other file.
            const size_t relativeLength = strlen(relative);
            if (!IsRelativeContentPath(relative) || folderLength + relativeLength >= MAX_PATH)
                continue;
            memcpy(full, m_contentFolder, folderLength);
            memcpy(full + folderLength, relative, relativeLength + 1);
            if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES)
                continue;
            CContentInst* inst = new CContentInst(name, full, index, number++);
            m_contentInsts.push_back(inst);
            folder->AddItem(inst);
        } else if (depth < kContentMaxDepth && levels[depth]) {
            levels[depth + 1] = levels[depth]->FindOrAddSubFolder(name);
            for (int deeper = depth + 2; deeper <= kContentMaxDepth; ++deeper)
                levels[deeper] = nullptr;
        }
    }
    fclose(file);
    m_contentRoot.PruneEmptyFolders();
}

const char* CContentManager::GetContentPath(int n) const
{
    return n >= 0 && n < GetContentCount() ? m_contentInsts[size_t(n)]->GetPath() : nullptr;
}

int32_t CContentManager::GetContentIndex(int n) const
{
    return n >= 0 && n < GetContentCount() ? m_contentInsts[size_t(n)]->GetIndex() : 0;
}

BOOL CContentManager::ResolveContentPath(const char* path, char* result, size_t resultSize) const
{
    if (!path || !result || !m_contentFolder[0])
        return FALSE;
    const size_t pathLength = strlen(path);
    // The content folder's own trailing backslash starts the compared part.
    const size_t slash = strlen(m_contentFolder) - 1;
    for (const CContentInst* inst : m_contentInsts) {
        const char* full = inst->GetPath();
        const size_t fullLength = strlen(full);
        const size_t tail = fullLength - slash; // the relative part and its backslash
        // The three extension letters take no part; a relative path too short to have
        // any other characters cannot stand for an instrument.
        if (pathLength < tail || tail <= 3)
            continue;
        if (_strnicmp(path + pathLength - tail, full + slash, tail - 3) != 0)
            continue;
        if (fullLength + 1 > resultSize)
            return FALSE;
        memmove(result, full, fullLength + 1);
        return TRUE;
    }
    return FALSE;
}
