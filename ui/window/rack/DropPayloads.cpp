#include "ui/window/rack/DropPayloads.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>

const char kDownloadListFormat[] = "VexaDownloadList";
const char kInstrumentListFormat[] = "VexaVi Instrument List";

namespace {

int32_t ReadInt(const uint8_t* at)
{
    int32_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

bool EndsWithNoCase(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && ::lstrcmpiA(text.c_str() + text.size() - n, tail) == 0;
}

// The longest name a load takes (MAX_PATH less its terminator).
constexpr size_t kMaxNameChars = MAX_PATH - 1;

void AddFile(std::string path, std::vector<tDropEntry>* entries)
{
    const int kind = DropKindOfPath(path);
    if (kind != 0)
        entries->push_back({std::move(path), kind, -1});
}

// The narrow names from `offset` to the list's empty name; false when they run past
// the block.
bool ReadNarrowNames(const uint8_t* block, size_t size, size_t offset, std::vector<tDropEntry>* entries)
{
    while (offset < size) {
        const auto* name = reinterpret_cast<const char*>(block + offset);
        const void* end = std::memchr(name, 0, size - offset);
        if (end == nullptr)
            return false;
        const size_t length = static_cast<size_t>(static_cast<const char*>(end) - name);
        if (length == 0)
            return true;
        if (length <= kMaxNameChars)
            AddFile(std::string(name, length), entries);
        offset += length + 1;
    }
    return false;
}

bool ReadWideNames(const uint8_t* block, size_t size, size_t offset, std::vector<tDropEntry>* entries)
{
    while (offset + sizeof(wchar_t) <= size) {
        // Names may sit at any byte: read them a character at a time.
        std::wstring name;
        bool terminated = false;
        while (offset + sizeof(wchar_t) <= size) {
            wchar_t c = 0;
            std::memcpy(&c, block + offset, sizeof(c));
            offset += sizeof(c);
            if (c == 0) {
                terminated = true;
                break;
            }
            name.push_back(c);
        }
        if (!terminated)
            return false;
        if (name.empty())
            return true;
        if (name.size() > kMaxNameChars)
            continue;
        char narrow[kMaxNameChars + 2] = {};
        BOOL lossy = FALSE;
        // No near spelling either: a character the code page lacks makes the name
        // unloadable, never the name of another file ("\x0100" is not "A").
        const int written =
            ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()),
                                  narrow, static_cast<int>(kMaxNameChars), nullptr, &lossy);
        if (written <= 0 || lossy)
            continue;
        AddFile(std::string(narrow, static_cast<size_t>(written)), entries);
    }
    return false;
}

} // namespace

int DropKindOfPath(const std::string& path)
{
    if (EndsWithNoCase(path, ".vxa"))
        return kDropKindInstrumentFile;
    if (EndsWithNoCase(path, ".xsi") || EndsWithNoCase(path, ".xsp"))
        return kDropKindPerformance;
    return 0;
}

bool ParseDownloadList(const uint8_t* block, size_t size, std::vector<tDropEntry>* entries)
{
    entries->clear();
    if (block == nullptr || size < 8)
        return false;
    const int32_t count = ReadInt(block + 4);
    if (count < 0 || static_cast<size_t>(count) > (size - 8) / kDownloadRecordSize)
        return false;
    std::vector<tDropEntry> read;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = block + 8 + kDownloadRecordSize * static_cast<size_t>(i);
        const void* end = std::memchr(record, 0, kDownloadPathSize);
        if (end == nullptr)
            return false;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - record);
        read.push_back({std::string(reinterpret_cast<const char*>(record), length), ReadInt(record + 260),
                        ReadInt(record + 264)});
    }
    *entries = std::move(read);
    return true;
}

bool ParseFileDrop(const uint8_t* block, size_t size, std::vector<tDropEntry>* entries)
{
    entries->clear();
    DROPFILES header{};
    if (block == nullptr || size < sizeof(header))
        return false;
    std::memcpy(&header, block, sizeof(header));
    if (header.pFiles < sizeof(header) || header.pFiles >= size)
        return false;
    std::vector<tDropEntry> read;
    const bool whole = header.fWide != FALSE ? ReadWideNames(block, size, header.pFiles, &read)
                                             : ReadNarrowNames(block, size, header.pFiles, &read);
    if (!whole)
        return false;
    *entries = std::move(read);
    return true;
}

bool ParseInstrumentList(const uint8_t* block, size_t size, tInstrumentListDrop* drop)
{
    *drop = tInstrumentListDrop{};
    constexpr size_t kWord = sizeof(uintptr_t);
    if (block == nullptr || size < 2 * kWord)
        return false;
    uintptr_t owner = 0;
    uintptr_t count = 0;
    std::memcpy(&owner, block, kWord);
    std::memcpy(&count, block + kWord, kWord);
    if (count > (size - 2 * kWord) / kWord)
        return false;
    drop->owner = owner;
    drop->instruments.resize(count);
    if (count != 0)
        std::memcpy(drop->instruments.data(), block + 2 * kWord, count * kWord);
    return true;
}

std::vector<uint8_t> MakeInstrumentList(const tInstrumentListDrop& drop)
{
    constexpr size_t kWord = sizeof(uintptr_t);
    std::vector<uint8_t> block((2 + drop.instruments.size()) * kWord);
    const uintptr_t count = drop.instruments.size();
    std::memcpy(block.data(), &drop.owner, kWord);
    std::memcpy(block.data() + kWord, &count, kWord);
    if (count != 0)
        std::memcpy(block.data() + 2 * kWord, drop.instruments.data(), count * kWord);
    return block;
}

std::vector<tDropLoad> PlanDropLoads(const std::vector<tDropEntry>& entries, bool stackFirst)
{
    std::vector<tDropLoad> loads;
    for (const tDropEntry& entry : entries) {
        if (entry.kind == kDropKindPerformance)
            return {{entry.path, false, -1}};
    }
    bool stack = stackFirst;
    for (const tDropEntry& entry : entries) {
        if (entry.kind != kDropKindInstrumentFile && entry.kind != kDropKindListedInstrument)
            continue;
        loads.push_back({entry.path, stack, entry.kind == kDropKindListedInstrument ? entry.index : -1});
        stack = true;
    }
    return loads;
}
