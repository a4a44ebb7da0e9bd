/*
 * Turns performance configurations, versions and dates into display text, derives the
 * configuration for a save, and reads and writes the recent folder list. The functions keep no
 * state of their own: what lasts between calls lives in the settings. Reading and writing the
 * folders share a numbered suffix per slot, so the two formats must change together. Folder
 * comparison ignores case in both directions, which keeps one folder from appearing twice under
 * different spellings.
 */
#include "plugin/dialogs/PerfDialogTexts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "utils/Settings.h"

namespace {

// How many stored recent folders are read at most, whatever the setting says.
constexpr DWORD kMaxRecentFolders = 32;
constexpr DWORD kDefaultRecentFolders = 5;

bool SameFolder(const std::string& a, const std::string& b)
{
    // Only case is ignored: "C:\Kits" and "c:\kits" match, but "C:\Kits\" with its trailing
    // backslash counts as another folder.
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& folder)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return SameFolder(entry, folder); });
}

bool IsFolder(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ReadStringSetting(int id, const char* suffix)
{
    char text[MAX_PATH + 1] = {};
    // One less than the array holds, which leaves room for the terminator written below even when
    // the value fills the whole size.
    DWORD size = MAX_PATH;
    if (!ReadSetting(id, text, &size, suffix))
        return std::string();
    text[MAX_PATH] = 0;
    return text;
}

} // namespace

std::string BuildConfigText(const tPerfConfiguration& config)
{
    std::string text;
    const uint32_t mask = config.ulComponentMasks;
    const uint32_t group0 = config.ulComponentConfig[0];
    if ((mask & 1) != 0) {
        text += "Instruments [";
        text += (group0 & 2) != 0 ? "Perserve original port and channel, " : "relocate instrument on load, ";
        text += (group0 & 1) != 0 ? "reset sampler before load" : "leave existing instruments";
        text += "];";
    }
    if ((mask & 2) != 0)
        text += "Midi Mixer; ";
    if ((mask & 4) != 0)
        text += "ZEZ Azavazo Mixer; ";
    if ((mask & 8) != 0)
        text += "UI Framework";
    return text;
}

std::string BuildComponentsText(const tPerfConfiguration& config)
{
    // Only a mask with all 32 bits set counts as full; 0xF, with all four named components, still
    // reads as partial.
    if (config.ulComponentMasks == kPerfMaskEverything)
        return "Full Workspace is saved into performance";
    return "Partial Workspace : " + BuildConfigText(config);
}

std::string FormatPerfVersion(uint32_t version)
{
    char text[32];
    snprintf(text, sizeof(text), "v%u.%u.%u", version >> 16, (version >> 8) & 0xFFu, version & 0xFFu);
    return text;
}

std::string FormatVxaVersion(uint32_t version)
{
    char text[32];
    // The lower half is printed as one decimal number, so 0x20010 gives "v2.16".
    snprintf(text, sizeof(text), "v%u.%u", version >> 16, version & 0xFFFFu);
    return text;
}

std::string FormatPerfDate(const SYSTEMTIME& time)
{
    // The fields come from a file: out-of-range ones would index the runtime's name tables.
    if (time.wYear < 1900 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31 ||
        time.wDayOfWeek > 6)
        return std::string();
    tm fields = {};
    // tm counts years from 1900 and months from 0: March 2026 is stored as 126 and 2. The weekday
    // is taken from the record, not worked out from the date.
    fields.tm_year = time.wYear - 1900;
    fields.tm_mon = time.wMonth - 1;
    fields.tm_mday = time.wDay;
    fields.tm_wday = time.wDayOfWeek;
    char text[128] = {};
    // A result of 0 means the text did not fit, and the buffer's contents are then undefined.
    if (strftime(text, sizeof(text), "%A, %B %d, %Y", &fields) == 0)
        return std::string();
    return text;
}

tPerfConfiguration SaveConfiguration(const tPerfConfiguration& current, const std::string& fileType,
                                     bool saveEntire, bool useAsDefault)
{
    tPerfConfiguration config = current;
    // The search is case-sensitive and looks at the whole text of the file type.
    if (fileType.find("xsp") == std::string::npos) {
        // An instrument performance holds the instruments and nothing else.
        config.bUseAsDefault = 0;
        config.ulComponentMasks = 1;
        std::fill(std::begin(config.ulComponentConfig), std::end(config.ulComponentConfig), 0u);
        return config;
    }
    config.bUseAsDefault = useAsDefault ? 1 : 0;
    if (saveEntire) {
        config.ulComponentMasks = kPerfMaskEverything;
        // Only group 3 is filled. Groups 0 to 2 keep their current values, so the instrument
        // options in group 0 survive a full save.
        config.ulComponentConfig[3] = kPerfMaskEverything;
    }
    return config;
}

std::string FolderOfPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> ReadRecentFolders(const char* initialFolder)
{
    std::vector<std::string> folders;
    if (initialFolder != nullptr && initialFolder[0] != 0 && IsFolder(initialFolder))
        folders.emplace_back(initialFolder);
    // The cap bounds the loop for any stored number; a setting of 0 reads no slots.
    const DWORD count = std::min(ReadSettingDword(SettingId::NumberOfRecentFolders, kDefaultRecentFolders),
                                 kMaxRecentFolders);
    for (DWORD i = 0; i < count; ++i) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), " %lu", static_cast<unsigned long>(i));
        const std::string folder = ReadStringSetting(SettingId::RecentFolder, suffix);
        // An empty slot is skipped and does not end the list, so later slots are still read.
        if (!folder.empty() && !Contains(folders, folder))
            folders.push_back(folder);
    }
    if (folders.empty()) {
        std::string folder = ReadStringSetting(SettingId::VxaDir35, nullptr);
        if (folder.empty()) {
            char current[MAX_PATH] = {};
            // A result of MAX_PATH or more is the size needed, not a path. On failure the result
            // is 0 and the zeroed buffer yields an empty folder, which is not added.
            if (GetCurrentDirectoryA(MAX_PATH, current) < MAX_PATH)
                folder = current;
        }
        if (!folder.empty())
            folders.push_back(folder);
    }
    return folders;
}

void WriteRecentFolders(const std::string& chosenPath, const std::vector<std::string>& entries)
{
    // The chosen folder takes slot 0 and its old entry is dropped as a duplicate: choosing B from
    // A, B, C stores B, A, C. A path without a backslash gives no folder, and the entries then
    // start at slot 0.
    const std::string chosen = FolderOfPath(chosenPath);
    std::vector<std::string> written;
    if (!chosen.empty())
        written.push_back(chosen);
    for (const std::string& entry : entries) {
        if (!entry.empty() && !Contains(written, entry))
            written.push_back(entry);
    }
    for (size_t i = 0; i < written.size(); ++i) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), " %lu", static_cast<unsigned long>(i));
        WriteSettingString(SettingId::RecentFolder, written[i].c_str(), suffix);
    }
}
