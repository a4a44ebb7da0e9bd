/*
 * Reads drag blocks into entries, plans which entries to load and in what order, and words the
 * result for the user. The readers check sizes before they copy, and fill the caller's output only
 * once the block has proved whole, so a refused block leaves it empty. Both path lists end as the
 * same kind of entry, which PlanDropLoads takes without knowing the source; the instrument list
 * has its own form and carries no paths. Names passed over are collected with a reason, and
 * DropOutcomeText turns those reasons into lines.
 */
#include "ui/window/rack/DropPayloads.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

#include "utils/LoadPaths.h"

// A drag source and its target meet by registering the same text, so changing either string cuts
// the rack off from sources that still use the old one.
const char kDownloadListFormat[] = "VexaDownloadList";
const char kInstrumentListFormat[] = "VexaVi Instrument List";

namespace {

// Copies instead of casting the pointer, because a field in the block need not be aligned. The
// caller must have checked that four bytes are there.
int32_t ReadInt(const uint8_t* at)
{
    int32_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

bool EndsWithNoCase(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    // The length test comes first: with a text shorter than the tail, the pointer would land
    // before its start.
    return text.size() >= n && ::lstrcmpiA(text.c_str() + text.size() - n, tail) == 0;
}

// The longest name a load takes (MAX_PATH less its terminator).
constexpr size_t kMaxNameChars = MAX_PATH - 1;

// Control characters (0-31 and DEL) are in no file name: a drag source that offers one
// offers something else.
template <typename Char> bool HoldsControlCharacter(const Char* name, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // Goes through the unsigned type because char may be signed: an accented letter such as
        // byte 0xE9 would otherwise be negative and count as below 0x20.
        const auto c = static_cast<std::make_unsigned_t<Char>>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// A null list means that the caller does not want the reasons; the name is then dropped silently.
void Skip(std::vector<tDropSkipped>* skipped, std::string name, DropSkip why)
{
    if (skipped != nullptr)
        skipped->push_back({std::move(name), why});
}

void AddFile(std::string path, std::vector<tDropEntry>* entries, std::vector<tDropSkipped>* skipped)
{
    // The kind is taken before the path is moved into the entry or the skip list. The -1 stored
    // with it stands for the whole file.
    const int kind = DropKindOfPath(path);
    if (kind != 0)
        entries->push_back({std::move(path), kind, -1});
    else
        Skip(skipped, std::move(path), DropSkip::NotLoadable);
}

// The narrow names from `offset` to the list's empty name; false when they run past
// the block.
bool ReadNarrowNames(const uint8_t* block, size_t size, size_t offset, std::vector<tDropEntry>* entries,
                     std::vector<tDropSkipped>* skipped)
{
    while (offset < size) {
        const auto* name = reinterpret_cast<const char*>(block + offset);
        // The search is bounded by what is left of the block, so a last name without a terminator
        // is noticed instead of read past the end.
        const void* end = std::memchr(name, 0, size - offset);
        if (end == nullptr)
            return false;
        const size_t length = static_cast<size_t>(static_cast<const char*>(end) - name);
        // An empty name closes the list, so a list that starts with one is valid and yields no
        // entries.
        if (length == 0)
            return true;
        // Tested before the length, so a name that is both too long and holds control characters
        // is reported for the characters.
        if (HoldsControlCharacter(name, length))
            Skip(skipped, std::string(name, length), DropSkip::NotAFileName);
        else if (length <= kMaxNameChars)
            AddFile(std::string(name, length), entries, skipped);
        else
            Skip(skipped, std::string(name, length), DropSkip::TooLong);
        offset += length + 1;
    }
    // The block ended right after a name, without the empty name that closes the list, so it
    // counts as cut off.
    return false;
}

bool ReadWideNames(const uint8_t* block, size_t size, size_t offset, std::vector<tDropEntry>* entries,
                   std::vector<tDropSkipped>* skipped)
{
    // Needs a whole character's bytes, so a single odd byte at the end is never read.
    while (offset + sizeof(wchar_t) <= size) {
        // Names may sit at any byte: read them a character at a time.
        std::wstring name;
        // Tells a name that ended with its null from one that the end of the block cut short.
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
        if (HoldsControlCharacter(name.data(), name.size())) {
            // Made for display only, without the code page: characters from 0x80 up become '?'.
            // The control characters stay in, and PrintableText replaces them when the name is
            // shown.
            std::string shown;
            for (wchar_t c : name)
                shown.push_back(c < 0x80 ? char(c) : '?');
            Skip(skipped, std::move(shown), DropSkip::NotAFileName);
            // The inner loop has already moved the offset past the terminator, so the next round
            // starts at the next name.
            continue;
        }
        std::string narrow;
        // No near spelling: a character the code page lacks makes the name the file's
        // short name or unusable, never the name of another file ("\x0100" is not "A").
        const WideName spelled = AnsiPathOfWide(name, &narrow);
        // Both forms are measured because a double-byte code page can need two bytes for a
        // character: 200 wide characters may become 400 narrow ones.
        if (name.size() > kMaxNameChars || narrow.size() > kMaxNameChars)
            Skip(skipped, std::move(narrow), DropSkip::TooLong);
        else if (spelled == WideName::Unusable)
            Skip(skipped, std::move(narrow), DropSkip::UnusableName);
        else
            // Spelled, by its short name, or (no file has the name) as the code page shows
            // it: '?' is in no file name, so such a name opens nothing and is told as a
            // file that cannot be found.
            AddFile(std::move(narrow), entries, skipped);
    }
    return false;
}

} // namespace

// Works on its own copy, so the caller's path stays usable for loading. Bytes from 0x80 up are
// kept.
std::string PrintableText(std::string text)
{
    for (char& c : text)
        if (HoldsControlCharacter(&c, 1))
            c = '?';
    return text;
}

// Goes by the extension alone, without regard to case, and does not look at the file itself. It
// never gives the listed-instrument kind, which comes only from a download record.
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
    // Must come before the count is read and before size - 8 below, which would wrap round to a
    // huge number for a smaller block.
    if (block == nullptr || size < 8)
        return false;
    const int32_t count = ReadInt(block + 4);
    // Divides instead of multiplying, so a huge count cannot overflow the test. A block of 552
    // bytes has room for (552 - 8) / 272 = 2 records, and a count of 3 is refused. Bytes left over
    // after the records are accepted.
    if (count < 0 || static_cast<size_t>(count) > (size - 8) / kDownloadRecordSize)
        return false;
    // Filled apart from the output: a bad path in a late record then refuses the whole list
    // instead of leaving half of it.
    std::vector<tDropEntry> read;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = block + 8 + kDownloadRecordSize * static_cast<size_t>(i);
        const void* end = std::memchr(record, 0, kDownloadPathSize);
        if (end == nullptr)
            return false;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - record);
        // The kind is passed on as it stands in the record; PlanDropLoads turns away the ones it
        // does not know.
        read.push_back({std::string(reinterpret_cast<const char*>(record), length),
                        ReadInt(record + kDownloadKindAt), ReadInt(record + kDownloadIndexAt)});
    }
    *entries = std::move(read);
    return true;
}

const char* DescribeDropSkip(DropSkip why)
{
    switch (why) {
    case DropSkip::NotLoadable:
        return "it is not an instrument file or a performance";
    case DropSkip::TooLong:
        return kLoadPathTooLongReason;
    case DropSkip::UnusableName:
        return kUnusableNameReason;
    case DropSkip::Twice:
        return "it was named twice in the drop";
    case DropSkip::OnePerformance:
        return "a drop with a performance loads that performance only";
    case DropSkip::NotAFileName:
        return "it is not a file name: it holds control characters";
    case DropSkip::StripFull:
        // The number is fixed text, while the limit in force reaches PlanDropLoads as its room
        // argument; a change to one needs the other.
        return "a strip shows at most 255 instruments";
    }
    // Reached only by a value without a case above, such as a new reason that has not been given
    // its text yet.
    return "";
}

bool ParseFileDrop(const uint8_t* block, size_t size, std::vector<tDropEntry>* entries,
                   std::vector<tDropSkipped>* skipped)
{
    entries->clear();
    if (skipped != nullptr)
        skipped->clear();
    DROPFILES header{};
    if (block == nullptr || size < sizeof(header))
        return false;
    std::memcpy(&header, block, sizeof(header));
    // The names must start behind the header and inside the block. This also keeps the readers'
    // size - offset from wrapping.
    if (header.pFiles < sizeof(header) || header.pFiles >= size)
        return false;
    // Kept local until the closing empty name is found, so that names read before a break are not
    // handed out.
    std::vector<tDropEntry> read;
    std::vector<tDropSkipped> passed;
    const bool whole = header.fWide != FALSE ? ReadWideNames(block, size, header.pFiles, &read, &passed)
                                             : ReadNarrowNames(block, size, header.pFiles, &read, &passed);
    if (!whole)
        return false;
    *entries = std::move(read);
    if (skipped != nullptr)
        *skipped = std::move(passed);
    return true;
}

bool ParseInstrumentList(const uint8_t* block, size_t size, tInstrumentListDrop* drop)
{
    *drop = tInstrumentListDrop{};
    // The words are as wide as a pointer of this build, so both ends of the drag must have the
    // same pointer size.
    constexpr size_t kWord = sizeof(uintptr_t);
    if (block == nullptr || size < 2 * kWord)
        return false;
    uintptr_t owner = 0;
    uintptr_t count = 0;
    std::memcpy(&owner, block, kWord);
    std::memcpy(&count, block + kWord, kWord);
    // With 8-byte words, a block of 40 bytes holds at most (40 - 16) / 8 = 3 objects. Checked
    // before the resize below, so a false count cannot ask for a huge allocation.
    if (count > (size - 2 * kWord) / kWord)
        return false;
    drop->owner = owner;
    drop->instruments.resize(count);
    if (count != 0)
        std::memcpy(drop->instruments.data(), block + 2 * kWord, count * kWord);
    return true;
}

// The mirror of ParseInstrumentList, so the order of the words must change in both. Three
// instruments with 8-byte words make (2 + 3) * 8 = 40 bytes.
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

std::vector<tDropLoad> PlanDropLoads(const std::vector<tDropEntry>& entries, bool stackFirst,
                                     std::vector<tDropSkipped>* skipped, size_t room)
{
    std::vector<tDropLoad> loads;
    // The whole drop is searched for a performance before any instrument is planned, so a
    // performance at the end still displaces the files named before it.
    for (const tDropEntry& entry : entries) {
        if (entry.kind != kDropKindPerformance)
            continue;
        // The first performance, and nothing else.
        for (const tDropEntry& other : entries) {
            // Compares addresses, not paths, so a second entry with the same path is still
            // reported.
            if (&other != &entry)
                Skip(skipped, other.path, DropSkip::OnePerformance);
        }
        if (IsLoadPathTooLong(entry.path.c_str())) {
            Skip(skipped, entry.path, DropSkip::TooLong);
            // The other entries are already marked as skipped, so a performance with too long a
            // path leaves the drop with nothing to load.
            return loads;
        }
        // The performance replaces what is there, so stackFirst and room play no part here.
        return {{entry.path, false, -1}};
    }
    bool stack = stackFirst;
    std::set<std::pair<std::string, int>> named;
    for (const tDropEntry& entry : entries) {
        // ParseFileDrop has filtered such names already, but paths from a download list arrive
        // here without that test.
        if (HoldsControlCharacter(entry.path.data(), entry.path.size())) {
            Skip(skipped, entry.path, DropSkip::NotAFileName);
            continue;
        }
        if (entry.kind != kDropKindInstrumentFile && entry.kind != kDropKindListedInstrument) {
            Skip(skipped, entry.path, DropSkip::NotLoadable);
            continue;
        }
        if (IsLoadPathTooLong(entry.path.c_str())) {
            Skip(skipped, entry.path, DropSkip::TooLong);
            continue;
        }
        // A whole file counts as -1, so it differs from each instrument listed from it: "a.vxa"
        // whole and "A.VXA" with index 2 both load, while a second "a.vxa" with index 2 is a
        // repeat.
        const int index = entry.kind == kDropKindListedInstrument ? entry.index : -1;
        // Named before: the same path in any case, and the same instrument of it (a drop
        // of thousands of names is looked up, not compared name by name).
        std::string key = entry.path;
        // Only the lookup key is put in upper case; the load keeps the path as it was given.
        if (!key.empty())
            ::CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
        // Entered before the room test, so a repeat of a name that found no room is reported as
        // named twice.
        if (!named.insert({key, index}).second) {
            Skip(skipped, entry.path, DropSkip::Twice);
            continue;
        }
        if (loads.size() >= room) {
            Skip(skipped, entry.path, DropSkip::StripFull);
            // Goes on instead of stopping, so that each later entry still gets its own reason.
            // With room for one and three different files, the first loads and two are reported.
            continue;
        }
        loads.push_back({entry.path, stack, index});
        // Set only after a load was accepted: if the first entries are skipped, the first one that
        // passes still follows stackFirst.
        stack = true;
    }
    return loads;
}

// The two counts are printed as given and not checked against the lists, so the caller must keep
// them in step.
std::string DropOutcomeText(size_t named, size_t loaded, const std::vector<tDropSkipped>& skipped,
                            const std::vector<tDropFailure>& failed)
{
    std::vector<std::string> lines;
    lines.reserve(skipped.size() + failed.size());
    // Shows only what follows the last backslash, so two files of the same name from different
    // folders look alike in the text.
    const auto nameOf = [](const std::string& path) {
        const size_t slash = path.rfind('\\');
        return PrintableText(slash == std::string::npos ? path : path.substr(slash + 1));
    };
    for (const tDropSkipped& s : skipped)
        lines.push_back(nameOf(s.name) + ": " + DescribeDropSkip(s.why));
    size_t cancelled = 0;
    for (const tDropFailure& f : failed) {
        // Files a cancel left are counted, not listed one by one.
        if (f.cancelled)
            ++cancelled;
        else
            lines.push_back(nameOf(f.path) + ": " + PrintableText(f.reason));
    }
    // Empty text tells the caller that there is nothing to report. A cancel alone is enough to
    // produce a message, though it adds no line to the list.
    if (lines.empty() && cancelled == 0)
        return std::string();
    char head[160] = {};
    std::snprintf(head, sizeof(head), "%u of the %u files dropped %s loaded.", static_cast<unsigned>(loaded),
                  static_cast<unsigned>(named), loaded == 1 ? "was" : "were");
    std::string text = head;
    if (cancelled != 0) {
        char line[120] = {};
        std::snprintf(line, sizeof(line), "\r\nThe load was cancelled before %u of them.",
                      static_cast<unsigned>(cancelled));
        text += line;
    }
    if (!lines.empty()) {
        text += "\r\n\r\nNot loaded:";
        // With 15 lines, 12 are shown and the rest become "... and 3 more."
        for (size_t i = 0; i < lines.size() && i < kDropOutcomeLines; ++i)
            text += "\r\n" + lines[i];
        if (lines.size() > kDropOutcomeLines) {
            char more[64] = {};
            std::snprintf(more, sizeof(more), "\r\n... and %u more.",
                          static_cast<unsigned>(lines.size() - kDropOutcomeLines));
            text += more;
        }
    }
    return text;
}
