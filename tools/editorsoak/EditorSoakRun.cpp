#include "tools/editorsoak/EditorSoakRun.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/ports/MPort.h"
#include "fx/convolution/editor/VipWnd.h"
#include "platform/mfc/ModuleState.h"
#include "plugin/VexaPlugin.h"
#include "plugin/VstEntry.h"
#include "tests/support/FreedMemoryQuarantine.h"
#include "tests/support/KeptSetting.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/editorsoak/GdiLedger.h"
#include "tools/editorsoak/ModalWatch.h"
#include "tools/editorsoak/MonkeyInput.h"
#include "tools/render/VstHost.h"
#include "tools/soak/ThreadPlace.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "ui/window/presets/PresetsWnd.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr const char* kFrameClass = "VxiEditorSoakFrame";
// Reset flags of the engine client: everything, or the MIDI controllers only.
constexpr uint32_t kResetEverything = 0xFFFFFFFF;
constexpr uint32_t kResetControllers = 4;
// The buses steps insert into: the first ones, which the effects window shows first. A
// bus is a pair of insert strips, 2k and 2k + 1; its effects sit on the first.
constexpr int kBusesUsed = 8;
constexpr int kSlots = 4;
constexpr size_t kChunkPool = 6;
// How often, in steps, every block held in the freed-memory quarantine is checked.
constexpr uint64_t kQuarantineCheckSteps = 25;

// User input is most of a run; the host's operations come now and then, the slowest
// (restores, the editor opened again) least often.
constexpr int kWeights[kSoakStepKinds] = {300, 30, 50, 120, 60, 120, 20, 20, 8, 40, 40, 10, 10, 4, 10};

// ---- Where the run stands, for a crash or a hang ----------------------------------------

struct tStepState
{
    volatile LONG64 number = 0;
    volatile LONG kind = -1;
    volatile LONG busy = 0;
    volatile DWORD since = 0;
    char text[256] = {};
};

struct tFault
{
    volatile LONG seen = 0;
    DWORD code = 0;
    void* address = nullptr;
    LONG64 step = 0;
};

constexpr int kRecentSteps = 16;

struct tRunState
{
    uint32_t seed = 0;
    tStepState step;
    char recent[kRecentSteps][512] = {};
    LONG64 recentCount = 0;
    tFault fault;
    uintptr_t imageStart = 0, imageEnd = 0;
    HANDLE uiThread = nullptr;
    HANDLE renderThread = nullptr;
};
tRunState g_run;

void PrintRecentSteps()
{
    fprintf(stderr, "soak: the last steps of seed %u:\n", g_run.seed);
    const LONG64 first = g_run.recentCount > kRecentSteps ? g_run.recentCount - kRecentSteps : 0;
    for (LONG64 i = first; i < g_run.recentCount; ++i)
        fprintf(stderr, "  %s\n", g_run.recent[i % kRecentSteps]);
}

bool IsHardwareFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
    case 0xC0000374: // heap corruption
    case 0xC0000409: // stack buffer overrun
        return true;
    default:
        return false;
    }
}

// A fault in this program's code, or at an address that is no code at all (a call
// through a poisoned pointer), is the product's, even where a caller swallows it (the
// system's dispatch of WM_TIMER does): it is kept for the step's check. Faults inside
// the system's libraries are theirs to handle (some probe memory on purpose).
LONG CALLBACK OnFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (!IsHardwareFault(record->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    const auto at = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    MEMORY_BASIC_INFORMATION mbi{};
    const bool inImage =
        ::VirtualQuery(record->ExceptionAddress, &mbi, sizeof(mbi)) != 0 && mbi.Type == MEM_IMAGE;
    const bool ours = (at >= g_run.imageStart && at < g_run.imageEnd) || !inImage;
    if (ours && InterlockedCompareExchange(&g_run.fault.seen, 1, 0) == 0) {
        g_run.fault.code = record->ExceptionCode;
        g_run.fault.address = record->ExceptionAddress;
        g_run.fault.step = g_run.step.number;
        fprintf(stderr, "soak: fault %#lx at %p (%s %p) in step %lld (%s) of seed %u\n",
                static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                record->NumberParameters >= 2 && record->ExceptionInformation[0] != 0 ? "writing" : "reading",
                record->NumberParameters >= 2 ? reinterpret_cast<void*>(record->ExceptionInformation[1])
                                              : nullptr,
                static_cast<long long>(g_run.step.number), g_run.step.text, g_run.seed);
        PrintPlace("faulting thread", *info->ContextRecord);
        fflush(stderr);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info)
{
    fprintf(stderr, "soak: the program crashed (exception %#lx at %p) in step %lld (%s) of seed %u\n",
            static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
            info->ExceptionRecord->ExceptionAddress, static_cast<long long>(g_run.step.number),
            g_run.step.text, g_run.seed);
    PrintPlace("crashed thread", *info->ContextRecord);
    PrintRecentSteps();
    fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}

// ---- Message boxes ----------------------------------------------------------------------

struct tBoxes
{
    CRITICAL_SECTION lock;
    std::vector<tEditorSoakReport::tBox> seen;
    uint64_t count = 0;
    std::mt19937 rng;
};
tBoxes* g_boxes = nullptr;

// The product's boxes are recorded and answered at random among their buttons; none shows.
int RecordBox(const char* text, const char* caption, UINT style)
{
    EnterCriticalSection(&g_boxes->lock);
    std::string line = std::string(caption != nullptr ? caption : "") + ": " + (text != nullptr ? text : "");
    auto it = std::find_if(g_boxes->seen.begin(), g_boxes->seen.end(),
                           [&](const tEditorSoakReport::tBox& box) { return box.text == line; });
    if (it == g_boxes->seen.end())
        g_boxes->seen.push_back({line, 1});
    else
        ++it->count;
    ++g_boxes->count;
    const unsigned roll = g_boxes->rng();
    LeaveCriticalSection(&g_boxes->lock);
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return roll % 2 ? IDOK : IDCANCEL;
    case MB_YESNO:
        return roll % 2 ? IDYES : IDNO;
    case MB_YESNOCANCEL:
        return roll % 3 == 0 ? IDYES : roll % 3 == 1 ? IDNO : IDCANCEL;
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return roll % 2 ? IDABORT : IDIGNORE;
    default:
        return IDOK;
    }
}

// ---- Audio ----------------------------------------------------------------------------------

struct tAudio
{
    CVstHost* host = nullptr;
    uint32_t seed = 0;
    volatile LONG stop = 0;
    volatile LONG pauseWanted = 0;
    volatile LONG paused = 0;
    volatile LONG busy = 0;
    volatile DWORD since = 0;
    // The render thread's own figures, read after it ended.
    uint64_t blocks = 0, samples = 0, bad = 0;
    char firstBad[160] = {};
    volatile LONG64 badSeen = 0;
};

// A host's audio thread, paced in real time: notes on random channels (so that whatever
// is loaded sounds and the effects have signal), blocks of random sizes, every sample
// checked.
DWORD WINAPI RenderThread(void* param)
{
    tAudio& audio = *static_cast<tAudio*>(param);
    std::mt19937 rng(audio.seed * 7919u + 3u);
    const int outputs = audio.host->GetOutputCount();
    const int inputs = std::max(audio.host->GetInputCount(), 1);
    std::vector<float> outMemory(size_t(outputs) * kBlock), inMemory(size_t(inputs) * kBlock, 0.0f);
    std::vector<float*> outs(size_t(outputs) + 1, nullptr), ins(size_t(inputs) + 1, nullptr);
    for (int i = 0; i < outputs; ++i)
        outs[size_t(i)] = outMemory.data() + size_t(i) * kBlock;
    for (int i = 0; i < inputs; ++i)
        ins[size_t(i)] = inMemory.data() + size_t(i) * kBlock;
    struct tHeld
    {
        uint8_t channel, key;
        int blocksLeft;
    };
    std::vector<tHeld> held;
    uint64_t rendered = 0;
    const DWORD start = GetTickCount();
    while (!audio.stop) {
        if (audio.pauseWanted) {
            InterlockedExchange(&audio.paused, 1);
            Sleep(1);
            continue;
        }
        InterlockedExchange(&audio.paused, 0);
        const double due = double(rendered) * 1000.0 / kRate;
        const double now = double(GetTickCount() - start);
        if (due > now + 1.0)
            Sleep(DWORD(due - now));
        audio.since = GetTickCount();
        InterlockedExchange(&audio.busy, 1);
        VstMidiEvent notes[8] = {};
        tVstEventBlock<8> list{};
        int count = 0;
        for (size_t i = 0; i < held.size() && count < 8;) {
            if (--held[i].blocksLeft > 0) {
                ++i;
                continue;
            }
            VstMidiEvent& off = notes[count];
            off.type = kVstMidiType;
            off.byteSize = sizeof(VstMidiEvent);
            off.midiData[0] = char(0x80 | held[i].channel);
            off.midiData[1] = char(held[i].key);
            list.events[count++] = reinterpret_cast<VstEvent*>(&off);
            held.erase(held.begin() + std::ptrdiff_t(i));
        }
        if (count < 8 && rng() % 6 == 0) {
            const tHeld note{uint8_t(rng() % 16), uint8_t(36 + rng() % 48), 1 + int(rng() % 80)};
            VstMidiEvent& on = notes[count];
            on.type = kVstMidiType;
            on.byteSize = sizeof(VstMidiEvent);
            on.deltaFrames = int(rng() % 64);
            on.midiData[0] = char(0x90 | note.channel);
            on.midiData[1] = char(note.key);
            on.midiData[2] = char(40 + rng() % 80);
            list.events[count++] = reinterpret_cast<VstEvent*>(&on);
            held.push_back(note);
        }
        list.numEvents = count;
        const int frames = 32 + int(rng() % (kBlock - 31));
        std::fill(outMemory.begin(), outMemory.end(), 0.0f);
        audio.host->Process(count > 0 ? list.AsEvents() : nullptr, ins.data(), outs.data(), frames);
        for (int c = 0; c < outputs; ++c) {
            for (int i = 0; i < frames; ++i) {
                const float s = outs[size_t(c)][i];
                if (!std::isfinite(s) && audio.bad++ == 0) {
                    std::snprintf(audio.firstBad, sizeof(audio.firstBad),
                                  "sample %g on output %d in host block %llu", double(s), c,
                                  static_cast<unsigned long long>(audio.blocks));
                    InterlockedExchange64(&audio.badSeen, 1);
                }
            }
        }
        audio.samples += uint64_t(frames) * uint64_t(outputs);
        ++audio.blocks;
        rendered += uint64_t(frames);
        InterlockedExchange(&audio.busy, 0);
    }
    return 0;
}

// ---- Hangs ------------------------------------------------------------------------------------

struct tWatchdog
{
    const tEditorSoakOptions* options = nullptr;
    tAudio* audio = nullptr;
    volatile LONG stop = 0;
};

// A step or a host block that has run past the time-out hangs: the run cannot go on, so
// it says where each thread stands and ends the process.
DWORD WINAPI WatchdogThread(void* param)
{
    tWatchdog& watch = *static_cast<tWatchdog*>(param);
    while (!watch.stop) {
        Sleep(100);
        // A step or a block may start between the clock's reading and its own: its start
        // then lies after the reading, which is no time past at all.
        const DWORD now = GetTickCount();
        const bool stepHung =
            g_run.step.busy && EditorSoakPastTimeout(g_run.step.since, now, watch.options->timeoutMs);
        const bool audioHung =
            watch.audio->busy && EditorSoakPastTimeout(watch.audio->since, now, watch.options->timeoutMs);
        if (!stepHung && !audioHung)
            continue;
        fprintf(stderr, "soak: %s did not end within %u ms: step %lld (%s) of seed %u\n",
                stepHung ? "a step" : "a host block", watch.options->timeoutMs,
                static_cast<long long>(g_run.step.number), g_run.step.text, g_run.seed);
        PrintThreadPlace("editor thread", g_run.uiThread);
        PrintThreadPlace("render thread", g_run.renderThread);
        PrintRecentSteps();
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

// ---- The run -------------------------------------------------------------------------------

BOOL CALLBACK AddShownTopLevel(HWND wnd, LPARAM param)
{
    char name[16] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    if (::IsWindowVisible(wnd) && std::strcmp(name, "#32768") != 0)
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(wnd);
    return TRUE;
}

// The visible top-level windows of this thread, menus aside.
std::vector<HWND> ShownTopLevelWindows()
{
    std::vector<HWND> shown;
    ::EnumThreadWindows(::GetCurrentThreadId(), &AddShownTopLevel, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

// "window CLoaderWnd \"Loaded instruments\" opened" for each shown now and not in `before`.
std::string DescribeNewWindows(const std::vector<HWND>& before)
{
    std::string text;
    for (HWND wnd : ShownTopLevelWindows()) {
        if (std::find(before.begin(), before.end(), wnd) != before.end())
            continue;
        char name[64] = {}, caption[96] = {};
        ::GetClassNameA(wnd, name, sizeof(name));
        ::GetWindowTextA(wnd, caption, sizeof(caption));
        text += std::string(text.empty() ? "" : "; ") + "window " + name + " \"" + caption + "\" opened";
    }
    return text;
}

LRESULT CALLBACK FrameProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(wnd, message, wParam, lParam);
}

class CEditorSoak
{
public:
    CEditorSoak(const tEditorSoakOptions& options, tEditorSoakReport& report)
        : m_options(options), m_report(report), m_rng(options.seed), m_input(m_rng), m_modal(options.seed)
    {}

    bool Run(std::string& error);

private:
    VexaPlugin* Plugin() const
    {
        return static_cast<VexaPlugin*>(static_cast<AudioEffect*>(m_host.GetEffect()->object));
    }
    CVexaUserInterface* Client() const { return Plugin()->GetEngineClient(); }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return VstDispatch(m_host.GetEffect(), opcode, index, value, ptr, 0.0f);
    }
    int Random(int below) { return below > 0 ? int(m_rng() % unsigned(below)) : 0; }

    bool SetUp(std::string& error);
    // An installation folder with the effects library of this build in it, named in the
    // settings the plug-in reads when its mixer scans for effects.
    bool InstallEffectsLibrary(std::string& error);
    bool OpenEditor();
    // Once in the process, before anything is counted: what the system keeps for the
    // process once a user first meets it (below).
    void WarmUpSystemCaches(CPluginEditorWnd* editor);
    void CloseEditor();
    // Delivers what waits in the queue and idles the editor as a host does.
    void Settle();
    int PickStep();
    std::string RunStep(int kind);
    std::string Load();
    std::string Unload();
    std::string InsertEffect();
    std::string RemoveEffect();
    std::string SaveAndRestoreChunk();
    std::string RestoreOldChunk();
    std::string RestartAudio();
    // The GDI and USER objects with the editor closed; the editor is opened again for the
    // steps that follow, unless the run has ended.
    enum class tAfterCheckpoint
    {
        Reopen,
        LeaveClosed
    };
    void Checkpoint(tAfterCheckpoint after = tAfterCheckpoint::Reopen);
    // The problem a step left, if any.
    std::string CheckStep();
    // Every effect a strip's slot or effect list, or an instrument, holds is one the
    // plug-in manager still keeps: the editor's effects window is built from those lists
    // and would read through a pointer to an effect that is gone.
    std::string CheckMixer();
    void TearDown();

    const tEditorSoakOptions& m_options;
    tEditorSoakReport& m_report;
    std::mt19937 m_rng;
    CMonkeyInput m_input;
    CModalWatch m_modal;
    CVstHost m_host;
    HWND m_frame = nullptr;
    bool m_editorOpen = false;
    std::string m_instruments[2];
    std::unique_ptr<CKeptSetting> m_keptInstall;
    std::vector<std::vector<uint8_t>> m_chunks;
    tAudio m_audio;
    tWatchdog m_watchdog;
    HANDLE m_renderThread = nullptr;
    HANDLE m_watchdogThread = nullptr;
    size_t m_damagedBefore = 0;
    std::unique_ptr<CGdiLedger> m_ledger;
    bool m_systemCachesWarm = false;
};

bool CEditorSoak::SetUp(std::string& error)
{
    m_instruments[0] = m_options.folder + "\\SoakEditorA.vxa";
    m_instruments[1] = m_options.folder + "\\SoakEditorB.vxa";
    // The second streams: its tones are longer than a sample head.
    if (!MakeDemoInstrument(m_instruments[0].c_str()) ||
        !MakeDemoInstrument(m_instruments[1].c_str(), demo::kStreamedToneFrames)) {
        error = "cannot write the instrument files into " + m_options.folder;
        return false;
    }
    // As the instrument library does when it loads: the convolution editor's window class,
    // and the editor window handed to the plug-in library.
    RegisterVipEditor();
    RegisterEditorWindow();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FrameProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kFrameClass;
    ::RegisterClassA(&wc);

    if (!InstallEffectsLibrary(error) || !m_host.Load(&VSTPluginMain, kRate, kBlock, error))
        return false;
    m_host.Start();
    CMPort* port = Client() != nullptr ? Client()->GetPort(0) : nullptr;
    if (port == nullptr || !port->LoadOrAssign(m_instruments[0].c_str(), 0, 0, 0, 255, -1, nullptr)) {
        error = "the instrument did not load";
        return false;
    }
    // Effects on the first buses: each built-in kind and the convolution effect.
    CMixer* mixer = Client()->GetMixer();
    CFxPluginManager* manager = mixer != nullptr ? mixer->GetPluginManager() : nullptr;
    if (manager == nullptr) {
        error = "the plug-in has no mixer";
        return false;
    }
    int bus = 0;
    for (int l = 0; l < manager->CountPlugins(kFxListLibraries); ++l) {
        const tFxCategory* list = manager->GetPluginList(l, kFxListLibraries);
        for (int i = 0; list != nullptr && i < CFxPluginManager::GetListSize(list) && bus < kBusesUsed; ++i) {
            if (CFxPluginModule* module = CFxPluginManager::GetListEntry(list, i))
                mixer->GetFxInsertStrip(2 * bus++)->InsertEffect(module, 0);
        }
    }
    if (bus == 0) {
        error = "no effect could be inserted";
        return false;
    }
    ERect* rect = nullptr;
    if (Dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) {
        error = "the plug-in gave no editor rectangle";
        return false;
    }
    RECT outer{0, 0, rect->right - rect->left, rect->bottom - rect->top};
    ::AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    m_frame = ::CreateWindowA(kFrameClass, "VXI editor soak", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
    if (m_frame == nullptr) {
        error = "cannot make the host's frame";
        return false;
    }
    ::ShowWindow(m_frame, SW_SHOW);
    ::SetForegroundWindow(m_frame);
    // The editor opens at the first checkpoint, after the count of objects before it.
    return true;
}

bool CEditorSoak::InstallEffectsLibrary(std::string& error)
{
    // The first instance moves this process's settings to the plug-in's own key, where
    // the installation folder is then written.
    {
        CVstHost first;
        if (!first.Load(&VSTPluginMain, kRate, kBlock, error))
            return false;
    }
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string library(program);
    library.resize(library.find_last_of("\\/") + 1);
    library += "QFX.dll";
    const std::string install = m_options.folder + "\\install";
    const std::string plugins = install + "\\qfxplugins";
    if (!::CreateDirectoryA(install.c_str(), nullptr) || !::CreateDirectoryA(plugins.c_str(), nullptr) ||
        !::CopyFileA(library.c_str(), (plugins + "\\QFX.dll").c_str(), FALSE)) {
        error = "cannot install the effects library " + library + " into " + plugins;
        return false;
    }
    m_keptInstall = std::make_unique<CKeptSetting>(SettingId::InstallDirectory18);
    WriteSettingString(SettingId::InstallDirectory18, install.c_str());
    return true;
}

bool CEditorSoak::OpenEditor()
{
    Dispatch(effEditOpen, 0, 0, m_frame);
    m_editorOpen = true;
    for (int i = 0; i < 4; ++i)
        Settle();
    CPluginEditorWnd* editor = Plugin()->m_pEditorWnd;
    if (editor == nullptr)
        return false;
    // The editor makes its edit page and effects window, and decodes their pictures,
    // when they are first shown: each open shows them once, as a user looking round
    // would, so that the object counts the soak compares hold them at every checkpoint
    // and only what a step leaks can grow.
    editor->Views().GetEditPage();
    editor->Views().ShowEditPage();
    Settle();
    editor->Views().ShowFxWindow();
    Settle();
    editor->Views().ShowRack();
    Settle();
    if (!m_systemCachesWarm) {
        m_systemCachesWarm = true;
        WarmUpSystemCaches(editor);
    }
    return true;
}

// The left button pressed at `from`, moved by (dx, dy) in three steps and released, as
// the monkey's drags are posted.
void PostDrag(HWND wnd, POINT from, int dx, int dy)
{
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(from.x, from.y));
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    for (int i = 1; i <= 3; ++i)
        ::PostMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x + dx * i / 3, from.y + dy * i / 3));
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(from.x + dx, from.y + dy));
}

BOOL CALLBACK LoadSharedCursor(HMODULE module, LPCTSTR type, LPTSTR name, LONG_PTR)
{
    ::LoadCursor(module, name);
    return TRUE;
}

POINT CentreOf(const RECT& rc)
{
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

void CEditorSoak::WarmUpSystemCaches(CPluginEditorWnd* editor)
{
    // The system's shared objects, made when a user first meets them and kept for the
    // process: counted in a run's second half they read as a leak (the runs that traced
    // each new object to the step that made it found these). The system's cursors, which
    // the editor (its wait cursor), the file dialogs and the list and edit controls show
    // when first pointed at; in the loaded-instruments window, a drag of a row (the drag
    // and drop cursors) and of a column header (the header's pictures of its pressed and
    // dragged states).
    for (LPCTSTR cursor : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW, IDC_SIZENWSE, IDC_SIZENESW,
                           IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL, IDC_NO, IDC_HAND, IDC_APPSTARTING, IDC_HELP})
        ::LoadCursor(nullptr, cursor);
    // The product's own cursors, loaded from its resources by the window that first shows
    // them (the key map's three tools in the channel and stack rule dialogs, the wave
    // view's markers): a cursor loaded from a module's resources is shared, made once and
    // kept by the system for the process, its three pictures each.
    if (HINSTANCE resources = AfxGetStaticModuleState()->resources)
        ::EnumResourceNames(resources, RT_GROUP_CURSOR, &LoadSharedCursor, 0);
    // The system colours' brushes, and the pens of the three-dimensional edges the
    // system's controls and dialogs draw (each made when first drawn with): every edge
    // and frame kind drawn once into a memory picture.
    for (int colour = 0; colour <= COLOR_MENUBAR; ++colour)
        ::GetSysColorBrush(colour);
    if (HDC dc = ::CreateCompatibleDC(nullptr)) {
        HBITMAP picture = ::CreateCompatibleBitmap(dc, 32, 32);
        HGDIOBJ old = ::SelectObject(dc, picture);
        for (UINT edge : {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP}) {
            RECT area{0, 0, 32, 32};
            ::DrawEdge(dc, &area, edge, BF_RECT | BF_MIDDLE | BF_SOFT);
            area = RECT{0, 0, 32, 32};
            ::DrawEdge(dc, &area, edge, BF_RECT | BF_FLAT);
        }
        for (UINT kind : {DFC_BUTTON, DFC_CAPTION, DFC_MENU, DFC_SCROLL}) {
            RECT area{0, 0, 16, 16};
            ::DrawFrameControl(dc, &area, kind, 0);
        }
        ::SelectObject(dc, old);
        ::DeleteObject(picture);
        ::DeleteDC(dc);
    }
    // A menu with a default item (the key map's and the edit page's menus have one): the
    // system draws that item with a bold form of its menu font, made on first use and kept
    // for the process. Shown, and ended by a timer from inside its loop.
    if (HMENU menu = ::CreatePopupMenu()) {
        ::AppendMenuA(menu, MF_STRING, 1, "Default");
        ::AppendMenuA(menu, MF_STRING, 2, "Other");
        ::SetMenuDefaultItem(menu, 1, FALSE);
        const UINT_PTR ender = ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
        ::TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, m_frame, nullptr);
        ::KillTimer(nullptr, ender);
        ::DestroyMenu(menu);
        Settle();
    }
    // The preset organiser once: its tree's pictures of a folder's open and closed button.
    editor->Floating().ShowPresetsWnd();
    Settle();
    if (CPresetsWnd* presets = editor->Floating().GetPresetsWnd())
        presets->SendMessage(WM_CLOSE);
    Settle();
    editor->Floating().ShowLoaderWnd();
    Settle();
    CLoaderWnd* loader = editor->Floating().GetLoaderWnd();
    if (loader == nullptr || loader->m_hWnd == nullptr)
        return;
    HWND list = loader->GetList().m_hWnd;
    RECT row{LVIR_LABEL, 0, 0, 0};
    if (::SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)) == 0)
        row = RECT{10, 30, 110, 40};
    PostDrag(list, CentreOf(row), 20, 100);
    Settle();
    HWND header = reinterpret_cast<HWND>(::SendMessageA(list, LVM_GETHEADER, 0, 0));
    RECT column{};
    if (header != nullptr &&
        ::SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&column)) != 0) {
        PostDrag(header, CentreOf(column), -40, 20);
        Settle();
    }
    // The header played as the soak's drags play it, from points across it along
    // wandering paths (a column pressed, moved over others and off the header, dropped):
    // the pictures of its pressed, moved and dropped states. A generator of its own
    // leaves the run's choices as they were.
    RECT bar{};
    if (header != nullptr && ::GetClientRect(header, &bar) && bar.right > 0 && bar.bottom > 0) {
        std::mt19937 wander(83);
        for (int drag = 0; drag < 40; ++drag) {
            POINT at{LONG(wander() % unsigned(bar.right)), LONG(wander() % unsigned(bar.bottom))};
            ::PostMessageA(header, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
            ::PostMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
            for (int move = 2 + int(wander() % 8u); move > 0; --move) {
                at.x += LONG(wander() % 121u) - 60;
                at.y += LONG(wander() % 121u) - 60;
                ::PostMessageA(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
            }
            ::PostMessageA(header, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
            Settle();
        }
    }
    if (editor->Floating().GetLoaderWnd() != nullptr)
        editor->Floating().GetLoaderWnd()->SendMessage(WM_CLOSE);
    Settle();
}

void CEditorSoak::CloseEditor()
{
    if (m_editorOpen)
        Dispatch(effEditClose);
    m_editorOpen = false;
    Settle();
}

void CEditorSoak::Settle()
{
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        if (m_editorOpen)
            Dispatch(effEditIdle);
    }
}

int CEditorSoak::PickStep()
{
    int weights[kSoakStepKinds];
    int total = 0;
    for (int kind = 0; kind < kSoakStepKinds; ++kind) {
        weights[kind] = (m_options.stepMask & (1u << kind)) != 0 ? kWeights[kind] : 0;
        total += weights[kind];
    }
    int pick = Random(total);
    int kind = 0;
    while (kind < kSoakStepKinds - 1 && pick >= weights[kind])
        pick -= weights[kind++];
    return kind;
}

std::string CEditorSoak::Load()
{
    CMPort* port = Client()->GetPort(0);
    const int channel = Random(16);
    const int which = Random(2);
    const bool loaded =
        port != nullptr && port->LoadOrAssign(m_instruments[which].c_str(), 0, channel, 0, 255, -1, nullptr);
    char text[96];
    std::snprintf(text, sizeof(text), "%s onto channel %d%s", which == 0 ? "A" : "B", channel + 1,
                  loaded ? "" : " (refused)");
    return text;
}

std::string CEditorSoak::Unload()
{
    CInstrumentList* list = Client()->GetInstrumentList();
    if (list == nullptr)
        return "no list";
    std::vector<CLXInstrument*> loaded;
    for (CLXInstrument* instrument = list->GetFirst(); instrument != nullptr; instrument = list->GetNext())
        loaded.push_back(instrument);
    if (loaded.empty())
        return "nothing loaded";
    const size_t which = size_t(Random(int(loaded.size())));
    const bool done = list->UnloadInstrument(loaded[which]);
    char text[64];
    std::snprintf(text, sizeof(text), "instrument %zu of %zu%s", which + 1, loaded.size(),
                  done ? "" : " (refused)");
    return text;
}

std::string CEditorSoak::InsertEffect()
{
    CMixer* mixer = Client()->GetMixer();
    CFxPluginManager* manager =
        mixer != nullptr && mixer->IsConstructed() ? mixer->GetPluginManager() : nullptr;
    if (manager == nullptr)
        return "no mixer";
    std::vector<CFxPluginModule*> modules;
    for (int l = 0; l < manager->CountPlugins(kFxListLibraries); ++l) {
        const tFxCategory* list = manager->GetPluginList(l, kFxListLibraries);
        for (int i = 0; list != nullptr && i < CFxPluginManager::GetListSize(list); ++i)
            if (CFxPluginModule* module = CFxPluginManager::GetListEntry(list, i))
                modules.push_back(module);
    }
    const int bus = Random(kBusesUsed);
    CMixerStrip* strip = mixer->GetFxInsertStrip(2 * bus);
    std::vector<uint32_t> free;
    for (uint32_t slot = 0; strip != nullptr && slot < kSlots; ++slot)
        if (strip->GetEffect(slot) == nullptr)
            free.push_back(slot);
    if (modules.empty() || free.empty())
        return "no free slot";
    const uint32_t slot = free[size_t(Random(int(free.size())))];
    const size_t module = size_t(Random(int(modules.size())));
    const bool made = strip->InsertEffect(modules[module], slot) != nullptr;
    char text[80];
    std::snprintf(text, sizeof(text), "module %zu into bus %d slot %u%s", module, bus + 1, slot + 1,
                  made ? "" : " (none made)");
    return text;
}

std::string CEditorSoak::RemoveEffect()
{
    CMixer* mixer = Client()->GetMixer();
    if (mixer == nullptr || !mixer->IsConstructed())
        return "no mixer";
    std::vector<std::pair<int, uint32_t>> occupied;
    for (int bus = 0; bus < kBusesUsed; ++bus) {
        CMixerStrip* strip = mixer->GetFxInsertStrip(2 * bus);
        for (uint32_t slot = 0; strip != nullptr && slot < kSlots; ++slot)
            if (strip->GetEffect(slot) != nullptr)
                occupied.emplace_back(bus, slot);
    }
    if (occupied.empty())
        return "no effect";
    const auto [bus, slot] = occupied[size_t(Random(int(occupied.size())))];
    mixer->GetFxInsertStrip(2 * bus)->RemoveEffect(slot);
    char text[48];
    std::snprintf(text, sizeof(text), "bus %d slot %u", bus + 1, slot + 1);
    return text;
}

std::string CEditorSoak::SaveAndRestoreChunk()
{
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return "no chunk";
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    if (m_chunks.size() < kChunkPool)
        m_chunks.push_back(chunk);
    else
        m_chunks[size_t(Random(int(kChunkPool)))] = chunk;
    Dispatch(effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data());
    return std::to_string(chunk.size()) + " bytes";
}

std::string CEditorSoak::RestoreOldChunk()
{
    if (m_chunks.empty())
        return "none saved yet";
    const size_t which = size_t(Random(int(m_chunks.size())));
    std::vector<uint8_t> chunk = m_chunks[which];
    Dispatch(effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data());
    return "chunk " + std::to_string(which + 1) + " of " + std::to_string(m_chunks.size());
}

std::string CEditorSoak::RestartAudio()
{
    // A host stops its audio thread before it switches the plug-in off.
    InterlockedExchange(&m_audio.pauseWanted, 1);
    while (!m_audio.paused)
        Sleep(1);
    Dispatch(effMainsChanged, 0, 0);
    Sleep(DWORD(Random(5)));
    Dispatch(effMainsChanged, 0, 1);
    InterlockedExchange(&m_audio.pauseWanted, 0);
    return "";
}

std::string CEditorSoak::RunStep(int kind)
{
    HWND root = m_editorOpen ? m_frame : nullptr;
    switch (kind) {
    case kSoakClick:
        return m_input.Click(root);
    case kSoakDoubleClick:
        return m_input.DoubleClick(root);
    case kSoakRightClick:
        return m_input.RightClick(root);
    case kSoakDrag:
        return m_input.Drag(root);
    case kSoakWheel:
        return m_input.Wheel(root);
    case kSoakKey:
        return m_input.Key(root);
    case kSoakLoad:
        return Load();
    case kSoakUnload:
        return Unload();
    case kSoakReset: {
        const bool everything = Random(2) == 0;
        Client()->Reset(everything ? kResetEverything : kResetControllers);
        return everything ? "everything" : "controllers";
    }
    case kSoakInsertEffect:
        return InsertEffect();
    case kSoakRemoveEffect:
        return RemoveEffect();
    case kSoakChunk:
        return SaveAndRestoreChunk();
    case kSoakRestoreOld:
        return RestoreOldChunk();
    case kSoakReopenEditor:
        CloseEditor();
        OpenEditor();
        return "";
    case kSoakAudioRestart:
        return RestartAudio();
    default:
        return "";
    }
}

void CEditorSoak::Checkpoint(tAfterCheckpoint after)
{
    // Watched as a step is: closing and opening the editor must not hang either.
    std::snprintf(g_run.step.text, sizeof(g_run.step.text), "checkpoint after step %llu",
                  static_cast<unsigned long long>(m_report.steps));
    g_run.step.since = GetTickCount();
    InterlockedExchange(&g_run.step.busy, 1);
    CloseEditor();
    for (int i = 0; i < 10; ++i) {
        Sleep(20);
        Settle();
    }
    m_report.checkpoints.push_back(CountGuiObjects());
    // Shown as they come: a fault later in the run ends it before its summary.
    std::printf("objects at checkpoint %zu (after step %llu): %s\n", m_report.checkpoints.size(),
                static_cast<unsigned long long>(m_report.steps),
                m_report.checkpoints.back().Describe().c_str());
    if (m_ledger != nullptr) {
        m_ledger->Note(m_report.steps, "the checkpoint's close of the editor");
        const std::string made = m_ledger->NewSinceLastCheckpoint();
        if (m_report.checkpoints.size() > 1)
            std::printf("%s", made.c_str());
    }
    std::fflush(stdout);
    if (after == tAfterCheckpoint::Reopen) {
        OpenEditor();
        if (m_ledger != nullptr)
            m_ledger->Note(m_report.steps, "the checkpoint's open of the editor");
    }
    InterlockedExchange(&g_run.step.busy, 0);
}

std::string CEditorSoak::CheckMixer()
{
    CMixer* mixer = Client()->GetMixer();
    CFxPluginManager* manager =
        mixer != nullptr && mixer->IsConstructed() ? mixer->GetPluginManager() : nullptr;
    if (manager == nullptr)
        return "";
    std::set<const CEffectsPlugin*> live;
    for (int n = 0; n < manager->GetEffectCount(); ++n)
        live.insert(manager->GetEffect(n));
    char text[160];
    auto checkStrip = [&](CMixerStrip* strip, const char* kind, int n) {
        if (strip == nullptr)
            return false;
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            if (CEffectsPlugin* effect = strip->GetEffect(slot);
                effect != nullptr && live.count(effect) == 0) {
                std::snprintf(text, sizeof(text), "slot %u of %s strip %d holds an effect that was deleted",
                              slot + 1, kind, n);
                return true;
            }
        }
        for (CEffectsPlugin* effect = strip->FirstEffectUser(); effect != nullptr;
             effect = strip->NextEffectUser()) {
            if (live.count(effect) == 0) {
                std::snprintf(text, sizeof(text),
                              "the instrument effects of %s strip %d list an effect that was deleted", kind,
                              n);
                return true;
            }
        }
        return false;
    };
    for (int n = 0; n < kMixInputStrips; ++n)
        if (checkStrip(mixer->GetInputStrip(n), "input", n))
            return text;
    for (int n = 0; n < kMixFxInsertStrips; ++n)
        if (checkStrip(mixer->GetFxInsertStrip(n), "effect-insert", n))
            return text;
    for (int n = 0; n < mixer->GetAuxBusCount(); ++n)
        if (checkStrip(mixer->GetAuxBus(n), "aux", n))
            return text;
    for (int n = 0; n < mixer->GetGroupStripCount(); ++n)
        if (checkStrip(mixer->GetGroupStrip(n), "group", n))
            return text;
    if (CInstrumentList* list = Client()->GetInstrumentList()) {
        for (CLXInstrument* instrument = list->GetFirst(); instrument != nullptr;
             instrument = list->GetNext()) {
            for (CEffectsPlugin* effect = instrument->FindFirstEffect(-1, -1); effect != nullptr;
                 effect = instrument->FindNextEffect(-1, -1)) {
                if (live.count(effect) == 0)
                    return "a loaded instrument lists an effect that was deleted";
            }
        }
    }
    return "";
}

std::string CEditorSoak::CheckStep()
{
    if (g_run.fault.seen) {
        char text[160];
        std::snprintf(text, sizeof(text), "a fault %#lx at %p in the program's code (caught and swallowed)",
                      static_cast<unsigned long>(g_run.fault.code), g_run.fault.address);
        return text;
    }
    if (m_audio.badSeen)
        return std::string("a sample that is not finite: ") + m_audio.firstBad;
    if (m_report.poisoning) {
        CFreedMemoryQuarantine& quarantine = CFreedMemoryQuarantine::Process();
        if (m_report.steps % kQuarantineCheckSteps == 0)
            quarantine.CheckAll();
        if (quarantine.Damaged() != m_damagedBefore) {
            char text[160];
            std::snprintf(
                text, sizeof(text),
                "freed memory written after it was freed (block %p, byte %llu; found at or after the "
                "step that wrote it)",
                quarantine.FirstDamagedBlock(),
                static_cast<unsigned long long>(quarantine.FirstDamagedOffset()));
            return text;
        }
    }
    if (CModalWatch::AnyOpen())
        return "a menu or dialog was left open after the step";
    return CheckMixer();
}

bool CEditorSoak::Run(std::string& error)
{
    if (!SetUp(error)) {
        CloseEditor();
        m_host.Unload();
        if (m_frame != nullptr)
            ::DestroyWindow(m_frame);
        return false;
    }
    m_report.poisoning = CFreedMemoryQuarantine::IsOn();
    m_damagedBefore = CFreedMemoryQuarantine::Process().Damaged();
    m_audio.host = &m_host;
    m_audio.seed = m_options.seed;
    m_renderThread = CreateThread(nullptr, 0, &RenderThread, &m_audio, 0, nullptr);
    g_run.renderThread = m_renderThread;
    m_watchdog.options = &m_options;
    m_watchdog.audio = &m_audio;
    m_watchdogThread = CreateThread(nullptr, 0, &WatchdogThread, &m_watchdog, 0, nullptr);
    m_modal.Start();
    if (m_options.traceObjects)
        m_ledger = std::make_unique<CGdiLedger>();
    // Objects before the editor first opens; the checkpoint then opens it.
    Checkpoint();
    if (Plugin()->m_pEditorWnd == nullptr) {
        error = "the editor did not open";
        TearDown();
        return false;
    }

    const DWORD start = GetTickCount();
    while (GetTickCount() - start < DWORD(m_options.seconds * 1000.0) &&
           (m_options.maxSteps == 0 || m_report.steps < m_options.maxSteps)) {
        const int kind = PickStep();
        ++m_report.steps;
        ++m_report.byKind[kind];
        g_run.step.number = LONG64(m_report.steps);
        g_run.step.kind = kind;
        std::snprintf(g_run.step.text, sizeof(g_run.step.text), "%s", EditorSoakStepName(kind));
        g_run.step.since = GetTickCount();
        InterlockedExchange(&g_run.step.busy, 1);
        m_modal.TakeJournal();
        const std::vector<HWND> shownBefore = ShownTopLevelWindows();
        std::string what = RunStep(kind);
        Settle();
        // What the step's menus and dialogs played, and the windows it left open.
        for (const std::string& more : {m_modal.TakeJournal(), DescribeNewWindows(shownBefore)})
            if (!more.empty())
                what += (what.empty() ? "" : ": ") + more;
        InterlockedExchange(&g_run.step.busy, 0);
        const DWORD took = GetTickCount() - g_run.step.since;
        m_report.secondsByKind[kind] += double(took) / 1000.0;

        char line[512];
        std::snprintf(line, sizeof(line), "step %llu: %s %s (%lu ms)",
                      static_cast<unsigned long long>(m_report.steps), EditorSoakStepName(kind), what.c_str(),
                      static_cast<unsigned long>(took));
        std::snprintf(g_run.recent[g_run.recentCount % kRecentSteps], sizeof(g_run.recent[0]), "%s", line);
        ++g_run.recentCount;
        if (m_options.logSteps) {
            printf("%s\n", line);
            fflush(stdout);
        }
        if (m_ledger != nullptr)
            m_ledger->Note(m_report.steps, line);
        const std::string problem = CheckStep();
        if (!problem.empty()) {
            m_report.firstProblem = problem + " (step " + std::to_string(m_report.steps) + ": " + line + ")";
            m_report.problemStep = m_report.steps;
            break;
        }
        // Counted by steps, not by time, so that a run of a seed takes the same steps
        // again (a count closes and opens the editor).
        if (m_report.steps % m_options.checkpointSteps == 0)
            Checkpoint();
        // A host's idle comes every few milliseconds, not after every message.
        Sleep(DWORD(Random(12)));
    }
    m_report.wallSeconds = double(GetTickCount() - start) / 1000.0;
    if (m_report.firstProblem.empty()) {
        // The last count: no step follows it, so the editor stays closed (an open here
        // would only be closed again by the tear-down; every checkpoint of the run has
        // opened it after its count).
        Checkpoint(tAfterCheckpoint::LeaveClosed);
        // Objects must not grow over the second half of the run: a leak of something a
        // user or the host does again and again shows there, while the caches the
        // editor's views fill on their first use are full by then.
        const size_t base = m_report.checkpoints.size() / 2;
        const tGuiObjectCount& first = m_report.checkpoints[base];
        const tGuiObjectCount& last = m_report.checkpoints.back();
        if (last.gdi > first.gdi + m_options.objectTolerance ||
            last.user > first.user + m_options.objectTolerance)
            m_report.firstProblem =
                "GDI or USER objects grew over the second half of the run: " + last.GrowthSince(first) +
                " (" + first.Describe() + " at checkpoint " + std::to_string(base + 1) + ", " +
                last.Describe() + " at the end)";
    }
    TearDown();
    return true;
}

DWORD WINAPI CloseThread(void* param)
{
    static_cast<CVstHost*>(param)->Unload();
    return 0;
}

void CEditorSoak::TearDown()
{
    m_modal.Stop();
    m_report.menusSeen = m_modal.MenusSeen();
    m_report.menuItemsChosen = m_modal.ItemsChosen();
    m_report.dialogsSeen = m_modal.DialogsSeen();
    m_report.dialogActions = m_modal.DialogActions();
    InterlockedExchange(&m_audio.stop, 1);
    WaitForSingleObject(m_renderThread, m_options.timeoutMs);
    CloseHandle(m_renderThread);
    g_run.renderThread = nullptr;
    m_report.hostBlocks = m_audio.blocks;
    m_report.samplesChecked = m_audio.samples;
    m_report.badSamples = m_audio.bad;
    CloseEditor();
    // The instance goes as a host closes it, under the time-out.
    HANDLE closer = CreateThread(nullptr, 0, &CloseThread, &m_host, 0, nullptr);
    m_report.closed = WaitForSingleObject(closer, m_options.timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(closer);
    if (!m_report.closed && m_report.firstProblem.empty())
        m_report.firstProblem = "the instance did not close within the time-out";
    if (m_frame != nullptr)
        ::DestroyWindow(m_frame);
    m_frame = nullptr;
    InterlockedExchange(&m_watchdog.stop, 1);
    WaitForSingleObject(m_watchdogThread, INFINITE);
    CloseHandle(m_watchdogThread);
    m_report.freedWrites = CFreedMemoryQuarantine::Process().Damaged() - m_damagedBefore;
}

} // namespace

bool EditorSoakPastTimeout(DWORD since, DWORD now, DWORD timeoutMs)
{
    const auto elapsed = static_cast<LONG>(now - since);
    return elapsed > 0 && static_cast<DWORD>(elapsed) > timeoutMs;
}

const char* EditorSoakStepName(int kind)
{
    static const char* const kNames[kSoakStepKinds] = {
        "click",         "double click", "right click", "drag",          "wheel",
        "key",           "load",         "unload",      "reset",         "insert effect",
        "remove effect", "chunk",        "old chunk",   "reopen editor", "audio restart"};
    return kind >= 0 && kind < kSoakStepKinds ? kNames[kind] : "(none)";
}

std::string tEditorSoakReport::Summary(uint32_t seed) const
{
    char line[512];
    std::snprintf(line, sizeof(line), "seed %u: %llu steps in %.1f s; poisoning %s\n", seed,
                  static_cast<unsigned long long>(steps), wallSeconds, poisoning ? "on" : "off");
    std::string s(line);
    for (int kind = 0; kind < kSoakStepKinds; ++kind) {
        std::snprintf(line, sizeof(line), "  %-14s %6llu  %7.1f s\n", EditorSoakStepName(kind),
                      static_cast<unsigned long long>(byKind[kind]), secondsByKind[kind]);
        s += line;
    }
    std::snprintf(
        line, sizeof(line),
        "menus %llu (items chosen %llu), dialogs %llu (controls clicked %llu), message boxes %llu\n",
        static_cast<unsigned long long>(menusSeen), static_cast<unsigned long long>(menuItemsChosen),
        static_cast<unsigned long long>(dialogsSeen), static_cast<unsigned long long>(dialogActions),
        static_cast<unsigned long long>(boxCount));
    s += line;
    for (const tBox& box : boxes) {
        std::snprintf(line, sizeof(line), "  %llu x %s\n", static_cast<unsigned long long>(box.count),
                      box.text.c_str());
        s += line;
    }
    for (size_t i = 0; i < checkpoints.size(); ++i)
        s += "objects at checkpoint " + std::to_string(i + 1) + ": " + checkpoints[i].Describe() + "\n";
    if (checkpoints.size() < 3)
        s += "objects not judged: fewer than three checkpoints (--checkpoint sets how often they come)\n";
    std::snprintf(line, sizeof(line),
                  "host blocks %llu, samples checked %llu, not finite %llu; freed blocks written %llu; "
                  "instance closed %s\n",
                  static_cast<unsigned long long>(hostBlocks),
                  static_cast<unsigned long long>(samplesChecked),
                  static_cast<unsigned long long>(badSamples), static_cast<unsigned long long>(freedWrites),
                  closed ? "yes" : "no");
    s += line;
    if (!firstProblem.empty())
        s += "first problem: " + firstProblem + "\n";
    return s;
}

bool RunEditorSoak(const tEditorSoakOptions& options, tEditorSoakReport& report, std::string& error)
{
    report = tEditorSoakReport();
    g_run.seed = options.seed;
    g_run.recentCount = 0;
    g_run.fault.seen = 0;
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + uintptr_t(dos->e_lfanew));
    g_run.imageStart = base;
    g_run.imageEnd = base + nt->OptionalHeader.SizeOfImage;
    ::DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_run.uiThread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    void* faults = AddVectoredExceptionHandler(1, &OnFault);
    const LPTOP_LEVEL_EXCEPTION_FILTER oldFilter = SetUnhandledExceptionFilter(&OnCrash);
    tBoxes boxes;
    InitializeCriticalSection(&boxes.lock);
    boxes.rng.seed(options.seed * 31u + 5u);
    g_boxes = &boxes;
    const PFN_MESSAGEBOX_HANDLER oldBoxes = SetMessageBoxHandler(&RecordBox);

    bool ran = false;
    {
        CEditorSoak soak(options, report);
        ran = soak.Run(error);
    }

    SetMessageBoxHandler(oldBoxes);
    report.boxes = boxes.seen;
    report.boxCount = boxes.count;
    g_boxes = nullptr;
    DeleteCriticalSection(&boxes.lock);
    SetUnhandledExceptionFilter(oldFilter);
    RemoveVectoredExceptionHandler(faults);
    CloseHandle(g_run.uiThread);
    g_run.uiThread = nullptr;
    return ran;
}
