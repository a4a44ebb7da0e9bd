// The performance manager: the state of the instance saved to and loaded from
// performance files (".xsp" any set of components, ".xsi" an instrument performance;
// instrument files ".vxa" load through the same call), the load configuration that
// chooses which components a save includes, the default performance and the state
// exchange with a remote peer. The editor window owns one; outside host programs use
// the exported class.
//
// The open and save dialogs and the dialogs about missing and failed items are those of
// plugin/dialogs. SetDialogHandlers replaces them (programs that run without a user,
// and tests); with null handlers the file dialogs answer IDCANCEL and a load with
// missing items goes on as if confirmed.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/PerformanceFile.h"
#include "plugin/VexaState.h"

class CPerformanceMgr;

// Engine option bit: missing items of a load are reported by the warnings dialog instead
// of the conflict dialog.
constexpr uint32_t kPerfOptionWarningsOnly = 0x100;
// The dialog ended through its project-management button.
constexpr int kPerfDialogProjectManagement = 1025;

// What an open or save dialog is asked, and what it answers.
struct tPerfFileDialogRequest
{
    bool save;
    int kind;
    const char* defaultExtension;
    const char* filter; // "text|pattern|...||"
    DWORD flags;        // OFN_ flags
    const char* initialDir;
    const char* fileName;
    HWND parent;
    CPerformanceMgr* manager;
    char path[MAX_PATH];  // the chosen file (IDOK)
    int instrumentOffset; // the chosen instrument of a file, -1 all (open, IDOK)
};
typedef int (*PFN_PERF_FILE_DIALOG)(tPerfFileDialogRequest* request);
// Shown when a parsed performance has items that cannot be found; IDOK goes on, anything
// else aborts the load (unless the host asked for warnings only). Called again with
// warningsOnly after a load on the caller's thread in which instruments failed, to list
// them with their reasons.
typedef int (*PFN_PERF_MISSING_ITEMS)(CPerformanceMgr* manager, bool warningsOnly);

class VXI_STATE_API CPerformanceMgr : public CVexaState
{
public:
    explicit CPerformanceMgr(CXSEngine* engine);
    // Not virtual, as the base class's (see VexaState.h).
    ~CPerformanceMgr();
    CPerformanceMgr(const CPerformanceMgr&) = delete;
    CPerformanceMgr& operator=(const CPerformanceMgr&) = delete;

    // The slots after the base class's: GetState, SetState, FinishRestoringPerformance,
    // OnSavePerformance, OnRestorePerformance.
    // With flag false a successful save also goes to the state exchange file.
    bool GetState(void* buffer, uint32_t* size, bool flag) override;
    // With flag false the state is first read from the state exchange file into
    // `buffer` (exactly `size` bytes; false when the file does not hold them).
    bool SetState(const void* buffer, uint32_t size, bool flag) override;
    bool FinishRestoringPerformance() override;
    // Saves the performance; false (the old file unchanged, the user told) on failure.
    virtual bool OnSavePerformance(const char* path);
    // Loads an instrument file or a performance file onto port and channel; `run` true
    // loads on the loader's thread. True when the load was started (or done). Items of a
    // performance that cannot be found are shown before the load, instruments that failed
    // in a load on this thread after it.
    virtual bool OnRestorePerformance(const char* path, int port, int channel, bool flag, int stackPos,
                                      int index, bool run);
    // One file of a load of several instrument files.
    struct tInstrumentFile
    {
        const char* path;
        int index; // the instrument in the file, -1 all
    };
    // Reads a performance to show what it holds: query mode stays on until the next
    // restore (the mixer, UI and MIDI port states are not applied).
    bool OnQueryPerformance(const char* path);
    bool SavePerformance(const char* path, bool flag);
    // Restores the components of a performance file; nothing is restored from a file
    // that is missing, refused by version, or damaged (the user is told).
    bool ParsePerformanceFile(const char* path);
    int DoModalDialogLoad(int kind, const char* initialDir, const char* fileName, HWND parent);
    int DoModalDialogSave(int kind, const char* initialDir, const char* fileName, HWND parent);
    static void SetDialogHandlers(PFN_PERF_FILE_DIALOG fileDialog, PFN_PERF_MISSING_ITEMS missingItems);
    // Default extension and filter of a dialog kind (0 to 4); false for another kind.
    static bool GetDialogKind(int kind, const char** defaultExtension, const char** filter);

    bool GetStateRemote(void* buffer, uint32_t* size);
    bool SetStateRemote(const void* buffer, uint32_t size, const char* path);

    bool SetVexaDefaultPerformance(const char* path);
    void GetVexaDefaultPerformance(char* path, uint32_t size);

    bool InitDownloadSession(const char* path);
    bool IsChannelMarkedForDownload(int port, int channel);
    bool AddInstrument(const char* path, int index, int channel, int port, uint32_t bank, uint32_t program,
                       bool set);
    bool AddGMInstrument(const char* path, int index, int channel, int port, uint32_t bank);
    int GetNumInstrumentsToLoad();

    tPerfConfiguration* GetConfig() { return &m_config; }
    void GetCopyConfig(tPerfConfiguration* out) const;
    // Stores the configuration and keeps it for the next manager in the user's settings.
    void SetConfig(const tPerfConfiguration* config);

    const char* GetPathName() const { return m_dialogPath; }
    int GetInstrumentOffset() const { return m_instrumentOffset; }
    bool IsProjectManagementMode() const { return m_projectManagement; }
    void SetProjectManagementMode(bool on) { m_projectManagement = on; }
    uint32_t GetVersion() const { return m_file.GetHeader().ulVersion; }
    const char* GetCurPerformanceFile() const { return m_file.GetPath(); }
    int RunProjectManager(const char* path);
    // The window that the dialogs about a load are owned by and centred over; null: none.
    void SetDialogOwner(HWND owner) { m_dialogOwner = owner; }
    HWND GetDialogOwner() const { return m_dialogOwner; }
    void CleanUpMemory() {}
    CPerformanceFile& GetPerformanceFile() { return m_file; }

private:
    // The state exchange file of this instance.
    bool StateFilePath(char* path, uint32_t size) const;
    int RunDialog(bool save, int kind, const char* initialDir, const char* fileName, HWND parent);
    tPerfConfiguration m_config;
    CPerformanceFile m_file;
    bool m_projectManagement;
    char m_dialogPath[MAX_PATH];
    int m_instrumentOffset;
    HWND m_dialogOwner = nullptr;
};

// Whether the manager's OnRestorePerformance can open the file at all, asked before a
// load is shown as running: an instrument file by its name, else a performance file whose
// structure and version this version reads. A file of another kind, a damaged one and one
// refused by version are said in a box; a missing file fails quietly. Restores nothing.
bool CanRestorePerformance(CPerformanceMgr& manager, const char* path);

// Loads instrument files onto port and channel in one run of the loading queue, in their
// order: the first replaces the channel's instrument (or joins its stack with
// stackFirst), the others join the stack. `run` as in OnRestorePerformance. The queue then
// holds one item per file, in the same order. False, with nothing queued, when a path is
// longer than a load takes (the caller checks names where they are given).
bool RestoreInstrumentFiles(CPerformanceMgr& manager, const CPerformanceMgr::tInstrumentFile* files,
                            size_t count, int port, int channel, bool stackFirst, bool run);
// The warnings dialog over the queue as it is (after a load on the loader's thread, whose
// failures OnRestorePerformance cannot wait for); the handler's answer.
int ShowLoadWarnings(CPerformanceMgr& manager);
// The warnings dialog over problems taken earlier (a project the host restored while the
// editor was closed), with the log they were written to.
int ShowLoadWarnings(CPerformanceMgr& manager, const std::vector<tLoadProblem>& problems,
                     const std::string& logPath);

// A state object and the file it works on, handed to the project manager.
class VXI_STATE_API CProjectManagement
{
public:
    // Defined in the library: outside programs reach them through its export table.
    CProjectManagement();
    CProjectManagement(const CProjectManagement&) = default;
    // Copies the whole record.
    CProjectManagement& operator=(const CProjectManagement& other);
    // The state's loader; null without a state.
    CXSLoader* GetEngineLoader() const;
    const char* GetCurrentFile() const;

    CVexaState* m_state;
    char m_currentFile[MAX_PATH];
};
