/*
 * Reads the installed drivers from the registry once, at construction, keeping those whose class
 * id parses and whose server file exists, then creates one by name through COM. The created object
 * becomes the process-wide current driver in AsioCalls, so several lists share that one slot. Each
 * list remembers the pointer and the generation it loaded, and releases the driver only while both
 * still match.
 */
#include "platform/asio/AsioDriverList.h"

#include <objbase.h>

#include <cstring>

#include "platform/asio/AsioCalls.h"

namespace {

constexpr const char* kDriversKey = "software\\asio";

// A string value of an open key; empty when it is missing or not a string.
std::string ReadString(HKEY key, const char* valueName)
{
    char text[MAX_PATH] = {};
    DWORD type = 0;
    // One byte is held back from the zeroed buffer because registry strings may be stored without
    // a terminator. A value longer than 259 bytes makes the query fail and reads as empty.
    DWORD size = sizeof(text) - 1;
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::string();
    return std::string(text, strnlen(text, sizeof(text)));
}

// True when the class's in-process server names a file that exists.
bool HasServerFile(const char* clsidText)
{
    std::string path = "CLSID\\";
    path += clsidText;
    path += "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // A null value name reads the key's default value, which is where COM keeps the server's path.
    std::string file = ReadString(key, nullptr);
    RegCloseKey(key);
    if (file.empty())
        return false;
    char expanded[MAX_PATH] = {};
    // The registry query returns variables such as %SystemRoot% unexpanded, and the attribute
    // check needs a real path. If expansion fails with 0, the text is tried as it stands.
    if (ExpandEnvironmentStringsA(file.c_str(), expanded, sizeof(expanded)) != 0)
        file.assign(expanded, strnlen(expanded, sizeof(expanded)));
    const DWORD attributes = GetFileAttributesA(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ParseClsid(const std::string& text, CLSID* clsid)
{
    wchar_t wide[64] = {};
    // At most 63 characters are accepted, so the zeroed array keeps its terminator.
    if (text.empty() || text.size() >= 64)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = wchar_t(static_cast<unsigned char>(text[i]));
    return SUCCEEDED(CLSIDFromString(wide, clsid));
}

} // namespace

void CutDriverName(const char* name, char* text, int size)
{
    if (text == nullptr || size <= 0)
        return;
    text[0] = 0;
    if (name == nullptr)
        return;
    const size_t room = size_t(size) - 1;
    const size_t length = strlen(name);
    if (length <= room) {
        memcpy(text, name, length + 1);
        return;
    }
    // With fewer than three characters of room the dots cannot fit, so the name is simply cut:
    // size 3 turns "abcd" into "ab".
    if (room < 3) {
        memcpy(text, name, room);
        text[room] = 0;
        return;
    }
    // For size 32 the room is 31, so a 40-character name keeps its first 28 characters; the dots
    // and the zero fill the last four bytes.
    memcpy(text, name, room - 3);
    memcpy(text + room - 3, "...", 4);
}

CAsioDriverList::CAsioDriverList()
{
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return;
    char subkeyName[MAX_PATH];
    for (DWORD index = 0;; ++index) {
        // The call overwrites `length` with the length of the name it found, so the full size must
        // be set again on each pass.
        DWORD length = sizeof(subkeyName);
        if (RegEnumKeyExA(root, index, subkeyName, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, subkeyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        const std::string clsidText = ReadString(key, "clsid");
        std::string description = ReadString(key, "description");
        RegCloseKey(key);
        tEntry entry = {};
        if (!ParseClsid(clsidText, &entry.clsid) || !HasServerFile(clsidText.c_str()))
            continue;
        // A driver without a description is listed under its subkey name.
        entry.name = description.empty() ? std::string(subkeyName, strnlen(subkeyName, sizeof(subkeyName)))
                                         : description;
        m_entries.push_back(entry);
    }
    RegCloseKey(root);
}

CAsioDriverList::~CAsioDriverList()
{
    // The driver must go before COM is uninitialised, since that can unload the server whose code
    // Release runs.
    RemoveCurrentDriver();
    // COM is left as it was on the thread that initialised it for this list; a list
    // let go on another thread leaves that thread's count alone.
    if (m_comThread != 0 && m_comThread == GetCurrentThreadId())
        CoUninitialize();
}

bool CAsioDriverList::GetDriverName(int index, char* text, int size) const
{
    if (index < 0 || index >= GetCount() || text == nullptr || size <= 0)
        return false;
    CutDriverName(m_entries[size_t(index)].name.c_str(), text, size);
    return true;
}

bool CAsioDriverList::LoadDriver(const char* name)
{
    // This happens even if `name` is null or unknown, and even if another list loaded the driver.
    // The slot is cleared before Release so that no call can reach a released object.
    if (AsioGetCurrentDriver() != nullptr) {
        IAsio* previous = AsioGetCurrentDriver();
        AsioSetCurrentDriver(nullptr);
        previous->Release();
    }
    m_driver = nullptr;
    if (name == nullptr)
        return false;
    if (m_comThread == 0) {
        // S_FALSE (already initialised) also needs its matching uninitialise.
        const HRESULT hr = CoInitialize(nullptr);
        // On any other result, such as a thread already in another apartment mode, there is
        // nothing to balance; m_comThread stays 0 and creation is still attempted.
        if (hr == S_OK || hr == S_FALSE)
            m_comThread = GetCurrentThreadId();
    }
    // The first match decides: if creating it fails, a later entry of the same name is not tried.
    // Accepting the cut form lets callers pass back a name they stored in a 32-byte record.
    for (const tEntry& entry : m_entries) {
        char cut[kAsioDriverNameLen];
        CutDriverName(entry.name.c_str(), cut, sizeof(cut));
        if (entry.name != name && strcmp(cut, name) != 0)
            continue;
        // The driver's class id is also the interface it is asked for.
        void* object = nullptr;
        if (FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, entry.clsid, &object)) ||
            object == nullptr)
            return false;
        m_driver = static_cast<IAsio*>(object);
        AsioSetCurrentDriver(m_driver);
        // Must be read after AsioSetCurrentDriver, which advances the count.
        m_generation = AsioGetDriverGeneration();
        return true;
    }
    return false;
}

void CAsioDriverList::RemoveCurrentDriver()
{
    // The member is forgotten first, so a second call, or the destructor after an explicit call,
    // does nothing.
    IAsio* driver = m_driver;
    m_driver = nullptr;
    // A driver another list loaded since is that list's to release.
    if (driver == nullptr || AsioGetCurrentDriver() != driver || AsioGetDriverGeneration() != m_generation)
        return;
    AsioSetCurrentDriver(nullptr);
    driver->Release();
}
