/*
 * Builds the catalogue of insert effects by searching folders for libraries, probing each one and
 * filing the usable modules in lists and named categories, then makes and destroys live effects
 * from those modules. A scan reads the blocked list before it loads anything, because the folder
 * walk consults that list for every library. The lists own the modules and the categories only
 * point at them. A module that a live effect still uses when its list is emptied moves to a
 * retired list. Hosted VST effects also need the effects thread and a ring, which exist only
 * outside a host.
 */
#include "engine/services/fxhost/FxPluginManager.h"

#include <objbase.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "engine/services/access/HostPortTable.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/fxhost/VstFxThread.h"
#include "engine/services/access/XSEngine.h"
#include "utils/MessageBox.h"
#include "utils/MyFileFind.h"
#include "utils/Settings.h"

namespace {
constexpr const char* kBlockedSection = "Blocked Plugins";
constexpr const char* kBlockedFile = "bfx.ini";
// Folders nested deeper than this are not searched (a link loop cannot go on for ever).
constexpr int kMaxScanDepth = 16;
// An effect library offering more effects than this is taken as answering every index.
constexpr int32_t kMaxLibraryEffects = 256;
// A shell naming more members than this is taken as never ending its list.
constexpr int kMaxShellMembers = 4096;

// The probe of a shell library: its identifiers, filled on the probe thread.
struct tShellProbeJob
{
    // The probe thread works on its own copy of the path, so it does not depend on the caller's
    // string if the probe outlasts the call.
    char path[MAX_PATH];
    std::vector<uint32_t> identifiers;
};

// Runs on the guarded probe thread, since loading a foreign library already executes its code.
// Every early exit leaves the identifiers empty, which the caller counts as 0 members.
void RunShellProbe(void* context)
{
    auto* job = static_cast<tShellProbeJob*>(context);
    HMODULE library = LoadLibraryA(job->path);
    if (!library)
        return;
    // VST 2 libraries export their entry as VSTPluginMain; older ones use main, so that name is
    // tried second.
    auto entry = LibraryExport<VstPluginEntryProc>(library, "VSTPluginMain");
    if (!entry)
        entry = LibraryExport<VstPluginEntryProc>(library, "main");
    if (entry) {
        // A shell asks its host for the current identifier while its entry runs. It is reset to 0
        // first so that a member chosen earlier is not built in place of the shell itself.
        SetCurrentFxShellId(0);
        AEffect* effect = entry(HostedEffectCallback);
        if (IsVstEffect(effect)) {
            if (VstDispatch(effect, effGetPlugCategory) == kPlugCategShell)
                for (int i = 0; i < kMaxShellMembers; ++i) {
                    char name[256] = {};
                    VstIntPtr id = VstDispatch(effect, effShellGetNextPlugin, 0, 0, name);
                    if (id == 0)
                        break;
                    // Identifier 0 ends the list and is never stored, which leaves 0 free to stand
                    // for an ordinary plug-in in ScanVst.
                    job->identifiers.push_back(uint32_t(id));
                }
            // The effect's code and usually its memory belong to the library, so it must be closed
            // before FreeLibrary unmaps them.
            VstDispatch(effect, effClose);
        }
    }
    FreeLibrary(library);
}

// A path kept in a buffer of MAX_PATH characters must fit whole with its terminator: cut
// short it would name another file ("....vxa" would become "....vx").
bool FitsPathBuffer(const char* path)
{
    return strlen(path) < MAX_PATH;
}

std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void DeleteCategories(std::vector<tFxCategory*>& categories)
{
    for (tFxCategory* c : categories)
        delete c;
    categories.clear();
}
} // namespace

CFxPluginManager::CFxPluginManager(CMixer* mixer)
    : CFxPluginManager(mixer, mixer ? mixer->GetEngine() : nullptr)
{}

CFxPluginManager::CFxPluginManager(CMixer* mixer, tLumoraEngine* engine)
    : m_vstPluginsPath(), m_vstThread(nullptr), m_hostPorts(nullptr), m_rewireMode(0), m_mixer(mixer),
      m_engine(engine), m_builtIn(nullptr), m_probeTimeout(kFxProbeTimeoutDefault), m_comInitialised(false)
{
    // The library this code lives in, so that a scan never probes it as an effect.
    HMODULE self = nullptr;
    char path[MAX_PATH] = {};
    // The address of a function in this file identifies the module, and the unchanged reference
    // count means there is no handle to free. GetModuleFileNameA returns the full buffer size when
    // it cuts a path, so a cut path is not kept; an empty m_ownModule then matches nothing in
    // IsOwnModule.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&FileNameOf), &self) &&
        GetModuleFileNameA(self, path, sizeof(path)) < sizeof(path))
        m_ownModule = path;
    // Inside a host the thread, the port table and COM are left out, so m_vstThread and
    // m_hostPorts stay null and each use of them has to check.
    if (IsInProcess())
        return;
    // COM counts a repeated initialisation as success too, and each success needs one
    // CoUninitialize on the same thread. The manager must therefore be destroyed on the thread
    // that built it.
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
    m_hostPorts = new CHostPortTable(m_engine);
    m_vstThread = new CVstFxThread(this);
    m_vstThread->Start();
}

CFxPluginManager::~CFxPluginManager()
{
    // The mixer removed its effects before; whatever is left goes now, while the
    // modules and the rings it uses still exist.
    while (!m_effects.empty())
        RemoveEffect(m_effects.back());
    if (m_vstThread) {
        m_vstThread->Stop();
        // A thread that had to be parked keeps its object for good.
        if (!m_vstThread->IsAbandoned())
            delete m_vstThread;
        m_vstThread = nullptr;
    }
    // Deleted only after the effects are gone and the thread was stopped, because RemoveEffect
    // releases rings through this table.
    delete m_hostPorts;
    // With the categories gone first, DeleteList has no references left to clear.
    DeleteCategories(m_vstCategories);
    DeleteCategories(m_libraryCategories);
    // DeleteList can still move a module with a live instance to m_retired, so the retired modules
    // are deleted after this loop, not before it.
    for (int list = 0; list < kFxListCount; ++list)
        DeleteList(list);
    for (CFxPluginModule* m : m_retired)
        delete m;
    m_retired.clear();
    for (tFxProgramEntry* entry : m_programs)
        delete entry;
    m_programs.clear();
    m_blocked.clear();
    if (m_comInitialised)
        CoUninitialize();
}

bool CFxPluginManager::IsInProcess() const
{
    return m_engine && (m_engine->dwHostOptions & kHostOptInProcess);
}

// Empties one list, deleting the modules nobody uses and retiring the others. Categories lose
// their pointers to these modules but stay in place themselves, so a category may be empty after a
// new scan.
void CFxPluginManager::DeleteList(int list)
{
    std::vector<CFxPluginModule*>& modules = m_lists[list];
    // Categories refer to the modules of lists 0 and 1; forget them first.
    for (std::vector<tFxCategory*>* categories : {&m_libraryCategories, &m_vstCategories})
        for (tFxCategory* c : *categories)
            for (auto it = c->modules.begin(); it != c->modules.end();) {
                bool owned = false;
                for (CFxPluginModule* m : modules)
                    owned = owned || m == *it;
                it = owned ? c->modules.erase(it) : it + 1;
            }
    for (CFxPluginModule* m : modules) {
        // An effect bound to it, or an instance it made (of an effect bound since to
        // another module of its type), keeps it.
        bool inUse = m->GetInstanceCount() > 0;
        // Both tests are needed: an effect may be bound to a module that did not make its
        // instance, and the module that did make it must survive as well.
        for (const CEffectsPlugin* effect : m_effects)
            inUse = inUse || effect->GetModule() == m;
        if (inUse)
            m_retired.push_back(m);
        else
            delete m;
    }
    modules.clear();
}

bool CFxPluginManager::ReadInstallFolder(int id, std::string* folder)
{
    char text[MAX_PATH] = {};
    DWORD size = sizeof(text);
    // A text that fills the buffer may have been cut, so it is refused: with MAX_PATH at 260, 258
    // characters is the longest folder accepted.
    if (!ReadSetting(id, text, &size) || !text[0] || strnlen(text, sizeof(text)) >= sizeof(text) - 1)
        return false;
    *folder = text;
    // Callers append a backslash and a name, so "C:\Studio\" becomes "C:\Studio" here. A text of
    // nothing but backslashes ends up empty and counts as not set.
    while (!folder->empty() && folder->back() == '\\')
        folder->pop_back();
    return !folder->empty();
}

std::vector<std::pair<std::string, const char*>> CFxPluginManager::GetLibraryFolders() const
{
    std::vector<std::pair<std::string, const char*>> folders;
    std::string install;
    const bool inProcess = IsInProcess();
    if (!ReadInstallFolder(inProcess ? SettingId::InstallDirectory18 : SettingId::InstallDirectory19,
                           &install))
        return folders;
    // Effect libraries live in these two folders of the installation; the rest of it
    // (this library, the installer helper, anything else) is never loaded here.
    for (const char* sub : {"Components", "qfxplugins"})
        folders.emplace_back(install + "\\" + sub, inProcess ? sub : nullptr);
    return folders;
}

// Replaces the catalogue. Module pointers taken earlier are invalid afterwards unless an effect or
// instance kept the module alive.
void CFxPluginManager::ScanPlugins()
{
    if (IsInProcess()) {
        DeleteList(kFxListLibraries);
        // The built-in effect has no library path and is always entry 0 of the list in a host. It
        // is added whatever its status and is filed in no category.
        m_lists[kFxListLibraries].push_back(new CFxPluginModule(this, nullptr, kFxModuleLibrary, 0));
        for (const auto& folder : GetLibraryFolders())
            ScanLibraries(folder.first, folder.second);
        return;
    }
    ScanProgramFolders();
    DeleteList(kFxListFailed);
    // Must come before the library scans, which skip what it lists, and after the failed list is
    // emptied.
    ReadBlockedList();
    DeleteList(kFxListLibraries);
    for (const auto& folder : GetLibraryFolders())
        ScanLibraries(folder.first, folder.second);
    DeleteList(kFxListVst);
    bool anySearchPath = false;
    // Search paths are numbered settings read as 0, 1, 2 and so on. The first missing number ends
    // the list, so a path stored after a gap is not reached.
    for (int n = 0;; ++n) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "%d", n);
        char path[MAX_PATH] = {};
        DWORD size = sizeof(path);
        if (!ReadSetting(SettingId::VSTSearchPath, path, &size, suffix))
            break;
        // Set even for an empty or switched-off path: once any numbered path exists, the single
        // older setting below is no longer consulted.
        anySearchPath = true;
        path[sizeof(path) - 1] = 0;
        // Bit 0 of the path's control value switches the folder off; a missing control value reads
        // as 0 and leaves it on.
        if (!(ReadSettingDword(SettingId::VSTSearchControl, 0, suffix) & 1) && path[0])
            ScanVst(path, nullptr);
    }
    if (!anySearchPath) {
        memset(m_vstPluginsPath, 0, sizeof(m_vstPluginsPath));
        DWORD size = sizeof(m_vstPluginsPath);
        ReadSetting(SettingId::VSTPluginsPath, m_vstPluginsPath, &size);
        m_vstPluginsPath[sizeof(m_vstPluginsPath) - 1] = 0;
        if (m_vstPluginsPath[0])
            ScanVst(m_vstPluginsPath, nullptr);
    }
    DeleteList(kFxListSpare);
}

int CFxPluginManager::StartCompanionModules()
{
    return 0;
}

int CFxPluginManager::StopCompanionModules()
{
    if (m_vstThread)
        m_vstThread->RemoveAllEffects();
    // Effects of the other kind are removed as well: nothing is left behind in the
    // engine's slots or in strips and instruments that outlive the list.
    while (!m_effects.empty())
        RemoveEffect(m_effects.back());
    return 0;
}

// The names are collected whole, so the search handle is closed before the caller descends and at
// most one is open at a time, however deep the tree.
std::vector<std::pair<std::string, std::string>> CFxPluginManager::SubFolders(const std::string& folder,
                                                                              const char* category)
{
    std::vector<std::pair<std::string, std::string>> found;
    CMyFileFind finder;
    if (!finder.FindFile((folder + "\\*.").c_str()))
        return found;
    for (BOOL more = TRUE; more;) {
        // False marks the last match, not the lack of one, so the entry is still examined before
        // the loop ends.
        more = finder.FindNextFile();
        if (!finder.IsDirectory() || finder.IsDots())
            continue;
        std::string name = finder.GetFileName();
        std::string path = folder;
        path += '\\';
        path += name;
        // A given category passes down unchanged. With none, the folder's own name is used, cut to
        // the 31 characters a category keeps: for "Reverbs\Hall\x.dll" the first level yields
        // "Reverbs", and "Hall" then inherits it.
        found.emplace_back(path, category ? std::string(category) : name.substr(0, 31));
    }
    return found;
}

// The listing is complete before the first library is visited, so nothing loaded by a probe runs
// while the folder search is open.
std::vector<std::string> CFxPluginManager::LibrariesIn(const std::string& folder)
{
    std::vector<std::string> found;
    CMyFileFind finder;
    if (!finder.FindFile((folder + "\\*.dll").c_str()))
        return found;
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        if (!finder.IsDirectory())
            found.push_back(folder + "\\" + finder.GetFileName());
    }
    return found;
}

bool CFxPluginManager::IsOwnModule(const std::string& path) const
{
    // This library is recognised by its full path, the installer helper by its file name in any
    // folder. Both comparisons ignore case.
    return (!m_ownModule.empty() && _stricmp(path.c_str(), m_ownModule.c_str()) == 0) ||
           _stricmp(FileNameOf(path).c_str(), "_instaid.dll") == 0;
}

// Visits sub-folders before the folder's own libraries. The starting folder has depth 0, so
// folders down to depth 16 are searched and deeper ones are ignored without an error.
void CFxPluginManager::ForEachLibrary(const std::string& folder, const char* category, int depth,
                                      const std::function<void(const std::string&, const char*)>& visit)
{
    if (depth > kMaxScanDepth)
        return;
    for (const auto& sub : SubFolders(folder, category))
        ForEachLibrary(sub.first, sub.second.c_str(), depth + 1, visit);
    // The blocked list is asked right before each visit, so a library blocked earlier in the same
    // scan is passed over when a second search path reaches it.
    for (const std::string& path : LibrariesIn(folder))
        if (FitsPathBuffer(path.c_str()) && !IsBlocked(path.c_str()) && !IsOwnModule(path))
            visit(path, category);
}

void CFxPluginManager::ScanLibraries(const std::string& folder, const char* category)
{
    ForEachLibrary(folder, category, 0, [this](const std::string& path, const char* libraryCategory) {
        // A library does not announce its number of effects, so indices are probed until one
        // fails. With three effects, 0, 1 and 2 are listed, and the module for index 3 goes to the
        // failed list and ends the loop.
        for (int32_t i = 0; i < kMaxLibraryEffects; ++i) {
            auto* module = new CFxPluginModule(this, path.c_str(), kFxModuleLibrary, i);
            if (module->GetStatus() == 0) {
                m_lists[kFxListLibraries].push_back(module);
                FindOrAddCategory(libraryCategory, kFxModuleLibrary)->modules.push_back(module);
                continue;
            }
            m_lists[kFxListFailed].push_back(module);
            // A probe that finished with a failing status is the normal end of a library. Only one
            // that did not finish gets the library blocked, and inside a host nothing is blocked.
            if (module->GetProbeOutcome() != kFxProbeFinished && !IsInProcess())
                BlockFaultyPlugin(path.c_str());
            break;
        }
    });
}

int CFxPluginManager::CountShellPlugins(const char* path, std::vector<uint32_t>* identifiers,
                                        eFxProbeOutcome* outcome)
{
    if (!FitsPathBuffer(path)) {
        // Never probed by a shortened name: that would load another library.
        if (outcome)
            *outcome = kFxProbeNotRun;
        return 0;
    }
    // The path stays in the settings for as long as the probe runs. If the process dies meanwhile,
    // the next ReadBlockedList finds it there and blocks the library.
    WriteSettingString(SettingId::LastPluginProcessed, path);
    // On the heap because a hung probe thread may still use the job after this method has
    // returned.
    auto* job = new tShellProbeJob();
    memcpy(job->path, path, strlen(path) + 1);
    eFxProbeOutcome result = RunGuardedProbe(RunShellProbe, job, m_probeTimeout);
    int count = 0;
    // A hung job is left allocated on purpose: deleting it would pull memory from under the
    // thread. After a crash the job is deleted, but its identifiers are ignored and the count
    // stays 0.
    if (result != kFxProbeHung) {
        if (result == kFxProbeFinished) {
            count = int(job->identifiers.size());
            if (identifiers)
                *identifiers = job->identifiers;
        }
        delete job;
    }
    WriteSettingString(SettingId::LastPluginProcessed, "");
    if (outcome)
        *outcome = result;
    return count;
}

void CFxPluginManager::ScanVst(const std::string& folder, const char* category)
{
    ForEachLibrary(folder, category, 0, [this](const std::string& path, const char* libraryCategory) {
        std::vector<uint32_t> ids;
        eFxProbeOutcome outcome = kFxProbeFinished;
        int n = CountShellPlugins(path.c_str(), &ids, &outcome);
        // A count of 0 alone cannot tell an ordinary plug-in from a failed probe, so the outcome
        // is checked before any module is made from the library.
        if (outcome == kFxProbeCrashed || outcome == kFxProbeHung) {
            BlockFaultyPlugin(path.c_str());
            return;
        }
        bool shell = n > 0;
        // An ordinary plug-in is handled as a single member with identifier 0, so both kinds go
        // through the same loop.
        if (!shell)
            ids.assign(1, 0);
        for (uint32_t id : ids) {
            auto* module = new CFxPluginModule(this, path.c_str(), kFxModuleVst, int32_t(id));
            if (module->GetStatus() == 0) {
                m_lists[kFxListVst].push_back(module);
                // Members of a shell all come from one file, so they are grouped by vendor;
                // ordinary plug-ins are grouped by folder.
                FindOrAddCategory(shell ? module->GetVendor() : libraryCategory, kFxModuleVst)
                    ->modules.push_back(module);
                continue;
            }
            m_lists[kFxListFailed].push_back(module);
            // One crash or hang condemns the whole file, so the remaining members of a shell are
            // not probed.
            if (module->GetProbeOutcome() == kFxProbeCrashed || module->GetProbeOutcome() == kFxProbeHung) {
                BlockFaultyPlugin(path.c_str());
                break;
            }
            // With this setting on, a plug-in that merely failed is blocked without a message, and
            // the loop goes on to the next identifier.
            if (ReadSettingDword(SettingId::BlockUnsupporttedPlugins, 0))
                AddBlockedPlugin(path.c_str());
        }
    });
}

void CFxPluginManager::BlockFaultyPlugin(const char* path)
{
    char text[MAX_PATH + 128];
    snprintf(
        text, sizeof(text),
        "The following plugin, \r\n'%s'\r\n crashed the system. VexaStudio will now disable this plugin. ",
        path);
    ShowMessageBox(text, "VexaStudio plugin Enumeration", MB_OK);
    AddBlockedPlugin(path);
}

// Counts categories, not plug-ins: the result is the upper bound for the index given to
// GetPluginList. GetListSize then counts the modules within one category.
int CFxPluginManager::CountPlugins(uint32_t kind) const
{
    if (kind == kFxModuleLibrary)
        return int(m_libraryCategories.size());
    if (kind == kFxModuleVst)
        return int(m_vstCategories.size());
    return 0;
}

tFxCategory* CFxPluginManager::GetPluginList(int index, uint32_t kind) const
{
    const std::vector<tFxCategory*>* categories = kind == kFxModuleLibrary ? &m_libraryCategories
                                                  : kind == kFxModuleVst   ? &m_vstCategories
                                                                           : nullptr;
    if (!categories || index < 0 || size_t(index) >= categories->size())
        return nullptr;
    return (*categories)[size_t(index)];
}

int CFxPluginManager::GetListSize(const tFxCategory* category)
{
    return category ? int(category->modules.size()) : 0;
}

CFxPluginModule* CFxPluginManager::GetListEntry(const tFxCategory* category, int index)
{
    if (!category || index < 0 || size_t(index) >= category->modules.size())
        return nullptr;
    return category->modules[size_t(index)];
}

CFxPluginModule* CFxPluginManager::GetModule(int index, int list) const
{
    if (list < 0 || list >= kFxListCount || index < 0 || size_t(index) >= m_lists[list].size())
        return nullptr;
    return m_lists[list][size_t(index)];
}

// Compares addresses without reading the module, so it can be asked about a pointer from before a
// scan. Retired modules are not found, while those on the failed list are.
bool CFxPluginManager::IsListed(const CFxPluginModule* module) const
{
    for (const std::vector<CFxPluginModule*>& list : m_lists)
        if (std::find(list.begin(), list.end(), module) != list.end())
            return true;
    return false;
}

CFxPluginModule* CFxPluginManager::FindSlotModule(uint32_t slotFlags, const CEffectsPlugin* effect) const
{
    if (!effect || !(slotFlags & kSlotHoldsEffect))
        return nullptr;
    // A ring insert's type bits name its ring, not its type: its effect knows the type.
    if (slotFlags & kSlotRingInsert)
        return FindModuleByTypeId(effect->GetTypeId(), kFxListVst);
    const uint32_t index = slotFlags & kSlotTypeMask;
    // The index comes from the slot's flags, so it is held below both the engine's count of types
    // and the size of the EffectTypes array.
    if (!m_engine || index >= std::min<uint32_t>(m_engine->dwEffectTypeCount, kEffectTypes))
        return nullptr;
    return FindModuleByTypeId(m_engine->EffectTypes[index].dwTypeId, kFxListLibraries);
}

CFxPluginModule* CFxPluginManager::FindModuleByTypeId(uint32_t typeId, int list) const
{
    // Accepts lists 0 to 2. The failed list is refused, so a module that did not probe is never
    // returned for a type; among equals the first one scanned wins.
    if (list < 0 || list > kFxListSpare)
        return nullptr;
    for (CFxPluginModule* m : m_lists[list])
        if (m->GetTypeId() == typeId)
            return m;
    return nullptr;
}

tFxCategory* CFxPluginManager::FindOrAddCategory(const char* name, uint32_t kind)
{
    // Names are kept to 31 characters, so they are compared as kept: a longer name (a
    // shell's vendor) finds the group it made before instead of making one per effect.
    std::vector<tFxCategory*>& categories = kind == kFxModuleVst ? m_vstCategories : m_libraryCategories;
    // A null name matches only the default group, and a real name never matches it, whatever text
    // the group holds.
    for (tFxCategory* c : categories)
        if (name ? (!c->isDefault && strncmp(c->name, name, sizeof(c->name) - 1) == 0) : c->isDefault)
            return c;
    // The parentheses zero the structure, so copying at most 31 characters leaves the name
    // terminated.
    auto* c = new tFxCategory();
    if (name)
        strncpy(c->name, name, sizeof(c->name) - 1);
    c->isDefault = name ? 0 : 1;
    categories.push_back(c);
    return c;
}

// The result points into m_blocked, so it must not be kept across an addition or a new reading of
// the list.
const char* CFxPluginManager::IsBlocked(const char* path) const
{
    for (const std::string& entry : m_blocked)
        if (_stricmp(entry.c_str(), path) == 0)
            return entry.c_str();
    return nullptr;
}

const char* CFxPluginManager::AddBlockedPlugin(const char* path)
{
    if (const char* existing = IsBlocked(path))
        return existing;
    // The list is read back into MAX_PATH buffers: a longer name is refused whole rather
    // than cut into the name of another library.
    if (!FitsPathBuffer(path))
        return nullptr;
    m_blocked.emplace_back(path);
    // The file is rewritten at every addition, so entries made early in a scan survive if a later
    // probe takes the process down.
    WriteBlockedList();
    return m_blocked.back().c_str();
}

std::string CFxPluginManager::BlockedListPath() const
{
    std::string install;
    if (!ReadInstallFolder(SettingId::InstallDirectory19, &install))
        return std::string();
    return install + "\\" + kBlockedFile;
}

void CFxPluginManager::ReadBlockedList()
{
    m_blocked.clear();
    std::string ini = BlockedListPath();
    if (!ini.empty() && GetFileAttributesA(ini.c_str()) != INVALID_FILE_ATTRIBUTES)
        for (int n = 0;; ++n) {
            char key[32];
            snprintf(key, sizeof(key), "plugin%d", n);
            char value[MAX_PATH] = {};
            GetPrivateProfileStringA(kBlockedSection, key, "", value, sizeof(value), ini.c_str());
            if (!value[0])
                break;
            m_blocked.emplace_back(value);
        }
    // A path left behind means the last run died while probing that library.
    char last[MAX_PATH] = {};
    DWORD size = sizeof(last);
    if (ReadSetting(SettingId::LastPluginProcessed, last, &size) && last[0] &&
        strnlen(last, sizeof(last)) < sizeof(last)) {
        WriteSettingString(SettingId::LastPluginProcessed, "");
        // Called only once the file has been read, because blocking writes the whole list back:
        // done earlier, it would replace the stored entries with this one.
        BlockFaultyPlugin(last);
    }
    WriteSettingString(SettingId::LastPluginProcessed, "");
}

void CFxPluginManager::WriteBlockedList() const
{
    std::string ini = BlockedListPath();
    if (ini.empty())
        return;
    // One "pluginN=path" string per entry, each with its zero, and a final zero: sized
    // from the strings themselves.
    std::string section;
    for (size_t i = 0; i < m_blocked.size(); ++i) {
        section += "plugin";
        section += std::to_string(i);
        section += '=';
        section += m_blocked[i];
        section.push_back('\0');
    }
    section.push_back('\0');
    // Replaces the section as a whole, so higher-numbered keys from a longer earlier list do not
    // remain.
    WritePrivateProfileSectionA(kBlockedSection, section.data(), ini.c_str());
}

// Deletes every entry, including those given to AddProgramEntry, so pointers from
// GetProgramEntries do not outlive this call. Paths are numbered and switched off by bit 0, as for
// the VST folders.
void CFxPluginManager::ScanProgramFolders()
{
    for (tFxProgramEntry* entry : m_programs)
        delete entry;
    m_programs.clear();
    for (int n = 0;; ++n) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "%d", n);
        char path[MAX_PATH] = {};
        DWORD size = sizeof(path);
        if (!ReadSetting(SettingId::PresetSearchPath, path, &size, suffix))
            break;
        path[sizeof(path) - 1] = 0;
        if (path[0] && !(ReadSettingDword(SettingId::PresetSearchControl, 0, suffix) & 1))
            ScanProgramFolder(path, 0);
    }
}

void CFxPluginManager::ScanProgramFolder(const std::string& folder, int depth)
{
    if (depth > kMaxScanDepth)
        return;
    for (const auto& sub : SubFolders(folder, ""))
        ScanProgramFolder(sub.first, depth + 1);
    CMyFileFind finder;
    if (!finder.FindFile((folder + "\\*.fxp").c_str()))
        return;
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        if (finder.IsDirectory())
            continue;
        std::string path = folder + "\\" + finder.GetFileName();
        if (!FitsPathBuffer(path.c_str()))
            continue;
        CFxProgramFile file;
        // Files that cannot be opened, or that carry type id 0, are passed over without a message.
        if (!file.Open(path.c_str(), 0, 0, nullptr, 0, 0, 0, 0) || file.GetTypeId() == 0)
            continue;
        auto* entry = new tFxProgramEntry();
        // The length check above limits this copy to MAX_PATH characters, terminator included.
        memcpy(entry->path, path.c_str(), path.size() + 1);
        file.GetName(entry->name);
        entry->typeId = file.GetTypeId();
        m_programs.push_back(entry);
    }
}

// Mode -1 asks for the current state; any other value answers for that mode without switching to
// it. Outside rewire mode the block is twice the hardware latency, so the default of 128 gives
// 256.
uint32_t CFxPluginManager::GetBlockSize(int mode) const
{
    uint32_t rewire = mode == -1 ? m_rewireMode : uint32_t(mode);
    if (rewire)
        return 1024;
    return 2 * ReadSettingDword(SettingId::HardwareLatency, 128);
}

uint32_t CFxPluginManager::GetSampleRate() const
{
    uint32_t rate = ReadSettingDword(SettingId::OutputSampleRate59, 44100);
    // Brings high rates down to the 44100 or 48000 range: 88200 and 96000 are halved to 44100 and
    // 48000, while 176400 and 192000 are quartered to the same two. In rewire mode the rate is
    // used as it is set.
    if (!m_rewireMode && rate >= 48001)
        rate = rate < 96001 ? rate / 2 : rate / 4;
    return rate;
}

uint32_t CFxPluginManager::GetEffectsLoad() const
{
    return m_vstThread ? m_vstThread->GetLoad() : 0;
}

void CFxPluginManager::SetRewireMode(uint32_t on)
{
    // Stored before the thread reconfigures, so that a block size or sample rate asked for from
    // then on follows the new mode.
    m_rewireMode = on ? 1 : 0;
    if (m_vstThread)
        m_vstThread->Reconfigure();
}

void CFxPluginManager::SetEffectsWake(bool on)
{
    CXSEngine* client = m_mixer ? m_mixer->GetClient() : nullptr;
    if (client)
        client->SetEffectsWake(on);
}

// ---------------------------------------------------------------------------------
// Inserted effects

namespace {
// COM for the calling thread, once per thread for as long as it runs.
struct tThreadCom
{
    tThreadCom() : initialised(SUCCEEDED(CoInitialize(nullptr))) {}
    ~tThreadCom()
    {
        // Only a successful initialisation may be undone. On a thread already set up with another
        // COM model the call fails, and undoing it would release a reference held by other code.
        if (initialised)
            CoUninitialize();
    }
    bool initialised;
};

void InitialiseThreadCom()
{
    // Built the first time each thread passes here and destroyed when that thread ends, so
    // repeated inserts do not pile up initialisations.
    thread_local tThreadCom com;
    (void)com;
}

// A ring is mono or stereo: a count of 0 or 1 gives one channel, and 2 or more gives two, so an
// effect with six outputs gets a two-channel ring.
uint32_t RingChannels(int32_t count)
{
    return count <= 1 ? 1u : 2u;
}
} // namespace

CEffectsPlugin* CFxPluginManager::InsertEffectOnStrip(CFxPluginModule* module, CMixerStrip* strip,
                                                      uint32_t slot)
{
    return InsertEffect(module, strip, slot, nullptr, nullptr, 0, 0, 0);
}

CEffectsPlugin* CFxPluginManager::InsertEffectOnInstrument(CFxPluginModule* module, CLXInstrument* instrument,
                                                           void* effectRecord, uint32_t port,
                                                           uint32_t channel, uint32_t key3)
{
    return InsertEffect(module, nullptr, 0, instrument, effectRecord, port, channel, key3);
}

// Creates the effect, gives a hosted one its ring and its place on the thread, then activates it.
// Null means nothing was inserted. A library effect needs no ring and is activated with -1.
CEffectsPlugin* CFxPluginManager::InsertEffect(CFxPluginModule* module, CMixerStrip* strip, uint32_t slot,
                                               CLXInstrument* instrument, void* effectRecord, uint32_t port,
                                               uint32_t channel, uint32_t key3)
{
    if (!module)
        return nullptr;
    const bool vst = module->GetKind() != kFxModuleLibrary;
    if (vst)
        InitialiseThreadCom();
    CEffectsPlugin* effect = module->CreateEffect(strip, slot, instrument, effectRecord, port, channel, key3);
    if (!effect)
        return nullptr;
    int32_t ring = -1;
    if (vst) {
        // The engine runs a ring insert on the ring it is given: a hosted effect is
        // never switched on without one.
        if (strip)
            ring = strip->GetPrecedingEffectRing(int(slot));
        else if (instrument)
            ring = instrument->GetFirstEffectRing();
        // Remembers whether the ring was made here. A ring taken from a neighbouring effect is
        // still in use by it and must not be released if this insert fails.
        bool created = false;
        if (ring < 0 && m_hostPorts) {
            const AEffect* instance = effect->GetInstance()->GetVstEffect();
            ring = m_hostPorts->CreateEffectRing(RingChannels(instance->numInputs),
                                                 RingChannels(instance->numOutputs), GetBlockSize(-1));
            created = ring >= 0;
        }
        // Without an effects thread, as inside a host, a VST insert always ends here. The effect
        // is not yet in m_effects, so its ties to instrument, strip and module are undone by hand
        // before it is deleted.
        if (ring < 0 || !m_vstThread || !m_vstThread->AddEffect(effect, ring)) {
            if (created)
                m_hostPorts->ReleasePort(ring);
            if (instrument)
                instrument->RemoveEffect(effect);
            if (effect->GetStrip())
                effect->GetStrip()->RemoveEffectUser(effect);
            module->DestroyEffect(effect);
            delete effect;
            return nullptr;
        }
    }
    // Runs only after the thread has accepted a hosted effect, so a failed insert never has to be
    // deactivated.
    effect->Activate(ring);
    m_effects.push_back(effect);
    return effect;
}

int CFxPluginManager::RemoveEffect(CEffectsPlugin* effect)
{
    if (!effect)
        return 0;
    CFxPluginModule* module = effect->GetModule();
    // Read before Deactivate, because the number is still needed afterwards to release the ring.
    const int32_t ring = effect->GetRing();
    effect->Deactivate();
    // Effects can share a ring, so it is released only when the thread answers 0, not simply
    // because this effect leaves.
    if (effect->IsVst() && m_vstThread && m_vstThread->RemoveEffect(effect) == 0 && m_hostPorts)
        m_hostPorts->ReleasePort(ring);
    // Nothing keeps a pointer to the effect once it is gone.
    if (CMixerStrip* strip = effect->GetStrip())
        strip->ForgetEffect(effect);
    for (CLXInstrument* user : effect->GetUsers())
        user->RemoveEffect(effect);
    // The effect goes back through the module it is bound to, which may be a retired one. That is
    // why retired modules are kept until the effects are gone.
    if (module)
        module->DestroyEffect(effect);
    m_effects.erase(std::remove(m_effects.begin(), m_effects.end(), effect), m_effects.end());
    delete effect;
    return 0;
}

bool CFxPluginManager::RemoveInstrumentEffects(CLXInstrument* instrument, int port, int channel)
{
    if (!instrument)
        return false;
    std::vector<CEffectsPlugin*> effects;
    // Collected first because the search keeps its position inside the instrument, and the
    // removals below change the list it walks.
    for (CEffectsPlugin* e = instrument->FindFirstEffect(-1, -1); e; e = instrument->FindNextEffect(-1, -1))
        effects.push_back(e);
    bool removed = false;
    for (CEffectsPlugin* effect : effects) {
        if (effect->IsStripEffect())
            continue;
        // Only -1 for both means all effects. A single -1 is compared as an ordinary number, so
        // port -1 with channel 3 does not select every port.
        const bool all = port == -1 && channel == -1;
        if (!all && (effect->GetPort() != uint32_t(port) || effect->GetChannel() != uint32_t(channel)))
            continue;
        // A result other than 0 leaves the effect alive, as other instruments may still use it.
        if (effect->RemoveUserInstrument(instrument) != 0)
            continue;
        // The instrument has just been taken off the effect's users, so it is told here; the loop
        // over users in RemoveEffect should no longer reach it.
        instrument->RemoveEffect(effect);
        RemoveEffect(effect);
        removed = true;
    }
    return removed;
}
