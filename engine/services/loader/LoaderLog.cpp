/*
 * Writes the text log of one load, reading the set-up, parsed header and results from the loader
 * and the details from queued items and targets. LogLoadFlags has to come first, because it
 * deletes the old file; the other methods add their sections to what is there. The log owns its
 * CLogFile and only borrows the loader, which must outlive the calls that read it. Text from
 * fixed-size record fields passes through tText before printing, while free-form entries come in
 * through LoaderLogPrintf.
 */
#include "engine/services/loader/LoaderLog.h"

#include <windows.h>
#include <shlwapi.h>
#include <cstdarg>
#include <cstring>

#include "engine/services/loader/XSLoader.h"
#include "utils/LogFile.h"
#include "utils/Settings.h"

namespace {

// Printed as the format string itself, so it must not contain a percent sign.
const char kBanner[] = "==========================================================\r\n";
const char* YesNo(bool value)
{
    return value ? "TRUE" : "FALSE";
}

// Names and paths of parsed records are terminated before they are printed.
struct tText
{
    // The search for the end stops at `size`, so a field filled to its last byte without a
    // terminator is not read past.
    explicit tText(const char* field, size_t size)
    {
        size_t n = strnlen(field, size);
        if (n >= sizeof(text))
            n = sizeof(text) - 1;
        memcpy(text, field, n);
        text[n] = 0;
    }
    // Room for a full 260-byte field and its terminator.
    char text[261];
};

} // namespace

CLoaderLog::CLoaderLog(CXSLoader* loader) : m_file(nullptr), m_loader(loader)
{
    // Stays empty when the setting is missing, the folder is empty or the joined path would not
    // fit.
    char path[MAX_PATH] = {};
    char folder[MAX_PATH] = {};
    // One byte is held back for the terminator set below; a shorter value ends at the zeros the
    // buffer started with.
    DWORD size = sizeof(folder) - 1;
    static const char kName[] = "\\loader.log";
    if (ReadSettingValue(SettingId::InstallDirectory19, folder, &size)) {
        folder[sizeof(folder) - 1] = 0;
        // sizeof(kName) is 12 and already counts the terminator, so with a MAX_PATH of 260 the
        // longest folder that fits has 248 characters.
        if (folder[0] && strlen(folder) + sizeof(kName) <= sizeof(path)) {
            strcpy(path, folder);
            strcat(path, kName);
        }
    }
    m_file = new CLogFile(path);
}

CLoaderLog::~CLoaderLog()
{
    delete m_file;
}

void LoaderLogPrintf(CLoaderLog* log, const char* format, ...)
{
    if (!log || !log->GetFile() || !format)
        return;
    char text[260];
    va_list args;
    va_start(args, format);
    // This formatter knows the wsprintf conversions only, so floating-point values can't be logged
    // through here.
    wvnsprintfA(text, sizeof(text), format, args);
    va_end(args);
    // Terminates the text even when it was cut at the buffer's end.
    text[sizeof(text) - 1] = 0;
    // The finished text goes in as an argument, so a percent sign in a file name is not taken for
    // a conversion.
    log->GetFile()->Print("%s", text);
}

void CLoaderLog::LogLoadFlags()
{
    if (!m_file || !m_loader)
        return;
    CXSLoader& l = *m_loader;
    // Deleting before the first Print keeps the log to the latest load; calling this later would
    // lose the sections already written.
    m_file->Delete();
    m_file->Print(kBanner);
    m_file->Print("=         Section: Loader initialization                 =\r\n");
    m_file->Print(kBanner);
    m_file->Print("File to load:\r\n %s \r\n", l.GetFileToLoad());
    // The former path is printed just for the two load types that start from a performance.
    if (l.GetLoadType() == kPerformanceLoad || l.GetLoadType() == kPerformanceInstrumentLoad)
        m_file->Print("Original Performance file location:\r\n %s \r\n", l.GetFormerPath());
    m_file->Print(l.GetDatabase() ? "Obk Dbase is active.\r\n"
                                  : "Obk Dbase is NOT active. Running in plugin mode.\r\n");
    m_file->Print("'bXSI' flag                   :%s \r\n", YesNo(l.IsXsi()));
    switch (l.GetLoadType()) {
    case kInstrumentLoad:
        m_file->Print("type                          :kInstrumentLoad \r\n");
        break;
    case kPerformanceLoad:
        m_file->Print("type                          :kPerformanceLoad \r\n");
        break;
    case kPerformanceInstrumentLoad:
        m_file->Print("type                          :kPerformanceInstrumentLoad \r\n");
        break;
    case kStateBufferLoad:
        m_file->Print("type                          kStateBufferLoad \r\n");
        break;
    // An unknown type leaves out the line and the report goes on.
    default:
        break;
    }
    m_file->Print("'bForceResetBeforeLoad' flag : %s \r\n", YesNo(l.IsForceReset()));
    m_file->Print("GetResetBeforeLoadFlag()     : %s \r\n", YesNo(l.GetResetBeforeLoadFlag()));
    m_file->Print("target port                  : %d \r\n", int(l.GetTargetPort()));
    m_file->Print("target channel               : %d \r\n", int(l.GetTargetChannel()));
    m_file->Print("Adjusting to drop target     : %s \r\n", YesNo(l.IsAdjustingToDropTarget()));
    const tPerfConfiguration& c = l.GetConfiguration();
    m_file->Print("Performance configuration structure -\r\n");
    m_file->Print("\tulSize:           %d\r\n", int(c.ulSize));
    m_file->Print("\tbUseAsDefault:    %s\r\n", YesNo(c.bUseAsDefault != 0));
    m_file->Print("\tulComponentMasks: %x\r\n", unsigned(c.ulComponentMasks));
    m_file->Print("\tulComponentConfig registers\r\n");
    // Of the 31 configuration words only the four with a named component are printed, in
    // hexadecimal.
    m_file->Print("\t\tkInstrumentComponent        :%x\r\n", unsigned(c.ulComponentConfig[0]));
    m_file->Print("\t\tkMidiChannelsPortsComponent :%x\r\n", unsigned(c.ulComponentConfig[1]));
    m_file->Print("\t\tkMixerComponent             :%x\r\n", unsigned(c.ulComponentConfig[2]));
    m_file->Print("\t\tkVexaFrameWork              :%x\r\n", unsigned(c.ulComponentConfig[3]));
}

void CLoaderLog::LogHeader()
{
    if (!m_file || !m_loader)
        return;
    const tLoaderHeader& h = m_loader->GetHeader();
    const uint32_t version = m_loader->GetStateVersion();
    m_file->Print(kBanner);
    m_file->Print("=        Section: File/Stream parsing                    =\r\n");
    m_file->Print(kBanner);
    // The word is split into 16-bit halves printed in decimal, so 0x00020001 would show as v2.1.
    // The header's own dwVer follows unsplit in hexadecimal.
    m_file->Print("Version: v%d.%d\r\n", int(version >> 16), int(version & 0xFFFF));
    m_file->Print("Peformance header\r\n");
    m_file->Print("\tdwVer            : %x\r\n", unsigned(h.dwVer));
    m_file->Print("\tdwElements       : %d\r\n", int(h.dwElements));
    m_file->Print("\tdwStackedElements: %d\r\n", int(h.dwStackedElements));
    m_file->Print("\tdwSize           : %d\r\n", int(h.dwSize));
    m_file->Print("\tdwBasePort       : %d\r\n", int(h.dwBasePort));
    m_file->Print("\tdwBaseChan       : %d\r\n", int(h.dwBaseChan));
}

namespace {
// `format` must take eleven values: one 32-bit, two 16-bit and eight single bytes. The numbers are
// copied out with memcpy because the bytes have no guaranteed alignment. With plain %x there are
// no leading zeros, so the bytes 01 23 print as 123.
void PrintGuid(CLogFile* file, const char* format, const uint8_t* g)
{
    uint32_t d1;
    uint16_t d2, d3;
    memcpy(&d1, g, 4);
    memcpy(&d2, g + 4, 2);
    memcpy(&d3, g + 6, 2);
    file->Print(format, unsigned(d1), unsigned(d2), unsigned(d3), g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
}
} // namespace

// Does not check m_file itself; LogItem has done so before calling. `saved` changes only the label
// of the last line.
void CLoaderLog::LogRecord(const tLoaderInstrumentRecord& r, bool saved)
{
    // The temporary tText lives until the end of this statement, so its text must be printed here
    // and not kept in a pointer.
    m_file->Print("\tszFilePath: %s\r\n", tText(r.szFilePath, sizeof(r.szFilePath)).text);
    m_file->Print("\tszInstrumentName: %s\r\n", tText(r.szInstrumentName, sizeof(r.szInstrumentName)).text);
    PrintGuid(m_file, "\tguid:             %x-%x-%x-%x%x%x%x%x%x%x%x\r\n", r.guid);
    m_file->Print("\tnChannelMask:     \r\n");
    // Each mask has one bit per channel: channels 0 and 9 print as 201.
    for (int port = 0; port < 8; ++port)
        m_file->Print("\t\tPort %d:     %x\r\n", port, unsigned(r.nChannelMask[port]));
    m_file->Print("\tnInstrumentOffset:%d\r\n", int(r.nInstrumentOffset));
    // The cast to int shows a record without a patch as -1.
    m_file->Print("\tulAssignedPatch:  %d\r\n", int(r.ulAssignedPatch));
    m_file->Print(saved ? "\tuulStateSize:     %d\r\n" : "\tulStateSize:      %d\r\n", int(r.ulStateSize));
}

void CLoaderLog::LogItem(const CQueuedInstrument* item)
{
    if (!m_file || !item)
        return;
    const tLoaderInstrumentRecord& saved = item->Saved();
    m_file->Print("\r\n*%s\r\n", tText(saved.szInstrumentName, sizeof(saved.szInstrumentName)).text);
    m_file->Print("\r\nOriginal\r\n");
    // The record as it was saved comes first, then the adjusted one, so the two can be compared to
    // see what the file search changed.
    LogRecord(saved, true);
    m_file->Print("\r\nAdjusted\r\n");
    LogRecord(item->Adjusted(), false);
    char status[260] = "";
    item->FormatStatus(status);
    m_file->Print("\tm_status:         %s\r\n", status);
    // The status is tested as bits, since this one can stand beside a found bit: 0x14000 means
    // found in the database with a changed guid.
    if (item->GetStatus() & kGuidChangedFromPerformance)
        m_file->Print("***WARNING****: We may have have had a guid collision and the dbase "
                      "changed the guid in the .vxa file.\r\n");
}

void CLoaderLog::LogSection(bool start)
{
    if (!m_file)
        return;
    m_file->Print(kBanner);
    // Both sections share the banner above; the download section is just a heading, with its
    // entries added later by LogDownload.
    if (start) {
        m_file->Print("=        Section: Instrument downloading                 =\r\n");
        m_file->Print(kBanner);
        return;
    }
    m_file->Print("=        Section: Final status report                     =\r\n");
    m_file->Print(kBanner);
    // Without a loader there are no problems to list, so the success line is written in that case
    // too.
    if (!m_loader || !m_loader->HasProblems()) {
        m_file->Print("*** Loader Finished successfully.\r\n");
        return;
    }
    m_file->Print("*** Loader Finished with the following errors.\r\n");
    // The walk uses the loader's own position in the queue, so don't call this from inside another
    // FirstInstrument/NextInstrument loop.
    for (CQueuedInstrument* item = m_loader->FirstInstrument(); item; item = m_loader->NextInstrument()) {
        if (!item->GetProblems())
            continue;
        char problems[520];
        item->FormatProblems(problems, sizeof(problems));
        const tLoaderInstrumentRecord& a = item->Adjusted();
        m_file->Print("\t %s\r\nProblem: %s \r\n\r\n",
                      tText(a.szInstrumentName, sizeof(a.szInstrumentName)).text, problems);
    }
}

void CLoaderLog::LogDownload(const CQueuedInstrument* item, const tLoaderTarget* target)
{
    if (!m_file || !item || !target)
        return;
    // The adjusted record is reported, not the saved one, so path search and patch changes are
    // already in it.
    const tLoaderInstrumentRecord& a = item->Adjusted();
    m_file->Print("Downloading instrument %s to Port %d\r\n",
                  tText(a.szInstrumentName, sizeof(a.szInstrumentName)).text, int(target->port));
    // A stackPos of -1 means a plain channel load; otherwise it is the 1-based place in the
    // channel's stack, so 2 is the second member.
    if (target->stackPos == -1)
        m_file->Print("\t loading to channel %d\r\n", int(target->channel));
    else
        m_file->Print("\t stacking on channel %d. This instrument is the %d item on stack\r\n",
                      int(target->channel), int(target->stackPos));
    m_file->Print("\t Instrument using Bank/Patch %d/%d\r\n", int(a.ulBank), int(a.ulAssignedPatch));
    // An offset of -1 stands for the whole file, so it gets its own wording instead of a position.
    if (a.nInstrumentOffset == -1)
        m_file->Print("\t loading all the instruments in this file\r\n");
    else
        m_file->Print("\t loading only the instrument at the %d position in the file. \r\n",
                      int(a.nInstrumentOffset));
    PrintGuid(m_file, "\t guid %x-%x-%x-%x%x%x%x%x%x%x%x\r\n", a.guid);
    m_file->Print("\r\n");
}
