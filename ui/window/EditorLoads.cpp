#include "ui/window/EditorLoads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/loader/XSLoader.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/XSInstance.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/LoadProgressWnd.h"
#include "ui/window/StatusSources.h"
#include "utils/LoadPaths.h"
#include "utils/MessageBox.h"

namespace {

// An instrument file by the end of its name, as the performance manager tells instrument
// files from performances.
bool IsInstrumentFilePath(const char* path)
{
    const size_t length = strlen(path);
    return length >= 3 &&
           (lstrcmpiA(path + length - 3, "vxa") == 0 || lstrcmpiA(path + length - 3, "vxi") == 0);
}

// Problem bits that only a run of the queue sets (the parse of a performance sets the
// missing files', which are shown before the load).
constexpr uint32_t kRunProblems = kProblemNotLoaded | kProblemEffectMissing | kProblemStateNotRestored;

bool IsZeroGuid(const uint8_t* id)
{
    static const uint8_t zero[16] = {};
    return std::memcmp(id, zero, sizeof(zero)) == 0;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Channels of the first port, the ones a load goes onto.
constexpr int kLoadChannels = CEditorConstants::kChannels;

// The editor as a load starts, kept in the caller's locals: a loop of the load serves
// every message and may end the window (and its parts, this one included), which only
// these copies can tell afterwards.
struct tOpenEditor
{
    CXSInstance* context;
    // The instance's open editor when the load started: this window, whose handlers run it.
    const CPluginEditorWnd* editor;
    HWND hwnd;

    // Whether the window is still the instance's open editor.
    bool IsOpen() const
    {
        return editor != nullptr && ::IsWindow(hwnd) && context != nullptr && context->m_pEditorWnd == editor;
    }
};

tOpenEditor OpenEditorOf(CXSInstance* context, const CWnd& window)
{
    return {context, context != nullptr ? context->m_pEditorWnd : nullptr, window.m_hWnd};
}

// The window the dialogs of a load stand over: the host's, which outlives the editor.
HWND DialogOwner(const CWnd& window)
{
    const HWND top = ::GetAncestor(window.m_hWnd, GA_ROOT);
    return top != nullptr ? top : window.m_hWnd;
}

} // namespace

CEditorLoads::CEditorLoads(IEditorLoadsHost& host, ILoadsUiState& uiState, PFN_EDITOR_HOST_CALLBACK callback,
                           CXSInstance* context)
    : m_host(host), m_uiState(uiState), m_callback(callback), m_context(context)
{}

void CEditorLoads::EditorClosing()
{
    // The load holds the manager (LoadFileOntoChannel): it goes on without the window.
    const std::shared_ptr<CPerformanceMgr>& manager = m_host.GetPerformanceMgr();
    if (m_running && manager)
        manager->SetDialogOwner(::GetAncestor(m_host.Window().m_hWnd, GA_ROOT));
}

bool CEditorLoads::RunLoadOnThread(const std::function<bool()>& start, size_t files, bool cancellable,
                                   bool boxFirst, bool* started)
{
    *started = false;
    CVexaUserInterface* const client = m_host.GetEngineClient();
    CXSLoader* const loader = client != nullptr ? client->GetLoader() : nullptr;
    if (!m_host.GetPerformanceMgr() || loader == nullptr)
        return true;
    // The manager is held here, so that a load (and its questions) that outlives the
    // editor finishes on a live one.
    const std::shared_ptr<CPerformanceMgr> manager = m_host.GetPerformanceMgr();
    CWnd& window = m_host.Window();
    m_host.SetBusy(1);
    m_pending = true;
    m_host.BeginLoadingStatus(loader);
    // The host's window: the dialogs about the load stand over it, and the progress box
    // keeps its input meanwhile. Both outlive the editor, should the host close it.
    const HWND top = ::GetAncestor(window.m_hWnd, GA_ROOT);
    manager->SetDialogOwner(DialogOwner(window));
    CXSLoaderProgress source(loader);
    CLoadProgressWnd box(&source, files, cancellable);
    CRect over;
    window.GetWindowRect(&over);
    // While the load runs every handler of the window can run (and a performance's
    // questions before it), and one of them may end the editor and this part with it:
    // from here on only locals tell whether they still exist.
    const tOpenEditor editor = OpenEditorOf(m_context, window);
    CEditorLoads* const self = this;
    const HWND hwnd = editor.hwnd;
    auto alive = [&] { return editor.IsOpen(); };
    const auto showBox = [&] {
        if (box.Create(top != hwnd ? top : nullptr, over) && alive())
            self->m_progressBox = &box;
    };
    if (boxFirst)
        showBox();
    *started = start();
    bool open = alive();
    if (open && !*started)
        self->m_pending = false;
    else if (open && !boxFirst)
        showBox();
    if (client != nullptr && open)
        client->FlushNotifyQueue();
    bool stopSent = false;
    bool quit = false;
    WPARAM quitCode = 0;
    while (!quit && open && self->m_pending) {
        // The end of the load is posted just before the loader's thread ends: once the
        // thread has ended, what is waiting is handled and the loop ends, told or not.
        const bool running = loader->IsRunningOnThread();
        if (running)
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        bool handled = false;
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            handled = true;
            if (msg.message == WM_QUIT) {
                // The program is ending: the load stops, and the loop that ends it gets
                // its message again.
                quit = true;
                quitCode = msg.wParam;
                break;
            }
            if (box.PreTranslate(msg))
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
            if (!alive())
                break;
        }
        open = alive();
        if (!open || (!running && !handled))
            break;
        box.Refresh();
        if ((quit || box.IsCancelAsked()) && !stopSent) {
            loader->Cancel(kLoadStop);
            stopSent = true;
        }
    }
    if (quit)
        ::PostQuitMessage(static_cast<int>(quitCode));
    // Should the editor have gone, the host's messages are not served any more (the host
    // could end the instance, and the loader with it, under a loop of this call): a load
    // the user could cancel stops after its current file, one that cannot be cancelled (a
    // performance) ends whole.
    loader->FinishRun(quit || (!open && cancellable));
    if (::IsWindow(box.m_hWnd))
        box.DestroyWindow();
    if (!alive())
        return false;
    m_progressBox = nullptr;
    if (m_pending && *started) {
        // The end of the load was not told: the rack shows what it left all the same.
        m_host.RelayoutRack();
    }
    m_pending = false;
    if (m_host.IsLoadingStatus())
        m_host.EndLoadingStatus();
    return true;
}

bool CEditorLoads::LoadInstrumentFiles(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                                       int selectChannel, std::vector<tRackLoadResult>* results)
{
    results->assign(loads.size(), tRackLoadResult());
    CVexaUserInterface* const client = m_host.GetEngineClient();
    CMPort* const port = client != nullptr ? client->GetPort(0) : nullptr;
    CPerformanceMgr* const manager = m_host.GetPerformanceMgr().get();
    if (loads.empty() || manager == nullptr || port == nullptr || channel < 0 || channel >= kLoadChannels)
        return true;
    if (m_running) {
        // One load at a time: the questions of a running load serve the window's
        // messages, and a second load would set up the loader again under the first.
        for (tRackLoadResult& result : *results)
            result = {RackLoadOutcome::NotLoaded, "another load is running"};
        return true;
    }
    // What the channel plays before a load that stacks onto it: a file that holds one
    // of these instruments adds nothing.
    std::vector<std::string> playing;
    if (stackFirst) {
        if (CLXInstrument* held = port->GetChannelInstrument(channel)) {
            const auto keep = [&](CLXInstrument* i) {
                if (!IsZeroGuid(i->GetGuid()))
                    playing.emplace_back(reinterpret_cast<const char*>(i->GetGuid()), 16);
            };
            if (held->IsStack()) {
                size_t it = 0;
                for (CLXInstrument* m = held->GetFirstStackMember(&it); m != nullptr;
                     m = held->GetNextStackMember(&it))
                    keep(m);
            } else {
                keep(held);
            }
        }
    }
    std::vector<CPerformanceMgr::tInstrumentFile> files;
    files.reserve(loads.size());
    for (const tRackLoad& load : loads)
        files.push_back({load.path.c_str(), load.index});
    bool started = false;
    m_running = true;
    const bool alive = RunLoadOnThread(
        [&] {
            return RestoreInstrumentFiles(*manager, files.data(), files.size(), 0, channel, stackFirst, true);
        },
        loads.size(), loads.size() > 1, true, &started);
    if (!alive)
        return false;
    m_running = false;

    // What became of each file: the queue holds one item per file, in order (unless the
    // host restored a project meanwhile, whose queue took this one's place).
    CXSLoader* const loader = client->GetLoader();
    const bool ours =
        started && loader->GetLoadType() == kInstrumentLoad && loader->GetQueuedCount() == loads.size();
    if (!ours) {
        for (tRackLoadResult& result : *results)
            result = {RackLoadOutcome::NotLoaded,
                      started ? "the host restored a project meanwhile" : "the load could not be started"};
    }
    std::vector<std::string> ids;  // the instruments this load put on the channel
    std::vector<std::string> from; // and the file each came from
    std::string lastLoaded;
    size_t n = 0;
    for (CQueuedInstrument* item = ours ? loader->FirstInstrument() : nullptr;
         item != nullptr && n < results->size(); item = loader->NextInstrument(), ++n) {
        tRackLoadResult& result = (*results)[n];
        const uint32_t problems = item->GetProblems();
        const std::string id(reinterpret_cast<const char*>(item->Saved().guid), 16);
        if ((problems & kProblemFileNotFound) != 0) {
            result = {RackLoadOutcome::NotLoaded, "the file could not be found"};
        } else if ((problems & kProblemNotLoaded) != 0) {
            result = {RackLoadOutcome::NotLoaded, CMPort::DescribeLoadError(item->GetLoadResult())};
        } else if (!item->WasTried()) {
            result = {RackLoadOutcome::Cancelled, "the load was cancelled before it"};
        } else if (!IsZeroGuid(item->Saved().guid) && (n > 0 || stackFirst) &&
                   (std::find(playing.begin(), playing.end(), id) != playing.end() ||
                    std::find(ids.begin(), ids.end(), id) != ids.end())) {
            // The engine keeps one of each instrument: it was put on the channel again,
            // which adds nothing.
            const auto earlier = std::find(ids.begin(), ids.end(), id);
            result = {RackLoadOutcome::SameInstrument,
                      earlier != ids.end() ? "it holds the same instrument as " +
                                                 FileNameOf(from[size_t(earlier - ids.begin())])
                                           : std::string("it holds an instrument the channel plays already")};
        } else {
            result = {RackLoadOutcome::Loaded, std::string()};
            ids.push_back(id);
            from.push_back(loads[n].path);
            lastLoaded = loads[n].path;
        }
    }
    if (!lastLoaded.empty() && m_callback != nullptr)
        m_callback(m_context, kEditorSetInstanceName, const_cast<char*>(lastLoaded.c_str()), 0, 0);
    if (!lastLoaded.empty() && (stackFirst || loads.size() > 1))
        m_host.Window().SendMessage(UWM_SELECT_INSTRUMENT, 0,
                                    static_cast<LPARAM>((selectChannel & 15) | kSelectLastMember));
    m_host.SetBusy(0);
    return true;
}

bool CEditorLoads::LoadFileOntoChannel(const char* path, int channel, int index, bool stack,
                                       int selectChannel)
{
    if (!m_host.GetPerformanceMgr() || path == nullptr || channel < 0 || channel >= kLoadChannels)
        return false;
    // One load at a time. A load and the manager's dialogs before and after it serve the
    // window's messages, the sound-database browser's requests among them: one asked
    // meanwhile is refused.
    if (m_running)
        return false;
    if (IsLoadPathTooLong(path)) {
        ShowMessageBoxStr(LoadPathTooLongText(path), nullptr, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (IsInstrumentFilePath(path)) {
        std::vector<tRackLoadResult> results;
        if (!LoadInstrumentFiles({tRackLoad{path, index}}, channel, stack, selectChannel, &results) ||
            results.empty())
            return false;
        if (results[0].outcome == RackLoadOutcome::NotLoaded) {
            // The file was taken for an instrument by its name, but the engine refused it:
            // the user learns why, and the caller keeps it out of the recent list. The box
            // has the product's own caption, as every box given none.
            ShowMessageBoxStr(std::string(path) + "\r\ncould not be loaded: " + results[0].reason + ".",
                              nullptr, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        return results[0].outcome != RackLoadOutcome::Cancelled;
    }

    // A performance: its missing items are asked about before the load starts, and the
    // instruments that failed while it ran are listed after it. Every dialog of it serves
    // the window's messages, and the host may close the editor meanwhile (this part goes
    // with it): from here on only locals tell whether it still exists, and the manager is
    // held so that the load and its dialogs finish on a live one.
    IEditorLoadsHost& host = m_host;
    ILoadsUiState& uiState = m_uiState;
    CWnd& window = m_host.Window();
    const tOpenEditor editor = OpenEditorOf(m_context, window);
    const PFN_EDITOR_HOST_CALLBACK callback = m_callback;
    const std::shared_ptr<CPerformanceMgr> manager = m_host.GetPerformanceMgr();
    CVexaUserInterface* const client = m_host.GetEngineClient();
    CXSLoader* const loader = client != nullptr ? client->GetLoader() : nullptr;
    const std::string file = path;
    manager->SetDialogOwner(DialogOwner(window));
    // A file that cannot be opened is refused (and said) before the status bar shows a
    // load: its loading layout stands only while a load runs.
    m_running = true;
    if (!CanRestorePerformance(*manager, file.c_str())) {
        if (editor.IsOpen())
            m_running = false;
        return false;
    }
    if (!editor.IsOpen())
        return false;
    bool started = false;
    const bool open = RunLoadOnThread(
        [&] {
            return manager->OnRestorePerformance(file.c_str(), 0, channel, false, stack ? 0 : -1, index,
                                                 true);
        },
        1, false, false, &started);
    if (open)
        uiState.ApplyPerformanceUiState();
    bool failures = false;
    for (CQueuedInstrument* item = started && loader != nullptr ? loader->FirstInstrument() : nullptr;
         item != nullptr; item = loader->NextInstrument())
        failures = failures || (item->GetProblems() & kRunProblems) != 0;
    if (failures) {
        // Over the host's window, whether or not the editor is still there.
        if (open)
            host.SetBusy(1);
        ShowLoadWarnings(*manager);
    }
    if (!editor.IsOpen()) {
        // Without the window the performance's UI state has nothing to apply to: it goes
        // with the load.
        manager->ReleaseUIStateBuffer();
        return false;
    }
    m_running = false;
    if (started && callback != nullptr)
        callback(editor.context, kEditorSetInstanceName, const_cast<char*>(file.c_str()), 0, 0);
    if (started && stack)
        window.SendMessage(UWM_SELECT_INSTRUMENT, 0,
                           static_cast<LPARAM>((selectChannel & 15) | kSelectLastMember));
    host.SetBusy(0);
    return started;
}

bool CEditorLoads::RunPerformanceOpenDialog(const char* startFolder, std::string* path, int* index)
{
    CPerformanceMgr* const manager = m_host.GetPerformanceMgr().get();
    if (manager == nullptr)
        return false;
    CWnd* main = AfxGetMainWnd();
    const int answer = manager->DoModalDialogLoad(1, startFolder, nullptr,
                                                  main != nullptr ? main->m_hWnd : m_host.Window().m_hWnd);
    if (answer != IDOK || manager->GetPathName() == nullptr || manager->GetPathName()[0] == '\0')
        return false;
    *path = manager->GetPathName();
    *index = manager->GetInstrumentOffset();
    return true;
}

void CEditorLoads::KeepRestoreWarnings(std::vector<tLoadProblem> problems, std::string logPath)
{
    m_keptWarnings = std::move(problems);
    m_keptLog = std::move(logPath);
}

void CEditorLoads::ShowKeptWarnings()
{
    if (m_keptWarnings.empty())
        return;
    // Taken before the dialog runs: its loop idles the window again.
    std::vector<tLoadProblem> problems = std::move(m_keptWarnings);
    std::string log = std::move(m_keptLog);
    m_keptWarnings.clear();
    if (!ShowRestoreWarnings(problems, log) && m_keptWarnings.empty()) {
        m_keptWarnings = std::move(problems);
        m_keptLog = std::move(log);
    }
}

bool CEditorLoads::ShowRestoreWarnings(const std::vector<tLoadProblem>& problems, const std::string& logPath)
{
    CVexaUserInterface* const client = m_host.GetEngineClient();
    if (!m_host.IsCreated() || m_host.IsBusy() || m_pending || m_host.IsLoadingStatus() ||
        (client != nullptr && client->IsAudioRunning() != 0))
        return false;
    if (problems.empty())
        return true;
    CPerformanceMgr* const manager = m_host.GetPerformanceMgr().get();
    if (manager == nullptr)
        return false;
    // Over the host's window, which takes no input meanwhile, as the performance's.
    CWnd& window = m_host.Window();
    manager->SetDialogOwner(DialogOwner(window));
    // The dialog's loop serves every message: the window (with this part) may go with it.
    IEditorLoadsHost& host = m_host;
    const tOpenEditor editor = OpenEditorOf(m_context, window);
    const int wasBusy = m_host.SetBusy(1);
    ShowLoadWarnings(*manager, problems, logPath);
    if (editor.IsOpen())
        host.SetBusy(wasBusy);
    return true;
}
