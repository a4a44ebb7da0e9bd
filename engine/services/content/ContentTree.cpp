/*
 * Builds and tears down a tree in which each folder owns its instruments and sub-folders through
 * raw pointers. Deleting a folder deletes everything below it, so pointers handed out by the
 * getters last only until their folder is cleared, pruned or destroyed. Lookups by position check
 * the range and give null or -1 outside it.
 */
#include "engine/services/content/ContentTree.h"

#include <cstring>

CContentInst::CContentInst(const char* name, const char* path, int32_t index, int32_t number)
    : m_name(name), m_path(path), m_index(index), m_number(number)
{}

CContentFolder::CContentFolder(const char* name) : m_name(name ? name : "") {}

CContentFolder::~CContentFolder()
{
    DeleteChildren();
}

CContentInst* CContentFolder::GetItem(int n) const
{
    return n >= 0 && n < GetItemCount() ? m_items[size_t(n)] : nullptr;
}

const char* CContentFolder::GetItemName(int n) const
{
    const CContentInst* inst = GetItem(n);
    return inst ? inst->GetName() : nullptr;
}

int32_t CContentFolder::GetItemNumber(int n) const
{
    const CContentInst* inst = GetItem(n);
    return inst ? inst->GetNumber() : -1;
}

// The pointer must come from new and be added only once, because DeleteChildren deletes each
// entry.
void CContentFolder::AddItem(CContentInst* inst)
{
    m_items.push_back(inst);
}

CContentFolder* CContentFolder::GetSubFolder(int n) const
{
    return n >= 0 && n < GetSubFolderCount() ? m_folders[size_t(n)] : nullptr;
}

// The name must not be null, as strcmp reads it.
CContentFolder* CContentFolder::FindSubFolder(const char* name) const
{
    for (CContentFolder* folder : m_folders)
        if (strcmp(folder->GetName(), name) == 0)
            return folder;
    return nullptr;
}

CContentFolder* CContentFolder::FindOrAddSubFolder(const char* name)
{
    if (CContentFolder* folder = FindSubFolder(name))
        return folder;
    m_folders.push_back(new CContentFolder(name));
    return m_folders.back();
}

void CContentFolder::DeleteChildren()
{
    for (CContentInst* inst : m_items)
        delete inst;
    m_items.clear();
    // Each folder's destructor calls DeleteChildren in turn, so this loop clears the whole
    // subtree.
    for (CContentFolder* folder : m_folders)
        delete folder;
    m_folders.clear();
}

void CContentFolder::PruneEmptyFolders()
{
    std::vector<CContentFolder*> kept;
    for (CContentFolder* folder : m_folders) {
        // Children go first: with A holding only an empty B, B is deleted here, which leaves A
        // empty for the test below.
        folder->PruneEmptyFolders();
        if (folder->IsEmpty())
            delete folder;
        else
            kept.push_back(folder);
    }
    // The swap drops the pointers to the deleted folders and keeps the order of the rest.
    m_folders.swap(kept);
}
