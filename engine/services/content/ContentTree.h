// The content tree: the folders and instruments of the content library as its index
// files list them. The content manager owns the root folder; the editor's content
// browser walks it, and the content manager's flat list of instruments (which does not
// own them) numbers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CContentNode
{
public:
    virtual ~CContentNode() {}
    // 1 for folders, 0 for instruments.
    virtual int IsFolder() const = 0;
};

class CContentInst : public CContentNode
{
public:
    CContentInst(const char* name, const char* path, int32_t index, int32_t number);
    int IsFolder() const override { return 0; }

    const char* GetName() const { return m_name.c_str(); }
    // The full path: the content folder followed by the relative path.
    const char* GetPath() const { return m_path.c_str(); }
    // Index inside the instrument file, or -1.
    int32_t GetIndex() const { return m_index; }
    // Position in the content manager's list of content instruments.
    int32_t GetNumber() const { return m_number; }

private:
    std::string m_name;
    std::string m_path;
    int32_t m_index;
    int32_t m_number;
};

class CContentFolder : public CContentNode
{
public:
    explicit CContentFolder(const char* name = "");
    ~CContentFolder() override;
    CContentFolder(const CContentFolder&) = delete;
    CContentFolder& operator=(const CContentFolder&) = delete;
    int IsFolder() const override { return 1; }

    const char* GetName() const { return m_name.c_str(); }

    // Items (instruments), in the order they were added.
    int GetItemCount() const { return int(m_items.size()); }
    CContentInst* GetItem(int n) const;
    // Name of item n; null when absent.
    const char* GetItemName(int n) const;
    // Number of item n in the content manager's list; -1 when absent.
    int32_t GetItemNumber(int n) const;
    // Takes ownership of inst.
    void AddItem(CContentInst* inst);

    // Sub-folders, in order of first appearance.
    int GetSubFolderCount() const { return int(m_folders.size()); }
    CContentFolder* GetSubFolder(int n) const;
    // Exact, case-sensitive match; null when absent.
    CContentFolder* FindSubFolder(const char* name) const;
    // The sub-folder of that name, made and appended when missing.
    CContentFolder* FindOrAddSubFolder(const char* name);

    // No items and no sub-folders.
    bool IsEmpty() const { return m_items.empty() && m_folders.empty(); }
    void DeleteChildren();
    // Deletes, at every depth, the sub-folders that hold no instrument.
    void PruneEmptyFolders();

private:
    std::string m_name;
    std::vector<CContentInst*> m_items;
    std::vector<CContentFolder*> m_folders;
};
