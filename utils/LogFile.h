// Text logs. A log is opened, appended to and closed for every entry, so several
// objects or threads can write one file and nothing is lost when the process dies.
// Every entry is the formatted text followed by one zero byte.
//
// Formatting follows the Windows wsprintf rules (no floating-point conversions). An
// entry longer than its buffer is cut, never written past the buffer.
#pragma once

#include <windows.h>

class CLogFile
{
public:
    // Longest entry Print writes, without its terminating zero.
    static constexpr int kMaxEntry = 1023;

    // A path of MAX_PATH characters or more is refused (the log then writes nothing)
    // rather than cut to the name of some other file.
    explicit CLogFile(const char* path);
    virtual ~CLogFile();

    const char* GetPath() const { return m_path; }

    // Appends one formatted entry; failures are silent.
    void Print(const char* format, ...);
    // Deletes the log file; true when no file is left.
    BOOL Delete();

private:
    void AppendEntry(const char* text);

    char m_path[MAX_PATH];
};

// Longest entry LogSystemMessage writes, without its terminating zero.
constexpr int kMaxSystemLogEntry = 259;

// Appends one formatted entry to "<installation folder>\System\VexaSystem.log", the
// folder being setting 19. Nothing is logged when the folder is not set.
void LogSystemMessage(const char* format, ...);

// Fills buffer (MAX_PATH characters) with the all-users application-data folder and
// returns it; the text is empty when the folder cannot be found.
char* GetCommonAppDataPath(char* buffer);
