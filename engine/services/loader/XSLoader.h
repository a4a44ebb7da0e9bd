// The instrument loading queue of one engine client. A load is prepared with Setup (or
// Reset), filled with QueueInstrument requests or by parsing a saved instrument state
// buffer, and started with Run, which locates missing files, downloads every queued
// instrument onto its ports and channels and applies the saved states. SaveStates
// writes the buffer that ParseStateBuffer reads. The queue stays after a run until the
// next Reset, so the loading dialogs can walk it.
//
// The loader reaches its engine client only through the client link it is given at
// construction: one notify callback with its context, through which it tells the client
// what the load does and asks for the load status the client keeps.
#pragma once

#include <windows.h>
#include <cstdint>
#include <vector>

#include "engine/services/loader/LoaderRecords.h"

struct tLumoraEngine;
class CXSEngine;
class CXSLoader;
class CLoaderLog;
class CClientObjects;
class CLXInstrument;

// The sound database. The plug-in runs without one (the engine is always in-process),
// so every operation is empty and FindIndex answers 0.
class CObkInterface
{
public:
    virtual ~CObkInterface() {}
    virtual void Begin(uint32_t) {}
    virtual void End() {}
    virtual void FindPath(const uint8_t id[16], char* path, uint32_t size) {}
    virtual int32_t FindIndex(const uint8_t id[16]) { return 0; }
    virtual void Register(const tLoaderInstrumentRecord* record) {}
};

// What a load tells its engine client, and what it asks of it (the answer is the
// callback's result).
enum LoaderNotice : uint32_t
{
    kLoaderNoticeQueueReset,    // a new queue: the load status and progress start again
    kLoaderNoticeSetStatus,     // value: a load status word (a stop or pause request)
    kLoaderNoticeAskPaused,     // answer 1 while the load is paused
    kLoaderNoticeAskStop,       // answer 1 once a stop was requested
    kLoaderNoticeAskProgress,   // inOut: the progress last seen; answer: the progress word
    kLoaderNoticeLoading,       // value 1: the run enters loading mode; 0: it leaves it
    kLoaderNoticeStarted,       // value: the load type; the run has begun
    kLoaderNoticeEnded,         // value: the load type; the run has ended
    kLoaderNoticeStateLoaded,   // the run that ended loaded a state buffer
    kLoaderNoticeResetPrograms, // every port goes to program 255 (a reset before the load)
};
typedef uint32_t (*PFN_LOADER_NOTIFY)(void* context, LoaderNotice notice, uint32_t value, uint32_t* inOut);

struct tLoaderClientLink
{
    PFN_LOADER_NOTIFY pfnNotify; // null: no client (nothing is told, every answer is 0)
    void* pContext;
    tLumoraEngine* pEngine; // the client's engine block; null without one
};

// The link of an engine client (null: none); made on the client's side.
tLoaderClientLink MakeLoaderClientLink(CXSEngine* client);

class QueuedItem
{
public:
    explicit QueuedItem(CXSLoader* loader) : m_loader(loader) {}
    virtual ~QueuedItem() {}
    QueuedItem(const QueuedItem&) = delete;
    QueuedItem& operator=(const QueuedItem&) = delete;

    uint32_t GetStatus() const { return m_status; }
    uint32_t GetProblems() const { return m_problems; }
    void AddProblem(uint32_t bit) { m_problems |= bit; }
    // The port's result of a load that failed (kProblemNotLoaded); 0 otherwise.
    uint32_t GetLoadResult() const { return m_loadResult; }
    // Whether a run came to this item (a stopped run leaves the items after it untried).
    bool WasTried() const { return m_tried; }
    void SetLoadFailure(uint32_t result)
    {
        m_problems |= kProblemNotLoaded;
        m_loadResult = result;
    }
    const uint8_t* GetSavedState() const { return m_state.empty() ? nullptr : m_state.data(); }
    uint32_t GetSavedStateSize() const { return uint32_t(m_state.size()); }

    // Appends the names of the status to `text` (260 bytes).
    void FormatStatus(char* text) const;
    // The text of the highest problem bit, cut to size - 1 bytes.
    void FormatProblems(char* text, uint32_t size) const;

protected:
    CXSLoader* m_loader;
    uint32_t m_status = 0;
    uint32_t m_problems = 0;
    uint32_t m_loadResult = 0;
    bool m_tried = false;
    std::vector<uint8_t> m_state;
    friend class CXSLoader;
    friend DWORD RunLoaderQueue(CXSLoader& loader);
};

class CQueuedInstrument : public QueuedItem
{
public:
    explicit CQueuedInstrument(CXSLoader* loader);

    const tLoaderInstrumentRecord& Saved() const { return m_saved; }
    const tLoaderInstrumentRecord& Adjusted() const { return m_adjusted; }
    bool IsGeneralMidi() const { return m_generalMidi != 0; }
    // The saved record's path when `saved`, else the adjusted one.
    const char* GetFilePath(bool saved) const;

    const tLoaderTarget* FirstTarget();
    const tLoaderTarget* NextTarget();
    const std::vector<tLoaderTarget>& Targets() const { return m_targets; }
    bool TargetsChannel(int port, int channel) const;
    bool HasAnyTarget() const;

    // Settles path, status, index, masks and targets of an item built from a saved
    // record: content index, saved path, database, the performance's folder and a path
    // rebuilt relative to where the performance was saved, in that order.
    void LocateFile();

private:
    tLoaderInstrumentRecord m_saved;
    tLoaderInstrumentRecord m_adjusted;
    std::vector<tLoaderTarget> m_targets;
    size_t m_targetPos = 0;
    uint8_t m_generalMidi = 0;
    friend class CXSLoader;
};

class CQueuedStack : public QueuedItem
{
public:
    explicit CQueuedStack(CXSLoader* loader);

    const tStackRecord& Saved() const { return m_saved; }
    const tStackRecord& Adjusted() const { return m_adjusted; }
    bool TargetsChannel(int port, int channel) const;
    // 1-based position of the first member with this id in the saved stack state, -1
    // when none.
    int32_t FindMemberPosition(const uint8_t id[16]) const;
    // Moves the 8 port masks from the saved base to the loader's drop target.
    void RemapChannelMasks(uint32_t masks[8]) const;
    static void RemapChannelMasks(const CXSLoader* loader, uint32_t masks[8]);

private:
    tStackRecord m_saved;
    tStackRecord m_adjusted;
    friend class CXSLoader;
};

class CXSLoader
{
public:
    // The loader owns `objects`.
    CXSLoader(const tLoaderClientLink& link, CClientObjects* objects);
    // An engine client's loader (made on the client's side): the client's link, and
    // with `objects` null the client's own ports and instrument list.
    explicit CXSLoader(CXSEngine* client, CClientObjects* objects = nullptr);
    virtual ~CXSLoader();
    CXSLoader(const CXSLoader&) = delete;
    CXSLoader& operator=(const CXSLoader&) = delete;

    void Reset(const char* path, const char* formerPath);
    bool Setup(int32_t type, const char* path, const char* formerPath, int32_t port, int32_t channel,
               const tPerfConfiguration* config, bool forceReset, int32_t stackPos);
    bool QueueInstrument(QueueRequest request);
    // 0, kLoaderBadBuffer (1) or kLoaderUnsupportedVersion (2). A damaged buffer queues
    // nothing.
    int ParseStateBuffer(const void* buffer, uint32_t size, uint32_t reserved = 0);
    // 0, 1 without a buffer, 3 (needed size stored) when *size is too small.
    int SaveStates(void* buffer, uint32_t* size);
    uint32_t GetStateSize();
    static void FormatError(int code, char* text, uint32_t size);

    // Runs the queue: on the caller's thread, or on a thread of its own, in which case it
    // returns once the engine is in loading mode. 0, kLoaderNoEvent (4) when the start
    // event cannot be made, kLoaderNoThread (5) when the thread cannot be made.
    int Run(bool onThread);
    // Whether a run on the loader's own thread is still going.
    bool IsRunningOnThread() const;
    // Waits until a run on the loader's own thread has ended, stopping it at its next
    // item first when `stop` is set. Messages sent to this thread's windows (the run's
    // notifications) are served meanwhile. Nothing without such a run. A new queue
    // (Reset, Setup) does this with `stop` first: the run's items are deleted with it.
    void FinishRun(bool stop);

    bool GetResetBeforeLoadFlag() const;
    // The engine's load progress; when the item being loaded is not the one of *lastIndex,
    // also its path (MAX_PATH characters into pathOut) and its index. Safe from any thread
    // while a run goes on: it reads only what the run publishes by value.
    uint32_t GetProgress(char* pathOut, int32_t* lastIndex, uint32_t* lastProgress);
    // Instruments in the queue (the status bar's item count).
    uint32_t GetQueuedCount() const { return uint32_t(m_instruments.size()); }
    void Cancel(uint32_t word);
    const char* GetLogPath() const;

    CQueuedInstrument* FirstInstrument();
    CQueuedInstrument* NextInstrument();
    CQueuedStack* FirstStack();
    CQueuedStack* NextStack();

    bool HasMissingItems() const;
    bool HasProblems() const;
    // The queued instruments that did not load whole, each with what the loading
    // warnings show of it: a copy that stays true after the queue is gone.
    std::vector<tLoadProblem> ListProblems() const;
    bool TargetsChannel(int port, int channel) const;
    CQueuedInstrument* FindQueuedSameFile(const CQueuedInstrument* item) const;
    CQueuedInstrument* FindQueuedMatch(CLXInstrument* loaded) const;
    CLXInstrument* FindLoadedInstrument(const CQueuedInstrument* item) const;
    CQueuedStack* FindStackTargeting(int port, int channel) const;

    // Fields the log and the queue items read.
    tLumoraEngine* GetEngine() const { return m_link.pEngine; }
    CClientObjects* GetObjects() const { return m_objects; }
    CObkInterface* GetDatabase() const { return m_database; }
    uint32_t GetStateVersion() const { return m_stateVersion; }
    const char* GetFileToLoad() const { return m_fileToLoad; }
    const char* GetFormerPath() const { return m_formerPath; }
    int32_t GetTargetPort() const { return m_targetPort; }
    int32_t GetTargetChannel() const { return m_targetChannel; }
    int32_t GetTargetStackPos() const { return m_targetStackPos; }
    bool IsXsi() const { return m_isXsi != 0; }
    bool IsAdjustingToDropTarget() const { return m_adjust != 0; }
    bool IsForceReset() const { return m_forceReset != 0; }
    const tLoaderHeader& GetHeader() const { return m_header; }
    const tPerfConfiguration& GetConfiguration() const { return m_config; }
    int32_t GetLoadType() const { return m_loadType; }
    int32_t GetCurrentIndex() const { return m_currentIndex; }
    CLoaderLog* GetLog() const { return m_log; }

private:
    void ClearQueues();
    int ParseVersion3(const uint8_t* buffer, uint32_t size);
    int ParseVersion2(const uint8_t* buffer, uint32_t size);
    void QueueStack(const tStackRecord& record, const uint8_t* state, uint32_t stateSize);
    void QueueSavedInstrument(const tLoaderInstrumentRecord& record, const uint8_t* state,
                              uint32_t stateSize);
    void WaitWhilePaused();
    // Makes `item` (null: none) the item being loaded, as GetProgress reports it.
    void PublishCurrent(CQueuedInstrument* item, LONG index);
    // Tells the client (or asks it); 0 without a client.
    uint32_t Tell(LoaderNotice notice, uint32_t value = 0, uint32_t* inOut = nullptr) const;
    friend DWORD WINAPI LoaderThreadProc(LPVOID loader);
    friend DWORD RunLoaderQueue(CXSLoader& loader);

    tLoaderClientLink m_link;
    CClientObjects* m_objects;
    CObkInterface* m_database;
    uint32_t m_stateVersion;
    char m_fileToLoad[MAX_PATH];
    char m_formerPath[MAX_PATH];
    int32_t m_targetChannel;
    int32_t m_targetPort;
    uint8_t m_isXsi;
    uint8_t m_adjust;
    uint8_t m_forceReset;
    int32_t m_targetStackPos;
    tLoaderHeader m_header;
    std::vector<CQueuedStack*> m_stacks;
    size_t m_stackPos;
    std::vector<CQueuedInstrument*> m_instruments;
    size_t m_instrumentPos;
    tPerfConfiguration m_config;
    int32_t m_loadType;
    volatile LONG m_currentIndex;
    // The item being loaded and a copy of its path, published together under
    // m_progressLock: a reader on another thread never follows the item itself, which
    // the queue deletes once the run is over.
    CQueuedInstrument* m_currentItem;
    char m_currentPath[MAX_PATH];
    CRITICAL_SECTION m_progressLock;
    CLoaderLog* m_log;
    // Signalled by Cancel, so that a paused run looks at the status word again.
    HANDLE m_statusChanged;
    // The thread of the last threaded run; the loader does not go while it runs.
    HANDLE m_thread;
};

// The loader procedure; the thread's entry and the inline run. Returns 0.
DWORD WINAPI LoaderThreadProc(LPVOID loader);

// Rebuilds an instrument path after the performance and its instruments were moved
// together. `result` holds MAX_PATH characters. Returns the result's length, or 0.
int MakeRelativePath(char* result, const char* instrumentPath, const char* formerPerformance,
                     const char* newPerformance);

// Position of the record's instrument in its file, or -1.
int32_t FindInstrumentIndex(CObkInterface* database, const tLoaderInstrumentRecord* record);
