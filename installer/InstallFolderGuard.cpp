#include "installer/InstallFolderGuard.h"

#include <cstring>
#include <vector>

#include "installer/InstallerText.h"

const char kMakerFolderName[] = "KORVEL";

namespace {

// A part of a path that names one folder or file and cannot stand for another.
bool IsPlainName(const std::string& part)
{
    if (part.empty() || part == "." || part == "..")
        return false;
    // Windows drops trailing dots and blanks, so "KORVEL." would open "KORVEL".
    if (part.back() == '.' || part.back() == ' ')
        return false;
    return part.find_first_of("*?\"<>|:") == std::string::npos;
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

DWORD CInstallFolderGuard::CheckText(const char* text, tInstallFolder& out)
{
    if (text == nullptr || text[0] == 0 || strlen(text) >= MAX_PATH)
        return ERROR_INVALID_PARAMETER;
    std::string path = text;
    for (char& c : path)
        if (c == '/')
            c = '\\';

    // The root: a drive ("C:") or a share ("\\server\share"); device and raw forms
    // ("\\?\", "\\.\") are not accepted.
    std::string root;
    size_t rest = 0;
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
        root = path.substr(0, 2);
        rest = 3;
    } else if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        const size_t serverEnd = path.find('\\', 2);
        if (serverEnd == std::string::npos)
            return ERROR_INVALID_PARAMETER;
        const size_t shareEnd = path.find('\\', serverEnd + 1);
        if (shareEnd == std::string::npos)
            return ERROR_INVALID_PARAMETER;
        const std::string server = path.substr(2, serverEnd - 2);
        const std::string share = path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
        if (!IsPlainName(server) || !IsPlainName(share))
            return ERROR_INVALID_PARAMETER;
        root = path.substr(0, shareEnd);
        rest = shareEnd + 1;
    } else {
        return ERROR_INVALID_PARAMETER;
    }

    std::vector<std::string> parts;
    const std::string tail = WithoutTrailingSeparators(path.substr(rest));
    size_t start = 0;
    while (start <= tail.size() && !tail.empty()) {
        size_t end = tail.find('\\', start);
        if (end == std::string::npos)
            end = tail.size();
        parts.push_back(tail.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& part : parts)
        if (!IsPlainName(part))
            return ERROR_INVALID_PARAMETER;

    // The folder must lie inside the maker's folder, not be that folder itself.
    size_t maker = parts.size();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (SameTextIgnoringCase(parts[i].c_str(), kMakerFolderName)) {
            maker = i;
            break;
        }
    }
    if (maker == parts.size())
        return ERROR_INVALID_PARAMETER;

    tInstallFolder result;
    result.folder = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        result.folder += "\\" + parts[i];
        if (i == maker)
            result.makerFolder = result.folder;
    }
    out = result;
    return 0;
}

DWORD CInstallFolderGuard::Check(const char* text, tInstallFolder& out)
{
    tInstallFolder found;
    if (DWORD refused = CheckText(text, found))
        return refused;

    // Short names ("KORVEL~1") are expanded and the long form checked again.
    char longName[MAX_PATH];
    const DWORD length = GetLongPathNameA(found.folder.c_str(), longName, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        if (DWORD refused = CheckText(longName, found))
            return refused;
    }

    // No link from the maker's folder down to the folder: a junction there would make
    // the tree delete work on whatever it points at.
    std::string step = found.makerFolder;
    for (;;) {
        const DWORD attributes = GetFileAttributesA(step.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            break; // nothing below exists
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return ERROR_INVALID_PARAMETER;
        if (step.size() >= found.folder.size())
            break;
        const size_t next = found.folder.find('\\', step.size() + 1);
        step = found.folder.substr(0, next);
    }
    out = found;
    return 0;
}
