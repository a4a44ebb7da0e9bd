#include "plugin/PerformanceMgr.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/services/access/XSEngine.h"
#include "engine/services/loader/XSLoader.h"
#include "platform/mfc/ModuleState.h"
#include "plugin/CompoundFileCheck.h"
#include "plugin/dialogs/PerfDialogs.h"
#include "plugin/PerfStateParser.h"
#include "utils/LoadPaths.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

const char kDefaultPerformance[] = "XSDefault.xsp";

const char kVersionRefusedText[] =
    "The performance %s was saved by a version of the software that this version cannot load.";
const char kDamagedText[] = "The performance %s is damaged and cannot be loaded. Nothing was changed.";
const char kDamagedBecauseText[] =
    "The performance %s is damaged (%s) and cannot be loaded. Nothing was changed.";
const char kNotOurKindText[] =
    "VXI does not open this kind of file: %s\r\n\r\nIt opens instruments (.vxa) and performances (.xsp, "
    ".xsi). Nothing was changed.";
const char kPathTooLongText[] =
    "The path %s is too long: a file's full path may have at most 259 characters. Nothing was changed.";
const char kSaveFailedText[] =
    "The performance could not be saved to %s. The file that was there before is unchanged.";

struct tDialogKind
{
    const char* extension;
    const char* filter;
};

const tDialogKind kDialogKinds[] = {
    {"vxa", "Instrument Files (*.vxa)|*.vxa|All Files (*.*)|*.*||"},
    {"xsi", "All Instrument Files (*.xsi, *.vxa)|*.xsi;*.vxa|Instrument Files (*.vxa)|*.vxa|Instrument "
            "Performances (*.xsi)|*.xsi|All Files (*.*)|*.*||"},
    {"xsp",
     "All Performance Files (*.xsp, *.xsi)|*.xsp;*.xsi|VexaStudio Performances (*.xsp)|*.xsp|Instrument "
     "Performances (*.xsi)|*.xsi|All Files (*.*)|*.*||"},
    {"xsp",
     "All Performance Files (*.xsp, *.xsi, *.prf)|*.xsp;*.xsi;*.prf|VexaStudio Performances "
     "(*.xsp)|*.xsp|Instrument Performances (*.xsi)|*.xsi|VexaSampler 1.0 Performances (*.prf)|*.prf|All "
     "Files (*.*)|*.*||"},
    {"xsi", "Instrument Performance Files (*.xsi)|*.xsi;|All Files (*.*)|*.*||"},
};
constexpr int kSaveOnlyKind = 4;

PFN_PERF_FILE_DIALOG g_fileDialog = &RunPerformanceFileDialog;
PFN_PERF_MISSING_ITEMS g_missingItems = &RunMissingItemsDialog;

void ShowPathMessage(const char* format, const char* path)
{
    // Room for the whole path, however long: the message names the file as given.
    std::vector<char> text(strlen(format) + (path ? strlen(path) : 0) + 1);
    snprintf(text.data(), text.size(), format, path ? path : "");
    ShowMessageBox(text.data(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// The damaged-file message, with what is wrong with the file's structure when the check
// before the open found it.
void ShowDamagedMessage(const char* path, const std::string& damage)
{
    if (damage.empty()) {
        ShowPathMessage(kDamagedText, path);
        return;
    }
    char text[MAX_PATH + 400];
    snprintf(text, sizeof(text), kDamagedBecauseText, path ? path : "", damage.c_str());
    ShowMessageBox(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

tPerfConfiguration FullWorkspace()
{
    tPerfConfiguration c;
    memset(&c, 0xFF, sizeof(c));
    c.ulSize = kPerfConfigSize;
    c.bUseAsDefault = 0;
    return c;
}

// The component streams of a file read into one block, with the span of each.
struct tReadComponents
{
    std::vector<uint8_t> bytes;
    std::vector<tPerfRecordSpan> records;
};

// The problem flags of every queued instrument, in queue order.
std::vector<uint32_t> QueuedProblems(CXSLoader* loader)
{
    std::vector<uint32_t> problems;
    for (CQueuedInstrument* item = loader->FirstInstrument(); item; item = loader->NextInstrument())
        problems.push_back(item->GetProblems());
    return problems;
}

} // namespace

CPerformanceMgr::CPerformanceMgr(CXSEngine* engine)
    : CVexaState(engine), m_config(FullWorkspace()), m_projectManagement(false), m_dialogPath{},
      m_instrumentOffset(-1)
{
    m_file.Init(kPerfFileCompound, nullptr);
    tPerfConfiguration stored{};
    DWORD size = sizeof(stored);
    if (ReadSetting(SettingId::PerformanceConfiguration, &stored, &size) && size == sizeof(stored))
        m_config = stored;
}

CPerformanceMgr::~CPerformanceMgr() = default;

void CPerformanceMgr::SetDialogHandlers(PFN_PERF_FILE_DIALOG fileDialog, PFN_PERF_MISSING_ITEMS missingItems)
{
    g_fileDialog = fileDialog;
    g_missingItems = missingItems;
}

// ---------------------------------------------------------------------------------
// The state buffer, through the state exchange file when asked

bool CPerformanceMgr::StateFilePath(char* path, uint32_t size) const
{
    // Both sides of one exchange serve the same engine; other instances have their own.
    const void* key = m_engine ? static_cast<const void*>(m_engine->GetEngine()) : nullptr;
    return CPerformanceFile::GetStateFilePath(path, size, key);
}

bool CPerformanceMgr::GetState(void* buffer, uint32_t* size, bool flag)
{
    if (!CVexaState::GetState(buffer, size, flag))
        return false;
    if (flag)
        return true;
    char path[MAX_PATH];
    return StateFilePath(path, sizeof(path)) && WriteStateFile(path, buffer, *size, false, m_file.GetPath());
}

bool CPerformanceMgr::SetState(const void* buffer, uint32_t size, bool flag)
{
    if (!flag) {
        char path[MAX_PATH];
        // The caller hands the buffer the exchange file is read into.
        if (!StateFilePath(path, sizeof(path)) || !ReadStateFile(path, const_cast<void*>(buffer), size, true))
            return false;
    }
    return CVexaState::SetState(buffer, size, flag);
}

bool CPerformanceMgr::FinishRestoringPerformance()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return true;
}

bool CPerformanceMgr::GetStateRemote(void* buffer, uint32_t* size)
{
    if (!size || !m_engine)
        return false;
    const int32_t needed = m_engine->RequestRemoteState(0);
    if (needed < 0)
        return false;
    bool result = false;
    if (buffer && *size >= uint32_t(needed) && m_engine->RequestRemoteState(1) != -1) {
        char path[MAX_PATH];
        result = StateFilePath(path, sizeof(path)) && ReadStateFile(path, buffer, uint32_t(needed), true);
    }
    *size = uint32_t(needed);
    return result;
}

bool CPerformanceMgr::SetStateRemote(const void* buffer, uint32_t size, const char* path)
{
    char file[MAX_PATH];
    if (!m_engine || !StateFilePath(file, sizeof(file)) || !WriteStateFile(file, buffer, size, false, path))
        return false;
    m_engine->RequestRemoteState(2);
    return true;
}

// ---------------------------------------------------------------------------------
// Performance files

bool CPerformanceMgr::OnSavePerformance(const char* path)
{
    return SavePerformance(path, false);
}

bool CPerformanceMgr::SavePerformance(const char* path, bool)
{
    if (!path || !path[0])
        return false;
    if (!m_file.SetPath(path)) {
        ShowPathMessage(kPathTooLongText, path);
        return false;
    }
    bool ok = m_file.Open(true, &m_config);
    if (ok) {
        const uint32_t mask = m_file.GetConfig().ulComponentMasks;
        for (const tPerfComponentProperty* row = GetFirstActive(mask); row && ok; row = GetNextActive(mask)) {
            tPerfComponent c{};
            c.ulId = row->ulId;
            // A component that holds the instance's state and could not be saved fails the
            // save rather than leave a file that silently lacks it.
            const int saved = SaveRestoreComponent(kPerfSave, &c, false, true);
            ok = (saved || !PerfComponentCarriesState(c.ulId)) && m_file.WriteComponent(&c);
            FreeComponent(&c);
        }
        // Closing commits the new file and puts it in place; a failed part drops it.
        ok = m_file.Close(ok);
    }
    if (!ok)
        ShowPathMessage(kSaveFailedText, path);
    else if (m_config.bUseAsDefault)
        SetVexaDefaultPerformance(path);
    // The UI records stay the caller's.
    SetUIStateBuffer(nullptr, 0);
    return ok;
}

namespace {

// Opens the performance file at `path` for reading when its structure and version are
// whole; otherwise tells the user why not (a missing file and one of the oldest format
// quietly) and answers false with nothing open. Not a member: the manager's exported
// members are a fixed set that outside programs link against.
bool OpenForRestore(CPerformanceFile& file, uint32_t startupFlags, const char* path)
{
    if (!file.Open(false, nullptr)) {
        // A file that is there but is no performance file is damaged; a missing file or
        // one of the oldest format fails quietly.
        const DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !file.IsPrfFile()) {
            // A file of another kind altogether (a sound bank, a text) is not a damaged
            // performance: it is a kind VXI does not open.
            if (!file.IsPerformancePath() && !CCompoundFileCheck::HasSignature(path))
                ShowPathMessage(kNotOurKindText, path);
            else
                ShowDamagedMessage(path, file.GetDamage());
        }
        return false;
    }
    if (!file.IsVersionAccepted(startupFlags)) {
        ShowPathMessage(kVersionRefusedText, path);
        file.Close();
        return false;
    }
    return true;
}

} // namespace

bool CanRestorePerformance(CPerformanceMgr& manager, const char* path)
{
    CPerformanceFile& file = manager.GetPerformanceFile();
    // A path too long for the file object is the restore's to report.
    if (!path || !file.SetPath(path) || file.IsInstrumentFile())
        return true;
    if (!OpenForRestore(file, manager.GetStartupFlags(), path))
        return false;
    file.Close();
    return true;
}

bool CPerformanceMgr::ParsePerformanceFile(const char* path)
{
    if (!OpenForRestore(m_file, GetStartupFlags(), path))
        return false;
    // Every stream is read and checked before anything is restored: a damaged file
    // changes nothing.
    tReadComponents read;
    bool damaged = false;
    const uint32_t mask = 0xFFFFFFFFu;
    for (const tPerfComponentProperty* row = GetFirstActive(mask); row && !damaged;
         row = GetNextActive(mask)) {
        tPerfComponent c{};
        c.ulId = row->ulId;
        const PerfStreamRead found = m_file.ReadComponent(&c);
        if (found == kPerfStreamDamaged ||
            (found == kPerfStreamRead && read.bytes.size() + c.ulSize > 0xFFFFFFFFu)) {
            damaged = true;
        } else if (found == kPerfStreamRead) {
            read.records.push_back({c.ulId, uint32_t(read.bytes.size()), c.ulSize});
            read.bytes.insert(read.bytes.end(), static_cast<uint8_t*>(c.pData),
                              static_cast<uint8_t*>(c.pData) + c.ulSize);
        }
        FreeComponent(&c);
    }
    m_file.Close();
    if (damaged) {
        ShowPathMessage(kDamagedText, path);
        return false;
    }
    if (!CheckComponents(read.bytes.data(), read.records, false))
        return false;
    ClearDelayedComponents();
    for (const tPerfRecordSpan& r : read.records) {
        if (!r.size)
            continue;
        tPerfComponent c{};
        c.ulId = r.id;
        c.pData = read.bytes.data() + r.offset;
        c.ulSize = r.size;
        c.pfnFree = PerfFreeNotOwned();
        SaveRestoreComponent(kPerfRestore, &c, false, true);
    }
    RestoreDelayedComponents();
    return true;
}

bool CPerformanceMgr::OnRestorePerformance(const char* path, int port, int channel, bool flag, int stackPos,
                                           int index, bool run)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CXSLoader* loader = GetEngineLoader();
    if (!path || !loader)
        return false;
    // The one limit of a load's path, whatever the file: said here for a caller that
    // did not check it where the name was given.
    if (IsLoadPathTooLong(path)) {
        ShowMessageBoxStr(LoadPathTooLongText(path), nullptr, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!m_file.SetPath(path))
        return false;
    SetTarget(port, channel);
    SetQueryMode(false);
    const tPerfConfiguration config = m_file.GetConfig();
    if (m_file.IsInstrumentFile()) {
        loader->Setup(kInstrumentLoad, path, nullptr, port, channel, &config, flag, stackPos);
        QueueRequest request{path, port, channel, index, stackPos, 0, 0xFFFFFFFFu, 0};
        loader->QueueInstrument(request);
        return loader->Run(run) == 0;
    }
    const bool xsi = m_file.IsInstrumentPerformance();
    loader->Setup(xsi ? kPerformanceInstrumentLoad : kPerformanceLoad, path,
                  xsi ? m_file.GetHeader().szPath : nullptr, port, channel, &config, flag, stackPos);
    if (!ParsePerformanceFile(path))
        return false;
    if (loader->HasMissingItems() && g_missingItems) {
        const bool warningsOnly = (GetStartupFlags() & kPerfOptionWarningsOnly) != 0;
        // An aborted load never starts: nothing of the queue loads.
        if (g_missingItems(this, warningsOnly) != IDOK && !warningsOnly)
            return false;
    }
    const std::vector<uint32_t> before = QueuedProblems(loader);
    const bool started = loader->Run(run) == 0;
    // A load on this thread has ended here. Instruments that failed while it ran (a file
    // the engine refused, an effect that is not installed, a state not taken whole) are
    // listed with their reasons; the others are loaded and stay.
    if (started && !run && g_missingItems && QueuedProblems(loader) != before)
        g_missingItems(this, true);
    return started;
}

bool RestoreInstrumentFiles(CPerformanceMgr& manager, const CPerformanceMgr::tInstrumentFile* files,
                            size_t count, int port, int channel, bool stackFirst, bool run)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CXSLoader* loader = manager.GetEngineLoader();
    if (!files || count == 0 || !loader)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (!files[i].path || IsLoadPathTooLong(files[i].path))
            return false;
    }
    CPerformanceFile& file = manager.GetPerformanceFile();
    if (!file.SetPath(files[0].path))
        return false;
    manager.SetTarget(port, channel);
    manager.SetQueryMode(false);
    const tPerfConfiguration config = file.GetConfig();
    const int first = stackFirst ? 0 : -1;
    loader->Setup(kInstrumentLoad, files[0].path, nullptr, port, channel, &config, false, first);
    for (size_t i = 0; i < count; ++i) {
        QueueRequest request{files[i].path,      port, channel,     files[i].index,
                             i == 0 ? first : 0, 0,    0xFFFFFFFFu, 0};
        loader->QueueInstrument(request);
    }
    return loader->Run(run) == 0;
}

int ShowLoadWarnings(CPerformanceMgr& manager)
{
    return g_missingItems ? g_missingItems(&manager, true) : IDOK;
}

int ShowLoadWarnings(CPerformanceMgr& manager, const std::vector<tLoadProblem>& problems,
                     const std::string& logPath)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return RunLoadProblemsDialog(&manager, problems, logPath);
}

bool CPerformanceMgr::OnQueryPerformance(const char* path)
{
    CXSLoader* loader = GetEngineLoader();
    if (!path || !loader)
        return false;
    if (!m_file.SetPath(path))
        return false;
    SetTarget(0, 0);
    SetQueryMode(true);
    const tPerfConfiguration config = m_file.GetConfig();
    loader->Setup(m_file.IsInstrumentPerformance() ? kPerformanceInstrumentLoad : kPerformanceLoad, path,
                  m_file.GetHeader().szPath, 0, 0, &config, false, -1);
    return ParsePerformanceFile(path);
}

// ---------------------------------------------------------------------------------
// Dialogs

bool CPerformanceMgr::GetDialogKind(int kind, const char** defaultExtension, const char** filter)
{
    if (kind < 0 || kind >= int(sizeof(kDialogKinds) / sizeof(kDialogKinds[0])))
        return false;
    if (defaultExtension)
        *defaultExtension = kDialogKinds[kind].extension;
    if (filter)
        *filter = kDialogKinds[kind].filter;
    return true;
}

int CPerformanceMgr::RunDialog(bool save, int kind, const char* initialDir, const char* fileName, HWND parent)
{
    tPerfFileDialogRequest request{};
    request.save = save;
    request.kind = kind;
    request.flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST
                         : OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    request.initialDir = initialDir && initialDir[0] ? initialDir : nullptr;
    request.fileName = fileName;
    request.parent = parent;
    request.manager = this;
    request.instrumentOffset = -1;
    int result = IDCANCEL;
    const bool known =
        GetDialogKind(kind, &request.defaultExtension, &request.filter) && !(kind == kSaveOnlyKind && !save);
    if (known && g_fileDialog)
        result = g_fileDialog(&request);
    if (!save) {
        if (result == kPerfDialogProjectManagement)
            result = IDCANCEL;
        m_instrumentOffset = result == IDOK ? request.instrumentOffset : -1;
    }
    // A chosen path always ends inside its field (the dialog answers with none longer).
    if (result == IDOK && strnlen(request.path, sizeof(request.path)) >= sizeof(request.path))
        result = IDCANCEL;
    if (result == IDOK) {
        static_assert(sizeof(m_dialogPath) >= sizeof(request.path));
        lstrcpynA(m_dialogPath, request.path, sizeof(m_dialogPath));
    } else {
        m_dialogPath[0] = 0;
    }
    return result;
}

int CPerformanceMgr::DoModalDialogLoad(int kind, const char* initialDir, const char* fileName, HWND parent)
{
    return RunDialog(false, kind, initialDir, fileName, parent);
}

int CPerformanceMgr::DoModalDialogSave(int kind, const char* initialDir, const char* fileName, HWND parent)
{
    return RunDialog(true, kind, initialDir, fileName, parent);
}

// ---------------------------------------------------------------------------------
// Default performance, configuration, loading queue

void CPerformanceMgr::GetVexaDefaultPerformance(char* path, uint32_t size)
{
    if (!path || !size)
        return;
    path[0] = 0;
    char folder[MAX_PATH] = {};
    DWORD bytes = sizeof(folder) - 1;
    if (!ReadSetting(SettingId::InstallDirectory19, folder, &bytes) || !folder[0])
        return;
    const int n = snprintf(path, size, "%s\\%s", folder, kDefaultPerformance);
    if (n < 0 || uint32_t(n) >= size)
        path[0] = 0;
}

bool CPerformanceMgr::SetVexaDefaultPerformance(const char* path)
{
    char target[MAX_PATH];
    GetVexaDefaultPerformance(target, sizeof(target));
    if (!path || !target[0])
        return false;
    // Copied beside the default first and moved over it whole, as a save is.
    std::string temp = std::string(target) + ".new";
    if (!CopyFileA(path, temp.c_str(), FALSE))
        return false;
    if (!MoveFileExA(temp.c_str(), target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

void CPerformanceMgr::GetCopyConfig(tPerfConfiguration* out) const
{
    if (out)
        *out = m_config;
}

void CPerformanceMgr::SetConfig(const tPerfConfiguration* config)
{
    if (!config)
        return;
    m_config = *config;
    WriteSetting(SettingId::PerformanceConfiguration, &m_config, sizeof(m_config));
}

bool CPerformanceMgr::InitDownloadSession(const char* path)
{
    CXSLoader* loader = GetEngineLoader();
    if (!loader)
        return false;
    loader->Reset(path, nullptr);
    return true;
}

bool CPerformanceMgr::IsChannelMarkedForDownload(int port, int channel)
{
    CXSLoader* loader = GetEngineLoader();
    return loader && loader->TargetsChannel(port, channel);
}

bool CPerformanceMgr::AddInstrument(const char* path, int index, int channel, int port, uint32_t bank,
                                    uint32_t program, bool set)
{
    CXSLoader* loader = GetEngineLoader();
    return loader && loader->QueueInstrument({path, port, channel, index, set ? 0 : -1, bank, program, 0});
}

bool CPerformanceMgr::AddGMInstrument(const char* path, int index, int channel, int port, uint32_t bank)
{
    CXSLoader* loader = GetEngineLoader();
    return loader && loader->QueueInstrument({path, port, channel, index, -1, bank, 0xFFFFFFFFu, 1});
}

int CPerformanceMgr::GetNumInstrumentsToLoad()
{
    CXSLoader* loader = GetEngineLoader();
    int count = 0;
    for (CQueuedInstrument* item = loader ? loader->FirstInstrument() : nullptr; item;
         item = loader->NextInstrument())
        ++count;
    return count;
}

int CPerformanceMgr::RunProjectManager(const char*)
{
    return 0;
}

CProjectManagement::CProjectManagement() : m_state(nullptr), m_currentFile{} {}

CProjectManagement& CProjectManagement::operator=(const CProjectManagement& other)
{
    if (this != &other) {
        m_state = other.m_state;
        std::memcpy(m_currentFile, other.m_currentFile, sizeof(m_currentFile));
    }
    return *this;
}

CXSLoader* CProjectManagement::GetEngineLoader() const
{
    return m_state ? m_state->GetEngineLoader() : nullptr;
}

const char* CProjectManagement::GetCurrentFile() const
{
    return m_currentFile;
}
