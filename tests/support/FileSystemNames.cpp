/*
 * Asks the file system itself about a name by creating a file, listing the folder through Entries
 * and comparing the single entry found with the name asked for, then deleting what was listed.
 */
#include "tests/support/FileSystemNames.h"

#include <windows.h>

#include <vector>

namespace {

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string entry = found.cFileName;
        if (entry != "." && entry != "..")
            names.push_back(entry);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

} // namespace

bool IsKeptAsWritten(const std::string& folder, const std::string& name)
{
    HANDLE file = CreateFileA((folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The file was opened with no sharing, so DeleteFileA below would fail while this handle
    // stayed open.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    const std::vector<std::string> made = Entries(folder);
    for (const std::string& entry : made)
        DeleteFileA((folder + "\\" + entry).c_str());
    return file != INVALID_HANDLE_VALUE && made.size() == 1 && made[0] == name;
}
