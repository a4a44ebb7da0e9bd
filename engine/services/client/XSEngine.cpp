/*
 * Implements the client through which an application, a remote client or a plug-in drives one
 * engine block. Attach checks the block's layout first, then makes the ports and the instrument
 * list; helpers such as the loader, mixer and router are made on first use. Changes that a render
 * must not see half done run between PauseEngine and ResumeEngine. Render runs the kernel in
 * 128-sample ticks on the caller's thread and then signals the disk and effects workers. The
 * threads meet in the block's flag words and rings and in event handles, so the order of flag
 * changes, barriers and handle swaps matters throughout.
 */
#include "engine/services/access/XSEngine.h"
#include "engine/core/kernel/EngineKernel.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/midi/MidiDevices.h"
#include "engine/core/base/RenderFence.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/ports/IRouter.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/access/MsgServer.h"
#include "engine/services/fxhost/VstFxThread.h"
#include "engine/services/loader/XSLoader.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// These counts belong to the process, not to one engine block. A plug-in client shows only in the
// first, while application and remote clients are also counted apart, because the last of those to
// go unloads the instruments.
volatile LONG s_clientCount = 0;
volatile LONG s_applicationCount = 0;
volatile LONG s_remoteCount = 0;
volatile LONG s_remoteStateAnswer = 0;

constexpr uint32_t kLoadProgressOffset = 296; // inside the engine's load request
constexpr uint32_t kNoEngineError = 272;
constexpr uint32_t kStatusTextMin = 64;

// Sets or clears `bits` of a flag word. One interlocked operation: other threads (the
// audio thread among them) change other bits of the same words at the same time.
void SetBits(uint32_t& word, uint32_t bits, bool on)
{
    volatile LONG* w = reinterpret_cast<volatile LONG*>(&word);
    if (on)
        InterlockedOr(w, LONG(bits));
    else
        InterlockedAnd(w, ~LONG(bits));
}

// Cycles per sample of `rate` on a processor of `mhz`; 0 when either is unknown.
float SamplesPerCycle(uint32_t rate, int32_t mhz)
{
    if (mhz <= 0)
        return 0.0f;
    // The result is samples per processor cycle: 44100 at 2000 MHz gives 0.00002205. GetCpuLoad
    // divides a block's sample count by it to get the cycles that block may take.
    return float(double(rate) / (double(mhz) * 1000000.0));
}

// Reads a string setting into a zero-filled buffer of `size` bytes.
void ReadSettingText(int id, char* buffer, DWORD size)
{
    memset(buffer, 0, size);
    // One byte is held back from the read, so that the text stays terminated even when the setting
    // fills the rest of the buffer.
    DWORD n = size - 1;
    ReadSetting(id, buffer, &n);
    buffer[size - 1] = 0;
}

} // namespace

CXSEngine::CXSEngine(uint32_t type, tLumoraEngine* engine)
    : m_engine(engine), m_lastError(0), m_clientType(0), m_instrumentList(nullptr), m_loader(nullptr),
      m_router(nullptr), m_rewireRenderEvent(nullptr), m_rewireAckEvent(nullptr), m_diskCmdEvent(nullptr),
      m_diskAckEvent(nullptr), m_vstPluginsEvent(nullptr), m_soloActive(0), m_diskEngineError(0), m_cpuMHz(0),
      m_counted(false), m_loadStatus(0), m_hostMode(kHostModeRewire), m_samplesPerCycle(0.0f),
      m_engineError(0)
{
    // Slots at or above the engine's port count stay null for the client's whole life, which is
    // why the loops over the ports test each pointer.
    for (CMPort*& port : m_ports)
        port = nullptr;
    // Read before Attach, because for a plug-in Attach goes on to SetRewireMode, which already
    // needs the clock rate.
    m_cpuMHz = int32_t(ReadSettingDword(SettingId::MHz, 0));
    Attach(type);
}

void CXSEngine::Attach(uint32_t type)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return;
    // The size field stands in for a layout version: client and engine must agree on the structure
    // to the byte before another field is touched.
    if (e->dwSize != sizeof(tLumoraEngine)) {
        ShowMessageBox("DAZOV32 is out of synch with low-level technology.\r\n Please rebuild.",
                       "Fatal error", MB_OK);
        // A block of another layout is never read or written through this client.
        m_engine = nullptr;
        return;
    }
    m_clientType = type;
    // Set only once the layout has been accepted, so that the destructor takes back exactly the
    // counts that were added here.
    m_counted = true;
    InterlockedIncrement(&s_clientCount);
    if (type == kClientApplication)
        InterlockedIncrement(&s_applicationCount);
    else if (type == kClientRemote)
        InterlockedIncrement(&s_remoteCount);

    m_instrumentList = new CInstrumentList(this);
    // The engine's own count is capped at the size of m_ports: a block that reports more ports
    // than kEnginePorts still fills only that many slots.
    const uint32_t ports = e->dwPortCount < uint32_t(kEnginePorts) ? e->dwPortCount : uint32_t(kEnginePorts);
    for (uint32_t i = 0; i < ports; ++i)
        m_ports[i] = new CMPort(int(i), this);

    // This comes last because setting the rate ends in a Reset, which walks the ports and the
    // instrument list made above. While the constructor runs, that virtual call reaches this
    // class's Reset and not a derived one.
    if (type == kClientPlugin) {
        SetRewireMode(-1);
        SetSampleRateFields(44100);
    }
}

CXSEngine::~CXSEngine()
{
    // The helpers were made with a pointer to this client, so they go first, while the engine
    // pointer, the ports and the instrument list are still there.
    delete m_loader;
    m_loader = nullptr;
    delete m_router;
    m_router = nullptr;
    delete m_mixer;
    m_mixer = nullptr;
    if (m_fxWakeEvent)
        CloseHandle(m_fxWakeEvent);
    m_fxWakeEvent = nullptr;
    delete m_contentManager;
    m_contentManager = nullptr;
    // Without an engine, Attach made no ports and no instrument list and counted nothing, so
    // nothing below applies.
    if (!m_engine)
        return;
    for (CMPort*& port : m_ports) {
        delete port;
        port = nullptr;
    }
    if (m_counted) {
        if (s_clientCount > 0)
            InterlockedDecrement(&s_clientCount);
        if (m_clientType == kClientApplication && s_applicationCount > 0)
            InterlockedDecrement(&s_applicationCount);
        else if (m_clientType == kClientRemote && s_remoteCount > 0)
            InterlockedDecrement(&s_remoteCount);
        // The client's own count has already been taken back, so zero in both means that it was
        // the last application or remote client. A plug-in client that goes away never triggers
        // the unload.
        const bool outside = m_clientType == kClientApplication || m_clientType == kClientRemote;
        if (outside && s_applicationCount == 0 && s_remoteCount == 0 && m_instrumentList)
            m_instrumentList->UnloadAll(0xFFFFFFFFu);
    }
    delete m_instrumentList;
    m_instrumentList = nullptr;
    CloseRewireEvents();
}

// An index out of range and a port that the engine does not have both give null, so callers need
// one test for both.
CMPort* CXSEngine::GetPort(int i) const
{
    return (i >= 0 && i < kEnginePorts) ? m_ports[i] : nullptr;
}

CXSLoader* CXSEngine::GetLoader()
{
    if (!m_loader)
        m_loader = new CXSLoader(this);
    return m_loader;
}

CContentManager* CXSEngine::GetContentManager()
{
    // The loader thread's missing-file search and the UI can both ask first: whoever
    // loses the race to publish its manager deletes its own.
    auto* current = static_cast<CContentManager*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile*>(&m_contentManager), nullptr, nullptr));
    // The exchange above swaps null for null, so it changes nothing and serves only as an atomic
    // read of the pointer.
    if (current)
        return current;
    auto* made = new CContentManager(this);
    // Done before the manager is published: another thread may pick it up straight after the
    // exchange and must find the performance already set.
    made->SetPerformance(m_presetPerformance);
    current = static_cast<CContentManager*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile*>(&m_contentManager), made, nullptr));
    if (!current)
        return made;
    delete made;
    return current;
}

void CXSEngine::SetPresetPerformance(CPresetPerformance* performance)
{
    // Kept even when there is no manager yet, since GetContentManager hands it to the one it makes
    // later.
    m_presetPerformance = performance;
    if (m_contentManager)
        m_contentManager->SetPerformance(performance);
}

CMixer* CXSEngine::GetMixer()
{
    // Gives null only when there is no engine and no mixer was made, so callers such as Reset and
    // SetRewireMode test the result.
    if (!m_mixer && m_engine)
        m_mixer = new CMixer(this, m_clientType);
    return m_mixer;
}

CIRouter* CXSEngine::GetRouter()
{
    if (!m_router)
        m_router = new CIRouter(this);
    return m_router;
}

bool CXSEngine::IsVersionSupported(uint32_t word)
{
    return IsStateBufferVersionSupported(word);
}

LONG CXSEngine::ClientCount()
{
    return s_clientCount;
}
LONG CXSEngine::ApplicationCount()
{
    return s_applicationCount;
}
LONG CXSEngine::RemoteCount()
{
    return s_remoteCount;
}

// ---------------------------------------------------------------------------------
// Notification windows

int CXSEngine::AddNotifyWindow(HWND wnd)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return 0;
    // Takes the first free slot. A null window matches none, so it ends in the error below just as
    // a full table does. A window added twice holds two slots and has to be removed twice.
    for (HWND& slot : e->hNotifyWnd) {
        if (slot || !wnd)
            continue;
        // The slot is filled before the flag goes up, so that a thread that sees the flag also
        // finds the window.
        slot = wnd;
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(kHostFlagNotify));
        if (m_clientType == kClientRemote)
            InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(kHostFlagRemoteWindow));
        return 1;
    }
    m_lastError = -1;
    return 0;
}

int CXSEngine::RemoveNotifyWindow(HWND wnd)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return 0;
    for (HWND& slot : e->hNotifyWnd) {
        if (!wnd || slot != wnd)
            continue;
        slot = nullptr;
        // The notify flag speaks for the whole table, so it may drop only when the slot just
        // cleared was the last one in use.
        bool any = false;
        for (HWND other : e->hNotifyWnd)
            any = any || other;
        if (!any)
            InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(~kHostFlagNotify));
        if (m_clientType == kClientRemote)
            InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(~kHostFlagRemoteWindow));
        m_lastError = 0;
        return 1;
    }
    m_lastError = -1;
    return 0;
}

void CXSEngine::NotifyWindows(uint16_t code, uint32_t value, uint32_t post)
{
    // Only the low 16 bits of the post argument count, and only the value 1 passes as 1: 0x10001
    // gives 1, while 2 gives 0.
    if (m_engine)
        NotifyEngineWindows(m_engine, code, value, (post & 0xFFFF) == 1 ? 1 : 0);
}

void CXSEngine::FlushNotifyQueue()
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return;
    tNotifyRing& ring = e->NotifyRing;
    // Counted once: what the audio thread queues meanwhile waits for the next flush.
    uint32_t waiting = RingWaiting(ring.dwWrite, ring.dwRead);
    // Keeps the record reads below from moving ahead of the read of the write index, which could
    // otherwise yield a slot not yet filled.
    MemoryBarrier();
    while (waiting--) {
        const uint32_t read = ring.dwRead & kRingMask;
        // Copied out before the read index moves on, because from then on the writer may reuse the
        // slot. The index wraps through the mask, so the slot after the last is slot 0.
        const tNotifyRecord rec = ring.Records[read];
        ring.dwRead = (read + 1) & kRingMask;
        NotifyWindows(rec.wCode, rec.dwValue, rec.wPost);
    }
}

// ---------------------------------------------------------------------------------
// Host-driven mode and the disk-engine worker

int CXSEngine::SetRewireMode(int mode)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return 0;
    if (m_clientType == kClientPlugin) {
        // The plug-in always runs host-driven: the disk-engine worker serves the streams.
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateDiskWorker));
        if (CMixer* mixer = GetMixer())
            mixer->SetRewireMode(1);
        m_samplesPerCycle = SamplesPerCycle(e->dwSampleRate2, m_cpuMHz);
        return 1;
    }
    // From here on only clients other than plug-ins are served. Any nonzero mode means on, and
    // asking for the current mode changes nothing and just reports whether the disk engine is free
    // of error.
    const int want = mode ? 1 : 0;
    const int current = (e->dwStateFlags & kStateDiskWorker) ? 1 : 0;
    if (want == current)
        return m_diskEngineError == 0;
    // Leaving host-driven mode is refused while audio is active; the host has to stop its audio
    // first.
    if (want == 0 && (e->dwHostFlags & kHostFlagAudioActive))
        return 0;
    // The disk engine starts and stops differently with and without the worker, so a running one
    // is stopped under the old mode and started again under the new one.
    const bool pathRan = (e->dwStateFlags & kStateAudioPath) != 0;
    if (pathRan)
        StopDiskEngine();
    if (m_diskEngineError)
        return 0;
    if (want) {
        m_samplesPerCycle = SamplesPerCycle(ReadSettingDword(SettingId::OutputSampleRate51, 44100), m_cpuMHz);
        if (m_rewireRenderEvent)
            return 0;
        // All three are named, manual-reset events that begin unsignalled: once set, they stay set
        // until someone resets them.
        m_rewireRenderEvent = CreateEventA(nullptr, TRUE, FALSE, "XSPLUGIN_RewireRender");
        m_rewireAckEvent = CreateEventA(nullptr, TRUE, FALSE, "XSPLUGIN_RewireAck");
        m_vstPluginsEvent = CreateEventA(nullptr, TRUE, FALSE, "XSPLUGIN_VSTPlugins");
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateDiskWorker));
    }
    // When the mode is switched off, this call still gets open handles; they are closed only after
    // it returns.
    EngineCtl::HostMode(e, want != 0, m_rewireRenderEvent, m_rewireAckEvent);
    if (!want) {
        CloseRewireEvents();
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(~kStateDiskWorker));
    }
    // After the mode bit has changed, so that the outputs are named for the new mode.
    if (m_mixer)
        m_mixer->SetRewireMode(want);
    if (pathRan)
        StartDiskEngine();
    NotifyWindows(kNotifyHostMode, 0, want ? 1 : 0);
    return m_diskEngineError == 0;
}

void CXSEngine::CloseRewireEvents()
{
    for (HANDLE* h : {&m_rewireRenderEvent, &m_rewireAckEvent, &m_vstPluginsEvent}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }
}

bool CXSEngine::StartDiskEngine()
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return false;
    // The call receives the address of the error field, so a failure recorded there ends the start
    // before any command is sent.
    EngineCtl::DiskEngineStarting(e, &m_diskEngineError);
    if (m_diskEngineError)
        return false;
    // Without the worker there are no events to fetch: it is enough to let the streams run again
    // if they were paused.
    if (!(e->dwStateFlags & kStateDiskWorker)) {
        if (e->dwThreadFlags & kThreadFlagStreamsPaused)
            CMsgServer(e).SendCommand(kCmdStreams, 1, 0);
        return true;
    }
    // The handles double as the sign that the worker has been started, so a second start neither
    // sends the command again nor opens handles twice.
    if (m_diskCmdEvent || m_diskAckEvent)
        return true;
    HANDLE cmd = nullptr, ack = nullptr;
    const bool inProcess = (e->dwHostOptions & kHostOptInProcess) != 0;
    if (CMsgServer(e).SendCommand(kCmdDiskEngine, 1, 0) == 0) {
        // An in-process worker lends its own handles, while another process's events are opened by
        // name and then belong to this client. The clean-up below and StopDiskEngine close only
        // the second kind.
        if (inProcess) {
            cmd = e->hDiskCmdEvent;
            ack = e->hDiskAckEvent;
        } else {
            cmd = OpenEventA(EVENT_ALL_ACCESS, TRUE, "XSPLUGIN_DiskEngineCmd");
            ack = OpenEventA(EVENT_ALL_ACCESS, TRUE, "XSPLUGIN_DiskEngineAck");
        }
    }
    // Both events are needed. If the command fails, or just one event opens, the start counts as
    // failed, and the error field then makes SetRewireMode refuse a change of mode.
    if (!cmd || !ack) {
        if (!inProcess) {
            if (cmd)
                CloseHandle(cmd);
            if (ack)
                CloseHandle(ack);
        }
        ShowMessageBox("Unable to prperly initialize DiskEngine Worker Thread", "Fatal Error", MB_OK);
        m_diskEngineError = -1;
        return false;
    }
    m_diskCmdEvent = cmd;
    m_diskAckEvent = ack;
    return true;
}

bool CXSEngine::StopDiskEngine()
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return false;
    // The streams are paused first, while the worker is still there to serve the command.
    if (!(e->dwThreadFlags & kThreadFlagStreamsPaused))
        CMsgServer(e).SendCommand(kCmdStreams, 0, 0);
    EngineCtl::DiskEngineStopping(e);
    if (m_diskCmdEvent || m_diskAckEvent) {
        // The render signals the worker through the command event: it loses the handle,
        // and a render that still holds it ends, before the worker closes it.
        HANDLE cmd = m_diskCmdEvent;
        HANDLE ack = m_diskAckEvent;
        m_diskCmdEvent = m_diskAckEvent = nullptr;
        MemoryBarrier();
        WaitForRenderFence(e);
        CMsgServer(e).SendCommand(kCmdDiskEngine, 0, 0);
        // The in-process worker owns its events and closes them itself.
        if (!(e->dwHostOptions & kHostOptInProcess)) {
            if (cmd)
                CloseHandle(cmd);
            if (ack)
                CloseHandle(ack);
        }
    }
    return m_diskEngineError == 0;
}

void CXSEngine::NotifyHostReady()
{
    if (!m_engine)
        return;
    // An in-process engine keeps the output counts it has; for others they are read again from the
    // settings for the current mode, before the windows are told.
    if (!(m_engine->dwHostOptions & kHostOptInProcess))
        ApplyOutputSettings(IsPluginMode() == 1);
    NotifyWindows(kNotifyHostReady, 0, 0);
}

void CXSEngine::ApplyOutputSettings(int rewire)
{
    tLumoraEngine* e = m_engine;
    if (!e || (e->dwHostOptions & kHostOptInProcess))
        return;
    // Registry values: each is kept within the records the engine has.
    auto bounded = [](DWORD v, uint32_t most) { return v < most ? uint32_t(v) : most; };
    // In host-driven mode the setting counts single outputs and is halved with the odd one
    // dropped, so 5 gives 2 pairs. In the other mode it already counts pairs.
    e->dwOutputPairs = rewire ? bounded(ReadSettingDword(SettingId::NActiveOuts50, 2) / 2, kHwOutputs / 2)
                              : bounded(ReadSettingDword(SettingId::NActiveOuts57, 1), kHwOutputs / 2);
    e->dwInputPairs = bounded(ReadSettingDword(SettingId::NActiveIns, 0), kHwInputs / 2);
    e->dwStripCount = bounded(ReadSettingDword(SettingId::MaxInputsOnReset, 32), kInputStrips);
    e->dwGroupCount = bounded(ReadSettingDword(SettingId::MaxGrpOnReset, 32), kGroupStrips);
    e->dwAuxCount = bounded(ReadSettingDword(SettingId::MaxAuxOnReset, 8), kAuxBuses);
}

int CXSEngine::IsPluginMode() const
{
    // The -1 for a missing engine counts as true in a plain test, so callers compare the result
    // with 1.
    if (!m_engine)
        return -1;
    return (m_engine->dwStateFlags & kStateDiskWorker) ? 1 : 0;
}

int CXSEngine::IsEngineRunning() const
{
    return m_engine && (m_engine->dwStateFlags & kStateAudioPath) ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Engine state

uint32_t CXSEngine::PauseEngine()
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return 0;
    EngineCtl::PushResetEvent(e, kEventKindPortChannel, 0, 0, nullptr);
    // The hold is set before the wait below. In the other order a render could begin between the
    // two and still be running when this returns.
    const uint32_t hold = EngineCtl::RenderHold(e, true);
    // A render call that began before the hold may still be reading the instruments
    // that the caller is about to change; it ends before the pause counts.
    WaitForRenderFence(e);
    EngineCtl::Paused(e);
    return hold;
}

uint32_t CXSEngine::ResumeEngine()
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return 0;
    EngineCtl::PushResetEvent(e, kEventKindPortChannel, 0, 0, nullptr);
    // No wait is needed on this side: a render may start as soon as the hold is gone, so the
    // caller must have finished its changes before this call.
    const uint32_t hold = EngineCtl::RenderHold(e, false);
    EngineCtl::Resumed(e);
    return hold;
}

bool CXSEngine::IsRenderHeld() const
{
    return m_engine && m_engine->wRenderHold != 0;
}

void CXSEngine::Reset(uint32_t flags)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return;
    // Pauses only when nobody holds the render yet. SetLoading, for one, calls in with its own
    // hold and releases it itself; resuming here would let the render in before that caller is
    // done.
    const bool paused = e->wRenderHold == 0;
    if (paused)
        PauseEngine();
    m_engineError = 0;
    // The mixer lets go of its effects before the kernel's reset clears the slots they
    // run in: an effect left inserted would point into freed state.
    if (CMixer* mixer = GetMixer())
        mixer->Reset(flags);
    // Only bit 0x2 unloads instruments. SetLoading's 0x10 and the 0xFFFF0000 of a rate change both
    // lack it, so loaded instruments survive those resets.
    if ((flags & 0x2) && m_instrumentList)
        m_instrumentList->UnloadAll(3);
    for (CMPort* port : m_ports)
        if (port)
            port->Reset(flags);
    EngineCtl::KernelReset(e, flags);
    if (paused)
        ResumeEngine();
}

void CXSEngine::SetLoading(bool on)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return;
    if (on) {
        // The hold taken here lasts through the whole load and is released by the matching call
        // with false, so the two calls must come in pairs.
        PauseEngine();
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(kHostFlagLoading));
    } else {
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(~kHostFlagLoading));
        // Runs with the hold still in place, so the first render after a load starts from state
        // that has been reset.
        Reset(0x10);
        ResumeEngine();
    }
}

int CXSEngine::IsAudioRunning() const
{
    return m_engine && (m_engine->dwHostFlags & kHostFlagLoading) ? 1 : 0;
}

void CXSEngine::SetAudioActive(bool on)
{
    if (m_engine)
        SetBits(m_engine->dwHostFlags, kHostFlagAudioActive, on);
}

bool CXSEngine::IsAudioActive() const
{
    return m_engine && (m_engine->dwHostFlags & kHostFlagAudioActive);
}

void CXSEngine::SetSuspended(bool on)
{
    if (m_engine)
        SetBits(m_engine->dwHostOptions, kHostOptFloatOut, on);
}

void CXSEngine::SetInstrumentsChanged(bool on)
{
    if (m_engine)
        SetBits(m_engine->dwHostFlags, kHostFlagInstrumentsChanged, on);
}

void CXSEngine::SetSampleRateFields(uint32_t rate)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return;
    e->dwSampleRate = e->dwSampleRate2 = rate;
    e->dwBlockShift = 0;
    // The low 16 bits are clear, which leaves the instruments loaded, while the mixer, the ports
    // and the kernel all start afresh at the new rate.
    Reset(0xFFFF0000u);
}

uint32_t CXSEngine::GetEngineError() const
{
    return m_engine ? m_engineError : kNoEngineError;
}

// ---------------------------------------------------------------------------------
// Load status

void CXSEngine::SetLoadStatus(uint32_t word)
{
    for (;;) {
        const LONG current = m_loadStatus;
        LONG next = current;
        // The sign bit splits the words. A negative word is a request to stop or pause and is
        // stored only over a status that is not negative, except that a stop may replace a pause.
        // Any other word is never stored itself: it just turns a negative status back to 0.
        if (int32_t(word) < 0) {
            if (current >= 0 || (word == kLoadStop && uint32_t(current) == kLoadPaused))
                next = LONG(word);
        } else if (current < 0) {
            next = 0;
        }
        // If another thread changed the status meanwhile, the exchange fails and the choice is
        // made again from the new value, so a stop is not overwritten on the strength of an old
        // read.
        if (next == current || InterlockedCompareExchange(&m_loadStatus, next, current) == current)
            return;
    }
}

void CXSEngine::ClearLoadProgress()
{
    if (m_engine) {
        const uint32_t zero = 0;
        memcpy(m_engine->LoadRequest + kLoadProgressOffset, &zero, sizeof(zero));
    }
}

uint32_t CXSEngine::GetLoadProgress(uint32_t* lastSeen) const
{
    const uint32_t status = uint32_t(m_loadStatus);
    if (!m_engine)
        return status;
    uint32_t progress;
    memcpy(&progress, m_engine->LoadRequest + kLoadProgressOffset, sizeof(progress));
    uint32_t result = status;
    if (lastSeen) {
        // Reports 1 when the progress has moved since the caller's last look. A stop or pause is
        // negative and wins over that, so polling callers still see it.
        if (int32_t(status) >= 0 && *lastSeen != progress)
            result = 1;
        *lastSeen = progress;
    }
    return result;
}

// ---------------------------------------------------------------------------------
// Queries

int32_t CXSEngine::GetPolyphony() const
{
    return m_engine ? int32_t(m_engine->dwVoiceTableCount) : -1;
}

uint32_t CXSEngine::GetFreeMemoryPercent() const
{
    return m_engine ? m_engine->bMemFreePct : 0;
}

bool CXSEngine::GetMemoryStats(tEngineMemoryStats* out) const
{
    const tLumoraEngine* e = m_engine;
    if (!e || !out)
        return false;
    const uint64_t ring = e->dwStreamRingBytes;
    out->dwTotalMB = e->dwTotalPhys >> 20;
    out->dwLimitMB = e->dwMemLimit >> 20;
    // Worked example: a ring of 65536 bytes gives (65536 + 5248) / 1024 = 69 KB here and (65536 +
    // 6672) / 1024 = 70 KB per voice below, both rounded down.
    out->dwVoiceStreamKB = uint32_t((ring + 5248) / 1024);
    out->dwPerVoiceKB = uint32_t((ring + 6672) / 1024);
    // Half the memory limit is shared out among the voices: 512 MB at 70 KB a voice gives 262144 /
    // 70 = 3744. The divisor cannot be zero, as the fixed part alone makes 6 KB.
    out->dwVoicesThatFit = uint32_t((uint64_t(e->dwMemLimit) / 2) / (uint64_t(out->dwPerVoiceKB) * 1024));
    out->dwUsedMB = e->dwMemUsed >> 20;
    out->dwUsedPercent = 100u - e->bMemFreePct;
    return true;
}

bool CXSEngine::GetStreamStats(tEngineStreamStats* out) const
{
    const tLumoraEngine* e = m_engine;
    if (!e || !out)
        return false;
    out->dwUnderrunBlocks = uint32_t(e->lStreamUnderruns);
    out->dwReadFailures = uint32_t(e->lStreamReadFailures);
    out->dwOfflineTimeouts = uint32_t(e->lOfflineWaitTimeouts);
    return true;
}

bool CXSEngine::GetNoteStats(tEngineNoteStats* out) const
{
    const tLumoraEngine* e = m_engine;
    if (!e || !out)
        return false;
    out->dwVoicesCut = uint32_t(e->lVoicesCut);
    out->dwNotesNotStarted = uint32_t(e->lNotesNotStarted);
    out->dwVoicesEndedNoData = uint32_t(e->lVoicesEndedNoData);
    out->dwNoteOnsDropped = uint32_t(e->lNoteOnsDropped);
    return true;
}

void CXSEngine::SetOfflineRender(bool offline)
{
    // The plain comparison spares the interlocked write when nothing changes, so a caller may
    // repeat the call for each block at little cost.
    if (m_engine && m_engine->lOfflineRender != LONG(offline))
        InterlockedExchange(&m_engine->lOfflineRender, offline ? 1 : 0);
}

int CXSEngine::GetCpuLoad(tEngineCpuLoad* out) const
{
    const tLumoraEngine* e = m_engine;
    if (!e || !out)
        return 0;
    float load = 0.0f;
    if (IsPluginMode() == 1) {
        // Cycles used against cycles available: at 44100 Hz and 2000 MHz a block of 441 samples
        // lasts 20,000,000 cycles, so an average of 2,000,000 shows as 10 percent. With an unknown
        // clock rate the load stays 0.
        if (m_samplesPerCycle != 0.0f && e->dwRenderSamples != 0)
            load = float(double(e->dwRenderCyclesAvg) * 100.0 /
                         (double(e->dwRenderSamples) / double(m_samplesPerCycle)));
    } else if (e->dwRenderCyclesAvg && e->dwRenderCyclesAvg2) {
        load = float(double(e->dwRenderCyclesAvg) / double(e->dwRenderCyclesAvg2) * 100.0);
    }
    out->fLoad = load;
    out->dwPeakVoices = e->dwPeakVoices;
    out->dwActiveVoices = e->wActiveVoices;
    return 0;
}

int CXSEngine::GetStatusText(char* buffer, uint32_t* size) const
{
    const tLumoraEngine* e = m_engine;
    if (!e || !size)
        return 0;
    // A caller can pass a null buffer or a small size to learn how much room to bring; nothing is
    // written to the buffer then, and the result is still 1.
    if (*size < kStatusTextMin || !buffer) {
        // The smallest buffer that is served.
        *size = kStatusTextMin;
        return 1;
    }
    char text[256] = "";
    if (IsPluginMode() != 1) {
        char driver[65];
        ReadSettingText(SettingId::WaveOutDrv56, driver, sizeof(driver));
        snprintf(text, sizeof(text), "%s%s",
                 (e->dwStateFlags & kStateAudioPath) ? "Audio Running-" : "Audio Stopped-", driver);
    } else {
        switch (m_hostMode) {
        case kHostModeRewire:
            strcpy(text, "Rewire Mode");
            break;
        case kHostModeStandAlone: {
            // Until a driver is chosen (a first start before its configuration is
            // confirmed, or an interface with no device) there is no driver to name, and
            // its format would be the defaults, not what anything plays at: no text.
            char driver[65];
            // A nonzero interface type names the ASIO driver, zero the wave-out driver. Rates are
            // shown in whole kilohertz, so 44100 reads as 44.
            if (ReadSettingDword(SettingId::InterfaceType, 0)) {
                ReadSettingText(SettingId::ActiveASIODriver, driver, sizeof(driver));
                if (driver[0] != 0)
                    snprintf(text, sizeof(text), "%s,%d kHz", driver,
                             int(ReadSettingDword(SettingId::OutputSampleRateASIO, 44100) / 1000));
            } else {
                ReadSettingText(SettingId::WaveOutDrv132, driver, sizeof(driver));
                if (driver[0] != 0)
                    snprintf(text, sizeof(text), "%s, %d bit, %d kHz", driver,
                             int(ReadSettingDword(SettingId::BitWidth138, 16)),
                             int(ReadSettingDword(SettingId::OutputSampleRate135, 44100) / 1000));
            }
            break;
        }
        case kHostModeVst:
            strcpy(text, "VST Plugin Mode");
            break;
        case kHostModeRtas:
            strcpy(text, "RTAS Plugin Mode");
            break;
        default:
            return 1;
        }
    }
    // Copied whole when it fits, else cut to the buffer and terminated.
    const size_t n = strlen(text);
    // One byte is kept for the terminator: with a 64-byte buffer, 63 characters fit whole, while a
    // text of 64 or more is cut to 63.
    const size_t keep = n < *size ? n : *size - 1;
    memcpy(buffer, text, keep);
    buffer[keep] = 0;
    return 1;
}

bool CXSEngine::GetPortMap(uint8_t* out8) const
{
    if (!m_engine || !out8)
        return false;
    memcpy(out8, m_engine->bPortBit, sizeof(m_engine->bPortBit));
    return true;
}

bool CXSEngine::SetPortMap(const uint8_t* in8)
{
    if (!m_engine || !in8)
        return false;
    memcpy(m_engine->bPortBit, in8, sizeof(m_engine->bPortBit));
    return true;
}

void CXSEngine::ResetPortPrograms()
{
    for (CMPort* port : m_ports)
        if (port)
            port->ClearPrograms();
}

void CXSEngine::UpdateSolo()
{
    // Two passes are needed: a solo on the last port also affects the first, so the whole set has
    // to be known before it is applied to any port.
    m_soloActive = 0;
    for (CMPort* port : m_ports)
        if (port && port->HasSolo())
            m_soloActive = 1;
    for (CMPort* port : m_ports)
        if (port)
            port->ApplySolo(m_soloActive);
}

void CXSEngine::ClearFreeChannelFlags(int port, int channel)
{
    // A port of -1 stands for all ports; a number that matches no port clears nothing.
    for (int p = 0; p < kEnginePorts; ++p)
        if ((port == -1 || port == p) && m_ports[p])
            m_ports[p]->ClearFreeChannelFlags(channel);
}

uint8_t* CXSEngine::GetPortActivityFlags() const
{
    return m_engine ? m_engine->MidiMonitor.bLastStatus : nullptr;
}

uint8_t* CXSEngine::GetLearnArea() const
{
    return m_engine ? m_engine->MidiMonitor.bKeyVelocity : nullptr;
}

uint8_t* CXSEngine::GetStatusBlock() const
{
    return m_engine ? m_engine->MidiMonitor.bKeyNoteOns : nullptr;
}

// -1 marks "nothing learned yet": no packed message has all bits set, as its channel
// field is always below 16.
static int32_t LearnWord(uint32_t* word, int clear)
{
    // Clearing arms the next learn: the word goes to all ones, and later calls keep returning -1
    // until a message has been written over it.
    if (clear) {
        if (word)
            *word = 0xFFFFFFFFu;
        return -1;
    }
    return word ? int32_t(*word) : -1;
}

int32_t CXSEngine::LearnController(int clear)
{
    return LearnWord(m_engine ? &m_engine->MidiMonitor.dwLastController : nullptr, clear);
}

int32_t CXSEngine::LearnEvent(int clear)
{
    return LearnWord(m_engine ? &m_engine->MidiMonitor.dwLastNoteOn : nullptr, clear);
}

// Input slot states of the MIDI device layer.
enum : uint8_t
{
    kInputClosed = 0,
    kInputOpen = 1,
    kInputFailed = 0xFF
};

static uint32_t MidiInputCount(const tLumoraEngine* e)
{
    // Capped because the callers use the count as a bound for indexing the slot states.
    const uint32_t count = e->MidiInConfig.dwCount;
    return count < uint32_t(kEnginePorts) ? count : uint32_t(kEnginePorts);
}

bool CXSEngine::AreMidiInputsOpen() const
{
    if (!m_engine)
        return false;
    for (uint32_t s = 0; s < MidiInputCount(m_engine); ++s)
        if (m_engine->MidiInConfig.bSlotState[s] != kInputOpen)
            return false;
    // With no inputs configured the loop has nothing to object to, so the answer is true.
    return true;
}

bool CXSEngine::SetMidiInputsOpen(bool open)
{
    if (!m_engine)
        return false;
    m_lastError = 0;
    bool needed = false;
    for (uint32_t s = 0; s < MidiInputCount(m_engine); ++s) {
        const uint8_t state = m_engine->MidiInConfig.bSlotState[s];
        // A failed input counts as one to open, so asking again retries it, but it needs no
        // closing. When no slot needs a change, no device command is sent and the call succeeds.
        if (open ? (state == kInputClosed || state == kInputFailed) : state == kInputOpen)
            needed = true;
    }
    if (needed)
        m_lastError = int16_t(ExecuteMidiDeviceCommandOn(m_engine, open ? uint32_t(kMidiDevOpenInputs)
                                                                        : uint32_t(kMidiDevCloseInputs)));
    // The error kept is the low 16 bits of the command's result with their sign, so 0xFFFF is
    // stored as -1.
    return m_lastError == 0;
}

int32_t CXSEngine::RequestRemoteState(uint32_t arg)
{
    // The count covers this process only; with no remote client in it there is nobody to ask, and
    // the caller gets -1 at once.
    if (!m_engine || s_remoteCount == 0)
        return -1;
    // The event is made before the question goes out, so an answer that comes at once still finds
    // it and the wait below returns. It resets itself after releasing one waiter.
    HANDLE answered = CreateEventA(nullptr, FALSE, FALSE, "XSPLUGIN_RemoteControl");
    if (!answered)
        return -1;
    NotifyWindows(kNotifyRemoteState, arg, 1);
    WaitForSingleObject(answered, INFINITE);
    CloseHandle(answered);
    return s_remoteStateAnswer;
}

void CXSEngine::SetEffectsWake(bool on)
{
    // The handle is made once and closed only with the client, so that a render that
    // read it never signals a closed handle.
    if (on && !m_fxWakeEvent)
        m_fxWakeEvent = CreateEventA(nullptr, TRUE, FALSE, kVstFxEventName);
    MemoryBarrier();
    // The flag goes up only when there is a handle behind it, and after the barrier, so a render
    // that sees the flag also sees the handle. Switching off just lowers the flag.
    InterlockedExchange(&m_fxWake, on && m_fxWakeEvent ? 1 : 0);
}

void CXSEngine::SetRemoteStateAnswer(int32_t answer)
{
    // The answer has to be stored before the event is signalled, because RequestRemoteState reads
    // it as soon as its wait ends.
    InterlockedExchange(&s_remoteStateAnswer, answer);
}

// ---------------------------------------------------------------------------------
// Render

uint32_t CXSEngine::Render(uint32_t samples)
{
    tLumoraEngine* e = m_engine;
    if (!e || !e->pKernel)
        return 0;
    // The size asked for, not the size rendered, is what GetCpuLoad measures the cycles against.
    e->dwRenderSamples = samples;
    const uint64_t start = __builtin_ia32_rdtsc();
    // Cleared once per call and then only set in the loop, so after the call it tells whether any
    // of the ticks ended with the mixer-end flag up, not just the last one.
    InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(~kStateMixerEndSeen));
    uint32_t rendered = 0;
    // Only whole ticks are run: a request for 300 samples renders 256 and leaves 44 out, so
    // callers should ask for multiples of 128. Ticks for which the kernel returns 0 are run but
    // not counted in the result.
    for (uint32_t n = samples / 128; n; --n) {
        if (e->pKernel->RenderTick(0, 128) != 0)
            rendered += 128;
        if (e->dwStateFlags & kStateMixerEnd)
            InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateMixerEndSeen));
    }
    if (samples && (e->dwStateFlags & kStateNeedStreamData)) {
        // A refill request that needs no acknowledge. The handle is read once: a stop
        // takes it away (and waits for this render) before the worker closes it.
        RequestDiskRefill(e);
        if (HANDLE cmd = m_diskCmdEvent)
            SetEvent(cmd);
    }
    if (m_fxWake && (e->dwStateFlags & kStateMixer20)) {
        // Lowered before the event is set, so a request raised after this point stays up for the
        // next render instead of being wiped out.
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(~kStateMixer20));
        if (HANDLE wake = m_fxWakeEvent)
            SetEvent(wake);
    }
    const uint64_t elapsed = __builtin_ia32_rdtsc() - start;
    // The averages change once in eight calls: the countdown starts at 8, seven calls add to the
    // sums, and the eighth adds its own time and divides by 8 with the shift. In between,
    // GetCpuLoad sees the previous average.
    if (e->dwRenderCountdown <= 1) {
        e->dwRenderCyclesAvg = uint32_t((e->qwCycleSum[0] + elapsed) >> 3);
        e->dwRenderCyclesAvg2 = uint32_t((e->qwCycleSum[1] + elapsed) >> 3);
        e->qwCycleSum[0] = e->qwCycleSum[1] = 0;
        e->dwRenderCountdown = 8;
    } else {
        --e->dwRenderCountdown;
        e->qwCycleSum[0] += elapsed;
        e->qwCycleSum[1] += elapsed;
    }
    return rendered;
}
