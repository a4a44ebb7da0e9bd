// The engine client: the object through which everything outside the engine reaches
// one engine block. It checks the block's layout when it attaches, owns one port object
// per engine port and the instrument list, registers the windows that receive engine
// notifications and relays notifications to them, switches the engine into and out of
// host-driven mode, starts and stops the disk-engine worker through the command
// channel, keeps the load-status word that the loader and the progress window share,
// and answers status, memory and CPU-load queries. All operations run on the caller's
// thread; the class takes no locks. It is declared here, below the groups whose objects
// it makes and owns, so that they reach it without reaching up; its body is in client/.
#pragma once

#include <windows.h>
#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/access/XSGlobal.h"
#include "engine/services/loader/LoaderRecords.h"

class CMPort;
class CInstrumentList;
class CXSLoader;
class CIRouter;
class CMixer;
class CContentManager;
class CPresetPerformance;

// Client types given at construction. Bit 0 enables the mixer on all three.
enum EngineClientType : uint32_t
{
    kClientPlugin = 0x20000F,
    kClientApplication = 0x4000D,
    kClientRemote = 0x1FFFF,
};

// Window message of engine notifications: wParam the code, lParam the value.
constexpr UINT UWM_ENGINE_NOTIFY = 15033;

// Notification codes (wParam of UWM_ENGINE_NOTIFY).
enum : uint16_t
{
    kNotifyMidi = 0,
    kNotifyMidiPort = 1,
    kNotifyIdsMarked = 2,
    kNotifyOpenStep = 4,
    kNotifyOpenFailed = 6,
    kNotifyUnloaded = 7,
    kNotifyAfterOpenFailed = 9,
    kNotifyChannelInstrument = 10,
    kNotifyHostMode = 11,
    kNotifyHostReady = 12,
    kNotifyRegionEdit = 16,
    kNotifyRemoteState = 17,
    kNotifyStateLoaded = 18,
    kNotifyLoadEnded = 21,
    kNotifyBeforeUnload = 22,
    kNotifyLoadStarted = 23,
    kNotifyMidiPortOpen = 0x4102,
};

// dwHostFlags bits the client keeps.
enum : uint32_t
{
    kHostFlagAudioActive = 0x2000,
    kHostFlagRemoteWindow = 0x4000,
    kHostFlagInstrumentsChanged = 0x8000,
    kHostFlagLoading = 0x10000,
};
// dwStateFlags bit: the engine's audio path runs.
constexpr uint32_t kStateAudioPath = 0x200;

// Host modes of the status text.
enum : uint32_t
{
    kHostModeRewire = 0,
    kHostModeStandAlone = 1,
    kHostModeVst = 2,
    kHostModeRtas = 3,
};

// GetMemoryStats: seven values.
struct tEngineMemoryStats
{
    uint32_t dwTotalMB;
    uint32_t dwLimitMB;
    uint32_t dwVoiceStreamKB;
    uint32_t dwPerVoiceKB;
    uint32_t dwVoicesThatFit;
    uint32_t dwUsedMB;
    uint32_t dwUsedPercent;
};

// GetStreamStats: how the disk streaming kept up since the engine started.
struct tEngineStreamStats
{
    uint32_t dwUnderrunBlocks;  // voice blocks played silent for want of disk data
    uint32_t dwReadFailures;    // refills abandoned after a failed read (their voices ended)
    uint32_t dwOfflineTimeouts; // offline blocks that gave up waiting for the disk worker
};

// GetNoteStats: what of the notes played since the engine started did not sound as asked.
struct tEngineNoteStats
{
    uint32_t dwVoicesCut;         // sounding voices cut short to make room for a new note
    uint32_t dwNotesNotStarted;   // voices of notes that found no record to play on
    uint32_t dwVoicesEndedNoData; // offline voices ended because their data would not come
    uint32_t dwNoteOnsDropped;    // note-ons refused by a full ring, a pause or a reset
};
static_assert(sizeof(tEngineNoteStats) == 16);

// GetCpuLoad: the load in percent, the peak and the current voice count.
struct tEngineCpuLoad
{
    float fLoad;
    uint32_t dwPeakVoices;
    uint32_t dwActiveVoices;
};

class CXSEngine : public CXSGlobal
{
public:
    // A null engine is taken as none. Reads setting 124 and attaches.
    CXSEngine(uint32_t type, tLumoraEngine* engine);
    virtual ~CXSEngine();
    CXSEngine(const CXSEngine&) = delete;
    CXSEngine& operator=(const CXSEngine&) = delete;

    // Pauses the engine (unless held), resets every port and the kernel with `flags`
    // and resumes it. Bit 0x2 also unloads every instrument.
    virtual void Reset(uint32_t flags);

    bool IsAttached() const { return m_engine != nullptr; }
    tLumoraEngine* GetEngine() const { return m_engine; }
    uint32_t GetClientType() const { return m_clientType; }
    int16_t GetLastError() const { return m_lastError; }
    // Port object of engine port i, null outside 0..7 or when not made.
    CMPort* GetPort(int i) const;
    CInstrumentList* GetInstrumentList() const { return m_instrumentList; }
    // The loading queue and the routing state, made on first use and owned here.
    CXSLoader* GetLoader();
    CIRouter* GetRouter();
    // The mixer, made on first use (null without an engine) and owned here.
    CMixer* GetMixer();
    // The mixer when one was made, without making it.
    CMixer* GetMixerIfMade() const { return m_mixer; }
    // The content library and its index, made on first use and owned here.
    CContentManager* GetContentManager();
    // What writes and restores the performance state a preset carries: the plug-in
    // instance's, which outlives this client (not owned; null for none). The content
    // manager gets it whenever it is made, so presets work with no editor open.
    void SetPresetPerformance(CPresetPerformance* performance);

    // Instrument state buffers: the version written, and whether a stored version word
    // can be read.
    static uint32_t GetStateVersion() { return kStateBufferVersion; }
    static bool IsVersionSupported(uint32_t word);

    // Notification windows (at most five).
    int AddNotifyWindow(HWND wnd);
    int RemoveNotifyWindow(HWND wnd);
    // UWM_ENGINE_NOTIFY to every registered window, posted when the low 16 bits of
    // `post` are 1, else sent.
    void NotifyWindows(uint16_t code, uint32_t value, uint32_t post);
    // Delivers the notifications the audio thread queued, oldest first.
    void FlushNotifyQueue();

    // Host-driven mode and the disk-engine worker.
    int SetRewireMode(int mode);
    bool StartDiskEngine();
    bool StopDiskEngine();
    void NotifyHostReady();
    void ApplyOutputSettings(int rewire);
    int IsPluginMode() const;
    int IsEngineRunning() const;

    // Engine state.
    uint32_t PauseEngine();
    uint32_t ResumeEngine();
    bool IsRenderHeld() const;
    void SetLoading(bool on);
    int IsAudioRunning() const; // a load is running
    void SetAudioActive(bool on);
    bool IsAudioActive() const;
    void SetSuspended(bool on);
    void SetInstrumentsChanged(bool on);
    void SetSampleRateFields(uint32_t rate);
    uint32_t GetEngineError() const;
    void SetHostMode(uint32_t mode) { m_hostMode = mode; }

    // Load status, shared with the loader and the progress window.
    void SetLoadStatus(uint32_t word);
    uint32_t GetLoadStatus() const { return uint32_t(m_loadStatus); }
    void ClearLoadStatus() { SetLoadStatus(0); }
    void RequestLoadStop() { SetLoadStatus(kLoadStop); }
    bool IsLoadPaused() const { return uint32_t(m_loadStatus) == kLoadPaused; }
    bool IsLoadStopRequested() const { return uint32_t(m_loadStatus) == kLoadStop; }
    void ClearLoadProgress();
    uint32_t GetLoadProgress(uint32_t* lastSeen) const;

    // Queries.
    int32_t GetPolyphony() const;
    uint32_t GetFreeMemoryPercent() const;
    bool GetMemoryStats(tEngineMemoryStats* out) const;
    bool GetStreamStats(tEngineStreamStats* out) const;
    bool GetNoteStats(tEngineNoteStats* out) const;
    // The host renders offline (an export or bounce): each block waits for the disk's
    // data. A real-time host never waits; a block whose data are late plays silence.
    void SetOfflineRender(bool offline);
    int GetCpuLoad(tEngineCpuLoad* out) const;
    int GetStatusText(char* buffer, uint32_t* size) const;
    bool GetPortMap(uint8_t* out8) const;
    bool SetPortMap(const uint8_t* in8);

    // Ports: program 255 everywhere; solo across all ports; insert flags of channels
    // without an instrument on `port` (all ports for -1).
    void ResetPortPrograms();
    void UpdateSolo();
    void ClearFreeChannelFlags(int port, int channel);
    int32_t IsSoloActive() const { return m_soloActive; }

    // What the MIDI processor saw last. The activity bytes (one per port, the last
    // status byte received) are cleared by the caller after reading; the learn area holds
    // the last note-on velocity per key and the status block the note-ons per key. All
    // three are null without an engine.
    uint8_t* GetPortActivityFlags() const;
    uint8_t* GetLearnArea() const;
    uint8_t* GetStatusBlock() const;
    // The last controller or note-on, packed port << 24 | channel << 16 | data1 << 8 |
    // data2; with `clear` non-zero it is forgotten (set to -1) and -1 is returned.
    int32_t LearnController(int clear);
    int32_t LearnEvent(int clear);

    // MIDI inputs of the engine's devices.
    bool AreMidiInputsOpen() const;
    bool SetMidiInputsOpen(bool open);

    // Asks a remote client for its state; -1 when there is none. A remote client
    // answers by storing its word here and signalling "XSPLUGIN_RemoteControl".
    int32_t RequestRemoteState(uint32_t arg);
    static void SetRemoteStateAnswer(int32_t answer);

    // Audio thread: runs the engine in whole 128-sample chunks and keeps the render
    // timing; returns the samples rendered.
    uint32_t Render(uint32_t samples);
    // While on, a render that wrote blocks into an effect ring which the VST effects
    // thread has yet to process wakes that thread.
    void SetEffectsWake(bool on);

    // Process-wide counts of attached clients.
    static LONG ClientCount();
    static LONG ApplicationCount();
    static LONG RemoteCount();

protected:
    tLumoraEngine* m_engine;

private:
    void Attach(uint32_t type);
    void CloseRewireEvents();

    CMPort* m_ports[kEnginePorts];
    int16_t m_lastError;
    uint32_t m_clientType;
    CInstrumentList* m_instrumentList;
    CXSLoader* m_loader;
    CIRouter* m_router;
    CMixer* m_mixer = nullptr;
    CContentManager* m_contentManager = nullptr;
    CPresetPerformance* m_presetPerformance = nullptr;
    HANDLE m_rewireRenderEvent;
    HANDLE m_rewireAckEvent;
    HANDLE m_diskCmdEvent;
    HANDLE m_diskAckEvent;
    HANDLE m_vstPluginsEvent;
    HANDLE m_fxWakeEvent = nullptr; // kept until the client goes
    volatile LONG m_fxWake = 0;
    int32_t m_soloActive;
    int32_t m_diskEngineError;
    int32_t m_cpuMHz;
    bool m_counted;
    // Words of the client that the engine block does not carry: the load status, the
    // host mode of the status text, the cycles-per-sample figure of the CPU load and
    // the engine's error word as the client last saw it.
    volatile LONG m_loadStatus;
    uint32_t m_hostMode;
    float m_samplesPerCycle;
    uint32_t m_engineError;
};
