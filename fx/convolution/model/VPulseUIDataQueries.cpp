// The model's answers to the editor's lists, captions, menus and pictures, and the bank
// list operations that need no preset.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// Wide-text answer of the name and image queries below when no model files object is set, so a
// caller gets visible text and not an empty string.
const wchar_t* const kUnknown = L"??";

// One pattern or filter the engine can report: its numeric code with the display name and picture
// resource that stand for it.
struct tModelTableRow
{
    // Matched by value in FindRow; the rows are not in code order, so a code must not be used as
    // an index.
    int code;
    const char* name;
    const char* picture;
};

// Row 0 doubles as the default picture in GetPatternPicture, which reports code 2 with it when
// nothing can be asked. Keep the row with code 2 first.
const tModelTableRow kPatterns[] = {
    {2, "Cardoid", "\\res\\pngs\\PatternOMNI.png"},     {1, "Wide Cardoid", "\\res\\pngs\\PatternOVAL.png"},
    {0, "Omni", "\\res\\pngs\\PatternCIRCLE.png"},      {3, "Hyper Cardoid", "\\res\\pngs\\PatternBRAIN.png"},
    {4, "Figure 8", "\\res\\pngs\\PatternFIGURE8.png"},
};
// As with the patterns, row 0 carries code 2 and serves as the default picture, here for
// GetFilterPicture.
const tModelTableRow kFilters[] = {
    {2, "Flat", "\\res\\pngs\\FilterFLAT.png"},
    {4, "LowFreq -6dB", "\\res\\pngs\\FilterHiPass1.png"},
    {3, "LowFreq -3dB", "\\res\\pngs\\FilterHiPass2.png"},
    {1, "LowFreq +3dB", "\\res\\pngs\\FilterPara1.png"},
    {0, "LowFreq +6dB", "\\res\\pngs\\FIlterPara2.png"},
};

// Linear search by code. The parameter is a reference to an array of exactly five rows, so a table
// that grows or shrinks no longer compiles until this signature and that of ModelAttribute change
// with it. Returns null for a code without a row, which ModelAttribute relies on to detect custom
// and unknown answers.
const tModelTableRow* FindRow(const tModelTableRow (&table)[5], int code)
{
    for (const tModelTableRow& row : table) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// Flag bits of the file menu's entries.
constexpr uint32_t kChoiceSeparator = 0x2;
// This bit and the next three each rule an entry out for one kind of bank; GetFileChoice picks the
// bit to test from the kind of the current bank.
constexpr uint32_t kChoiceNotInstrument = 0x4;
constexpr uint32_t kChoiceNotIni = 0x8;
constexpr uint32_t kChoiceNotIis = 0x10;
constexpr uint32_t kChoiceNotBankFile = 0x20;
// Rules an entry out while m_cascade is nonzero, whatever the kind of bank.
constexpr uint32_t kChoiceNotCascade = 0x40;
// Ties the table row to the text made in GetFileChoice. The row is found by command, not by
// position, so it can move within the table.
constexpr int kTurboChoiceCommand = 25;

struct tFileChoice
{
    // Returned by GetFileChoiceCommand; separator rows carry 0.
    int command;
    const char* text;
    // A combination of the kChoice bits. For example 0x4C is 0x40 + 0x8 + 0x4: disabled in a
    // cascade and for ini and instrument banks. 0x74 is 0x40 + 0x20 + 0x10 + 0x4, which leaves the
    // entry enabled just for ini banks outside a cascade. Bit 0x1 is not tested by GetFileChoice.
    uint32_t flags;
};

constexpr const char* kSeparator = "-------------------------------------------------";

// Menu order is table order: the index given to GetFileChoice and GetFileChoiceCommand is the row
// number, so both stay in step when a row is added or moved.
const tFileChoice kFileChoiceTable[CVPulseUIData::kFileChoices] = {
    {6, "New...", 0x4},
    {0, kSeparator, 0x2},
    {7, "Open Preset...", 0x4},
    {8, "Open Bank...", 0x4},
    {9, "Import Preset to the Current Bank (as new)...", 0x4},
    {10, "Save Preset Within Current Bank (as new)...", 0x4},
    {11, "Save Preset Within Current Bank (overwrite)...", 0x4},
    {12, "Delete the current Preset of the Current Bank", 0x4},
    {13, "Save Preset (.fxp)", 0x4},
    {15, "Save Bank...", 0x4},
    {16, "About Preset", 0x1},
    {0, kSeparator, 0x2},
    {17, "Edit Current FXB", 0x4C},
    {18, "Edit Current IIS", 0x4C},
    {19, "Encode Context to IIS", 0x74},
    {20, "Import Wave Data...", 0x4},
    {0, kSeparator, 0x2},
    {24, "Configuration...", 0x1},
    {21, "Rescan Bank/Preset Directories", 0x4},
    {22, "Set Current Bank   as Default", 0x4},
    {23, "Set Current Preset as Default", 0x4},
    {0, kSeparator, 0x2},
    {kTurboChoiceCommand, "<Dynamically Set In GetNumFileChoices>", 0x1},
    {0, kSeparator, 0x2},
    {27, "Render Current Cfg to a Single Source Placement", 0x4},
    {28, "Render Impulse Set to ZEZ Azavazo Outs", 0x4},
    {29, "Encode Current Cfg to a Vxa Instrument Preset", 0x4},
};

// The engine's kind index of a group for the model queries.
int EngineGroup(int group)
{
    // Groups 0 to 2 keep their number and the master group becomes 5; the rest, negative numbers
    // included, become 3.
    return group >= 0 && group <= 2 ? group : group == kMicGroupMaster ? 5 : 3;
}

// The format must hold exactly one int conversion, because value is the one argument passed.
// Results longer than 63 characters are cut by snprintf.
std::string Formatted(const char* format, int value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// --- Names and images

std::wstring CVPulseUIData::GetMicName(int mic, int kind)
{
    return m_files != nullptr ? WidenText(m_files->GetMicText(mic, kind)) : kUnknown;
}

std::wstring CVPulseUIData::GetPlacementName(int placement, int kind)
{
    return m_files != nullptr ? WidenText(m_files->GetPlacementText(placement, kind)) : kUnknown;
}

std::wstring CVPulseUIData::GetMicGroupNameWide(int group, int kind)
{
    return m_files != nullptr ? WidenText(m_files->GetMicGroupName(group, kind)) : kUnknown;
}

std::wstring CVPulseUIData::GetGroupMicLabel(int group, int side, int part)
{
    return m_files != nullptr ? WidenText(m_files->GetGroupMicLabel(group, side, part)) : kUnknown;
}

std::wstring CVPulseUIData::GetImageSource(int kind, const uint8_t** data, uint32_t* size, bool* present)
{
    // This early return leaves the three outputs unwritten, so a caller that reads them must set
    // them beforehand.
    if (m_files == nullptr)
        return kUnknown;
    // The query runs into locals first, which lets a caller pass null for each output it does not
    // want.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool has = false;
    const std::string name = m_files->GetImageSource(kind, &bytes, &length, &has);
    if (data != nullptr)
        *data = bytes;
    if (size != nullptr)
        *size = length;
    if (present != nullptr)
        *present = has;
    return WidenText(name);
}

int CVPulseUIData::GetPresetCount()
{
    return m_files != nullptr ? m_files->GetPresetCount() : 0;
}

int CVPulseUIData::GetMicGroupCount()
{
    return m_files != nullptr ? m_files->GetMicGroupCount() : 0;
}

int CVPulseUIData::GetMicGroupType(int group)
{
    return m_files != nullptr ? m_files->GetMicGroupType(group) : 0;
}

std::string CVPulseUIData::GetMicModelName(int model, bool replacement)
{
    return m_files != nullptr ? m_files->GetMicModelName(model, replacement) : std::string();
}

bool CVPulseUIData::HasImpulseSetHelp()
{
    return m_files != nullptr && m_files->HasHelpFile();
}

// --- Instruments

int CVPulseUIData::GetInstrumentList(const tVpInstrumentEntry** list)
{
    const tVpInstrumentEntry* entries = nullptr;
    const int count = m_engine != nullptr ? m_engine->GetInstrumentList(&entries) : 0;
    // The caller's pointer is written in every case, with null when there is no engine.
    if (list != nullptr)
        *list = entries;
    // A count without a list is turned into 0, so a positive result guarantees a list that can be
    // indexed.
    return entries != nullptr ? count : 0;
}

// Builds the caption of one instrument. Form 0 gives the name, 1 the file name without its folder
// and 2 the full path; another form adds nothing after the optional channel prefix.
std::string CVPulseUIData::GetInstrumentText(int index, int form, bool withChannels)
{
    const tVpInstrumentEntry* list = nullptr;
    const int count = GetInstrumentList(&list);
    // Checked before the index, so an empty list gives this caption for whatever index is asked.
    if (count <= 0)
        return "No Instruments Loaded";
    if (index < 0 || index >= count)
        return std::string();
    const tVpInstrumentEntry& entry = list[index];
    std::string text;
    if (withChannels) {
        char prefix[48];
        // The stored channel counts from 0 and is shown from 1 as a pair: channel 0 gives "ch1,2 :
        // " and channel 2 gives "ch3,4 : ".
        snprintf(prefix, sizeof prefix, "ch%d,%d : ", entry.channel + 1, entry.channel + 2);
        text = prefix;
    }
    // The engine's entries are fixed fields: read each only up to its end.
    const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
    const std::string path(entry.path, strnlen(entry.path, sizeof entry.path));
    if (form == 0) {
        text += name;
    } else if (form == 1) {
        const size_t slash = path.find_last_of('\\');
        // Without a backslash the whole path is already the file name. Otherwise the text after
        // the last one is taken: "a\b\c.fxb" gives "c.fxb".
        text += slash == std::string::npos ? path : path.substr(slash + 1);
    } else if (form == 2) {
        text += path;
    }
    return text;
}

// --- Patterns and filters

int CVPulseUIData::GetPatternCount(int group, int side)
{
    // The engine counts by its own group index, so the editor's group number has to pass through
    // EngineGroup first.
    return m_engine != nullptr ? m_engine->GetPatternCount(EngineGroup(group), side) : 0;
}

int CVPulseUIData::GetFilterCount(int group, int side)
{
    return m_engine != nullptr ? m_engine->GetFilterCount(EngineGroup(group), side) : 0;
}

namespace {

// A model attribute as the engine answers it, resolved through the table: codes 0 to
// 4 are the table's rows, `custom` the model's own text, any other the default.
std::string ModelAttribute(IVpModelEngine* engine, IVpModelFiles* files, const tModelTableRow (&table)[5],
                           int group, int side, int model, int attribute, int custom, bool picture,
                           const char* fallback, int fallbackCode, int* code)
{
    // Text and code start as the defaults and stay so when the engine or the files are absent.
    std::string text = fallback;
    int answer = fallbackCode;
    if (engine != nullptr && files != nullptr) {
        // Preset to a code that has no row, so if the engine leaves it untouched the answer ends
        // up as unknown.
        int found = 99;
        const std::string own =
            engine->GetModelAttributeText(EngineGroup(group), side, model, attribute, &found);
        const tModelTableRow* row = FindRow(table, found);
        // With the patterns, code 1 gives "Wide Cardoid". Code 5 has no row and is not the custom
        // code 6, so the fallback text stays and 99 is reported.
        if (row != nullptr) {
            text = picture ? row->picture : row->name;
            answer = found;
        } else if (found == custom) {
            text = own;
            answer = found;
        } else {
            // Overrides fallbackCode. The picture queries therefore return the same default
            // picture in two cases, told apart by the code: 2 when there was nothing to ask, 99
            // when the engine's answer was not recognised.
            answer = 99;
        }
    }
    if (code != nullptr)
        *code = answer;
    return text;
}

} // namespace

std::string CVPulseUIData::GetPatternName(int group, int side, int model, int* code)
{
    // Attribute 4 asks for the pattern's name and 5, used below, for its picture; 6 is the code
    // that marks a custom pattern with text of its own.
    return ModelAttribute(m_engine, m_files, kPatterns, group, side, model, 4, 6, false, "Invalid Pattern",
                          99, code);
}

std::wstring CVPulseUIData::GetPatternPicture(int group, int side, int model, int* code)
{
    return WidenText(ModelAttribute(m_engine, m_files, kPatterns, group, side, model, 5, 6, true,
                                    kPatterns[0].picture, 2, code));
}

std::string CVPulseUIData::GetFilterName(int group, int side, int model, int* code)
{
    // Filters use attribute 9 for the name and 10 for the picture, and their custom code is 7, not
    // 6.
    return ModelAttribute(m_engine, m_files, kFilters, group, side, model, 9, 7, false, "Invalid Filter", 99,
                          code);
}

std::wstring CVPulseUIData::GetFilterPicture(int group, int side, int model, int* code)
{
    return WidenText(ModelAttribute(m_engine, m_files, kFilters, group, side, model, 10, 7, true,
                                    kFilters[0].picture, 2, code));
}

// --- The file menu

int CVPulseUIData::GetFileChoiceCommand(int index)
{
    // An index outside the table gives -1, which stays distinct from the 0 of a separator.
    return index >= 0 && index < kFileChoices ? kFileChoiceTable[index].command : -1;
}

std::string CVPulseUIData::GetFileChoice(int index, bool* enabled)
{
    // For an index outside the table the enabled flag is left as the caller set it.
    if (index < 0 || index >= kFileChoices)
        return std::string();
    const tFileChoice& choice = kFileChoiceTable[index];
    if (enabled != nullptr) {
        bool on = (choice.flags & kChoiceSeparator) == 0;
        if (on && m_files != nullptr) {
            // Indexed by the result of GetBankKind, so the order matters: 0 ini, 1 iis, 2
            // instrument, 3 bank file.
            static const uint32_t kByKind[4] = {kChoiceNotIni, kChoiceNotIis, kChoiceNotInstrument,
                                                kChoiceNotBankFile};
            const int kind = m_files->GetBankKind(m_currentBank);
            // A kind outside 0 to 3 disables nothing here; the range check also keeps the lookup
            // inside kByKind.
            if (kind >= 0 && kind < 4 && (choice.flags & kByKind[kind]) != 0)
                on = false;
        }
        if (on && (choice.flags & kChoiceNotCascade) != 0 && m_cascade != 0)
            on = false;
        *enabled = on;
    }
    // The turbo entry names the switch it makes; the table itself is shared and stays
    // as it is.
    if (choice.command == kTurboChoiceCommand) {
        // Without an engine the mode counts as pure, so the entry offers the switch to turbo.
        const bool turbo = m_engine != nullptr && m_engine->GetTurbo();
        return turbo ? "TurboMode --> PureMode  (not recommended)" : "PureMode  --> TurboMode (recommended)";
    }
    return choice.text;
}

// --- Controller assignment

void CVPulseUIData::OnControlRightClick(int id, int x, int y)
{
    using namespace vpid;
    // Group controls share one id range, cut into blocks of kGpCount ids. The quotient selects the
    // group and the remainder the control within it: kGroups + 2 * kGpCount + 3 is control 3 of
    // group 2.
    if (id >= kGroups && id < kGroupsEnd) {
        CMicGroupData* group = GetGroup((id - kGroups) / kGpCount);
        if (group != nullptr)
            group->OnControlRightClick((id - kGroups) % kGpCount, x, y);
        return;
    }
    // Checked after the group branch, because the group objects handle their own clicks without
    // this engine pointer.
    if (m_engine == nullptr)
        return;
    const char* name = nullptr;
    switch (id) {
    case kTailEnable:
        name = "Tail Extension Enable";
        break;
    case kTailOverlap:
        name = "Tail Extension Overlap";
        break;
    case kTailLevel:
        name = "Tail Extension Level";
        break;
    case kTailCutoff:
        name = "Tail Extension Cutoff";
        break;
    case kBypass:
        name = "VexaPulse Bypass";
        break;
    case kInputMaster:
        name = "Input Level - Master";
        break;
    case kInputLeft:
        name = "Input Level - Left";
        break;
    case kInputRight:
        name = "Input Level - Right";
        break;
    case kStereoWidth:
        name = "Simulated Stereo Width";
        break;
    case kStereoImage:
        name = "Simulated Stereo Image";
        break;
    default:
        // Controls not listed above have no name to assign under, so the click is ignored.
        return;
    }
    // The range test relies on the left and right input ids lying between kInputMaster and
    // kInputRight. These levels are assigned by channel (0 left, 1 right, or the master channel)
    // with kind 4, while the other controls pass their own id and -1.
    if (id >= kInputMaster && id <= kInputRight) {
        const int channel = id == kInputLeft ? 0 : id == kInputRight ? 1 : kVpMasterChannel;
        m_engine->AssignController(channel, 4, x, y, name);
    } else {
        m_engine->AssignController(id, -1, x, y, name);
    }
}

// --- Banks

int CVPulseUIData::RefreshBankList(int type, int flag)
{
    if (m_files == nullptr)
        return 0;
    // The first argument selects the attempt: 0 first, then 2 if nothing was found, and 3 after
    // the message below. Later attempts run just when the count is exactly 0.
    int count = m_files->RefreshBankList(0, type, flag);
    if (count == 0)
        count = m_files->RefreshBankList(2, type, flag);
    // Other types return 0 without a message. The box has a single OK button, so closing it leads
    // straight to the last attempt, whose count is returned even if it is still 0.
    if (count == 0 && type == 1) {
        ShowMessageBox(
            "There are no Bank Files in your VexaPulse Path\r\n\r\nPlease add a directory containing "
            "BankFiles to your VexaPulse Path\r\nusing the VexaPulse Configuration Panel (press 'OK' to "
            "Launch)",
            "VexaPulse - No Bank Files Found", MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
        count = m_files->RefreshBankList(3, type, flag);
    }
    return count;
}

std::string CVPulseUIData::GetBankFileName(int bank)
{
    const std::string path = m_files != nullptr ? m_files->GetBankPath(bank) : std::string();
    // The result is never empty: a bank without a path gives text such as "Invalid Bank File (7)".
    // To test whether a bank exists, ask GetBankPath, as GetBankText does.
    return path.empty() ? Formatted("Invalid Bank File (%d)", bank) : path;
}

std::string CVPulseUIData::GetBankText(int bank, int form)
{
    std::string text;
    if (m_files != nullptr && !m_files->GetBankPath(bank).empty()) {
        if (form == 0)
            text = GetBankFileName(bank);
        else if (form == 1)
            text = m_files->GetBankDisplayName(bank);
        else if (form == 2)
            text = m_files->GetBankTitle(bank);
    }
    // Reached with empty text for a bank without a path, an unknown form, or a display name or
    // title that is itself empty; all of them show the same caption.
    return text.empty() ? Formatted("Invalid Bank (%d)", bank) : text;
}

void CVPulseUIData::SetCurrentBankAsDefault(int bank)
{
    if (m_files == nullptr)
        return;
    // The default bank is stored as three separate strings, title, display name and path, under
    // consecutive setting ids. Code that reads the default back must use the same order.
    WriteSettingString(166, m_files->GetBankTitle(bank).c_str());
    WriteSettingString(167, m_files->GetBankDisplayName(bank).c_str());
    WriteSettingString(168, GetBankFileName(bank).c_str());
}
