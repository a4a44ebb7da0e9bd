// The impulse-map file layer's content lists, search folders, content check and the
// search for the impulse-set file a preset names.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/MapsFileIO_Plc_VXA.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {
constexpr DWORD kSettingTextMax = 260;
constexpr DWORD kSearchDirsMax = 26000;
constexpr int kContentInstallDirectory = 19;
constexpr int kSettingSearchDirsPlc = 181;
constexpr int kSettingSearchDirsMic = 182;
constexpr int kSettingLastCfgUpdate = 162;
// The two list settings name list files and are used when m_config.ReSearchDirs() holds;
// kSettingBankFile and kSettingModelFile each name a single file and are used otherwise.
constexpr int kSettingBankLists = 163;
constexpr int kSettingModelLists[2] = {164, 165};
constexpr int kSettingBankFile = 190;
constexpr int kSettingModelFile[2] = {191, 192};

// A setting that cannot be read comes back as an empty string, just like one that is empty, and
// callers treat the two alike. The extra zero byte ends a value that fills the whole buffer.
std::string ReadText(int id, DWORD max)
{
    std::vector<char> buffer(size_t(max) + 1, '\0');
    DWORD size = max;
    if (!ReadSetting(id, buffer.data(), &size))
        return std::string();
    return std::string(buffer.data(), strnlen(buffer.data(), max));
}

bool ContentExists(const std::string& path)
{
    // A candidate that would not fit a path is never tried (and never cut to fit).
    return !path.empty() && path.size() < MAX_PATH &&
           GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameText(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// Where a path's extension starts: its last '.' after the last backslash, or npos.
size_t ExtensionStart(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('\\');
    // In "C:\v1.2\Hall" the dot lies before the last backslash and belongs to the folder, so the
    // file counts as having no extension.
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string::npos : dot;
}

std::string ExtensionOf(const std::string& path)
{
    const size_t dot = ExtensionStart(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string WithoutExtension(const std::string& path)
{
    const size_t dot = ExtensionStart(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string AfterLastBackslash(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The enabled folders of a search-folder setting: pairs "folder|flag|", enabled when the
// flag is "1"; '>' in a folder (from its second character on) stands for '\'.
std::vector<std::string> EnabledFolders(const std::string& text)
{
    // The text "C:\Maps|1|D:>Old|0|" yields just C:\Maps; with the second flag at 1 it would yield
    // D:\Old as well. A last folder without a bar after it is dropped, while a last flag may lack
    // its closing bar.
    std::vector<std::string> folders;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t bar = text.find('|', pos);
        if (bar == std::string::npos)
            break;
        const size_t flagEnd = text.find('|', bar + 1);
        std::string folder = text.substr(pos, bar - pos);
        const std::string flag =
            text.substr(bar + 1, (flagEnd == std::string::npos ? text.size() : flagEnd) - bar - 1);
        for (size_t k = 1; k < folder.size(); ++k)
            if (folder[k] == '>')
                folder[k] = '\\';
        if (flag == "1")
            folders.push_back(folder);
        if (flagEnd == std::string::npos)
            break;
        pos = flagEnd + 1;
    }
    return folders;
}

// A list-file line naming a path: its second character is ':'.
bool IsPathLine(const std::string& line)
{
    return line.size() > 1 && line[1] == ':';
}

const char* const kNoBanksText =
    "You have no VexaPulse Content installed or your VexaPulse Impulse Files are not in the VexaPulse Bank Search "
    "Path.\n\nHelpful Hints:\n* You can install the VexaPulse Factory Content from the setup disk\n  (Be sure to "
    "check the 'Vexa Content', and the the 'VexaPulse Content' checkboxes)\n* Once you install the Factory (or any "
    "other) VexaPulse Content,\n  be sure to use the VexaPulse Configuration Panel to ensure the content\n  is in "
    "one of the VexaPulse BANK Search Directories (top list view)\n  Press 'RETRY' to launch this config panel, add "
    "Bank Search Dirs, and retry.\n\n\nPress 'Abort'  \t to cancel VexaPulse\nPress 'Retry'  \t to add search "
    "directories, and rescan for VexaPulse Bank files (.iis/.fxb/.ini)\nPress 'Ignore' \t to proceed with no "
    "conent\n";

std::string NoModelsText(bool replacement)
{
    const std::string kind = replacement ? "Replacement" : "Original";
    return "You have no VexaPulse " + kind + " MicModel Content installed or these " +
           (replacement ? "Impulse Files" : "Inverse Impulse Files") +
           " are not in the VexaPulse MicModel Search Path.\n\nHelpful Hints:\n* You can install the VexaPulse "
           "Factory MicModels from the setup disk\n  (Be sure to check the 'Vexa Content', and the the 'VexaPulse "
           "Content' checkboxes)\n* Once you install the Factory (or any other) VexaPulse MicModels,\n  be sure to "
           "use the VexaPulse Configuration Panel to ensure the content\n  is in one of the VexaPulse MicModel "
           "Search Directories (bottom list view)\n  Press 'RETRY' to launch this config panel, add MicModel "
           "Search Dirs, and retry.\n\n\nPress 'Abort'  \t to cancel VexaPulse\nPress 'Retry'  \t to add search "
           "directories, and rescan for VexaPulse " +
           kind + " MicModel files (" + (replacement ? "rmmodel.ini" : "mmodel.ini") +
           ")\nPress 'Ignore' \t to proceed with no conent\n";
}

// Asks while `refresh` leaves its list empty. 0 to go on, 1168 when the user aborts.
template <typename Refresh> int AskWhileEmpty(Refresh refresh, const std::string& text, const char* caption)
{
    // The call refresh(false) is both the reload and the test, so it runs again after each Retry,
    // once refresh(true) has had its turn. Ignore gives kMapsOk with the list still empty.
    while (refresh(false) == 0) {
        const int answer = ShowMessageBoxStr(text, caption, MB_ABORTRETRYIGNORE);
        if (answer == IDABORT)
            return kMapsNotFound;
        if (answer != IDRETRY)
            return kMapsOk;
        refresh(true);
    }
    return kMapsOk;
}
} // namespace

// Builds the lists from the sets inside the open instrument. A list that already has items is kept
// as it is, so a change of instrument shows up only after the list has been emptied.
int CMapsFileIO_Master::RefreshInstrumentBankList(int listKind)
{
    const bool entries = listKind == 2;
    if ((entries && !m_bankEntries.empty()) || (!entries && !m_bankPaths.empty()))
        return entries ? int(m_bankEntries.size()) : int(m_bankPaths.size());
    if (!ContentExists(m_bankPath))
        return 0;
    int count = 0;
    CMapsFileIO_Plc_VXA sets(m_bankPath, m_context.get(), 0, &count, nullptr);
    if (!entries) {
        // One copy of the same path per set, so that an index into m_bankPaths is also a set
        // number; SelectBank relies on this.
        m_bankPaths.assign(size_t(std::max(count, 0)), m_bankPath);
        return int(m_bankPaths.size());
    }
    char text[64];
    snprintf(text, sizeof(text), "%08X", 1u);
    // Two heading entries with index -1 come first, then one entry per set. Three sets give 5
    // entries: "00000001", then "00000000,00000003," followed by the path, then the names with
    // indices 0 to 2.
    m_bankEntries.push_back({text, -1});
    snprintf(text, sizeof(text), "%08X,%08X,", 0u, unsigned(count));
    m_bankEntries.push_back({text + m_bankPath, -1});
    for (int i = 0; i < count; ++i)
        m_bankEntries.push_back({sets.GetBankName(i), i});
    return int(m_bankEntries.size());
}

int CMapsFileIO_Master::RefreshFromSetting(int listKind, int settingId, std::vector<std::string>& list)
{
    list.clear();
    const std::string value = ReadText(settingId, kSettingTextMax);
    if (value.empty())
        return 0;
    if (listKind == 2) {
        m_bankEntries.clear();
        m_bankEntries.push_back({GetFolderPart(value), 0});
        return 1;
    }
    std::string path = value;
    // A value without a drive letter is taken relative to the install directory. A backslash goes
    // between the two unless the value brings its own, so "Maps\a.iis" and "\Maps\a.iis" give the
    // same path.
    if (value.size() < 2 || value[1] != ':')
        path = ReadText(kContentInstallDirectory, kSettingTextMax) + (value[0] == '\\' ? "" : "\\") + value;
    list.push_back(path);
    return 1;
}

namespace {
// Reads one list file whole into its lines; false (and no lines) for a damaged file: a
// line too long or holding a zero byte, a path line that would not fit a path, or more
// lines (empty ones too) than a list may hold.
bool ReadListFile(const std::string& path, std::vector<std::string>& lines)
{
    lines.clear();
    int64_t offset = 0;
    size_t read = 0;
    while (offset != -1) {
        bool damaged = false;
        std::string line = CMapsFileIO_Master::ReadDelimitedText(path, "\r\n", &offset, &damaged);
        // Empty text with the offset at -1 is the end of the file, not a blank line, so it is not
        // counted. A last line without a line break also ends at -1 but carries text, and is kept.
        const bool endOfFile = line.empty() && offset == -1;
        if (damaged || (IsPathLine(line) && line.size() >= MAX_PATH) ||
            (!endOfFile && ++read > CMapsFileIO_Master::kListEntriesMax)) {
            lines.clear();
            return false;
        }
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return true;
}
} // namespace

// Returns the text from *offset up to the delimiter and moves *offset past it, or to -1 when this
// was the last text, the file could not be opened or the text is damaged. The file is opened again
// on each call, so the offset is what carries the position from one call to the next.
std::string CMapsFileIO_Master::ReadDelimitedText(const std::string& path, const char* delimiter,
                                                  int64_t* offset, bool* damaged)
{
    if (damaged)
        *damaged = false;
    if (*offset < 0) {
        *offset = -1;
        return std::string();
    }
    // A null or empty delimiter takes the rest of the file as one text, still under the length
    // limit.
    const size_t delimiterLength = delimiter ? strlen(delimiter) : 0;
    HANDLE file = path.size() < MAX_PATH ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                       OPEN_EXISTING, 0, nullptr)
                                         : INVALID_HANDLE_VALUE;
    LARGE_INTEGER start;
    start.QuadPart = *offset;
    if (file == INVALID_HANDLE_VALUE || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        *offset = -1;
        return std::string();
    }
    std::string text;
    size_t found = std::string::npos;
    char piece[260];
    DWORD got = 0;
    while (found == std::string::npos && ReadFile(file, piece, sizeof(piece), &got, nullptr) && got > 0) {
        // Look again from where a delimiter split across pieces could start.
        const size_t from = text.size() >= delimiterLength ? text.size() - delimiterLength + 1 : 0;
        text.append(piece, got);
        // With a two-byte delimiter and 260 bytes already held, the search starts at 259, so a
        // "\r" ending one piece and a "\n" opening the next are found together.
        if (delimiterLength)
            found = text.find(delimiter, from, delimiterLength);
        // Stops reading once the text is certainly too long, so a huge file without line breaks is
        // not pulled into memory. The added delimiterLength allows for a delimiter that is just
        // partly read.
        if (found == std::string::npos ? text.size() > kListLineMax + delimiterLength : found > kListLineMax)
            break;
    }
    CloseHandle(file);
    const size_t length = found == std::string::npos ? text.size() : found;
    // A zero byte counts as damage when it lies inside this text; one found after the delimiter
    // belongs to a later call.
    if (length > kListLineMax || text.find('\0') < length) {
        if (damaged)
            *damaged = true;
        *offset = -1;
        return std::string();
    }
    *offset = found == std::string::npos ? -1 : *offset + int64_t(found + delimiterLength);
    // Drops the delimiter and the bytes read beyond it. For "ab\r\ncd" from offset 0 the text is
    // "ab" and the next offset is 4, so "cd" is read again by the next call.
    text.resize(length);
    return text;
}

// Refills one list from the files named in the setting, separated by '|'. Kind 2 fills
// m_bankEntries and other kinds fill list. Both number the distinct paths in the order they are
// met, so entry indices fit a path list built from the same files.
void CMapsFileIO_Master::RebuildFromListFiles(int listKind, int settingId, std::vector<std::string>& list)
{
    const bool entries = listKind == 2;
    list.clear();
    if (entries)
        m_bankEntries.clear();
    const std::string files = ReadText(settingId, kSettingTextMax);
    // The distinct paths taken so far: an entry names its bank by the index of its path.
    std::vector<std::string> paths;
    size_t pos = 0;
    while (pos <= files.size()) {
        // A missing '|' counts as the end of the text; pos then becomes size + 1, which ends the
        // loop.
        const size_t bar = std::min(files.find('|', pos), files.size());
        const std::string file = files.substr(pos, bar - pos);
        pos = bar + 1;
        std::vector<std::string> lines;
        if (file.empty() || !ReadListFile(file, lines))
            continue;
        for (const std::string& line : lines) {
            if ((entries ? m_bankEntries.size() : list.size()) >= kListEntriesMax)
                break;
            // A line that is not a path gets the number the next new path will receive, so a
            // heading ahead of the first path has index 0. The paths C:\A, C:\B and c:\a get 0, 1
            // and 0.
            int32_t index = int32_t(paths.size());
            if (IsPathLine(line)) {
                const auto same = std::find_if(paths.begin(), paths.end(),
                                               [&](const std::string& p) { return SameText(p, line); });
                const bool isNew = same == paths.end();
                if (isNew)
                    paths.push_back(line);
                else
                    index = int32_t(same - paths.begin());
                // The bank path list holds each bank once, so that an entry's index names it.
                if (!entries && (isNew || settingId != kSettingBankLists))
                    list.push_back(line);
            }
            if (entries)
                m_bankEntries.push_back({line, index});
        }
    }
}

// Mode 0 keeps the list unless it is empty or the configuration has changed since stamp, mode 1
// rebuilds it from the files, and modes 2 and 3 run ReSearchDirs or the configuration dialog.
// Another mode returns 0 and changes nothing.
int CMapsFileIO_Master::RefreshFromListFiles(int mode, int listKind, int settingId, CKRVDate& stamp,
                                             std::vector<std::string>& list)
{
    const bool entries = listKind == 2;
    auto count = [&] { return entries ? int(m_bankEntries.size()) : int(list.size()); };
    auto clear = [&] {
        list.clear();
        if (entries)
            m_bankEntries.clear();
    };
    if (mode == 0) {
        CKRVDate changed;
        // A configuration date later than stamp turns mode 0 into mode 1. An empty list reaches
        // the rebuild as well, since the switch treats 0 and 1 alike.
        if (changed.LoadSetting(kSettingLastCfgUpdate) && changed.Compare(stamp) > 0)
            mode = 1;
        else if (count() > 0)
            return count();
    }
    switch (mode) {
    case 0:
    case 1:
        RebuildFromListFiles(listKind, settingId, list);
        stamp.SetToSystemTime();
        stamp.Bump();
        return count();
    case 2:
        clear();
        ReSearchDirs();
        return count();
    case 3:
        clear();
        LaunchConfigDialog();
        return count();
    default:
        return 0;
    }
}

// Draws on one of three sources: the sets of an instrument when there is a context, the list files
// when m_config.ReSearchDirs() holds, and otherwise one fixed setting. With a context the mode is
// just range-checked.
int CMapsFileIO_Master::RefreshBankList(int mode, int listKind)
{
    if (m_context) {
        if (mode < 0 || mode > 3)
            return 0;
        return RefreshInstrumentBankList(listKind);
    }
    if (m_config.ReSearchDirs()) {
        // Kind 2 must leave m_bankPaths alone, but RefreshFromListFiles clears the list it is
        // given, so it gets a throwaway one.
        std::vector<std::string> unused;
        return RefreshFromListFiles(mode, listKind, kSettingBankLists, m_bankListsDate,
                                    listKind == 2 ? unused : m_bankPaths);
    }
    // Without the configuration library every mode rebuilds from the fixed setting.
    if (listKind == 2) {
        // RefreshFromSetting returns early on an empty setting without touching the entries, so
        // old ones would survive without this line.
        m_bankEntries.clear();
        std::vector<std::string> unused;
        return RefreshFromSetting(2, kSettingBankFile, unused);
    }
    return RefreshFromSetting(1, kSettingBankFile, m_bankPaths);
}

// The parameters run flag first and mode second, the reverse of RefreshBankList(mode, listKind). A
// nonzero flag picks the replacement models, zero the original ones.
int CMapsFileIO_Master::RefreshModelFileList(int kindFlag, int mode)
{
    const int which = kindFlag ? 1 : 0;
    if (m_config.ReSearchDirs())
        return RefreshFromListFiles(mode, 1, kSettingModelLists[which], m_modelListDate[which],
                                    m_modelFiles[which]);
    return RefreshFromSetting(1, kSettingModelFile[which], m_modelFiles[which]);
}

void CMapsFileIO_Master::RefreshLists(uint32_t flags)
{
    // Paths and entries are rebuilt as a pair, because entry indices refer to positions in the
    // path list.
    if (flags & 1) {
        RefreshBankList(1, 1);
        RefreshBankList(1, 2);
    }
    if (flags & 2) {
        RefreshModelFileList(0, 1);
        RefreshModelFileList(1, 1);
    }
}

// Goes through banks, original models and replacement models in that order. An Abort ends the
// check, and the lists after it are not asked about.
int CMapsFileIO_Master::CheckContent()
{
    if (m_context)
        return kMapsOk;
    // The first look for banks uses mode 2, a fresh search, while the model lists below start with
    // mode 0 and may answer from what they already hold. Retry passes mode 3, which can open the
    // configuration dialog.
    if (AskWhileEmpty([this](bool retry) { return RefreshBankList(retry ? 3 : 2, 1); }, kNoBanksText,
                      "VexaPulse: No Impulse Content Found") != kMapsOk)
        return kMapsNotFound;
    if (AskWhileEmpty([this](bool retry) { return RefreshModelFileList(0, retry ? 3 : 0); },
                      NoModelsText(false), "VexaPulse: No Original MicModel Content Found") != kMapsOk)
        return kMapsNotFound;
    if (AskWhileEmpty([this](bool retry) { return RefreshModelFileList(1, retry ? 3 : 0); },
                      NoModelsText(true), "VexaPulse: No Replacement MicModel Content Found") != kMapsOk)
        return kMapsNotFound;
    return kMapsOk;
}

// The error text for a wrong kind holds no '|', so EnabledFolders finds no folder in it and
// CountSearchDirs gives 0.
std::string CMapsFileIO_Master::ReadSearchDirs(int kind)
{
    if (kind != 1 && kind != 2)
        return "Error invalid data";
    return ReadText(kind == 1 ? kSettingSearchDirsPlc : kSettingSearchDirsMic, kSearchDirsMax);
}

int CMapsFileIO_Master::CountSearchDirs(int kind)
{
    return int(EnabledFolders(ReadSearchDirs(kind)).size());
}

// Here n counts enabled folders from 0: with the flags 1, 0, 1, number 1 is the third folder. A
// number out of range gives an empty string.
std::string CMapsFileIO_Master::GetSearchDir(int kind, int n)
{
    const std::vector<std::string> folders = EnabledFolders(ReadSearchDirs(kind));
    return n >= 0 && size_t(n) < folders.size() ? folders[size_t(n)] : std::string();
}

// Tries places in turn for the impulse file a preset names. A non-empty *path on entry narrows
// this to the stored path and then that path. On return m_impulsePath holds the last candidate
// even after a failure, while *message is written just on failure.
int CMapsFileIO_Master::ResolveImpulseFile(const void* record, const std::string& bankPath,
                                           std::string* message, int* matches, std::string* path)
{
    uint16_t wide[kPresetTextChars] = {};
    if (record)
        memcpy(wide, static_cast<const uint8_t*>(record) + kPresetImpulsePathOffset, sizeof(wide));
    char narrow[kPresetTextChars];
    NarrowText(wide, narrow, sizeof(narrow));
    const std::string stored = narrow;
    const std::string callerPath = path ? *path : std::string();
    const bool bankHasFolder = bankPath.find('\\') != std::string::npos;
    // A preset that names an .INI file may be answered by an .IIS file of the same name; this flag
    // turns on those extra tries.
    const bool storedIni = SameText(ExtensionOf(AfterLastBackslash(stored)), ".INI");

    // The rungs of the search, tried in order until a candidate exists.
    enum
    {
        kBesideBank = 1,
        kAsStored,
        kBankNameInFolders,
        kNameInFolders,
        kIisNameInFolders,
        kCallersPath,
        kFailed,
        kFound
    };
    std::string candidate = stored;
    int rung = callerPath.empty() ? kBesideBank : kCallersPath;
    int found = 0;
    std::vector<std::string> hits;
    while (rung != kFailed && rung != kFound) {
        // Ends the search as soon as the candidate exists. The first rung is exempt, so that a
        // file next to the bank is preferred to the stored path.
        if (rung != kBesideBank && ContentExists(candidate)) {
            rung = kFound;
            break;
        }
        switch (rung) {
        case kBesideBank: {
            rung = kAsStored;
            if (!bankHasFolder)
                break;
            const std::string folder = bankPath.substr(0, bankPath.find_last_of('\\') + 1);
            const std::string bankName = WithoutExtension(AfterLastBackslash(bankPath));
            const std::string storedName = WithoutExtension(AfterLastBackslash(stored));
            std::string ext = ExtensionOf(AfterLastBackslash(stored));
            if (!ext.empty())
                ext.erase(0, 1);
            auto beside = [&folder](const std::string& name, const std::string& extension) {
                std::string candidatePath = folder;
                candidatePath.append(name).append(".").append(extension);
                return candidatePath;
            };
            // A bank C:\B\Hall.fxb with the stored path D:\M\Room.INI tries Hall.INI, Hall.IIS,
            // Room.INI and Room.IIS in C:\B, in that order. For other extensions the IIS places
            // are empty strings, which ContentExists refuses.
            const std::string tries[] = {beside(bankName, ext), storedIni ? beside(bankName, "IIS") : "",
                                         beside(storedName, ext), storedIni ? beside(storedName, "IIS") : ""};
            for (const std::string& t : tries)
                if (ContentExists(t)) {
                    candidate = t;
                    found = 1;
                    rung = kFound;
                    break;
                }
            break;
        }
        case kAsStored:
            candidate = stored;
            if (!ContentExists(candidate) && SameText(ExtensionOf(AfterLastBackslash(candidate)), ".INI"))
                candidate = WithoutExtension(candidate) + ".IIS";
            if (ContentExists(candidate)) {
                found = 1;
                rung = kFound;
            } else if (bankHasFolder) {
                rung = kBankNameInFolders;
            } else {
                // Undoes the change to .IIS made above, so that the folder search looks for the
                // stored name first and leaves .IIS to its own rung.
                candidate = stored;
                rung = kNameInFolders;
            }
            break;
        case kBankNameInFolders:
        case kNameInFolders:
        case kIisNameInFolders: {
            std::string name = AfterLastBackslash(rung == kBankNameInFolders ? bankPath : candidate);
            if (rung == kBankNameInFolders)
                name = (ExtensionOf(name).empty() ? name : WithoutExtension(name)) + ".IIS";
            hits.clear();
            for (const std::string& folder : EnabledFolders(ReadSearchDirs(1))) {
                std::string p = folder;
                p.append("\\").append(name);
                // A folder entered twice gives the same path twice; counting it once keeps it from
                // looking like an ambiguous match.
                if (ContentExists(p) && std::none_of(hits.begin(), hits.end(),
                                                     [&p](const std::string& h) { return SameText(h, p); }))
                    hits.push_back(p);
            }
            if (hits.size() == 1) {
                candidate = hits[0];
                found = 1;
                rung = kFound;
            } else if (hits.size() > 1) {
                // Several different matches end the search instead of leading to another rung,
                // since nothing here says which one is meant. The list hits is kept for the
                // message after the loop.
                found = int(hits.size());
                rung = kFailed;
            } else if (rung == kBankNameInFolders) {
                candidate = stored;
                rung = kNameInFolders;
            } else if (rung == kNameInFolders && storedIni) {
                candidate = WithoutExtension(stored) + ".IIS";
                rung = kIisNameInFolders;
            } else {
                rung = kFailed;
            }
            break;
        }
        case kCallersPath:
            if (ContentExists(callerPath)) {
                candidate = callerPath;
                found = 1;
                rung = kFound;
            } else {
                rung = kFailed;
            }
            break;
        default:
            rung = kFailed;
            break;
        }
    }

    std::string saved = callerPath;
    if (rung == kFailed && hits.size() > 1) {
        // The first hit is handed back through *path although the search failed. With two hits
        // *matches is 2 and the message names both.
        saved = hits[0];
        if (message) {
            *message = "Incompatible Preset (Indeterminate Impulse File Name)\n\n";
            for (const std::string& p : hits)
                *message += p + "\n";
        }
    } else if (rung == kFailed) {
        found = 0;
        saved = candidate;
        if (message)
            *message = "Incompatible Preset (Impulse File not Found)\r\n    <" + candidate + ">";
    }
    m_impulsePath = candidate;
    if (matches)
        *matches = found;
    if (path)
        *path = saved;
    return ContentExists(candidate) || (rung == kFound && found == 1) ? kMapsOk : kMapsBadData;
}
