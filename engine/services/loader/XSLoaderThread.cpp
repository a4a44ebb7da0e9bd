// Running the loading queue: locating the files of saved instruments, and the loader
// procedure that downloads the queue and applies the saved states.
#include "engine/services/loader/XSLoader.h"

#include <cctype>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/load/FileHandler.h"
#include "engine/services/loader/ClientObjects.h"
#include "engine/services/loader/LoaderLog.h"
#include "instfile/InstrFormat.h"
#include "instfile/InstrFormatChecks.h"
#include "utils/RiffFile.h"

namespace {

// Run creates the event under this name, and RunLoaderQueue opens it by the same name to signal
// it.
const char kAckEventName[] = "XSPLUGIN_LoaderAck";
constexpr int32_t kPortResultEffectMissing = 25;
// How long a paused run sleeps before it looks at the status word again when nobody
// signals it.
constexpr DWORD kPauseRecheckMs = 50;

// A null or empty path counts as missing, so callers can pass a buffer that nothing was written
// to. A folder counts as existing too.
bool PathExists(const char* path)
{
    return path && path[0] && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Writes one character for each one read, so an index into the copy is also an index into the
// original; MakeRelativePath relies on this. Input of MAX_PATH characters or more is cut to
// MAX_PATH - 1.
void UpperCopy(char* out, const char* in)
{
    size_t i = 0;
    for (; in[i] && i < MAX_PATH - 1; ++i)
        out[i] = char(toupper(static_cast<unsigned char>(in[i])));
    out[i] = 0;
}

// Whether a tail of folder and file names steps out of its folder.
bool HasParentStep(const char* tail)
{
    for (const char* p = tail; (p = strstr(p, "..")) != nullptr; p += 2) {
        // Two dots count only as a whole name: "..\A" and "X\..\A" are steps out, "A..B" is not.
        const bool startsName = p == tail || p[-1] == '\\' || p[-1] == '/';
        const bool endsName = p[2] == 0 || p[2] == '\\' || p[2] == '/';
        if (startsName && endsName)
            return true;
    }
    // A colon would bring in a drive or stream name, which has no place in a relative tail, so it
    // is refused as well.
    return strchr(tail, ':') != nullptr;
}

} // namespace

// Carries the instrument's place relative to the former performance over to the new one. With
// C:\Old\Inst\A.x, C:\Old\Song.p and D:\New\Song.p the common start is "C:\Old\", the rest
// "SONG.P" is found at 7 in the new path, and the result is "D:\New\" plus "Inst\A.x". A
// performance that was renamed finds no match and gives 0. The result buffer must hold MAX_PATH
// bytes.
int MakeRelativePath(char* result, const char* instrumentPath, const char* formerPerformance,
                     const char* newPerformance)
{
    if (!result || !instrumentPath || !formerPerformance || !newPerformance)
        return 0;
    char p[MAX_PATH], o[MAX_PATH], n[MAX_PATH];
    UpperCopy(p, instrumentPath);
    UpperCopy(o, formerPerformance);
    // Paths that differ in the first character share no start. This return and the null check
    // leave the result untouched, so LocateFile passes a zeroed buffer.
    if (!p[0] || p[0] != o[0])
        return 0;
    size_t i = 0;
    while (p[i] && p[i] == o[i])
        ++i;
    UpperCopy(n, newPerformance);
    const char* rest = o + i;
    // An empty rest would match at 0 in strstr and give a head of no length, so it counts as not
    // found.
    const char* found = rest[0] ? strstr(n, rest) : nullptr;
    const size_t head = found ? size_t(found - n) : 0;
    const char* tail = instrumentPath + i;
    if (!found || HasParentStep(tail) || head + strlen(tail) >= MAX_PATH) {
        result[0] = 0;
        return 0;
    }
    // The comparison ran on upper-case copies, but both pieces are taken from the original
    // strings, so the result keeps their case.
    memmove(result, newPerformance, head);
    strcpy(result + head, tail);
    return int(strlen(result));
}

// Asks the database by GUID, registers the record and asks once more, then scans the file itself.
// Gives -1 when nothing matches or the file does not open, and 0 when the file opens but has no
// instrument list.
int32_t FindInstrumentIndex(CObkInterface* database, const tLoaderInstrumentRecord* record)
{
    if (!record)
        return -1;
    if (database) {
        int32_t index = database->FindIndex(record->guid);
        if (index != -1)
            return index;
        database->Register(record);
        index = database->FindIndex(record->guid);
        if (index != -1)
            return index;
    }
    CRiffFile file;
    if (!file.Open(record->szFilePath, RIFF_FORM_DLS, RIFF_MODE_READ))
        return -1;
    int32_t count = 0;
    file.ReadChunk(kIdColh, &count, sizeof(count), TRUE);
    // Tested before the count, so a file without the list gives 0 even though its count stayed 0.
    if (!file.Descend(kIdLins, TRUE))
        return 0;
    if (count < 1)
        return -1;
    for (int32_t i = 0;; ++i) {
        if (!file.Descend(kIdIns, TRUE))
            return -1;
        uint8_t id[16] = {};
        // The first instrument that matches by id or by name ends the scan, so an earlier name
        // match wins over a later id match.
        if (file.ReadChunk(kIdDlid, id, sizeof(id), TRUE) && memcmp(id, record->guid, 16) == 0)
            return i;
        if (file.Descend(kIdInfo, TRUE)) {
            char name[260] = {};
            const BOOL got = file.ReadChunk(kIdInam, name, sizeof(name), TRUE);
            // The name comes from the file and may fill the buffer without a terminator, which
            // strcmp below needs.
            name[sizeof(name) - 1] = 0;
            file.Ascend();
            if (got && strcmp(name, record->szInstrumentName) == 0)
                return i;
        }
        // Leaves this instrument's list so that the next Descend looks among its siblings and not
        // inside it.
        file.Ascend();
        if (i + 1 >= count)
            return -1;
    }
}

void CQueuedStack::RemapChannelMasks(uint32_t masks[8]) const
{
    RemapChannelMasks(m_loader, masks);
}

// Static so that LocateFile can move an instrument's masks without having a stack. Each of the 8
// entries is a port, and its bits 0 to 15 are the channels.
void CQueuedStack::RemapChannelMasks(const CXSLoader* loader, uint32_t masks[8])
{
    if (!loader)
        return;
    const tLoaderHeader& h = loader->GetHeader();
    const int32_t targetChannel = loader->GetTargetChannel();
    const int32_t targetPort = loader->GetTargetPort();
    // Without a drop target (-1) or a saved base the items keep their places; otherwise
    // every channel and port moves by the distance from the base to the target.
    if (targetChannel >= 0 && h.dwBaseChan < 16) {
        // With base 2 and target 5 the shift is 3: channel 4 moves to 7, while channel 14 would
        // land on 17 and is dropped, not wrapped round.
        const int32_t shift = targetChannel - int32_t(h.dwBaseChan);
        for (int port = 0; port < 8; ++port) {
            uint32_t moved = 0;
            for (int32_t j = 0; j < 16; ++j) {
                const int32_t to = j + shift;
                if ((masks[port] & (1u << j)) && to >= 0 && to < 16)
                    moved |= 1u << to;
            }
            masks[port] = moved;
        }
    }
    if (targetPort >= 0 && h.dwBasePort < 8) {
        const int32_t shift = targetPort - int32_t(h.dwBasePort);
        // Built apart from the input, since writing in place could overwrite a port before it was
        // read. Ports that nothing moves to end up empty.
        uint32_t moved[8] = {};
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t to = i + shift;
            if (to >= 0 && to < 8)
                moved[to] = masks[i];
        }
        memcpy(masks, moved, sizeof(moved));
    }
}

// Tries the places in a fixed order: the resolved or saved path, the database, the folder of the
// file to load, and the folder relative to the former performance. The first hit wins and is noted
// in m_status. Changes go to m_adjusted, so m_saved still holds what was stored. The targets are
// worked out only once a file is found.
void CQueuedInstrument::LocateFile()
{
    CXSLoader* loader = m_loader;
    tLoaderInstrumentRecord& a = m_adjusted;
    m_status = 0;
    a.szFilePath[sizeof(a.szFilePath) - 1] = 0;

    tLumoraEngine* e = loader->GetEngine();
    if (!e || (e->dwHostOptions & kHostOptInProcess)) {
        char resolved[MAX_PATH] = {};
        if (loader->GetObjects()->ResolveContentPath(a.szFilePath, resolved, sizeof(resolved)) &&
            resolved[0]) {
            resolved[sizeof(resolved) - 1] = 0;
            // Copies the whole buffer, so szFilePath must hold at least MAX_PATH bytes; the other
            // block copies in this method need the same.
            memcpy(a.szFilePath, resolved, sizeof(resolved));
            m_status |= kFoundInCM;
        } else {
            m_status |= kNotFoundInCM;
        }
    }

    bool found = false;
    if (PathExists(a.szFilePath)) {
        m_status |= kFoundOrigPath;
        found = true;
    }
    char kept[MAX_PATH];
    if (!found) {
        // Keeps the path that failed, because the field is cleared for the database's answer and
        // the next step still needs the file name.
        memcpy(kept, a.szFilePath, sizeof(kept));
        memset(a.szFilePath, 0, sizeof(a.szFilePath));
        if (CObkInterface* db = loader->GetDatabase()) {
            db->FindPath(a.guid, a.szFilePath, sizeof(a.szFilePath));
            a.szFilePath[sizeof(a.szFilePath) - 1] = 0;
            if (PathExists(a.szFilePath)) {
                m_status |= kFoundInDbase;
                found = true;
            }
        }
    }
    if (!found) {
        // The performance's own folder: the instrument's file name beside the file to load.
        const char* keptName = strrchr(kept, '\\');
        const char* loadSlash = strrchr(loader->GetFileToLoad(), '\\');
        char candidate[MAX_PATH] = {};
        if (keptName && loadSlash && IsFileNameInFolder(keptName + 1, strlen(keptName + 1) + 1)) {
            // Counts the backslash in: for D:\New\Song.p it is at 6, so the head is the 7
            // characters "D:\New\".
            const size_t head = size_t(loadSlash - loader->GetFileToLoad()) + 1;
            if (head + strlen(keptName + 1) < sizeof(candidate)) {
                memcpy(candidate, loader->GetFileToLoad(), head);
                strcpy(candidate + head, keptName + 1);
            }
        }
        // The candidate is still empty when a check above failed, and PathExists turns that down.
        if (PathExists(candidate)) {
            memcpy(a.szFilePath, candidate, sizeof(candidate));
            m_status |= kFoundInSameFolder;
            found = true;
            uint8_t id[16];
            const uint32_t index = a.nInstrumentOffset == -1 ? 0 : uint32_t(a.nInstrumentOffset) % 256;
            CFileHandler::ReadInstrumentDlid(a.szFilePath, id, index);
            // A file of the same name can hold another instrument. Its id then replaces the
            // adjusted GUID, which the download and the later FindByGuid use, while m_saved.guid
            // stays as the key for stack members.
            if (memcmp(id, m_saved.guid, 16) != 0) {
                m_status |= kGuidChangedFromPerformance;
                memcpy(a.guid, id, 16);
            }
        }
    }
    if (!found) {
        char rebuilt[MAX_PATH] = {};
        // Starts from the saved path, not the adjusted one, because the former performance path
        // belongs to the same saved layout.
        MakeRelativePath(rebuilt, m_saved.szFilePath, loader->GetFormerPath(), loader->GetFileToLoad());
        memcpy(a.szFilePath, rebuilt, sizeof(rebuilt));
        if (PathExists(a.szFilePath)) {
            m_status |= kFoundInRelFolder;
            found = true;
        }
    }
    if (!found) {
        m_status |= kCouldNotFind;
        m_problems |= kProblemFileNotFound;
        memset(a.szFilePath, 0, sizeof(a.szFilePath));
        return;
    }

    // Has to wait until path and GUID are settled, since the search uses both.
    if (a.nInstrumentOffset == -1)
        a.nInstrumentOffset = FindInstrumentIndex(loader->GetDatabase(), &a);
    // Must come before the targets are built, as they are read from the moved masks.
    if (loader->IsAdjustingToDropTarget())
        CQueuedStack::RemapChannelMasks(loader, a.nChannelMask);
    m_targets.clear();
    if (HasAnyTarget()) {
        for (int32_t port = 0; port < 8; ++port)
            for (int32_t channel = 0; channel < 16; ++channel) {
                if (!(a.nChannelMask[port] & (1u << channel)))
                    continue;
                const CQueuedStack* stack = loader->FindStackTargeting(port, channel);
                // One target for each set bit: a mask of 0x5 on port 0 gives channels 0 and 2. The
                // position is -1 where no stack covers the channel.
                m_targets.push_back({port, channel, stack ? stack->FindMemberPosition(m_saved.guid) : -1});
            }
    } else {
        // An instrument without channels still gets one target, with channel -1, so that the
        // download loop loads its file once.
        m_targets.push_back({0, -1, -1});
    }
    if (CLXInstrument* loaded = loader->FindLoadedInstrument(this)) {
        m_status |= kAlreadyLoadedInMem;
        tInstrumentFacts f;
        if (loader->GetObjects()->GetFacts(loaded, &f))
            a.ulAssignedPatch = f.ulProgram;
    }
    if (loader->FindQueuedSameFile(this))
        m_status |= kAlreadyInQueue;
}

// ---------------------------------------------------------------------------------
// Running

int CXSLoader::Run(bool onThread)
{
    PublishCurrent(nullptr, m_currentIndex);
    if (!onThread)
        return int(LoaderThreadProc(this));
    // Must exist before the thread starts, or the run would find no event to open and would go on
    // without signalling.
    HANDLE ack = CreateEventA(nullptr, FALSE, FALSE, kAckEventName);
    if (!ack)
        return kLoaderNoEvent;
    // Ends and closes an earlier run first, since m_thread is overwritten below and its handle
    // would be lost.
    FinishRun(true);
    HANDLE thread = CreateThread(nullptr, 0, LoaderThreadProc, this, 0, nullptr);
    if (!thread) {
        CloseHandle(ack);
        return kLoaderNoThread;
    }
    // Wakes when the run is in loading mode, or when the thread has ended without
    // saying so.
    HANDLE both[2] = {ack, thread};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    CloseHandle(ack);
    m_thread = thread;
    return kLoaderOk;
}

// A thread's handle is signalled when it ends, so a finished run that FinishRun has not yet
// collected already reads as not running.
bool CXSLoader::IsRunningOnThread() const
{
    return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT;
}

// Blocks until the thread has ended in either case; with stop false the run is left to complete
// its queue.
void CXSLoader::FinishRun(bool stop)
{
    if (!m_thread)
        return;
    // Its notifications may be sent to windows of this thread, so sent messages are
    // served while waiting.
    if (WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT) {
        if (stop)
            Cancel(kLoadStop);
        while (MsgWaitForMultipleObjects(1, &m_thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
               WAIT_OBJECT_0 + 1) {
            MSG msg;
            // PeekMessage delivers waiting sent messages as a side effect. PM_NOREMOVE leaves
            // posted messages in the queue for the normal message loop.
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    // A stop that came as the run ended must not reach the next load.
    if (m_objects)
        m_objects->StopFileLoad(false);
}

// Returns as soon as the pause question is answered with 0. RunLoaderQueue asks about a stop right
// after it, so a stop given during a pause is seen before the next item begins.
void CXSLoader::WaitWhilePaused()
{
    while (Tell(kLoaderNoticeAskPaused)) {
        if (m_statusChanged)
            WaitForSingleObject(m_statusChanged, kPauseRecheckMs);
        else
            Sleep(kPauseRecheckMs);
    }
}

DWORD RunLoaderQueue(CXSLoader& l);

DWORD WINAPI LoaderThreadProc(LPVOID parameter)
{
    CXSLoader& l = *static_cast<CXSLoader*>(parameter);
    // The loader's own thread: a C++ exception (a failed allocation while a state is
    // restored, say) ends the run with a line in the log instead of the process.
    try {
        return RunLoaderQueue(l);
    } catch (...) {
        // Repeats the closing notices that RunLoaderQueue did not reach, so listeners do not stay
        // in loading mode.
        l.PublishCurrent(nullptr, -1);
        if (CLoaderLog* log = l.m_log)
            LoaderLogPrintf(
                log, "****ERROR***** The load ended early: an unexpected failure (out of memory?)\r\n");
        l.Tell(kLoaderNoticeEnded, uint32_t(l.m_loadType));
        l.Tell(kLoaderNoticeLoading, 0);
        return 0;
    }
}

// Runs in fixed stages: signal the start, reset, download, instrument states, stack states,
// closing notices. A stop skips the remaining loading stages, but the closing part still runs, so
// each start notice gets its end notice.
DWORD RunLoaderQueue(CXSLoader& l)
{
    CClientObjects* objects = l.m_objects;
    CLoaderLog* log = l.m_log;
    auto stopRequested = [&l]() { return l.Tell(kLoaderNoticeAskStop) != 0; };

    // Asked before the file-load stop is cleared, so a leftover stop is removed only when no stop
    // is wanted now.
    bool stopped = stopRequested();
    if (!stopped)
        objects->StopFileLoad(false);
    l.Tell(kLoaderNoticeLoading, 1);
    log->LogSection(true);
    // Opens only while Run waits with its event; a run called directly finds none and goes on.
    if (HANDLE ack = OpenEventA(EVENT_MODIFY_STATE, FALSE, kAckEventName)) {
        SetEvent(ack);
        CloseHandle(ack);
    }
    l.Tell(kLoaderNoticeStarted, uint32_t(l.m_loadType));

    if (l.GetResetBeforeLoadFlag() && !stopped) {
        CLXInstrument* i = objects->GetFirst();
        while (i) {
            // After an unload the walk begins again at the first instrument rather than stepping
            // on from one that is gone. Instruments that are queued, or that cannot be unloaded,
            // are passed over.
            if (l.FindQueuedMatch(i) || !objects->UnloadInstrument(i))
                i = objects->GetNext();
            else
                i = objects->GetFirst();
        }
        l.Tell(kLoaderNoticeResetPrograms);
    }
    if (l.m_loadType == kPerformanceInstrumentLoad && l.m_targetStackPos == -1 && l.m_targetPort != -1 &&
        l.m_targetChannel != -1)
        objects->SendProgramChange(l.m_targetPort, l.m_targetChannel, 255, 5);

    // Downloads.
    if (!stopped) {
        l.PublishCurrent(nullptr, 0);
        for (size_t n = 0; n < l.m_instruments.size(); ++n) {
            CQueuedInstrument* item = l.m_instruments[n];
            l.PublishCurrent(item, LONG(n));
            l.WaitWhilePaused();
            if (stopRequested()) {
                stopped = true;
                break;
            }
            // Set before the status check, so files that were not found count as tried too. Items
            // after a stop stay untried.
            item->m_tried = true;
            if (int32_t(item->GetStatus()) < 0)
                continue;
            const tLoaderInstrumentRecord& a = item->Adjusted();
            for (const tLoaderTarget& t : item->Targets()) {
                log->LogDownload(item, &t);
                const bool loaded =
                    objects->LoadOrAssign(t.port, a.szFilePath, a.ulBank, t.channel, a.nInstrumentOffset,
                                          a.ulAssignedPatch, t.stackPos, a.guid);
                // Read straight after the load, before another call on the port can replace it.
                const int32_t result = objects->GetPortLastResult(t.port);
                if (!loaded && stopRequested()) {
                    // Cancelled while the file was read: it was given up whole, and is
                    // told as cancelled, as the files after it are.
                    item->m_tried = false;
                    LoaderLogPrintf(log,
                                    "****ERROR***** The load was cancelled while the file was read\r\n\r\n");
                    stopped = true;
                    break;
                }
                // Tested before the plain failure, so a missing effect is noted even when the
                // instrument did load, and is not recorded as a load failure.
                if (result == kPortResultEffectMissing) {
                    item->AddProblem(kProblemEffectMissing);
                    LoaderLogPrintf(
                        log, "****ERROR*****: FX is missing from the system, probably VexaPulse\r\n\r\n");
                } else if (!loaded) {
                    // The engine refused the file (not an instrument file, damaged, or
                    // too large): the caller tells the user.
                    item->SetLoadFailure(uint32_t(result));
                    LoaderLogPrintf(log,
                                    "****ERROR***** The instrument could not be loaded (error %d)\r\n\r\n",
                                    int(result));
                }
            }
            // The break above leaves only the target loop; this one leaves the queue.
            if (stopped)
                break;
        }
    }
    objects->StopFileLoad(false);

    // Saved states of instruments, then of stacks.
    if (!stopped) {
        LoaderLogPrintf(log, "\r\n ============== Applying states to instruments ...\r\n\r\n");
        for (CQueuedInstrument* item : l.m_instruments) {
            l.WaitWhilePaused();
            if (stopRequested()) {
                stopped = true;
                break;
            }
            const tLoaderInstrumentRecord& a = item->Adjusted();
            // Looks up the adjusted GUID, the one the file was loaded under. Items whose download
            // failed are normally sorted out here.
            CLXInstrument* loaded = objects->FindByGuid(a.guid);
            if (!loaded) {
                LoaderLogPrintf(log, "\t*Instrument %s COULDN'T find instrument in loaded list.\r\n",
                                a.szInstrumentName);
                continue;
            }
            const uint32_t size = item->GetSavedStateSize();
            const uint32_t consumed = objects->SetState(loaded, item->GetSavedState(), size);
            // The state counts as restored only when every byte was consumed. A size of 0 with
            // nothing consumed means no state was saved.
            if (consumed != size) {
                item->AddProblem(kProblemStateNotRestored);
                uint32_t needed = 0;
                // Passing no buffer asks just for the size, which is used in the log line.
                objects->GetState(loaded, nullptr, &needed);
                LoaderLogPrintf(
                    log,
                    "****ERROR***** Instrument %s, state NOT properly restored with = %d bytes, expecting = %d bytes\r\n",
                    a.szInstrumentName, int(size), int(needed));
            } else if (size) {
                LoaderLogPrintf(log, "\tInstrument %s, state properly restored with = %d bytes\r\n",
                                a.szInstrumentName, int(size));
            } else {
                LoaderLogPrintf(log, "\tInstrument %s, using default articulation saved in vxa file.\r\n",
                                a.szInstrumentName);
            }
        }
    }
    if (!stopped) {
        LoaderLogPrintf(log, "\r\n ==============Applying states to stacks ...\r\n\r\n");
        for (CQueuedStack* stack : l.m_stacks) {
            l.WaitWhilePaused();
            // Needs no flag, since nothing after this loop tests it.
            if (stopRequested())
                break;
            objects->ApplyStackState(stack->GetSavedState(), stack->GetSavedStateSize(),
                                     stack->Adjusted().nChannelMask);
        }
    }

    l.PublishCurrent(nullptr, -1);
    log->LogSection(false);
    l.Tell(kLoaderNoticeEnded, uint32_t(l.m_loadType));
    if (l.m_loadType == kStateBufferLoad)
        l.Tell(kLoaderNoticeStateLoaded);
    l.Tell(kLoaderNoticeLoading, 0);
    return 0;
}
