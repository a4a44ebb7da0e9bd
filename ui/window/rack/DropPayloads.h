// What is dropped on the rack, read from the bytes of the drag's global memory block:
// the sound browser's download list, the system's file-drop list and the loaded-
// instruments window's instrument list. The bytes come from other programs: every
// reader checks the counts against the block's size and refuses what does not fit.
//
// Kept apart from the strips that load what these name, so that the readers can be
// tested against hand-built bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The registered clipboard formats of the drops.
extern const char kDownloadListFormat[];   // "VexaDownloadList"
extern const char kInstrumentListFormat[]; // "VexaVi Instrument List"

// Kinds of a dropped entry.
enum : int
{
    kDropKindInstrumentFile = 30,    // a ".vxa" instrument file, loaded whole
    kDropKindPerformance = 80,       // a ".xsi" or ".xsp" performance
    kDropKindListedInstrument = 500, // one instrument of an instrument file (download lists)
};

struct tDropEntry
{
    std::string path;
    int kind;
    int index; // the instrument in the file for kListedInstrument, else -1
};

// The download list: a word not read, a 32-bit count, then `count` records of 272 bytes
// (path[260] in the ANSI code page, kind at 260, instrument index at 264, 4 bytes not
// read). False, with nothing taken, when the count is negative, the records run past the
// block, or a path is not terminated inside its 260 bytes.
constexpr size_t kDownloadRecordSize = 272;
constexpr size_t kDownloadPathSize = 260;
constexpr size_t kDownloadKindAt = 260;
constexpr size_t kDownloadIndexAt = 264;
bool ParseDownloadList(const uint8_t* block, size_t size, std::vector<tDropEntry>* entries);

// Why a dropped name is not loaded.
enum class DropSkip
{
    NotLoadable,    // not a file the rack loads (its extension, or a download record's kind)
    TooLong,        // a path longer than a load takes (kMaxLoadPathChars)
    UnusableName,   // characters the ANSI code page lacks, and no short name to use instead
    Twice,          // named before in the same drop
    OnePerformance, // a drop with a performance loads that one only
    NotAFileName,   // control characters (line breaks, tabs, ...), which no file name holds
    StripFull,      // past the members one strip's stack holds (and the rack shows)
};
struct tDropSkipped
{
    // The name as the drop gave it (a '?' for a character the code page lacks); shown
    // with a '?' for each control character.
    std::string name;
    DropSkip why;
};
// What the user is told of a skip.
const char* DescribeDropSkip(DropSkip why);

// The file-drop list (a DROPFILES header and the names, wide or narrow). A wide name that
// the ANSI code page cannot spell is taken by the short name of its file when the disk
// keeps one (never a near spelling: that could open another file), else skipped. A name
// longer than 259 characters (MAX_PATH less the terminator, in either form) is skipped:
// loading what is left of it could open another file. ".vxa" names become instrument
// files, ".xsi" and ".xsp" performances, other files are skipped. Each skipped name goes
// to `skipped` (when given) with its reason. False when the header or the names run past
// the block.
bool ParseFileDrop(const uint8_t* block, size_t size, std::vector<tDropEntry>* entries,
                   std::vector<tDropSkipped>* skipped = nullptr);
// The kind a dropped file name gives, or 0 for a file the rack does not load.
int DropKindOfPath(const std::string& path);

// The instrument list, all words pointer-sized: the instance context of the window that
// made it, the count, then `count` instrument objects. The objects are only candidates:
// the caller confirms each with its instrument list before use, since an instrument can
// be unloaded while it is dragged. False when the count runs past the block.
struct tInstrumentListDrop
{
    uintptr_t owner = 0;
    std::vector<uintptr_t> instruments;
};
bool ParseInstrumentList(const uint8_t* block, size_t size, tInstrumentListDrop* drop);
// The block of a drag of instruments, as the loaded-instruments window offers it.
std::vector<uint8_t> MakeInstrumentList(const tInstrumentListDrop& drop);

// One load a drop asks for: the path, whether it joins the channel's stack and the
// instrument in the file (-1 for the whole file).
struct tDropLoad
{
    std::string path;
    bool stack;
    int index;
};
// The loads of a drop, in order. Without a performance among the entries every
// instrument file and listed instrument is loaded, the first with `stackFirst` and the
// others onto the stack; else only the first performance, replacing what is there. An
// entry that is not loaded goes to `skipped` (when given) with its reason: a path longer
// than a load takes, an entry named before (the same path, in any case, and instrument),
// a kind the rack does not load, every other entry of a drop with a performance, and the
// instruments past `room` (the members the strip's stack can still take).
std::vector<tDropLoad> PlanDropLoads(const std::vector<tDropEntry>& entries, bool stackFirst,
                                     std::vector<tDropSkipped>* skipped = nullptr, size_t room = SIZE_MAX);
// The text as a box may show it: a '?' for each control character.
std::string PrintableText(std::string text);

// A file of a drop that was planned but did not load, and why.
struct tDropFailure
{
    std::string path;
    std::string reason;
    bool cancelled; // the user stopped the load before it
};
// What the user is told after a drop of `named` names of which `loaded` loaded: the
// count, the files a cancel left (counted), and each other name that did not load with
// its reason (the first kDropOutcomeLines of them, then how many more). Empty when every
// name loaded. A name is shown with a '?' for each control character it holds, so that
// no name can break the text's lines or forge a line of its own.
constexpr size_t kDropOutcomeLines = 12;
std::string DropOutcomeText(size_t named, size_t loaded, const std::vector<tDropSkipped>& skipped,
                            const std::vector<tDropFailure>& failed);
