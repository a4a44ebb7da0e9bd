#include "utils/LogFile.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <cstdarg>
#include <cstring>

#include "utils/FileIo.h"
#include "utils/Settings.h"

namespace {

// wsprintf rules with a bound: the text is cut to fit and always terminated.
void FormatBounded(char* buffer, int size, const char* format, va_list args)
{
    buffer[0] = 0;
    if (format != nullptr)
        wvnsprintfA(buffer, size, format, args);
    buffer[size - 1] = 0;
}

} // namespace

CLogFile::CLogFile(const char* path) : m_path{}
{
    if (path != nullptr && strlen(path) < MAX_PATH)
        strcpy(m_path, path);
}

CLogFile::~CLogFile() = default;

void CLogFile::Print(const char* format, ...)
{
    char text[kMaxEntry + 1];
    va_list args;
    va_start(args, format);
    FormatBounded(text, sizeof(text), format, args);
    va_end(args);
    AppendEntry(text);
}

void CLogFile::AppendEntry(const char* text)
{
    if (m_path[0] == 0)
        return;
    CFileIo file(m_path, "a+");
    // The terminating zero goes to the file too: readers split the log at the zeros.
    file.Write(text, DWORD(strlen(text) + 1));
    file.Close();
}

BOOL CLogFile::Delete()
{
    if (m_path[0] == 0)
        return TRUE;
    if (GetFileAttributesA(m_path) == INVALID_FILE_ATTRIBUTES)
        return TRUE;
    return DeleteFileA(m_path);
}

void LogSystemMessage(const char* format, ...)
{
    // Setting 19 follows the instrument's product component, so each instrument logs
    // into its own installation folder.
    char folder[MAX_PATH] = {};
    DWORD size = sizeof(folder) - 1;
    if (!ReadSettingValue(19, folder, &size))
        return;
    folder[sizeof(folder) - 1] = 0;
    if (folder[0] == 0)
        return;

    static const char kTail[] = "\\System\\VexaSystem.log";
    size_t folderLength = strlen(folder);
    if (folderLength + sizeof(kTail) > MAX_PATH)
        return;
    char path[MAX_PATH];
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the tail copied next ends the string
    memcpy(path, folder, folderLength);
    memcpy(path + folderLength, kTail, sizeof(kTail));

    char text[kMaxSystemLogEntry + 1];
    va_list args;
    va_start(args, format);
    FormatBounded(text, sizeof(text), format, args);
    va_end(args);

    // Through "%s": the text is written exactly as formatted above, a percent sign
    // that came in through an argument included.
    CLogFile(path).Print("%s", text);
}

char* GetCommonAppDataPath(char* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        buffer[0] = 0;
    return buffer;
}
