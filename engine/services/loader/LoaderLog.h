// A plain-text account of the latest load in "loader.log" in the installation folder:
// how the load was set up, what a parsed state buffer held, every queued instrument
// before and after the file search, every download, the state passes and a final
// report. Every line is one entry of the log file; nothing is reported when the file
// cannot be written.
#pragma once

#include <cstdint>

#include "engine/services/loader/LoaderRecords.h"

class CLogFile;
class CXSLoader;
class CQueuedInstrument;

class CLoaderLog
{
public:
    explicit CLoaderLog(CXSLoader* loader);
    virtual ~CLoaderLog();
    CLoaderLog(const CLoaderLog&) = delete;
    CLoaderLog& operator=(const CLoaderLog&) = delete;

    CLogFile* GetFile() const { return m_file; }
    // Deletes the file and writes the set-up section.
    void LogLoadFlags();
    void LogHeader();
    void LogItem(const CQueuedInstrument* item);
    // The download section when `start`, else the final report.
    void LogSection(bool start);
    void LogDownload(const CQueuedInstrument* item, const tLoaderTarget* target);

private:
    void LogRecord(const tLoaderInstrumentRecord& record, bool saved);
    CLogFile* m_file;
    CXSLoader* m_loader;
};

// One entry formatted with the wsprintf rules into a 260-byte buffer (longer texts are
// cut); nothing without a log.
void LoaderLogPrintf(CLoaderLog* log, const char* format, ...);
