/*
 * Finds the instrument library that belongs to this plug-in module, loads it and asks it for its
 * product information. The module's own file name selects a registry key whose "image" value holds
 * the library's path. From the block the library fills in, LoadInstrumentProductInfo builds
 * newline-separated lists of name variants, long to short. Everything is kept in one shared
 * holder, from which the getters read, so loading has to come first. ReleaseInstrumentLibrary,
 * registered as an exit routine during loading, unloads the library and allows a new load.
 */
#include "rtas/InstrumentProductInfo.h"

#include <cstring>
#include <string>

#include "engine/core/base/EngineRecords.h"
#include "platform/rtas/EffectGroup.h"

namespace {

// Packs four characters into one number with the first in the highest byte: 'V' is 0x56, so the
// second code begins 0x56 and is 0x56584978 in full.
constexpr uint32_t kMakerKorvel = uint32_t('K') << 24 | uint32_t('R') << 16 | uint32_t('V') << 8 | 'L';
constexpr uint32_t kProductVXIx = uint32_t('V') << 24 | uint32_t('X') << 16 | uint32_t('I') << 8 | 'x';
constexpr const char kKorvelNames[] = "Korvel, Inc.\nKorvel";
constexpr DWORD kImagePathLen = MAX_PATH;

struct tHolder
{
    // Says that loading was tried, not that it succeeded; success is a library that is not null.
    bool loaded = false;
    HMODULE library = nullptr;
    tProductInfo block;
    char plainNames[kNameVariantsLen];
    char multiNames[kNameVariantsLen];
    char groupNames[kNameVariantsLen];
    char manufacturerNames[kNameVariantsLen];
};
tHolder g_holder;

HMODULE OwnModule()
{
    HMODULE module = nullptr;
    // An address inside this module identifies it, whereas a null module name would give the
    // host's executable. The reference count is left unchanged, so the handle must not be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &module);
    return module;
}

// The file name of this module without folder and extension.
std::string OwnBaseName()
{
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(OwnModule(), path, MAX_PATH);
    // A result that fills the whole size means the path was cut; a cut name could select another
    // instrument's key, so it counts as none.
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    std::string name(path, n);
    const size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // Searched after the folder is gone, so a dot in a folder name does no harm:
    // "C:\Plug.Ins\Synth.dll" becomes "Synth.dll", then "Synth".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// The "image" path of the instrument's key; empty when the key or value is missing, is
// not a text or does not fit the path buffer.
std::string ReadImagePath(const std::string& baseName)
{
    HKEY key = nullptr;
    const std::string keyName = std::string(kInstrumentsKey) + baseName;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::string();
    std::string path;
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks for type and size alone, so a value of another type or too long for the
    // buffer is refused before any data is read.
    if (RegQueryValueExA(key, "image", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size <= kImagePathLen) {
        // The stored text need not end in a zero: one more byte always terminates it.
        char buffer[kImagePathLen + 1] = {};
        // Type and size are checked again because the value may change between the two queries.
        // The strnlen drops a stored terminator, if there is one.
        if (RegQueryValueExA(key, "image", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && size <= kImagePathLen)
            path.assign(buffer, strnlen(buffer, size));
    }
    RegCloseKey(key);
    return path;
}

// Only a full path is loaded: a bare or relative name would be looked for along the
// search path, where another file of that name could be found.
bool IsFullPath(const std::string& path)
{
    // The separator after the colon is required: "C:\a" passes, but "C:a" depends on the drive's
    // current folder and does not.
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        return true;
    // Network paths that start with two backslashes count as full too.
    return path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
}

// A text field of the block as a terminated copy (the field need not be terminated).
void CopyField(char* destination, size_t size, const char* field, size_t fieldSize)
{
    // Text too long for the destination is cut. The size must be at least 1, since one byte is
    // kept for the terminator.
    const size_t n = strnlen(field, fieldSize < size - 1 ? fieldSize : size - 1);
    memcpy(destination, field, n);
    destination[n] = 0;
}

// Adds as much of the text as fits and keeps the result terminated. With capacity 8 and "Synth"
// already there, 2 more characters fit.
void Append(char* destination, int capacity, const char* text)
{
    const size_t used = strnlen(destination, size_t(capacity));
    if (used + 1 >= size_t(capacity))
        return;
    const size_t room = size_t(capacity) - used - 1;
    const size_t n = strnlen(text, room);
    memcpy(destination + used, text, n);
    destination[used + n] = 0;
}

} // namespace

// Writes up to three variants separated by newlines: the full name with suffix, the name cut at
// the first comma, full stop or exclamation mark without its spaces, and that one without vowels.
// "Big Synth, Inc." with no suffix and ample capacity gives "Big Synth, Inc.", "BigSynth" and
// "BgSynth". The caller's name buffer is cut in the process and must be writable.
void BuildPlugInNameVariants(char* destination, char* name, int capacity, const char* suffix)
{
    if (destination == nullptr || capacity <= 0)
        return;
    destination[0] = 0;
    if (name == nullptr)
        return;
    const int n = int(strlen(name));
    // An empty name (no product information) gives no variants at all.
    if (n == 0 || capacity - n - 1 <= 0)
        return;
    Append(destination, capacity, name);
    Append(destination, capacity, suffix ? suffix : "");
    Append(destination, capacity, "\n");

    // When none of the three characters occurs, strcspn gives the length and the write merely
    // repeats the terminator.
    name[strcspn(name, ",.!")] = 0;
    std::string shortName;
    for (const char* c = name; *c; ++c)
        if (*c != ' ')
            shortName += *c;
    // Room left after the full name, the short name and their two newlines; a shorter variant is
    // left out when this count shows no space for it.
    int rest = capacity - n - int(shortName.size()) - 2;
    if (rest > 0) {
        Append(destination, capacity, shortName.c_str());
        Append(destination, capacity, "\n");
        std::string consonants;
        for (char c : shortName)
            if (strchr("AEIOUaeiou", c) == nullptr)
                consonants += c;
        if (rest - int(consonants.size()) - 1 > 0) {
            Append(destination, capacity, consonants.c_str());
            Append(destination, capacity, "\n");
        }
    }
    // The newline separates names and does not end the list, so the last one is removed.
    const size_t len = strlen(destination);
    if (len > 0 && destination[len - 1] == '\n')
        destination[len - 1] = 0;
}

bool LoadInstrumentProductInfo()
{
    CPlugInLock lock;
    if (g_holder.loaded)
        return g_holder.library != nullptr;
    // Set before the attempt, so a failed load is not repeated by each later call; the answer
    // stays false until a release.
    g_holder.loaded = true;
    // If the library or its export is missing the block stays zero, which gives empty names and
    // zero ids below.
    memset(&g_holder.block, 0, sizeof(g_holder.block));
    g_holder.plainNames[0] = g_holder.multiNames[0] = g_holder.groupNames[0] = g_holder.manufacturerNames[0] =
        0;
    AddPlugInExitRoutine(&ReleaseInstrumentLibrary);

    const std::string path = ReadImagePath(OwnBaseName());
    // The altered search path makes Windows look for the library's own dependencies in the
    // library's folder, not the host's.
    if (IsFullPath(path))
        g_holder.library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (g_holder.library != nullptr) {
        typedef int(__cdecl * ProductInfoProc)(void*);
        auto productInfo = reinterpret_cast<ProductInfoProc>(
            reinterpret_cast<void (*)()>(GetProcAddress(g_holder.library, "__productInfo")));
        if (productInfo != nullptr)
            productInfo(&g_holder.block);
    }

    // The names are cut while the variants are made: work on copies, so that the block
    // keeps its texts. The multi-output names start from the cut product name.
    char text[sizeof(g_holder.block.szProductName) + 1];
    CopyField(text, sizeof(text), g_holder.block.szProductName, sizeof(g_holder.block.szProductName));
    BuildPlugInNameVariants(g_holder.plainNames, text, kNameVariantsLen, "");
    BuildPlugInNameVariants(g_holder.multiNames, text, kNameVariantsLen, kMultiOutputSuffix);
    CopyField(text, sizeof(text), g_holder.block.szShortName, sizeof(g_holder.block.szShortName));
    BuildPlugInNameVariants(g_holder.groupNames, text, kNameVariantsLen, "");
    CopyField(text, sizeof(text), g_holder.block.szManufacturer, sizeof(g_holder.block.szManufacturer));
    BuildPlugInNameVariants(g_holder.manufacturerNames, text, kNameVariantsLen, "");
    // Has to follow the general case above, because for this one maker and product it replaces the
    // list just built with a fixed one.
    if (GetManufacturerId() == kMakerKorvel && GetProductId() == kProductVXIx)
        CopyField(g_holder.manufacturerNames, kNameVariantsLen, kKorvelNames, sizeof(kKorvelNames));
    return g_holder.library != nullptr;
}

HMODULE GetInstrumentLibrary()
{
    return g_holder.library;
}

const char* GetPlainTypeNames()
{
    // Points into the shared holder: callers must not free it, and a later load rewrites the text
    // in place.
    return g_holder.plainNames;
}

const char* GetMultiOutputTypeNames()
{
    return g_holder.multiNames;
}

const char* GetGroupNames()
{
    return g_holder.groupNames;
}

const char* GetManufacturerNames()
{
    return g_holder.manufacturerNames;
}

uint32_t GetManufacturerId()
{
    return g_holder.block.dwMakerCode[1];
}

uint32_t GetProductId()
{
    return g_holder.block.dwProductCode[0];
}

void ReleaseInstrumentLibrary()
{
    CPlugInLock lock;
    // Makes a second call harmless, for instance the exit routine after an explicit release.
    if (!g_holder.loaded)
        return;
    // The registrations are given up while the library is still loaded; FreeLibrary may unmap its
    // code and data.
    FreePlugInRegistrations();
    if (g_holder.library != nullptr)
        FreeLibrary(g_holder.library);
    g_holder.library = nullptr;
    // Lets the next LoadInstrumentProductInfo start afresh, including registering the exit routine
    // again.
    g_holder.loaded = false;
}
