// The preset side of the content manager: the preset lists read from the preset folders,
// saving and applying presets, and the user's bank and preset operations.
#include "engine/services/content/ContentManager.h"

#include "engine/services/content/ContentNames.h"
#include "utils/FileNames.h"
#include "engine/services/content/PresetFile.h"
#include "engine/services/content/PresetPerformance.h"
#include "engine/services/access/XSEngine.h"

#include "utils/Folders.h"
#include "utils/LogFile.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"
#include "utils/MyFileFind.h"

#include <shlobj.h>
#include <cstring>
#include <new>

namespace {

// Begins with a backslash because it is appended straight to the application data folder, which
// Windows answers without a trailing one.
const char kPresetsBelowAppData[] = "\\Korvel\\VXI\\Presets";
// The manufacturer's name goes into the root up to the first of these.
const char kManufacturerStops[] = "\\/*?\"<>|,.";

const char kApplyErrorCaption[] = "VexaVi Error";
const char kImportErrorCaption[] = "VXI Error";
const char kOtherInstrumentText[] =
    "This project was probably saved with a pre-alpha version\r\n of VexaVi. Please re-save and try again.";
const char kWrongMagicText[] =
    "This project was probably saved with a previous beta version\r\n of VexaVi. Please re-save and try again.";
const char kOtherProductText[] = "This preset was not designed for use with this Vexa virtual instrument.";
const char kDamagedText[] = "This preset is damaged and cannot be loaded.";
const char kOpenErrorText[] = "File open error";
const char kReadErrorText[] = "File read error";
const char kCreateFolderText[] = "Error creating preset directory ";
const char kBankIsFileText[] = "Can't create a bank with the same name as a preset that has no bank.";
const char kOverwriteText[] = "That preset already exists.  Overwrite it?";
const char kOverwriteCaption[] = "Warning";
const char kBadNameText[] = "A preset or bank name cannot contain \"\\\", \"/\", \":\" or \"..\".";
const char kPathTooLongText[] = "The preset's name is too long for its folder.";

// Null while there is no engine object or it has no inner engine yet. Callers test for this:
// saving, applying and listing presets all stop without a product to compare with.
const tProductInfo* RunningProduct(const CXSEngine* engine)
{
    return engine && engine->GetEngine() ? &engine->GetEngine()->ProductInfo : nullptr;
}

// A bounded text field of the product information as a string.
std::string FieldText(const char* field, size_t size)
{
    // strnlen stops at the field's size, so a field filled to its last byte without a terminating
    // zero is still read within its bounds.
    return std::string(field, strnlen(field, size));
}

// Ignores case as Windows file names do, so two spellings of one folder or file count as the same
// bank or preset.
bool SameName(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// An empty bank (presets directly in the group folder) or one plain name.
bool IsBankName(const char* bank)
{
    return !bank || !bank[0] || IsPlainContentName(bank);
}

// A name the user gives a new or renamed preset or bank (the empty bank aside): one that
// Windows keeps as written, so that the file made is the one named (the dialogs hold
// names to the rest of the user name rules).
bool IsNewUserName(const char* name, bool bank)
{
    // Stricter than IsPlainContentName and meant for names about to be created. Reading paths such
    // as ImportPreset do not ask for it, so a file already on disk can be loaded under a name that
    // could not be newly given.
    return (bank && (!name || !name[0])) || IsExactFileName(name);
}

// folder + "\\" + name.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    path += '\\';
    path += name;
    return path;
}

DWORD Attributes(const std::string& path)
{
    return GetFileAttributesA(path.c_str());
}

bool IsFolder(const std::string& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// True for a folder as well as for a file. Use IsFolder where the difference matters, because a
// bank and a preset without a bank share the same parent folder.
bool Exists(const std::string& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

void DeleteEntries(std::vector<CPreset*>& presets)
{
    for (CPreset* p : presets)
        delete p;
    presets.clear();
}

} // namespace

// ---------------------------------------------------------------------------------
// The preset root and the lists

const tProductInfo* CContentManager::GetProductInfo() const
{
    return RunningProduct(m_engine);
}

// The root is emptied first and filled only in the last step, so each early return leaves it
// empty, which the other methods read as "presets off". Without a running product the root ends at
// the common presets folder, with no manufacturer or product part.
void CContentManager::BuildPresetRoot()
{
    m_presetRoot[0] = 0;
    char appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return;
    std::string root = std::string(appData) + kPresetsBelowAppData;
    if (const tProductInfo* info = RunningProduct(m_engine)) {
        const std::string maker = FieldText(info->szManufacturer, sizeof(info->szManufacturer));
        // Cuts at the first stop character: "Abc, Inc." becomes "Abc". When no stop is found,
        // find_first_of answers npos and substr keeps the whole name. A name that starts with a
        // stop gives an empty part, and that folder level is left out.
        const std::string makerPart = maker.substr(0, maker.find_first_of(kManufacturerStops));
        if (!makerPart.empty())
            root += "\\" + makerPart;
        const std::string product = FieldText(info->szProductName, sizeof(info->szProductName));
        if (!product.empty()) {
            // The product's folder keeps its presets apart from every other product's.
            if (!IsPlainContentName(product.c_str())) {
                LogSystemMessage("The product name cannot name a folder: the presets are off.\r\n");
                return;
            }
            root += "\\" + product;
        }
    }
    // Room is left for a group, a bank and a name below the root.
    if (root.size() >= MAX_PATH)
        return;
    memcpy(m_presetRoot, root.c_str(), root.size() + 1);
}

// Frees every entry and empties the bank names with them, since the bank indexes handed out belong
// to these lists. CPreset pointers and title pointers obtained earlier are dangling afterwards.
void CContentManager::DeletePresets()
{
    DeleteEntries(m_factoryPresets);
    DeleteEntries(m_userPresets);
    m_factoryBanks.clear();
    m_userBanks.clear();
}

// Answers the index of an equal name already listed, keeping its first spelling, or appends the
// name. Scanning can therefore call it once per preset without listing a bank twice.
int CContentManager::AddBankName(std::vector<std::string>& banks, const std::string& bank)
{
    for (size_t i = 0; i < banks.size(); ++i)
        if (SameName(banks[i], bank))
            return int(i);
    banks.push_back(bank);
    return int(banks.size()) - 1;
}

// Walks the root's sub-folders, each one a group, and lets ScanFolder read what is inside. Indexes
// and pointers into the lists from before the call no longer hold, as everything is freed and
// built again in the order the folders are found.
void CContentManager::Rescan()
{
    DeletePresets();
    if (!m_presetRoot[0])
        return;
    const std::string root = m_presetRoot;
    CMyFileFind finder;
    if (!finder.FindFile((root + "\\*").c_str()))
        return;
    // The entry is handled after FindNextFile has answered, even when the answer is FALSE, because
    // FALSE means that no further entry follows. Leaving the loop at once would lose the last
    // entry.
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        const std::string name = finder.GetFileName();
        // The leading dot test drops "." and "..", which would otherwise be scanned as groups and
        // lead back to the root and its parent. Files lying directly in the root belong to no
        // group and are passed over.
        if (name.empty() || name[0] == '.' || !finder.IsDirectory())
            continue;
        ScanFolder(JoinPath(root, name), name, std::string(), 0);
    }
}

// Called with mode 0 for a group folder, it calls itself with mode 1 for each sub-folder. In mode
// 1 folders are ignored, so the scan ends at <root>\<group>\<bank>\<name> and cannot run deeper.
// Each level has its own finder, which keeps the outer search in place during the inner one.
void CContentManager::ScanFolder(const std::string& folder, const std::string& group, const std::string& bank,
                                 int mode)
{
    const bool user = SameName(group, kUserPresetGroup);
    CMyFileFind finder;
    if (!finder.FindFile((folder + "\\*").c_str()))
        return;
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        const std::string name = finder.GetFileName();
        if (name.empty() || name[0] == '.')
            continue;
        const std::string path = JoinPath(folder, name);
        if (!finder.IsDirectory()) {
            ReadPresetEntry(path, name, group, bank);
        } else if (mode == 0) {
            // Empty user banks are listed too: the user made them.
            if (user)
                AddBankName(m_userBanks, name);
            ScanFolder(path, group, name, 1);
        }
    }
}

// Reads just the head of the file, which is enough to tell whose preset it is and keeps a scan of
// many files cheap. Whatever is too long, unreadable or made for another product is left out of
// the lists without a message.
void CContentManager::ReadPresetEntry(const std::string& path, const std::string& name,
                                      const std::string& group, const std::string& bank)
{
    const tProductInfo* running = RunningProduct(m_engine);
    uint8_t head[kPresetHeadSize];
    if (!running || path.size() >= MAX_PATH || !ReadPresetHead(path, head) ||
        !IsPresetOfProduct(head, *running))
        return;
    if (SameName(group, kUserPresetGroup)) {
        m_userPresets.push_back(new CPreset(name, bank, group));
        // A preset lying directly in the group folder arrives with an empty bank, so the bank
        // without a name gets listed as soon as one such preset exists.
        AddBankName(m_userBanks, bank);
    } else {
        m_factoryPresets.push_back(new CPreset(name, bank, group));
        AddBankName(m_factoryBanks, bank);
    }
}

// Builds the paths for the preset operations, so the name rules are enforced here. Group "User
// presets", bank "Pads" and name "Warm" give <root>\User presets\Pads\Warm; with an empty name the
// result is the bank's folder, and with an empty bank too it is the group's. On failure out is
// empty.
bool CContentManager::PresetPath(const char* group, const std::string& bank, const std::string& name,
                                 std::string& out) const
{
    out.clear();
    if (!m_presetRoot[0] || !IsPlainContentName(group) || !IsBankName(bank.c_str()) ||
        (!name.empty() && !IsPlainContentName(name.c_str())))
        return false;
    std::string path = std::string(m_presetRoot) + "\\" + group;
    if (!bank.empty())
        path += "\\" + bank;
    if (!name.empty())
        path += "\\" + name;
    // MAX_PATH counts the terminating zero, so the longest path accepted has 259 characters.
    if (path.size() >= MAX_PATH)
        return false;
    out = path;
    return true;
}

bool CContentManager::UserPresetFile(const CPreset& preset, std::string& out) const
{
    // The group comes from the constant and not from the entry, because SavePreset and CopyPreset
    // list their presets with an empty group.
    return PresetPath(kUserPresetGroup, preset.m_bank, preset.m_name, out);
}

// The context is handed back unchanged with each call and must stay valid as long as the callback
// is registered. A null callback disconnects the editor: presets are then built and applied
// without its UI state.
void CContentManager::RegisterUIStateCallback(PFN_UI_STATE_CALLBACK callback, void* context)
{
    m_uiCallback = callback;
    m_uiContext = context;
}

// ---------------------------------------------------------------------------------
// Building and applying presets

bool CContentManager::BuildPresetBuffer(std::vector<uint8_t>& buffer)
{
    buffer.clear();
    const tProductInfo* info = RunningProduct(m_engine);
    if (!info || !m_performance)
        return false;
    // Running out of memory is turned into a plain failure here, so it does not travel on into the
    // caller. Other exceptions are not caught.
    try {
        return BuildPresetImage(*info, buffer);
    } catch (const std::bad_alloc&) {
        buffer.clear();
        return false;
    }
}

// Works on a local image and swaps it into buffer as the last step, so a failure part of the way
// leaves buffer as it was.
bool CContentManager::BuildPresetImage(const tProductInfo& product, std::vector<uint8_t>& buffer)
{
    // The editor's UI state, when an editor is open and writes it whole.
    std::vector<uint8_t> ui;
    // The size is asked first because the callback writes into memory supplied here. An answer of
    // 0, as when no editor is open, skips the save call.
    const int uiSize = m_uiCallback ? m_uiCallback(kUiStateSize, m_uiContext, nullptr) : 0;
    if (uiSize > 0) {
        ui.assign(size_t(uiSize), 0);
        CMemoryReader cursor;
        cursor.Init(ui.data(), uint32_t(ui.size()));
        // An editor that does not report success has its bytes dropped, and the preset is built
        // without UI state instead of failing or carrying a half-written one.
        if (m_uiCallback(kUiStateSave, m_uiContext, &cursor) != 1)
            ui.clear();
    }
    // The head starts zero-filled, with the magic at offset 0 and the product information from
    // offset 4. The performance state has to follow at kPresetHeadSize, since that is where
    // ApplyPreset starts handing bytes to RestorePerformance.
    std::vector<uint8_t> image(kPresetHeadSize, 0);
    const uint32_t magic = kPresetMagic;
    memcpy(image.data(), &magic, sizeof(magic));
    memcpy(image.data() + 4, &product, sizeof(product));
    if (!m_performance->SavePerformance(ui.empty() ? nullptr : ui.data(), uint32_t(ui.size()), image))
        return false;
    buffer.swap(image);
    return true;
}

// Checks run from the cheapest to the one that changes state: the head first, then the presence of
// a performance object, then the restore. The editor result is reset at the top so that it is
// defined on every return.
int CContentManager::ApplyPreset(const void* buffer, uint32_t size, PresetEditorResult* editor)
{
    if (editor)
        *editor = kPresetEditorNone;
    const tProductInfo* running = RunningProduct(m_engine);
    // The size test must come before the head is looked at, and it also keeps size -
    // kPresetHeadSize below from wrapping round to a huge unsigned number.
    if (!buffer || size < kPresetHeadSize || !running)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (!IsPresetFitFor(bytes, *running)) {
        ShowMessageBox(kOtherInstrumentText, kApplyErrorCaption, MB_OK);
        return 0;
    }
    if (!m_performance) {
        LogSystemMessage("A preset cannot be applied: the instance has no performance state.\r\n");
        return 0;
    }
    // RestorePerformance fills this with the editor's records found in the preset; it stays empty
    // when there are none.
    std::vector<uint8_t> ui;
    const PresetRestoreResult restored =
        m_performance->RestorePerformance(bytes + kPresetHeadSize, size - kPresetHeadSize, ui);
    if (restored != kPresetStateRestored) {
        if (restored == kPresetStateRefused)
            ShowMessageBox(kDamagedText, kApplyErrorCaption, MB_OK);
        return 0;
    }
    // The performance is in place whatever the editor makes of its records.
    if (!ui.empty() && m_uiCallback) {
        CMemoryReader cursor;
        cursor.Init(ui.data(), uint32_t(ui.size()));
        // The editor's refusal is reported through the editor argument alone. The answer stays 1,
        // so callers who care about the UI state must pass that argument.
        const bool taken = m_uiCallback(kUiStateRestore, m_uiContext, &cursor) == 1;
        if (editor)
            *editor = taken ? kPresetEditorRestored : kPresetEditorRefused;
    }
    return 1;
}

// Names and paths are checked and the image is built before the disk is touched, so a state that
// cannot be saved leaves no new folder behind and the user is not asked about overwriting in vain.
// The preset enters the list only after its file has been written.
int CContentManager::SavePreset(const char* name, const char* bank, bool overwrite)
{
    const std::string bankName = bank ? bank : "";
    if (!IsPlainContentName(name) || !IsBankName(bank)) {
        ShowMessageBox(kBadNameText, nullptr, MB_OK);
        return 0;
    }
    if (!IsNewUserName(name, false) || !IsNewUserName(bank, true)) {
        // Picks the text for whichever of the two names failed: when the preset's name passes, the
        // bank's name must be the bad one.
        ShowMessageBox(UserNameText(CheckUserName(IsNewUserName(name, false) ? bank : name)), nullptr, MB_OK);
        return 0;
    }
    std::string folder, file;
    if (!PresetPath(kUserPresetGroup, bankName, std::string(), folder) ||
        !PresetPath(kUserPresetGroup, bankName, name, file)) {
        // The names have passed by now, so with a root set the length is the only reason left.
        // Without a root the presets are off and the call fails quietly.
        if (m_presetRoot[0])
            ShowMessageBox(kPathTooLongText, nullptr, MB_OK);
        return 0;
    }
    std::vector<uint8_t> image;
    if (!BuildPresetBuffer(image))
        return 0;

    // A path that exists but is no folder is a preset without a bank: a preset "Pads" in the group
    // folder takes the path that bank "Pads" would need.
    if (!Exists(folder)) {
        if (!CreateFolderPath(folder.c_str())) {
            ShowMessageBoxStr(kCreateFolderText + folder, nullptr, MB_OK);
            return 0;
        }
    } else if (!IsFolder(folder)) {
        ShowMessageBox(kBankIsFileText, nullptr, MB_OK);
        return 0;
    }
    const bool existed = Exists(file);
    if (existed && !overwrite && ShowMessageBox(kOverwriteText, kOverwriteCaption, MB_YESNO) != IDYES)
        return 0;
    // Overwriting is passed as true because the question has been settled above, by the caller's
    // flag or by the user.
    if (!WritePresetBytes(file, image.data(), image.size(), true))
        return 0;
    // Listed once the file is there, and only once.
    for (const CPreset* p : m_userPresets)
        if (SameName(p->m_name, name) && SameName(p->m_bank, bankName))
            return 1;
    m_userPresets.push_back(new CPreset(name, bankName, std::string()));
    AddBankName(m_userBanks, bankName);
    return 1;
}

int CContentManager::ImportPreset(const char* name, const char* bank, const char* group,
                                  PresetEditorResult* editor)
{
    // Cleared here as well as in the methods called later, because the name and path checks can
    // return before those are reached.
    if (editor)
        *editor = kPresetEditorNone;
    if (!IsPlainContentName(name) || !IsBankName(bank) || (group && !IsPlainContentName(group))) {
        ShowMessageBox(kBadNameText, nullptr, MB_OK);
        return 0;
    }
    std::string path;
    if (!PresetPath(group ? group : kUserPresetGroup, bank ? bank : "", name, path)) {
        ShowMessageBox(kOpenErrorText, nullptr, MB_OK);
        return 0;
    }
    return ImportPresetFile(path.c_str(), editor);
}

// The checks go from general to particular, magic, then length, then product, and the first
// failure decides which message the user sees. A file shorter than four bytes leaves magic at 0
// and is compared with that value.
int CContentManager::ImportPresetFile(const char* path, PresetEditorResult* editor)
{
    if (editor)
        *editor = kPresetEditorNone;
    std::vector<uint8_t> bytes;
    switch (ReadPresetBytes(path ? path : "", bytes)) {
    case kPresetFileOpenFailed:
        ShowMessageBox(kOpenErrorText, nullptr, MB_OK);
        return 0;
    case kPresetFileReadFailed:
        ShowMessageBox(kReadErrorText, nullptr, MB_OK);
        return 0;
    default:
        break;
    }
    uint32_t magic = 0;
    if (bytes.size() >= sizeof(magic))
        memcpy(&magic, bytes.data(), sizeof(magic));
    if (magic != kPresetMagic) {
        ShowMessageBox(kWrongMagicText, kImportErrorCaption, MB_OK);
        return 0;
    }
    // A file cut inside its head has no product information to compare.
    if (bytes.size() < kPresetHeadSize) {
        ShowMessageBox(kDamagedText, kImportErrorCaption, MB_OK);
        return 0;
    }
    const tProductInfo* running = RunningProduct(m_engine);
    if (!running || !IsPresetOfProduct(bytes.data(), *running)) {
        ShowMessageBox(kOtherProductText, kImportErrorCaption, MB_OK);
        return 0;
    }
    // ApplyPreset makes its own fitness check on the same bytes, because it can also be called
    // with a buffer that never came through here.
    return ApplyPreset(bytes.data(), uint32_t(bytes.size()), editor);
}

int CContentManager::LoadListEntry(int index, bool factory, PresetEditorResult* editor)
{
    const CPreset* preset = factory ? GetFactoryPreset(index) : GetUserPreset(index);
    if (!preset)
        return 0;
    // Factory presets are spread over several groups, so the entry's own group is needed to find
    // the file. Null selects the user group.
    const char* group = factory ? preset->m_group.c_str() : nullptr;
    return ImportPreset(preset->m_name.c_str(), preset->m_bank.c_str(), group, editor);
}

int CContentManager::ReadPresetFile(const char* name, const char* bank, std::vector<uint8_t>& out)
{
    out.clear();
    std::string path;
    // The name is checked here too, because PresetPath takes an empty name to mean the folder
    // itself.
    if (!IsPlainContentName(name) || !PresetPath(kUserPresetGroup, bank ? bank : "", name, path))
        return 0;
    return ReadPresetBytes(path, out) == kPresetFileRead ? 1 : 0;
}

// Unlike SavePreset it shows no message of its own and takes the bytes as they are, without
// checking that they form a preset. A Rescan is needed before the new file appears in the lists.
int CContentManager::WritePresetFile(const char* name, const char* bank, const void* data, uint32_t size,
                                     bool overwrite)
{
    std::string folder, path;
    const std::string bankName = bank ? bank : "";
    if (!IsPlainContentName(name) || !IsNewUserName(name, false) || !IsNewUserName(bank, true) ||
        !PresetPath(kUserPresetGroup, bankName, std::string(), folder) ||
        !PresetPath(kUserPresetGroup, bankName, name, path))
        return 0;
    if (!CreateFolderPath(folder.c_str()))
        return 0;
    return WritePresetBytes(path, data, size, overwrite) ? 1 : 0;
}

bool CContentManager::HasUserPresetFile(const char* name, const char* bank) const
{
    std::string path;
    return IsPlainContentName(name) && PresetPath(kUserPresetGroup, bank ? bank : "", name, path) &&
           Exists(path);
}

// ---------------------------------------------------------------------------------
// User banks and presets

int CContentManager::CreateBank(const char* name)
{
    // The empty name lists the bank without a name (the group folder itself), so that a
    // preset can be moved out of its bank when no other preset is without one.
    std::string folder;
    // A name already listed answers -1 and not its index, so callers that accept an existing bank
    // should ask FindGroupOrBank first.
    if (!name || !IsBankName(name) || !IsNewUserName(name, true) || FindGroupOrBank(name, false) >= 0 ||
        !PresetPath(kUserPresetGroup, name, std::string(), folder))
        return -1;
    // A folder that is already on disk but not listed, for example one made after the last scan,
    // is taken over as it is.
    if (!IsFolder(folder) && !CreateFolderPath(folder.c_str()))
        return -1;
    return AddBankName(m_userBanks, name);
}

int CContentManager::RenameBank(int index, const char* newName)
{
    const char* old = GetBankTitle(index);
    std::string from, to;
    // The bank without a name is the group folder itself.
    if (!old || !old[0] || !PresetPath(kUserPresetGroup, old, std::string(), from) ||
        !IsPlainContentName(newName) || !IsNewUserName(newName, false) ||
        !PresetPath(kUserPresetGroup, newName, std::string(), to))
        return 0;
    // The folder moves first and the lists follow only on success, so they keep matching the disk.
    // MoveFile fails when the new name is already taken, which keeps two banks from being merged.
    if (!MoveFileA(from.c_str(), to.c_str()))
        return 0;
    const std::string oldName = old;
    // Entries store their bank by name and not by index, so each preset of the bank must be given
    // the new name or its path would still lead to the old folder.
    for (CPreset* p : m_userPresets)
        if (SameName(p->m_bank, oldName))
            p->m_bank = newName;
    m_userBanks[size_t(index)] = newName;
    return 1;
}

int CContentManager::RenamePreset(int index, const char* newName)
{
    CPreset* preset = index >= 0 && index < GetUserPresetCount() ? m_userPresets[size_t(index)] : nullptr;
    std::string from, to;
    if (!preset || !UserPresetFile(*preset, from) || !IsPlainContentName(newName) ||
        !IsNewUserName(newName, false) || !PresetPath(kUserPresetGroup, preset->m_bank, newName, to))
        return 0;
    // MoveFile never replaces a file: an existing preset of the new name stays.
    if (!MoveFileA(from.c_str(), to.c_str()))
        return 0;
    // The entry keeps its place in the list, so indexes held by callers stay valid after a rename.
    preset->m_name = newName;
    return 1;
}

int CContentManager::MovePreset(int index, int bankIndex)
{
    CPreset* preset = index >= 0 && index < GetUserPresetCount() ? m_userPresets[size_t(index)] : nullptr;
    const char* bank = GetBankTitle(bankIndex);
    std::string from, to;
    if (!preset || !bank || SameName(preset->m_bank, bank) || !UserPresetFile(*preset, from) ||
        !PresetPath(kUserPresetGroup, bank, preset->m_name, to) || !Exists(from))
        return 0;
    // MoveFile creates no folders, so the move fails if the target bank's folder has gone. It also
    // fails when that bank already has a file of this name, and in both cases the entry keeps its
    // old bank.
    if (!MoveFileA(from.c_str(), to.c_str()))
        return 0;
    preset->m_bank = bank;
    return 1;
}

int CContentManager::CopyPreset(int index, int bankIndex)
{
    const CPreset* preset = GetUserPreset(index);
    const char* bank = GetBankTitle(bankIndex);
    std::string from, to;
    if (!preset || !bank || SameName(preset->m_bank, bank) || !UserPresetFile(*preset, from) ||
        !PresetPath(kUserPresetGroup, bank, preset->m_name, to) || !Exists(from))
        return -1;
    if (!CopyPresetFile(from, to))
        return -1;
    // The list holds pointers, so preset stays valid even if push_back has to move the array. The
    // copy goes to the end, which makes the last index the answer.
    m_userPresets.push_back(new CPreset(preset->m_name, bank, std::string()));
    return GetUserPresetCount() - 1;
}

int CContentManager::DeletePreset(int index)
{
    if (index < 0 || index >= GetUserPresetCount())
        return 0;
    CPreset* preset = m_userPresets[size_t(index)];
    std::string path;
    if (UserPresetFile(*preset, path))
        DeleteFileA(path.c_str());
    // The entry goes whether or not a file was there to delete. Later presets move down by one:
    // after deleting index 2, the former 3 is 2.
    m_userPresets.erase(m_userPresets.begin() + index);
    delete preset;
    return 1;
}

int CContentManager::DeleteBank(int index)
{
    const char* title = GetBankTitle(index);
    std::string folder;
    // The folder must exist, otherwise nothing is changed and the bank stays listed.
    if (!title || !PresetPath(kUserPresetGroup, title, std::string(), folder) || !IsFolder(folder))
        return 0;
    const std::string bank = title;
    // The bank's files only: hidden entries and folders inside it stay.
    CMyFileFind finder;
    if (finder.FindFile((folder + "\\*").c_str())) {
        for (BOOL more = TRUE; more;) {
            more = finder.FindNextFile();
            const std::string name = finder.GetFileName();
            // Goes by what lies in the folder and not by the preset list, so files that were never
            // listed, such as presets of another product, are deleted as well.
            if (!name.empty() && name[0] != '.' && !finder.IsDirectory())
                DeleteFileA(JoinPath(folder, name).c_str());
        }
    }
    // An open search keeps the folder in use, so it has to be closed before RemoveDirectory can
    // take the folder away. That call also fails while anything is left inside.
    finder.Close();
    // Presets without a bank live in the group folder itself, which stays.
    if (!bank.empty())
        RemoveDirectoryA(folder.c_str());
    // Runs from the end so that an erase moves only entries already visited. The test comes before
    // the decrement, so with three entries i takes the values 2, 1 and 0, and the unsigned counter
    // is never used below zero.
    for (size_t i = m_userPresets.size(); i-- > 0;) {
        if (SameName(m_userPresets[i]->m_bank, bank)) {
            delete m_userPresets[i];
            m_userPresets.erase(m_userPresets.begin() + std::ptrdiff_t(i));
        }
    }
    m_userBanks.erase(m_userBanks.begin() + index);
    return 1;
}

void CContentManager::DeleteAllBanks()
{
    // Going down keeps the remaining indexes right after each erase, and a bank that DeleteBank
    // refuses is simply stepped over.
    for (int i = GetUserBankCount(); i-- > 0;)
        DeleteBank(i);
}

// ---------------------------------------------------------------------------------
// Lookups

int CContentManager::FindGroupOrBank(const char* name, bool factory) const
{
    if (!name)
        return -1;
    const std::vector<std::string>& banks = factory ? m_factoryBanks : m_userBanks;
    for (size_t i = 0; i < banks.size(); ++i)
        if (SameName(banks[i], name))
            return int(i);
    return -1;
}

namespace {

// Callers walk a bank by passing the last answer back as after. With presets in banks A, B, A and
// bankIndex naming A, starting at -1 gives 0, then 2, then -1. A bank index outside the list gives
// -1 at once, before banks is indexed.
int NextOfBank(const std::vector<CPreset*>& presets, const std::vector<std::string>& banks, int after,
               int bankIndex)
{
    if (bankIndex >= int(banks.size()) || bankIndex < -1)
        return -1;
    for (int i = after < -1 ? 0 : after + 1; i < int(presets.size()); ++i)
        if (bankIndex == -1 || SameName(presets[size_t(i)]->m_bank, banks[size_t(bankIndex)]))
            return i;
    return -1;
}

} // namespace

int CContentManager::FindNextGroupPreset(int after, int bankIndex) const
{
    return NextOfBank(m_factoryPresets, m_factoryBanks, after, bankIndex);
}

int CContentManager::FindNextPreset(int after, int bankIndex) const
{
    return NextOfBank(m_userPresets, m_userBanks, after, bankIndex);
}

int CContentManager::GetBankPresetCount(int bankIndex) const
{
    int count = 0;
    // Each search resumes behind the last hit, so the list is walked once. The bankIndex >= 0 test
    // makes -1 count nothing, although FindNextPreset takes it as any bank.
    for (int i = FindNextPreset(-1, bankIndex); i >= 0 && bankIndex >= 0; i = FindNextPreset(i, bankIndex))
        ++count;
    return count;
}

const char* CContentManager::GetPresetTitle(int n) const
{
    const CPreset* preset = GetUserPreset(n);
    return preset ? preset->m_name.c_str() : nullptr;
}

// The pointer leads into the bank list itself, so adding, renaming or deleting a bank or
// rescanning can invalidate it. Copy the text if it has to outlive such a call.
const char* CContentManager::GetBankTitle(int n) const
{
    return n >= 0 && n < GetUserBankCount() ? m_userBanks[size_t(n)].c_str() : nullptr;
}

const char* CContentManager::GetFactoryBankTitle(int n) const
{
    return n >= 0 && n < GetFactoryBankCount() ? m_factoryBanks[size_t(n)].c_str() : nullptr;
}

// The entry stays owned by the manager and is freed by DeletePreset, by DeleteBank for its bank,
// or by a Rescan.
const CPreset* CContentManager::GetUserPreset(int n) const
{
    return n >= 0 && n < GetUserPresetCount() ? m_userPresets[size_t(n)] : nullptr;
}

const CPreset* CContentManager::GetFactoryPreset(int n) const
{
    return n >= 0 && n < GetFactoryPresetCount() ? m_factoryPresets[size_t(n)] : nullptr;
}
