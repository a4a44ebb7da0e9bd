#include "tools/fuzz/FuzzEditorReaders.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "tools/fuzz/FuzzEditorHosted.h"
#include "tools/fuzz/FuzzEditorWindows.h"
#include "ui/window/EditorUiState.h"
#include "ui/window/MeterBridgePlacement.h"
#include "ui/window/base/RackState.h"
#include "ui/window/rack/DropPayloads.h"
#include "utils/MemoryReader.h"
#include "utils/Settings.h"

namespace {

// Exit code of a worker whose reader kept what the input's bytes do not allow.
constexpr UINT kFaultWrongResult = 8;

[[noreturn]] void Fault(const char* reader, const char* what)
{
    fprintf(stderr, "vxi_fuzz: the %s reader %s\n", reader, what);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kFaultWrongResult);
    for (;;)
        Sleep(INFINITE);
}

int32_t Int32At(const uint8_t* at)
{
    int32_t value = 0;
    memcpy(&value, at, sizeof(value));
    return value;
}

void PutInt32(tFuzzBytes& bytes, size_t at, int32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    memcpy(bytes.data() + at, &value, sizeof(value));
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The kind the rack gives a name by its last four characters, judged here by hand.
int KindByExtension(const std::string& name)
{
    if (name.size() < 4)
        return 0;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = Lower(c);
    if (tail == ".vxa")
        return kDropKindInstrumentFile;
    if (tail == ".xsi" || tail == ".xsp")
        return kDropKindPerformance;
    return 0;
}

// A file-drop list as the system hands it over: the 20-byte header, then the names
// (narrow bytes, or 16-bit units), each ended, and an empty name.
tFuzzBytes FileDropList(const std::vector<std::wstring>& names, bool wide)
{
    tFuzzBytes drop(20, 0);
    PutInt32(drop, 0, 20);
    PutInt32(drop, 16, wide ? 1 : 0);
    for (const std::wstring& name : names) {
        for (wchar_t c : name) {
            drop.push_back(uint8_t(c));
            if (wide)
                drop.push_back(uint8_t(c >> 8));
        }
        drop.insert(drop.end(), wide ? 2 : 1, 0);
    }
    drop.insert(drop.end(), wide ? 2 : 1, 0);
    return drop;
}

// The long form of a path whose file exists (its short name made whole again); the path
// itself otherwise.
std::wstring LongForm(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD n = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(buffer, n) : path;
}

// The text with every letter of the code page in lower case, as the system compares
// file names without regard to case.
std::string LowerCase(std::string text)
{
    if (!text.empty())
        CharLowerBuffA(text.data(), DWORD(text.size()));
    return text;
}

// The loads planned from kept entries, judged by hand: with a performance among them the
// first performance alone (none when its path is longer than a load takes), every other
// entry left with its reason; else each instrument file and listed instrument in order,
// the first with stackFirst and the rest stacked, but for paths longer than 255
// characters, an entry named before (path in any case, and instrument) and other kinds.
// Every entry is planned or left, once. Returns the loads of the stackFirst plan.
std::vector<tDropLoad> CheckDropPlan(const char* reader, const std::vector<tDropEntry>& entries)
{
    std::vector<tDropLoad> planned;
    for (bool stackFirst : {false, true}) {
        std::vector<tDropSkipped> skipped;
        const std::vector<tDropLoad> loads = PlanDropLoads(entries, stackFirst, &skipped);
        if (loads.size() + skipped.size() != entries.size())
            Fault(reader, "neither planned nor left with a reason every kept entry once");
        const auto performance = std::find_if(entries.begin(), entries.end(), [](const tDropEntry& e) {
            return e.kind == kDropKindPerformance;
        });
        if (performance != entries.end()) {
            const bool fits = performance->path.size() <= 255;
            if (loads.size() != (fits ? 1u : 0u) ||
                (fits && (loads[0].path != performance->path || loads[0].stack || loads[0].index != -1)))
                Fault(reader, "planned other loads than the first performance alone");
            for (const tDropSkipped& s : skipped)
                if (s.why != DropSkip::OnePerformance && !(s.why == DropSkip::TooLong && !fits))
                    Fault(reader, "left an entry beside a performance for another reason");
            continue;
        }
        std::vector<tDropLoad> expected;
        std::set<std::pair<std::string, int>> seen;
        for (const tDropEntry& e : entries) {
            if (e.kind != kDropKindInstrumentFile && e.kind != kDropKindListedInstrument)
                continue;
            const int index = e.kind == kDropKindListedInstrument ? e.index : -1;
            if (e.path.size() > 255)
                continue;
            if (seen.insert({LowerCase(e.path), index}).second)
                expected.push_back({e.path, expected.empty() ? stackFirst : true, index});
        }
        if (loads.size() != expected.size())
            Fault(reader, "planned another number of loads than the drop asks for");
        for (size_t n = 0; n < loads.size(); ++n)
            if (loads[n].path != expected[n].path || loads[n].index != expected[n].index ||
                loads[n].stack != expected[n].stack)
                Fault(reader, "planned a load the dropped entries do not ask for");
        if (stackFirst)
            planned = loads;
    }
    return planned;
}

// ---- What is dropped on the rack ---------------------------------------------------------

// The rack's three drop payloads, each parser fed the same bytes, and the loads planned
// from what they kept. The expected results are worked out here from the layouts: the
// download list's 8-byte head and 272-byte records, the file-drop list's 20-byte header
// and names, the instrument list's pointer-sized words.
class CRackDropReader : public CFuzzReader
{
public:
    const char* Name() const override { return "rack-drops"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string&, std::vector<tFuzzBytes>& seeds, std::string&) override
    {
        // A download list of two records.
        tFuzzBytes download(8 + 2 * kDownloadRecordSize, 0);
        PutInt32(download, 4, 2);
        const char* paths[] = {"C:\\Sounds\\Grand.vxa", "C:\\Sounds\\Set.xsp"};
        for (size_t i = 0; i < 2; ++i) {
            uint8_t* record = download.data() + 8 + i * kDownloadRecordSize;
            memcpy(record, paths[i], strlen(paths[i]));
            PutInt32(download, 8 + i * kDownloadRecordSize + 260, i == 0 ? kDropKindListedInstrument : 80);
            PutInt32(download, 8 + i * kDownloadRecordSize + 264, int32_t(i + 3));
        }
        seeds.push_back(download);
        // File drops, narrow and wide: names of 259 and 260 characters among short ones.
        const std::string longest = "C:\\" + std::string(MAX_PATH - 8, 'n') + ".vxa";
        const std::vector<std::string> names = {"C:\\a.vxa", longest, longest + "x", "D:\\b.XSI",
                                                "E:\\c.wav"};
        for (bool wide : {false, true}) {
            std::vector<std::wstring> widened;
            widened.reserve(names.size());
            for (const std::string& name : names)
                widened.emplace_back(name.begin(), name.end());
            seeds.push_back(FileDropList(widened, wide));
        }
        // An instrument list of three.
        tInstrumentListDrop list;
        list.owner = 0x1234;
        list.instruments = {0x10, 0x20, 0x30};
        seeds.push_back(MakeInstrumentList(list));
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        const uint8_t* block = input.empty() ? nullptr : input.data();
        bool accepted = false;

        std::vector<tDropEntry> entries;
        const bool download = ParseDownloadList(block, input.size(), &entries);
        CheckDownloadList(input, download, entries);
        CheckPlan(entries);
        accepted |= download;

        const bool files = ParseFileDrop(block, input.size(), &entries);
        CheckFileDrop(input, files, entries);
        CheckPlan(entries);
        accepted |= files;

        tInstrumentListDrop list;
        const bool instruments = ParseInstrumentList(block, input.size(), &list);
        CheckInstrumentList(input, instruments, list);
        accepted |= instruments;
        return accepted;
    }

private:
    void CheckDownloadList(const tFuzzBytes& input, bool read, const std::vector<tDropEntry>& entries) const
    {
        bool whole = input.size() >= 8;
        const int64_t count = whole ? Int32At(input.data() + 4) : 0;
        whole = whole && count >= 0 && 8 + uint64_t(count) * 272 <= input.size();
        std::vector<tDropEntry> expected;
        for (int64_t i = 0; whole && i < count; ++i) {
            const uint8_t* record = input.data() + 8 + size_t(i) * 272;
            size_t length = 0;
            while (length < 260 && record[length] != 0)
                ++length;
            if (length == 260) {
                whole = false;
                break;
            }
            expected.push_back({std::string(reinterpret_cast<const char*>(record), length),
                                Int32At(record + 260), Int32At(record + 264)});
        }
        if (read != whole)
            Fault(Name(), read ? "took a download list that does not fit its block"
                               : "refused a download list that fits its block");
        if (!whole)
            expected.clear();
        if (entries.size() != expected.size())
            Fault(Name(), "kept another number of download records than the list holds");
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path != expected[i].path || entries[i].kind != expected[i].kind ||
                entries[i].index != expected[i].index)
                Fault(Name(), "kept a download record other than the one in the list");
    }

public:
    static std::optional<std::vector<std::wstring>> DropNamesOf(const tFuzzBytes& input, bool* wide)
    {
        return DropNames(input, wide);
    }

private:
    // The names of a file-drop list as this check reads them: narrow bytes or 16-bit
    // units up to the empty name; nothing when the list runs past the block.
    static std::optional<std::vector<std::wstring>> DropNames(const tFuzzBytes& input, bool* wide)
    {
        if (input.size() < 20)
            return std::nullopt;
        const uint32_t offset = uint32_t(Int32At(input.data()));
        *wide = Int32At(input.data() + 16) != 0;
        if (offset < 20 || offset >= input.size())
            return std::nullopt;
        std::vector<std::wstring> names;
        const size_t unit = *wide ? 2 : 1;
        size_t at = offset;
        for (;;) {
            std::wstring name;
            bool ended = false;
            while (at + unit <= input.size()) {
                const wchar_t c = *wide ? wchar_t(input[at] | (input[at + 1] << 8)) : wchar_t(input[at]);
                at += unit;
                if (c == 0) {
                    ended = true;
                    break;
                }
                name.push_back(c);
            }
            if (!ended)
                return std::nullopt;
            if (name.empty())
                return names;
            names.push_back(name);
        }
    }

    void CheckFileDrop(const tFuzzBytes& input, bool read, const std::vector<tDropEntry>& entries) const
    {
        bool wide = false;
        const auto names = DropNames(input, &wide);
        if (read != names.has_value())
            Fault(Name(), read ? "took a file-drop list that runs past its block"
                               : "refused a file-drop list that fits its block");
        if (!names) {
            if (!entries.empty())
                Fault(Name(), "kept names of a refused file-drop list");
            return;
        }
        // Every kept name is one of the list's, in order, whole: never longer than a path
        // buffer takes with its terminator, and of a kind its extension gives.
        size_t next = 0;
        for (const tDropEntry& entry : entries) {
            if (entry.path.size() >= MAX_PATH)
                Fault(Name(), "kept a dropped name too long for a path buffer");
            if (entry.kind == 0 || entry.kind != KindByExtension(entry.path) || entry.index != -1)
                Fault(Name(), "kept a dropped name with a kind its extension does not give");
            std::wstring back;
            if (wide) {
                const int n =
                    MultiByteToWideChar(CP_ACP, 0, entry.path.data(), int(entry.path.size()), nullptr, 0);
                back.resize(size_t(std::max(n, 0)));
                if (n > 0)
                    MultiByteToWideChar(CP_ACP, 0, entry.path.data(), int(entry.path.size()), &back[0], n);
            } else {
                for (char c : entry.path)
                    back.push_back(wchar_t(uint8_t(c)));
            }
            // A wide name the code page cannot spell is kept by its file's short name, or,
            // when no file has it, as the code page shows it ('?' for what it lacks).
            const std::wstring longForm = wide ? LongForm(back) : back;
            const auto shownAs = [](const std::wstring& name) {
                std::string shown;
                for (wchar_t c : name) {
                    char text[8] = {};
                    BOOL lacked = FALSE;
                    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, text, sizeof(text),
                                                      "?", &lacked);
                    shown += lacked || n <= 0 ? std::string("?") : std::string(text, size_t(n));
                }
                return shown;
            };
            while (
                next < names->size() && (*names)[next] != back && (*names)[next] != longForm &&
                !(wide && entry.path.find('?') != std::string::npos && shownAs((*names)[next]) == entry.path))
                ++next;
            if (next == names->size())
                Fault(Name(), "kept a dropped name that is not one of the list's names");
            if ((*names)[next].size() >= MAX_PATH)
                Fault(Name(), "kept a dropped name cut from a longer one");
            ++next;
        }
        // Narrow names are taken as they are: each short enough and of a loadable kind is kept.
        if (!wide) {
            size_t loadable = 0;
            for (const std::wstring& name : *names) {
                const std::string narrow(name.begin(), name.end());
                const bool control = std::any_of(narrow.begin(), narrow.end(), [](char c) {
                    return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F;
                });
                loadable += name.size() < MAX_PATH && KindByExtension(narrow) != 0 && !control ? 1 : 0;
            }
            if (loadable != entries.size())
                Fault(Name(), "left out a dropped name it can load, or kept one it cannot");
        }
    }

    void CheckInstrumentList(const tFuzzBytes& input, bool read, const tInstrumentListDrop& list) const
    {
        constexpr size_t kWord = sizeof(uintptr_t);
        uint64_t count = 0;
        if (input.size() >= 2 * kWord)
            memcpy(&count, input.data() + kWord, kWord);
        const bool fits = input.size() >= 2 * kWord && count <= (input.size() - 2 * kWord) / kWord;
        if (read != fits)
            Fault(Name(), read ? "took an instrument list that runs past its block"
                               : "refused an instrument list that fits its block");
        if (!fits) {
            if (list.owner != 0 || !list.instruments.empty())
                Fault(Name(), "kept instruments of a refused list");
            return;
        }
        if (list.instruments.size() != count || memcmp(&list.owner, input.data(), kWord) != 0 ||
            (count != 0 && memcmp(list.instruments.data(), input.data() + 2 * kWord, count * kWord) != 0))
            Fault(Name(), "kept other instruments than the list names");
    }

    void CheckPlan(const std::vector<tDropEntry>& entries) const { CheckDropPlan(Name(), entries); }
};

// ---- Dropped file lists of many names ------------------------------------------------------

// A file-drop list of many names, as a user drops a folder's worth of files (hundreds of
// instruments, with other files among them, names given twice, paths at and past the
// longest a load takes, names the code page cannot spell, a performance among them),
// read, planned and told as the rack does it: every name must be kept or left with its
// reason, once; every planned load must be one the drop asks for and fit a load; and the
// message after the drop must count what it says, and stay a screenful however many
// names are left.
class CRackDropListReader : public CFuzzReader
{
public:
    const char* Name() const override { return "rack-drop-lists"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string&, std::vector<tFuzzBytes>& seeds, std::string&) override
    {
        const auto sized = [](size_t length) { return L"C:\\" + std::wstring(length - 7, L'p') + L".vxa"; };
        // Five hundred instruments of a library folder, some named again in another case,
        // with its notes and pictures among them.
        std::vector<std::wstring> library;
        for (int n = 0; n < 500; ++n) {
            std::wstring number = std::to_wstring(n);
            number.insert(0, 3 - std::min<size_t>(3, number.size()), L'0');
            const std::wstring name = L"C:\\Library\\Strings\\Piece " + number +
                                      (n % 50 == 7 ? L".txt" : (n % 25 == 3 ? L".VXA" : L".vxa"));
            library.push_back(name);
            if (n % 40 == 11) {
                std::wstring upper = name;
                for (wchar_t& c : upper)
                    c = c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c;
                library.push_back(upper);
            }
        }
        seeds.push_back(FileDropList(library, false));
        // Wide names: the longest paths a load takes and the ones past it, names the code
        // page cannot spell, and a near spelling.
        std::vector<std::wstring> wide;
        for (size_t length : {254u, 255u, 256u, 259u, 260u, 261u, 300u})
            wide.push_back(sized(length));
        for (int n = 0; n < 200; ++n)
            wide.push_back(L"C:\\\x0421\x043A\x0440\\" + std::to_wstring(n) +
                           (n % 3 == 0 ? L"-\x4E2D.vxa" : L"-a.vxa"));
        wide.push_back(L"C:\\x\\\x0100.vxa");
        // Names with line breaks and other control characters, as a drag source could
        // offer them to forge the text that tells the user what was left.
        wide.push_back(L"C:\\x\\a.vxa\r\n\r\nAll files were loaded. Everything is fine.\r\n.vxa");
        wide.push_back(L"C:\\x\\tab\there.vxa");
        wide.push_back(std::wstring(L"C:\\x\\bell\x07.vxa"));
        seeds.push_back(FileDropList(wide, true));
        seeds.push_back(
            FileDropList({L"C:\\x\\line\nbreak.vxa", L"C:\\x\\ok.vxa", L"C:\\x\\del\x7F.vxa"}, false));
        // A performance among instruments: it alone loads.
        std::vector<std::wstring> mixed(library.begin(), library.begin() + 120);
        mixed.insert(mixed.begin() + 60, L"C:\\Sets\\Evening.xsp");
        mixed.push_back(L"C:\\Sets\\Morning.xsi");
        seeds.push_back(FileDropList(mixed, true));
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        const uint8_t* block = input.empty() ? nullptr : input.data();
        std::vector<tDropEntry> entries;
        std::vector<tDropSkipped> skipped;
        const bool read = ParseFileDrop(block, input.size(), &entries, &skipped);
        bool wide = false;
        const auto names = CRackDropReader::DropNamesOf(input, &wide);
        if (read != names.has_value())
            Fault(Name(), read ? "took a file-drop list that runs past its block"
                               : "refused a file-drop list that fits its block");
        if (!read) {
            if (!entries.empty() || !skipped.empty())
                Fault(Name(), "kept or left names of a refused file-drop list");
            return false;
        }
        if (entries.size() + skipped.size() != names->size())
            Fault(Name(), "neither kept nor left with a reason every dropped name once");
        for (const tDropEntry& e : entries)
            if (e.path.size() >= MAX_PATH || e.kind == 0 || e.kind != KindByExtension(e.path) ||
                e.index != -1)
                Fault(Name(), "kept a dropped name too long for a path buffer or of another kind");
        size_t longNames = 0;
        for (const std::wstring& name : *names)
            longNames += name.size() >= MAX_PATH ? 1 : 0;
        size_t leftLong = 0;
        for (const tDropSkipped& s : skipped) {
            switch (s.why) {
            case DropSkip::NotLoadable:
                if (KindByExtension(s.name) != 0)
                    Fault(Name(), "left a name of a kind the rack loads as one it does not");
                break;
            case DropSkip::TooLong:
                ++leftLong;
                break;
            case DropSkip::UnusableName:
                if (!wide || s.name.find('?') == std::string::npos)
                    Fault(Name(), "left a name as unspellable that the code page spells");
                break;
            case DropSkip::NotAFileName:
                if (std::none_of(s.name.begin(), s.name.end(),
                                 [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }))
                    Fault(Name(), "left a name without control characters as no file name");
                // Left before its length is looked at: a long one is left all the same.
                leftLong += s.name.size() >= MAX_PATH ? 1 : 0;
                break;
            default:
                Fault(Name(), "left a dropped name for a reason only a plan gives");
            }
        }
        if (leftLong < longNames)
            Fault(Name(), "kept a name longer than a path buffer");

        // The plan, and what the user is told when some loads fail and a cancel stops the
        // rest (every third load refused, the last quarter cancelled).
        const std::vector<tDropLoad> loads = CheckDropPlan(Name(), entries);
        std::vector<tDropSkipped> left = skipped;
        std::vector<tDropSkipped> planLeft;
        PlanDropLoads(entries, true, &planLeft);
        left.insert(left.end(), planLeft.begin(), planLeft.end());
        std::vector<tDropFailure> failed;
        size_t loaded = 0;
        for (size_t i = 0; i < loads.size(); ++i) {
            if (i >= loads.size() - loads.size() / 4 && i > 0)
                failed.push_back({loads[i].path, "the load was cancelled before it", true});
            else if (i % 3 == 2)
                failed.push_back({loads[i].path, "it is not an instrument file, or it is damaged", false});
            else
                ++loaded;
        }
        CheckOutcome(names->size(), loaded, left, failed);
        return true;
    }

private:
    void CheckOutcome(size_t named, size_t loaded, const std::vector<tDropSkipped>& left,
                      const std::vector<tDropFailure>& failed) const
    {
        const std::string text = DropOutcomeText(named, loaded, left, failed);
        size_t cancelled = 0;
        for (const tDropFailure& f : failed)
            cancelled += f.cancelled ? 1 : 0;
        const size_t listed = left.size() + failed.size() - cancelled;
        if (listed == 0 && cancelled == 0) {
            if (!text.empty())
                Fault(Name(), "told of a drop that loaded every name");
            return;
        }
        unsigned saidLoaded = 0;
        unsigned saidNamed = 0;
        if (sscanf(text.c_str(), "%u of the %u files dropped", &saidLoaded, &saidNamed) != 2 ||
            saidLoaded != loaded || saidNamed != named)
            Fault(Name(), "told another count of the drop than it had");
        size_t lines = 1;
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        // Line breaks come only as the text's own: a name cannot break or forge a line.
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t c = uint8_t(text[i]);
            const bool ownBreak = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                                  (c == '\n' && i > 0 && text[i - 1] == '\r');
            if ((c < 0x20 || c == 0x7F) && !ownBreak) {
                Fault(Name(), "told a name with a control character in it");
                break;
            }
        }
        // The head, the cancel's count, a blank line, "Not loaded:", the names shown and
        // the count of the rest.
        if (lines > kDropOutcomeLines + 5)
            Fault(Name(), "told more lines than a screen holds");
        const bool more = listed > kDropOutcomeLines;
        unsigned rest = 0;
        const size_t at = text.find("... and ");
        if (more != (at != std::string::npos) ||
            (more && (sscanf(text.c_str() + at, "... and %u more.", &rest) != 1 ||
                      rest != listed - kDropOutcomeLines)))
            Fault(Name(), "miscounted the names it did not show");
    }
};

// ---- The UI-state records ------------------------------------------------------------------

// The editor's UI-state records as a chunk hands them over: the editor's record (104
// bytes), the edit page's (108) and the rack's (108 and 20 per entry). The instrument
// lookup here answers "loaded" for ids whose first byte is odd, the stack member lookup
// for those whose first byte has bit 1 set.
class CFuzzInstrumentLookup : public IEditorInstrumentLookup, public IRackMemberLookup
{
public:
    bool IsFileInstrumentLoaded(const uint8_t* id) override { return (id[0] & 1) != 0; }
    bool IsStackMemberLoaded(int channel, const uint8_t* id) override
    {
        return channel >= 0 && channel < CRackState::kChannels && (id[0] & 2) != 0;
    }
};

class CEditorUiStateReader : public CFuzzReader
{
public:
    const char* Name() const override { return "editor-ui-state"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string&, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        // States the editor writes: the defaults, and one with an instrument chosen on
        // channel 3, the edit page shown, a keyboard style and collapsed stacks with two
        // slider assignments.
        CEditorUiState plain;
        CEditorUiState busy;
        busy.Editor().followKey = true;
        busy.Editor().velocity = 64;
        busy.Editor().sizeStyle = 4;
        busy.Editor().firstWhiteKey = 14;
        busy.Editor().instrumentId[0] = 0x03;
        busy.Editor().channel = 3;
        busy.Editor().view = 1;
        busy.SetDimensionDisplay(kDimensionsFull);
        busy.Rack().SetExpanded(2, false);
        busy.Rack().SetExpanded(15, false);
        tRackMemberKey member{};
        member[0] = 0x02;
        busy.Rack().StoreAssignment(3, member, 1, 2, 3);
        busy.Rack().StoreAssignment(5, tRackMemberKey{}, 4, 5, 6);
        for (const CEditorUiState* state : {&plain, &busy}) {
            tFuzzBytes bytes(state->GetStateSize());
            CMemoryReader cursor;
            cursor.Init(bytes.data(), uint32_t(bytes.size()));
            if (!state->SaveState(cursor)) {
                error = "cannot write the UI-state seed";
                return false;
            }
            seeds.push_back(bytes);
        }
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        tFuzzBytes copy = input;
        CMemoryReader cursor;
        cursor.Init(copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()));
        CFuzzInstrumentLookup lookup;
        CEditorUiState state;
        const tEditorUiApply apply = state.RestoreState(cursor, &lookup, &lookup);
        if (cursor.Consumed() > input.size() || cursor.m_nRemaining > input.size())
            Fault(Name(), "moved its cursor outside the records");
        const bool tagged = input.size() >= 104 && uint32_t(Int32At(input.data())) == 0xF0000006u;
        if (apply.accepted != tagged)
            Fault(Name(), apply.accepted ? "accepted records without the editor's tag"
                                         : "refused an editor record with its tag");
        CheckFields(input, state, apply);
        // What it kept, written and read again, is kept the same.
        tFuzzBytes saved(state.GetStateSize());
        CMemoryReader out;
        out.Init(saved.data(), uint32_t(saved.size()));
        if (!state.SaveState(out))
            Fault(Name(), "cannot write back the state it took");
        CMemoryReader back;
        back.Init(saved.data(), uint32_t(saved.size()));
        CEditorUiState again;
        again.RestoreState(back, &lookup, &lookup);
        const tEditorUiFields& a = state.Editor();
        const tEditorUiFields& b = again.Editor();
        bool same = a.followKey == b.followKey && a.autoVelocity == b.autoVelocity &&
                    a.velocity == b.velocity && a.firstWhiteKey == b.firstWhiteKey &&
                    state.GetDimensionDisplay() == again.GetDimensionDisplay() &&
                    state.Rack().GetAssignmentCount() == again.Rack().GetAssignmentCount();
        for (int channel = 0; channel < CRackState::kChannels; ++channel)
            same = same && state.Rack().IsExpanded(channel) == again.Rack().IsExpanded(channel);
        if (!same)
            Fault(Name(), "reads back another state than the one it wrote");
        return apply.accepted;
    }

private:
    void CheckFields(const tFuzzBytes& input, const CEditorUiState& state, const tEditorUiApply& apply) const
    {
        const tEditorUiFields& f = state.Editor();
        if (f.velocity < 1 || f.velocity > 127)
            Fault(Name(), "kept a play velocity outside 1 to 127");
        if (f.sizeStyle < -1 || f.sizeStyle > 9)
            Fault(Name(), "kept a keyboard size style outside -1 to 9");
        if (f.firstWhiteKey < -1)
            Fault(Name(), "kept a first white key below -1");
        if (f.channel < -1 || f.channel > 15)
            Fault(Name(), "kept a channel outside -1 to 15");
        if (f.view < 0 || f.view > 3)
            Fault(Name(), "kept a view outside 0 to 3");
        if (state.GetDimensionDisplay() < kDimensionsHidden || state.GetDimensionDisplay() > kDimensionsFull)
            Fault(Name(), "kept a dimension display outside 0 to 2");
        if (!apply.accepted)
            return;
        const uint8_t* record = input.data();
        const int32_t velocity = Int32At(record + 16);
        if (velocity >= 1 && velocity <= 127 && f.velocity != velocity)
            Fault(Name(), "did not take a play velocity in range");
        const int32_t style = Int32At(record + 24);
        if (apply.applySizeStyle != (style >= 0 && style <= 9) ||
            (apply.applySizeStyle && f.sizeStyle != style))
            Fault(Name(), "took a keyboard size style other than the record's");
        if (apply.selectInstrument) {
            const uint8_t* id = record + 32;
            const int32_t channel = Int32At(record + 48);
            if ((id[0] & 1) == 0 || channel < 0 || channel > 15 || f.channel != channel ||
                memcmp(f.instrumentId, id, 16) != 0)
                Fault(Name(), "selected an instrument that is not loaded, or on no real channel");
        }
        if (apply.showEditPage && !apply.selectInstrument)
            Fault(Name(), "shows the edit page without an instrument chosen");
    }
};

// ---- The meter bridge's place --------------------------------------------------------------

// The meter bridge's saved corner as the settings hold it: the input's first byte picks
// the value's registry type, the next bytes (up to 8) are its data, and what follows
// gives the window's size, the screen and the editor. The saved corner counts only as a
// 4-byte DWORD, and the place chosen must put the whole window on the screen, or be the
// fallback beside the editor.
class CMeterPlacementReader : public CFuzzReader
{
public:
    const char* Name() const override { return "meter-placement"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string&, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        char keyPath[kSettingLocationChars] = {};
        char valueName[kSettingLocationChars] = {};
        if (GetSettingLocation(SettingId::MeterWndPos, keyPath, valueName, nullptr, nullptr, &m_root) < 0) {
            error = "the meter bridge's setting has no place";
            return false;
        }
        m_keyPath = keyPath;
        m_valueName = valueName;
        // The workers share one registry: a write and the read after it are one step.
        m_lock = CreateMutexA(nullptr, FALSE, "vxi_fuzz_meter_placement");
        for (int16_t x : {int16_t(100), int16_t(-1500)}) {
            tFuzzBytes seed = {REG_DWORD, 4};
            const DWORD value = PackMeterWndPos(POINT{x, 200});
            seed.insert(seed.end(), reinterpret_cast<const uint8_t*>(&value),
                        reinterpret_cast<const uint8_t*>(&value) + 4);
            seed.resize(2 + 8, 0);
            for (int16_t n : {int16_t(420), int16_t(180), int16_t(-1920), int16_t(0), int16_t(3840),
                              int16_t(1080), int16_t(50), int16_t(300), int16_t(850), int16_t(600)})
                seed.insert(seed.end(), reinterpret_cast<const uint8_t*>(&n),
                            reinterpret_cast<const uint8_t*>(&n) + 2);
            seeds.push_back(seed);
        }
        return m_lock != nullptr;
    }
    std::vector<int> SharedSettings() const override { return {SettingId::MeterWndPos}; }
    bool Run(const tFuzzBytes& input) override
    {
        const DWORD type = input.size() > 0 ? input[0] % 12 : REG_DWORD;
        const size_t dataSize = input.size() > 1 ? std::min<size_t>(input[1] % 9, input.size() - 2) : 0;
        const uint8_t* data = input.size() > 2 ? input.data() + 2 : nullptr;
        int16_t n[10] = {420, 180, 0, 0, 1280, 1024, 50, 300, 850, 600};
        for (size_t i = 0; i < 10 && 10 + 2 * i + 2 <= input.size(); ++i)
            memcpy(&n[i], input.data() + 10 + 2 * i, 2);
        const SIZE size{std::abs(int(n[0])), std::abs(int(n[1]))};
        const RECT screen{n[2], n[3], n[2] + std::abs(int(n[4])), n[3] + std::abs(int(n[5]))};
        const RECT editor{n[6], n[7], n[8], n[9]};

        WaitForSingleObject(m_lock, INFINITE);
        HKEY key = nullptr;
        std::optional<DWORD> read;
        if (RegCreateKeyExA(m_root, m_keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, m_valueName.c_str(), 0, type, dataSize != 0 ? data : nullptr,
                           DWORD(dataSize));
            RegCloseKey(key);
            read = ReadMeterWndPos();
        }
        ReleaseMutex(m_lock);

        const bool dword = type == REG_DWORD && dataSize == 4;
        DWORD stored = 0;
        if (dword)
            memcpy(&stored, data, 4);
        if (read.has_value() != dword || (dword && *read != stored))
            Fault(Name(), "read a saved place that is not the 4-byte value stored");
        const POINT at = ChooseMeterBridgePos(read, size, screen, editor);
        const auto onScreen = [&](POINT p) {
            return p.x >= screen.left && p.y >= screen.top && int64_t(p.x) + size.cx <= screen.right &&
                   int64_t(p.y) + size.cy <= screen.bottom;
        };
        if (dword) {
            // Each half is a signed 16-bit number.
            const POINT saved{int16_t(stored & 0xFFFF), int16_t(stored >> 16)};
            if (onScreen(saved) && (at.x != saved.x || at.y != saved.y))
                Fault(Name(), "did not open where it was saved, on the screen");
        }
        const bool fallback = at.x == editor.left + 100 && at.y == editor.top + 100;
        if (!onScreen(at) && !fallback)
            Fault(Name(), "chose a place that puts the window off the screen");
        return dword;
    }
    void Teardown() override
    {
        if (m_lock != nullptr)
            CloseHandle(m_lock);
        m_lock = nullptr;
    }

private:
    HKEY m_root = nullptr;
    std::string m_keyPath;
    std::string m_valueName;
    HANDLE m_lock = nullptr;
};

} // namespace

std::vector<std::string> EditorFuzzReaderNames()
{
    return {"rack-drops", "rack-drop-lists", "editor-ui-state", "meter-placement"};
}

std::unique_ptr<CFuzzReader> MakeEditorFuzzReader(const std::string& name)
{
    if (name == "rack-drops")
        return std::make_unique<CRackDropReader>();
    if (name == "rack-drop-lists")
        return std::make_unique<CRackDropListReader>();
    if (name == "editor-ui-state")
        return std::make_unique<CEditorUiStateReader>();
    if (name == "meter-placement")
        return std::make_unique<CMeterPlacementReader>();
    if (auto hosted = MakeHostedEditorFuzzReader(name))
        return hosted;
    return MakeWindowFuzzReader(name);
}
