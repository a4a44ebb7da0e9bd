/*
 * Builds, lists and restores the real folders, links and registry values that the installer tests
 * work on. CInstallTree sets up its folders through MakeFolders, and FillOutside adds content that
 * OutsideIntact later compares through ListTree. Folder links are made as junctions, with a
 * symbolic link of the host as the fallback under Wine. The registry functions work on the live
 * registry, so a test has to put back what it changes: CSavedRegistryValue does this for one value
 * in its destructor, and a map from MidiDriverValues can be handed back to SetMidiDriverValues.
 */
#include "tests/installer/InstallerFixture.h"

#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/support/TestFiles.h"

InstaidHelperProc InstaidHelper()
{
    HMODULE module = InstaidModule();
    if (module == nullptr)
        return nullptr;
    // The step through a plain function pointer type keeps the compiler from warning about a cast
    // between unlike function types. A missing export gives null, as a missing module does.
    return reinterpret_cast<InstaidHelperProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "fnInstaidHelper")));
}

HMODULE InstaidModule()
{
    // The library is loaded on the first call only. A failed load is remembered too, so later
    // calls keep returning null.
    static HMODULE module = LoadLibraryA(BinaryPath("_instaid.dll").c_str());
    return module;
}

int RootFlag(HKEY root)
{
    // The predefined roots are small numbers held in a pointer type, so nothing is lost in an int:
    // HKEY_LOCAL_MACHINE, 0x80000002, becomes -2147483646.
    return static_cast<int>(reinterpret_cast<intptr_t>(root));
}

bool MakeFolders(const std::string& path)
{
    // Starts behind the drive root, so the path must begin like C:\. For C:\a\b it creates C:\a at
    // i = 4 and C:\a\b at i = 6, parents first, because CreateDirectoryA makes one level at a
    // time.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            const std::string part = path.substr(0, i);
            if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    if (!MakeFolders(path.substr(0, path.find_last_of('\\'))))
        return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure too.
    return ok && written == text.size();
}

HANDLE WriteBusyFile(const std::string& path)
{
    if (!WriteTextFile(path))
        return INVALID_HANDLE_VALUE;
    // With share mode 0 the file can be neither opened again nor deleted while this handle is
    // open. The caller owns the handle and must close it before the file can be cleaned up.
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

void ListInto(const std::string& path, const std::string& relative, std::vector<std::string>& out)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        // Names are relative to the top folder: inside sub, the entry empty is listed as
        // sub\empty.
        const std::string rel = relative.empty() ? name : relative + "\\" + name;
        out.push_back(rel);
        // A link is listed but not entered, so the list stays inside the tree and cannot run in
        // circles.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            ListInto(path + "\\" + name, rel, out);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

// A junction: the reparse data of a mount point naming the target folder.
bool MakeJunction(const std::string& link, const std::string& target)
{
    if (!CreateDirectoryA(link.c_str(), nullptr))
        return false;
    // Backup semantics are required to open a folder at all, and the reparse flag opens the folder
    // itself instead of following a link.
    HANDLE handle = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The name must be free again, because MakeFolderLink next tries a symbolic link at the
        // same place.
        RemoveDirectoryA(link.c_str());
        return false;
    }
    // The substitute name needs the NT prefix, while the print name goes without it. The target is
    // widened byte by byte, which suits plain ASCII paths.
    std::wstring substitute = L"\\??\\";
    for (char c : target)
        substitute += wchar_t(static_cast<unsigned char>(c));
    const std::wstring print = substitute.substr(4);
    // Eight bytes of header, eight for four 16-bit fields, then both names with their terminators.
    // For the target C:\t the names have 8 and 4 characters, giving 16 + 14 * 2 = 44 bytes.
    std::vector<BYTE> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto put16 = [&buffer](size_t at, size_t value) {
        buffer[at] = BYTE(value);
        buffer[at + 1] = BYTE(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(buffer.data(), &tag, 4);
    // The data length leaves out the 8-byte header, 36 in the example. Name offsets count from
    // byte 16 and name lengths omit the terminators: the substitute name has offset 0 and length
    // 16, the print name offset 18 and length 8.
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * 2);
    put16(12, (substitute.size() + 1) * 2);
    put16(14, print.size() * 2);
    memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
    memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), DWORD(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    if (!ok)
        RemoveDirectoryA(link.c_str());
    return ok;
}

// Wine: the host path of a Windows path (Wine's own kernel32 export).
std::string HostPath(const std::string& path)
{
    typedef char*(__cdecl * UnixNameProc)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixNameProc>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // On Windows itself the export is missing. The empty result then makes MakeHostSymbolicLink
    // give up before it starts anything.
    if (unixName == nullptr)
        return {};
    std::wstring wide(path.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], int(wide.size()));
    char* name = unixName(wide.c_str());
    if (name == nullptr)
        return {};
    std::string result = name;
    // The returned text was allocated on the process heap, so it is copied first and then released
    // here.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool MakeHostSymbolicLink(const std::string& link, const std::string& target)
{
    const std::string hostLink = HostPath(link);
    const std::string hostTarget = HostPath(target);
    if (hostLink.empty() || hostTarget.empty())
        return false;
    std::string command = "ln -s \"" + hostTarget + "\" \"" + hostLink + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Drive Z: is Wine's usual mapping of the host's root folder.
    if (!CreateProcessA("Z:\\bin\\ln", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Wine starts a host program without process or thread objects: the process handle
    // comes back null and the thread handle holds a stray value, which may be one of this
    // process's own handles (closing it once closed the current user's registry key).
    if (process.hProcess != nullptr) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // A host process cannot be waited for from Wine: wait for the link to appear.
    for (int i = 0; i < 1000; ++i) {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        // Once the name exists, the answer depends on whether it shows up as a reparse point,
        // since that is how the tests expect a link to look.
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // 1000 rounds of 10 ms give up after about ten seconds.
        Sleep(10);
    }
    return false;
}

} // namespace

// Each level adds four characters to the path and holds one file: three levels below T end in
// T\L01\L02\L03, which is returned. Zero levels create nothing and return the folder itself.
std::string MakeDeepTree(const std::string& folder, int levels)
{
    std::string level = folder;
    for (int i = 1; i <= levels; ++i) {
        char name[8];
        snprintf(name, sizeof name, "\\L%02d", i);
        level += name;
        WriteTextFile(level + "\\file.txt");
    }
    return level;
}

std::vector<std::string> ListTree(const std::string& path)
{
    std::vector<std::string> out;
    ListInto(path, "", out);
    // The order in which Windows finds entries depends on the file system, so sorting is what
    // makes lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

bool MakeFolderLink(const std::string& link, const std::string& target)
{
    return MakeJunction(link, target) || MakeHostSymbolicLink(link, target);
}

namespace {
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
// Windows keeps the renames and deletions put off until the next restart in this value.
const char kPendingValue[] = "PendingFileRenameOperations";
} // namespace

std::vector<std::string> PendingDeletions()
{
    std::vector<std::string> out;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return out;
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        // The two extra zero bytes end the last text even if the stored data lacks its terminator.
        std::vector<char> data(size + 2, 0);
        RegQueryValueExA(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // Pairs of source and target; a deletion has an empty target.
        std::vector<std::string> texts;
        for (size_t at = 0; at < size;) {
            const std::string text = data.data() + at;
            texts.push_back(text);
            at += text.size() + 1;
        }
        for (size_t i = 0; i + 1 < texts.size(); i += 2) {
            std::string source = texts[i];
            if (source.rfind("\\??\\", 0) == 0)
                source = source.substr(4);
            if (texts[i + 1].empty() && !source.empty())
                out.push_back(source);
        }
    }
    RegCloseKey(key);
    return out;
}

bool ContainsPath(const std::vector<std::string>& list, const std::string& path)
{
    for (const std::string& entry : list)
        if (lstrcmpiA(entry.c_str(), path.c_str()) == 0)
            return true;
    return false;
}

CSavedRegistryValue::CSavedRegistryValue(HKEY root, const char* key, const char* value)
    : m_root(root), m_key(key), m_value(value)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // The first query only fetches the size, so the buffer fits before the second one reads the
    // data.
    if (RegQueryValueExA(handle, value, nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
        m_data.resize(size);
        m_present = RegQueryValueExA(handle, value, nullptr, &m_type, m_data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(handle);
}

CSavedRegistryValue::~CSavedRegistryValue()
{
    HKEY handle = nullptr;
    // Creating rather than opening brings the key back if the test deleted it. A key that was
    // absent at the start therefore remains afterwards, without the value.
    if (RegCreateKeyExA(m_root, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return;
    // Type and raw bytes go back as they were read; a value that was not there before is deleted.
    if (m_present)
        RegSetValueExA(handle, m_value.c_str(), 0, m_type, m_data.data(), DWORD(m_data.size()));
    else
        RegDeleteValueA(handle, m_value.c_str());
    RegCloseKey(handle);
}

namespace {
const char kDrivers32[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
} // namespace

std::map<std::string, std::string> MidiDriverValues()
{
    std::map<std::string, std::string> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        char name[300] = {};
        char data[300] = {};
        // Both sizes are overwritten by each call and must be set anew every round. The byte held
        // back keeps the texts terminated.
        DWORD nameLength = sizeof name - 1;
        DWORD size = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // The prefix test ignores letter case and takes in midi, midi1 and midimapper alike.
        if (result == ERROR_SUCCESS && _strnicmp(name, "midi", 4) == 0)
            values[name] = data;
    }
    RegCloseKey(key);
    return values;
}

void SetMidiDriverValues(const std::map<std::string, std::string>& values)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDrivers32, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The names come from a finished copy, so deleting values cannot shift the indexes of a
    // running enumeration. Existing MIDI values missing from the new map are gone afterwards.
    for (const auto& [name, data] : MidiDriverValues())
        RegDeleteValueA(key, name.c_str());
    for (const auto& [name, data] : values)
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       DWORD(data.size() + 1));
    RegCloseKey(key);
}

std::string ReadRegistryText(HKEY root, const char* key, const char* value)
{
    char data[1024] = {};
    DWORD size = sizeof data - 1;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return {};
    const LONG result =
        RegQueryValueExA(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    // A missing key, a missing value, a text too long for the buffer and an empty text all come
    // back as an empty string.
    return result == ERROR_SUCCESS ? std::string(data) : std::string();
}

bool KeyExists(HKEY root, const char* key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool SetRegistryText(HKEY root, const char* key, const char* value, const char* text)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    // The length includes the terminating zero, as REG_SZ data should.
    const LONG result = RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                       DWORD(strlen(text) + 1));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

bool CreateKey(HKEY root, const char* key)
{
    HKEY handle = nullptr;
    // An existing key is simply opened, so the result is true for it as well.
    if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

CInstallTree::CInstallTree()
{
    MakeFolders(Install());
    MakeFolders(Outside());
}

void CInstallTree::FillOutside()
{
    // Files and empty folders on two levels make it show if a delete followed a link, even if it
    // removed only empty folders.
    WriteTextFile(Outside() + "\\keep.txt", "outside");
    WriteTextFile(Outside() + "\\sub\\keep2.txt", "outside");
    MakeFolders(Outside() + "\\sub\\empty");
    MakeFolders(Outside() + "\\empty");
}

bool CInstallTree::OutsideIntact() const
{
    // The list must stay in sorted order and match FillOutside, because the comparison is exact.
    // It covers names only, not the contents of the files.
    const std::vector<std::string> expected = {"empty", "keep.txt", "sub", "sub\\empty", "sub\\keep2.txt"};
    return ListTree(Outside()) == expected;
}
