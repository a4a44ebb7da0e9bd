// The editor's loads onto a channel, the road that the strips, the rack's drops and the
// sound-database browser share, with the performance open dialog and the loading
// warnings of a restored project. A load runs on the loader's own thread while the UI
// thread serves the host's window under the load's progress box: however long a file
// takes, the host's window keeps answering and drawing, and takes no input until the
// load has ended (as under a modal dialog), so that nothing else reaches the loader or
// the instruments meanwhile. One load runs at a time; another asked meanwhile is refused.
//
// A load's loops and dialogs serve every message, and the host may close the editor
// under them, deleting the window and this part with it: after each such loop only
// locals tell whether the window is still the instance's open editor, and the
// performance manager is held by the load, so that a load that outlives the editor
// finishes whole on a live one.
//
// Of the window it uses what IEditorLoadsHost declares: the window itself (the dialogs'
// owner, the place of the progress box, the selection message UWM_SELECT_INSTRUMENT),
// the engine client, the performance manager, the created and busy flags, the status
// bar's loading layout and the rack's relayout; of the state keeper the performance's UI
// state (ILoadsUiState). The host callback and the instance come with it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/loader/LoaderRecords.h"
#include "platform/mfc/Mfc.h"
#include "plugin/VendorProtocol.h"
#include "ui/window/rack/RackEngine.h"

class CLoadProgressWnd;
class CPerformanceMgr;
class CVexaUserInterface;
class CXSInstance;
class CXSLoader;

// What the loads use of the editor window.
class IEditorLoadsHost
{
public:
    // The editor window: its top-level window owns a load's dialogs, the progress box
    // stands over its rectangle, and it takes the selection of a stacked load's member.
    virtual CWnd& Window() = 0;
    // The instance's engine client (its loader and first port), or null.
    virtual CVexaUserInterface* GetEngineClient() const = 0;
    // The performance manager, null without an engine client; a load holds it.
    virtual const std::shared_ptr<CPerformanceMgr>& GetPerformanceMgr() const = 0;
    // Stores the window's busy flag and returns the one before.
    virtual int SetBusy(int busy) = 0;
    // Whether the window has made its children, and whether it is busy: the restore
    // warnings wait for both.
    virtual bool IsCreated() const = 0;
    virtual bool IsBusy() const = 0;
    // The status bar's loading layout: shown for a load, asked about, and ended.
    virtual void BeginLoadingStatus(CXSLoader* loader) = 0;
    virtual bool IsLoadingStatus() const = 0;
    virtual void EndLoadingStatus() = 0;
    // The rack shows what the channels hold now (a load that ended untold).
    virtual void RelayoutRack() = 0;

protected:
    ~IEditorLoadsHost() = default;
};

// What the loads use of the state keeper.
class ILoadsUiState
{
public:
    // A loaded performance's UI state (expanded stacks, assignments) applies to the editor.
    virtual void ApplyPerformanceUiState() = 0;

protected:
    ~ILoadsUiState() = default;
};

// What the engine relay uses of the loads: whether a load of the editor's own waits for
// the engine's end of load, that end, and the browser's load requests.
class IEditorLoading
{
public:
    // A load of this window's own waits for the engine's end of load.
    virtual bool IsPending() const = 0;
    // The engine told of the end of the load.
    virtual void LoadEnded() = 0;
    // A file onto a channel of port 0 (CEditorLoads::LoadFileOntoChannel); the window may
    // be gone when it returns.
    virtual bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack,
                                     int selectChannel) = 0;

protected:
    ~IEditorLoading() = default;
};

class CEditorLoads : public IEditorLoading
{
public:
    CEditorLoads(IEditorLoadsHost& host, ILoadsUiState& uiState, PFN_EDITOR_HOST_CALLBACK callback,
                 CXSInstance* context);
    virtual ~CEditorLoads() = default;
    CEditorLoads(const CEditorLoads&) = delete;
    CEditorLoads& operator=(const CEditorLoads&) = delete;

    // Loads a file onto a channel of port 0 (as a new stack member with stack) and waits
    // for the load to end; false when nothing was loaded or the window went away
    // meanwhile. selectChannel is where the new member is selected afterwards. A path
    // longer than a load takes, and an instrument file the engine refuses, are reported.
    bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack,
                             int selectChannel) override;
    // Instrument files onto a channel of port 0 in one run of the loading queue (see
    // IRackHost::LoadFilesOntoChannel); selectChannel as above. `results` gets what became
    // of each file. False when the window went away meanwhile.
    bool LoadInstrumentFiles(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                             int selectChannel, std::vector<tRackLoadResult>* results);
    // The performance open dialog over the host's window: true when closed with OK, with
    // the chosen path and instrument index.
    bool RunPerformanceOpenDialog(const char* startFolder, std::string* path, int* index);
    // The loading warnings dialog over the host's window for the instruments a restored
    // project did not bring back; false (nothing shown) while the window is not created
    // or busy with a load or other work of its own.
    bool ShowRestoreWarnings(const std::vector<tLoadProblem>& problems, const std::string& logPath);
    // The same dialog at the window's first idle that allows it: a load's notifications
    // may still hold the window when the load returns.
    void KeepRestoreWarnings(std::vector<tLoadProblem> problems, std::string logPath);
    // Shows the kept warnings when the window allows it now (from its idle); the window
    // may be gone when this returns.
    void ShowKeptWarnings();
    bool HasKeptWarnings() const { return !m_keptWarnings.empty(); }

    // The progress box of the load that runs now; null between loads.
    CLoadProgressWnd* GetProgressBox() const { return m_progressBox; }
    // A load of this window's own waits for the engine's end of load: the views catch up
    // when it ends, not at each file it tells of.
    bool IsPending() const override { return m_pending; }
    // The engine told of the end of the load.
    void LoadEnded() override { m_pending = false; }
    // The window is being destroyed: a load that is running goes on without it, and the
    // dialog after it stands over the host's window instead.
    void EditorClosing();

private:
    // Starts a load with `start` (true when the loader runs on its thread) and serves this
    // thread's messages until the load has ended, under the progress box (shown before
    // `start` with boxFirst, else after it: a performance's questions come first), which
    // counts `files` and has a Cancel when `cancellable`. `started` gets what `start`
    // answered. False when the window went away meanwhile: nothing of it, this part
    // included, may be touched.
    bool RunLoadOnThread(const std::function<bool()>& start, size_t files, bool cancellable, bool boxFirst,
                         bool* started);

    IEditorLoadsHost& m_host;
    ILoadsUiState& m_uiState;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    CXSInstance* m_context;
    // A load started here is waiting for the engine's end of load.
    bool m_pending = false;
    CLoadProgressWnd* m_progressBox = nullptr;
    // A load is running (its dialogs, the load, the wait for its end).
    bool m_running = false;
    // Warnings waiting for the window to allow their dialog.
    std::vector<tLoadProblem> m_keptWarnings;
    std::string m_keptLog;
};
