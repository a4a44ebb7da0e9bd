// The files of one save, written complete before any file of the user is touched.
//
// Every file of a full save (the main file, its wave extension files and its
// data-object files) is written under its final name into a private folder in the
// temporary folder. Only when all of them are complete are they moved over their
// targets, extension files first and the main file last. A save that fails before that
// leaves the user's files as they were and the folder is removed with what it holds.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

class CSaveStage
{
public:
    CSaveStage() = default;
    // Removes the folder and every file still in it, unless Keep() was called.
    ~CSaveStage();
    CSaveStage(const CSaveStage&) = delete;
    CSaveStage& operator=(const CSaveStage&) = delete;

    // Makes the private folder. False when no folder could be made.
    bool Create();
    bool IsCreated() const { return !m_folder.empty(); }
    const std::string& Folder() const { return m_folder; }

    // The staged path of a final target (the folder and the target's file name); the
    // target is replaced by it on Commit. The main file is moved last.
    std::string Add(const std::string& target, bool isMain = false);
    // The staged path of a target added before, or "" when it was not added.
    std::string StagedPath(const std::string& target) const;

    // Moves every staged file over its target. On failure `failedTarget` names the
    // target that could not be replaced; files moved before it stay moved, the others
    // stay staged (and are kept: see Keep). True when every file was moved.
    bool Commit(std::string* failedTarget);
    // Whether the file staged for the target has been moved into place.
    bool IsMoved(const std::string& target) const;
    // Leaves the folder and what is left in it on disk.
    void Keep() { m_keep = true; }

private:
    struct tEntry
    {
        std::string target;
        std::string staged;
        bool isMain;
        bool moved;
    };
    const tEntry* Find(const std::string& target) const;

    std::string m_folder;
    std::vector<tEntry> m_entries;
    bool m_keep = false;
};

// True when the file can be replaced: a missing file whose folder takes new files, or
// an existing file that opens for writing (a read-only or locked file does not).
// Nothing is changed on disk.
bool CanReplaceFile(const std::string& path, DWORD* error);
