// The impulse-map file layer's banks: opening and selecting a bank of any kind, the
// names and titles of banks and presets, and the presets of the open bank.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/PresetCheck.h"
#include "utils/MessageBox.h"

namespace {
constexpr size_t kBanksNameMax = 254;
constexpr size_t kImpulsePathMax = 259;
constexpr size_t kChunkNameKept = 26; // characters of the name an appended program keeps
// GetBankEntry returns this text in place of an error code, and GetBankTitle detects the failure
// by comparing with it, so both have to keep using this one constant.
const char* const kInvalidBankFile = "invalid bank file";
const char* const kNotABankText =
    "Cannot Update presets of an Impulse File...Create an Bank (.fxb) file then add presets";

bool Exists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Keeps the low byte of each character and stops at a zero or after max characters: 0x0041 stays
// 'A', while 0x0142 becomes 0x42, 'B'. No code page is consulted.
std::string Narrow(const std::wstring& wide, size_t max)
{
    std::string text;
    for (size_t k = 0; k < wide.size() && k < max && wide[k] != 0; ++k)
        text += char(wide[k] & 0xFF);
    return text;
}

// The warning shown when a bank file's current preset cannot be used: nothing read (the
// first word still -1) or a record of a version this effect cannot read.
void ShowBankWarning(const char* code, const std::string& where, int program, const uint8_t* record)
{
    char text[1400];
    if (PresetWord(record, 0) == 0xFFFFFFFFu)
        snprintf(
            text, sizeof(text),
            "%sA:\r\nBank  : %s\r\nPreset: %d\r\nThere was a Problem reading this Bank's Preset Data\r\n\r\n"
            "Please verify this Bank file is not corrupt",
            code, where.c_str(), program);
    else
        snprintf(text, sizeof(text),
                 "%sB:\r\nBank  : %s\r\nPreset: %d\r\nVersion of VexaPulse Preset (%X) being restored is not "
                 "supported\r\n\r\nPlease update VexaPulse application to the latest version",
                 code, where.c_str(), program, unsigned(PresetWord(record, kPresetFormatOffset)));
    ShowMessageBox(text, "Warning", MB_OK);
}

// The current program of a bank read for its names: the record (first word -1 until
// something is read) and the check's answer.
int ReadCurrentProgram(const tFxBank* bank, int& program, std::vector<uint8_t>& record)
{
    record.assign(kPresetRecordSize, 0);
    // Marks the record as unread. Program data copied below overwrites the mark; on the early
    // return it stays, and ShowBankWarning uses it to choose its text.
    memset(record.data(), 0xFF, 4);
    if (bank == nullptr || program < 0 || size_t(program) >= bank->programs.size() ||
        bank->programs[size_t(program)].data.empty())
        return kMapsBadData;
    const std::vector<uint8_t>& data = bank->programs[size_t(program)].data;
    // Longer data is cut and shorter data leaves the zeros from above in the tail, so the check
    // gets a full-size record in both cases.
    memcpy(record.data(), data.data(), std::min(data.size(), size_t(kPresetRecordSize)));
    return CheckPresetRecord(record.data(), record.size(), nullptr);
}

std::vector<std::string> ProgramNames(const tFxBank& bank)
{
    std::vector<std::string> names;
    for (const tFxProgram& program : bank.programs)
        names.push_back(program.name);
    return names;
}
} // namespace

// Clears the sets, names and paths but leaves the current bank, preset, program and instrument set
// numbers as they were. Callers that need other numbers set them afterwards, as SelectBank and
// RestoreAfterQuestion do.
void CMapsFileIO_Master::CloseBank()
{
    m_sets.CloseImpulseSets();
    m_presetNames.clear();
    m_impulsePath.clear();
    m_bankPath.clear();
}

// On failure this returns before touching the names and the impulse path, but m_currentProgram has
// already been set by then.
int CMapsFileIO_Master::OpenBankFile(const std::string& path)
{
    tFxBank bank;
    const bool read = ReadBank(path, bank);
    // The stored number is unsigned. Clamping keeps a value such as 0xFFFFFFFF from turning into a
    // negative program and leaves the range check in ReadCurrentProgram to refuse it.
    int program = read ? int(std::min<uint32_t>(bank.currentProgram, uint32_t(INT32_MAX))) : 0;
    m_currentProgram = program;
    std::vector<uint8_t> record;
    const int checked = ReadCurrentProgram(read ? &bank : nullptr, program, record);
    if (checked != kMapsOk) {
        ShowBankWarning("E771B", path, program, record.data());
        return checked;
    }
    m_impulsePath = RecordText(record.data(), kPresetImpulsePathOffset, kImpulsePathMax);
    // ResolveImpulseFile writes its last candidate to m_impulsePath even when it finds nothing, so
    // the path stored in the preset is kept here and put back on failure. On success the resolved
    // path stays.
    const std::string stored = m_impulsePath;
    m_presetNames = ProgramNames(bank);
    if (ResolveImpulseFile(record.data(), path, nullptr, nullptr, nullptr) != kMapsOk)
        m_impulsePath = stored;
    return kMapsOk;
}

// Closes the open bank before looking at the new path, so a missing file leaves no bank open. The
// current bank and preset numbers are not set here; SelectBank does that once this returns
// kMapsOk.
int CMapsFileIO_Master::OpenBank(const std::string& path)
{
    if (!m_bankPath.empty())
        CloseBank();
    if (!Exists(path))
        return kMapsNotFound;
    m_bankPath = path;
    int result = kMapsOk;
    switch (GetFileKind(path)) {
    case kMapsKindInstrument:
        m_impulsePath = path;
        break;
    case kMapsKindBank:
        result = OpenBankFile(path);
        break;
    case kMapsKindIni:
    case kMapsKindIis:
        m_impulsePath = path;
        m_presetNames.assign(1, "Default Preset");
        break;
    default:
        break;
    }
    m_sets.SetInstrumentContext(m_context.get(), GetInstrumentSetSelector());
    // A bank file whose impulse path was not resolved gets here too, because OpenBankFile then
    // returns kMapsOk with the stored path.
    if (!m_impulsePath.empty())
        m_sets.OpenImpulseSets(m_impulsePath);
    return result;
}

int CMapsFileIO_Master::SelectBank(int bank, int preset)
{
    if (bank < 0 || size_t(bank) >= m_bankPaths.size())
        return kMapsBadData;
    const std::string path = m_bankPaths[size_t(bank)];
    if (path.empty())
        return kMapsNotFound;
    const int kind = GetFileKind(path);
    // The kinds are compared by size here and further down, so the order of the kMapsKind
    // constants matters. A kind above kMapsKindBank counts as success with no set selected, and
    // the open bank stays.
    if (kind > kMapsKindBank) {
        m_sets.SelectSet(-1);
        return kMapsOk;
    }
    const int opened = OpenBank(path);
    if (opened != kMapsOk)
        return opened;
    if (kind == kMapsKindInstrument) {
        // For an instrument the list index doubles as the set index, because
        // RefreshInstrumentBankList lists the same path once per set. With three sets open, bank 2
        // selects the third one, and an index of 3 would select none.
        if (m_presetNames.empty() && bank < m_sets.GetOpenSetCount()) {
            m_currentPreset = preset;
            m_sets.SelectSet(bank);
            m_currentBank = bank;
            m_instrumentSet = bank;
            CMapsFileIO_Plc* set = m_sets.GetCurrentSet();
            for (int k = 0; set && k < set->GetPresetCount(); ++k)
                m_presetNames.push_back(Narrow(set->GetPresetName(k), kBanksNameMax));
        } else {
            m_sets.SelectSet(-1);
        }
        return kMapsOk;
    }
    m_currentBank = bank;
    m_currentPreset = preset;
    // A bank file brings its own current program, already stored by OpenBankFile. The other kinds
    // have none, so the requested preset number is used.
    if (kind != kMapsKindBank)
        m_currentProgram = preset;
    return kMapsOk;
}

int CMapsFileIO_Master::UseSingleBankFile(const std::string& path)
{
    m_bankPaths.assign(1, path);
    return SelectBank(0, 0);
}

// Looks in the paths (list kind 1) or the entries (kind 2), with -2 meaning the current bank.
// Other kinds and numbers out of range give the invalid-bank text, and *index is written just for
// an entry that was found.
std::string CMapsFileIO_Master::GetBankEntry(int n, int listKind, int32_t* index) const
{
    if (n == -2)
        n = m_currentBank;
    if (listKind == 2) {
        if (n < 0 || size_t(n) >= m_bankEntries.size())
            return kInvalidBankFile;
        if (index)
            *index = m_bankEntries[size_t(n)].index;
        return m_bankEntries[size_t(n)].text;
    }
    if (listKind != 1 || n < 0 || size_t(n) >= m_bankPaths.size())
        return kInvalidBankFile;
    return m_bankPaths[size_t(n)];
}

// The sets inside an instrument share one path, so its file name could not tell them apart; the
// current set is asked for the name by bank number instead.
std::string CMapsFileIO_Master::GetBankTitle(int bank)
{
    const std::string path = GetBankEntry(bank, 1);
    CMapsFileIO_Plc* set = m_sets.GetCurrentSet();
    if (GetFileKind(path) == kMapsKindInstrument && set)
        return set->GetBankName(bank);
    if (_stricmp(path.c_str(), kInvalidBankFile) == 0)
        return "invalid bank";
    return GetFileNamePart(path);
}

// Switches to the asked bank for a moment and returns what RestoreAfterQuestion needs to go back.
// A negative bank, or the current one, needs no switch: saved.other is then false and the restore
// does nothing.
CMapsFileIO_Master::tOpenBank CMapsFileIO_Master::SelectForQuestion(int bank)
{
    tOpenBank saved;
    saved.bank = m_currentBank;
    saved.preset = m_currentPreset;
    saved.program = m_currentProgram;
    saved.instrumentSet = m_instrumentSet;
    saved.bankPath = m_bankPath;
    saved.impulsePath = m_impulsePath;
    saved.setsOpen = m_sets.GetOpenSetCount() > 0;
    saved.other = bank >= 0 && bank != m_currentBank;
    if (!saved.other)
        return saved;
    // Sets opened for an impulse path alone (no bank open) would keep the asked bank
    // from opening its own.
    if (m_bankPath.empty() && saved.setsOpen)
        m_sets.CloseImpulseSets();
    SelectBank(bank, 0);
    return saved;
}

void CMapsFileIO_Master::RestoreAfterQuestion(const tOpenBank& saved)
{
    if (!saved.other)
        return;
    // Reselects just when the question really moved the layer. If SelectBank refused the number,
    // for example 9 in a list of 4, the bank and path still match and nothing is reopened.
    if (saved.bank >= 0) {
        if (m_currentBank != saved.bank || m_bankPath != saved.bankPath)
            SelectBank(saved.bank, saved.preset);
        return;
    }
    // No bank was current: the layer goes back to what it had open, so that the sets
    // the engine plays are the current ones again.
    m_instrumentSet = saved.instrumentSet;
    if (!saved.bankPath.empty()) {
        OpenBank(saved.bankPath);
    } else {
        CloseBank();
        if (saved.setsOpen && !saved.impulsePath.empty())
            m_sets.OpenImpulseSets(saved.impulsePath);
    }
    // These come last because OpenBank and CloseBank change the impulse path, and opening a bank
    // file also sets the program.
    m_impulsePath = saved.impulsePath;
    m_currentBank = saved.bank;
    m_currentPreset = saved.preset;
    m_currentProgram = saved.program;
}

std::string CMapsFileIO_Master::GetBankImpulseTitle(int bank)
{
    const tOpenBank saved = SelectForQuestion(bank);
    std::string title;
    if (m_sets.GetCurrentSet()) {
        title = m_sets.GetImpulseSetName();
        if (title.empty())
            title = "untitled - " + GetBankTitle(bank < 0 ? m_currentBank : bank);
    } else {
        title = "invalid bank: " + m_impulsePath;
    }
    // The title has to be complete before this call, which may make another set the current one.
    RestoreAfterQuestion(saved);
    return title;
}

std::string CMapsFileIO_Master::GetBankImpulsePath(int bank)
{
    const tOpenBank saved = SelectForQuestion(bank);
    std::string path = m_impulsePath;
    if (path.empty())
        path = "NoImpulseSet for " + GetBankTitle(bank < 0 ? m_currentBank : bank);
    RestoreAfterQuestion(saved);
    return path;
}

// Problems come back as texts in place of a name. An index of -2 asks for the current preset, and
// -1 for the program the bank file names as current, read from disk on that call.
std::string CMapsFileIO_Master::GetPresetName(int index, bool fromList)
{
    if (m_bankPath.empty())
        return "NoBankFile, NoPresetName";
    if (index == -2) {
        index = m_currentPreset;
    } else if (index == -1) {
        tFxBank bank;
        index = ReadBank(m_bankPath, bank) ? int(std::min<uint32_t>(bank.currentProgram, uint32_t(INT32_MAX)))
                                           : -1;
    }
    if (index < 0 || size_t(index) >= m_presetNames.size())
        return "PresetOutOfRange";
    // With fromList false, a valid index yields the bank's path rather than the preset's name.
    return fromList ? m_presetNames[size_t(index)] : m_bankPath;
}

// Fills names and returns the number of the bank's current program, or -1 when there is no list to
// give. The current bank file is answered from memory; another one is read from disk without being
// selected.
int CMapsFileIO_Master::ListBankPresets(int bank, std::vector<std::string>& names)
{
    names.clear();
    if (bank == -1)
        return -1;
    if (bank == -2)
        bank = m_currentBank;
    const std::string path = GetBankEntry(bank, 1);
    const int kind = GetFileKind(path);
    if (kind == kMapsKindBank && bank == m_currentBank) {
        names = m_presetNames;
        return m_currentProgram;
    }
    if (kind == kMapsKindBank) {
        tFxBank file;
        const bool read = ReadBank(path, file);
        int program = read ? int(std::min<uint32_t>(file.currentProgram, uint32_t(INT32_MAX))) : 0;
        std::vector<uint8_t> record;
        if (ReadCurrentProgram(read ? &file : nullptr, program, record) != kMapsOk) {
            ShowBankWarning("E771P", path + " (index=" + std::to_string(bank) + ")", program, record.data());
            return program;
        }
        names = ProgramNames(file);
        return program;
    }
    if (kind <= kMapsKindInstrument) {
        names.assign(1, "Nominal Settings Preset");
        return 0;
    }
    return -1;
}

// Changes which program a bank file names as current and returns the number the file holds
// afterwards, or -1 when it cannot be read. A preset of -3 means the open bank's preset count, and
// -2 its current preset.
int CMapsFileIO_Master::SetBankCurrentPreset(int bank, int preset)
{
    if (bank == -2)
        bank = m_currentBank;
    const std::string path = GetBankEntry(bank, 1);
    if (preset == -3)
        preset = int(m_presetNames.size());
    else if (preset == -2)
        preset = m_currentPreset;
    tFxBank file;
    if (!ReadBank(path, file))
        return -1;
    // A number out of range or equal to the stored one causes no write: asking for 9 in a bank of
    // 4 whose current program is 2 returns 2.
    if (preset >= 0 && size_t(preset) < file.programs.size() && uint32_t(preset) != file.currentProgram) {
        file.currentProgram = uint32_t(preset);
        WriteBank(path, file);
        // Read back so that the answer reflects the file rather than the request, even if the
        // write did not succeed.
        if (!ReadBank(path, file))
            return -1;
    }
    const int current = int(std::min<uint32_t>(file.currentProgram, uint32_t(INT32_MAX)));
    if (bank == m_currentBank)
        m_currentProgram = current;
    return current;
}

// Reads one preset of the open bank without making it current. A null index or -2 means the
// current preset, and the number used is written back, except on the early returns.
int CMapsFileIO_Master::GetPreset(int* index, void* record)
{
    if (!Exists(m_bankPath))
        return kMapsNotFound;
    const int kind = GetFileKind(m_bankPath);
    if (kind > kMapsKindBank)
        return kMapsBadData;
    if (kind <= kMapsKindIis)
        return kMapsNoPresets;
    int n = index ? *index : -2;
    if (n == -2)
        n = m_currentPreset;
    int result = kMapsOk;
    if (kind == kMapsKindInstrument) {
        if (n == -1)
            n = m_currentProgram;
        if (n < 0 || size_t(n) >= m_presetNames.size())
            n = 0;
        if (record)
            memset(record, 0, kPresetRecordSize);
        if (CMapsFileIO_Plc* set = m_sets.GetCurrentSet(); set && record)
            result = set->GetPreset(n, record);
    } else {
        tFxBank bank;
        if (!ReadBank(m_bankPath, bank))
            return kMapsReadFault;
        // Read into a local buffer first, so that the caller's record stays untouched unless the
        // read succeeds.
        std::vector<uint8_t> buffer(kPresetRecordSize);
        result = ReadBankRecord(bank, n, buffer.data());
        if (result != kMapsOk && result != kMapsReadFault)
            ShowUnsupported("E772");
        if (result == kMapsOk && record)
            memcpy(record, buffer.data(), kPresetRecordSize);
    }
    if (index)
        *index = n;
    return result;
}

// GetPreset followed by a commit: m_currentPreset moves after a successful read, to the number
// GetPreset settled on.
int CMapsFileIO_Master::SelectPreset(int* index, void* record)
{
    int n = index ? *index : -2;
    const int result = GetPreset(&n, record);
    if (result == kMapsOk)
        m_currentPreset = n;
    if (index)
        *index = n;
    return result;
}

// Reads a preset of a listed bank without selecting that bank. For an instrument the open sets are
// used, and the bank number is the set number.
int CMapsFileIO_Master::GetBankPreset(int bank, int preset, void* record)
{
    if (bank < 0 || size_t(bank) >= m_bankPaths.size())
        return kMapsBadData;
    const std::string& path = m_bankPaths[size_t(bank)];
    if (path.empty())
        return kMapsNotFound;
    const int kind = GetFileKind(path);
    if (kind > kMapsKindBank)
        return kMapsBadData;
    if (kind <= kMapsKindIis)
        return kMapsNoPresets;
    if (kind == kMapsKindBank)
        return ReadBankFilePreset(path.c_str(), preset, record); // read from that bank's own file
    CMapsFileIO_Plc* set = m_sets.GetSet(bank);
    if (set == nullptr || preset < 0 || preset >= set->GetPresetCount())
        return kMapsNotFound;
    return set->GetPreset(preset, record);
}

// Makes three kinds of edit: a record with an existing index replaces that preset, a record with
// the index equal to the count (or -3) appends one, and a null record deletes. With 5 presets, 0
// to 4 replace and 5 appends.
int CMapsFileIO_Master::UpdatePreset(int index, const void* record, bool select)
{
    if (m_bankPath.empty())
        return kMapsNotFound;
    if (GetFileKind(m_bankPath) != kMapsKindBank) {
        ShowMessageBox(kNotABankText, "Error", MB_OK);
        return kMapsBadData;
    }
    const int count = int(m_presetNames.size());
    if (index == -3)
        index = count;
    else if (index == -2)
        index = m_currentPreset;
    tFxBank bank;
    if (record) {
        if (index < 0 || index > count)
            return kMapsBadData;
        // The file is read afresh and written back whole, so the other programs are carried over
        // from disk.
        if (!ReadBank(m_bankPath, bank))
            return kMapsReadFault;
        const uint8_t* bytes = static_cast<const uint8_t*>(record);
        const std::string name = RecordText(bytes, kPresetNameOffset, kBanksNameMax);
        if (size_t(index) < bank.programs.size())
            bank.programs[size_t(index)] = ProgramOf(bytes, kFxBankProgramNameMax);
        else
            bank.programs.push_back(ProgramOf(bytes, kFxBankProgramNameMax));
        const int written = WriteBank(m_bankPath, bank);
        if (written != kMapsOk)
            return written < 0 ? kMapsOk : written;
        // The names in memory change after the write has succeeded, so a failed write leaves the
        // list as it was.
        if (index < count) {
            m_presetNames[size_t(index)] = name;
        } else {
            m_presetNames.push_back(name);
            if (select)
                m_currentPreset = int(m_presetNames.size()) - 1;
        }
        return kMapsOk;
    }
    // Deleting: factory presets and the last preset of a bank stay.
    if (IsFactoryPreset(index)) {
        ShowMessageBox("Cannot Delete Factory Preset", "Error", MB_OK);
        return kMapsBadData;
    }
    if (!ReadBank(m_bankPath, bank))
        return kMapsReadFault;
    if (bank.programs.size() == 1) {
        ShowMessageBox("Cannot delete the last preset of a bank", "Error", MB_OK);
        return kMapsBadData;
    }
    if (index < 0 || size_t(index) >= bank.programs.size())
        return kMapsBadData;
    bank.programs.erase(bank.programs.begin() + index);
    const int written = WriteBank(m_bankPath, bank);
    if (written != kMapsOk)
        return written < 0 ? kMapsOk : written;
    // Removes the name at the same position, so that names and program numbers stay aligned.
    if (index < count)
        m_presetNames.erase(m_presetNames.begin() + index);
    if (m_currentPreset > 0)
        --m_currentPreset;
    return kMapsOk;
}

// Also answers false when the bank or the record cannot be read. The tests run left to right, so
// the program number is checked before ReadBankRecord uses it.
bool CMapsFileIO_Master::IsFactoryPreset(int index)
{
    const int kind = GetFileKind(m_bankPath);
    if (m_bankPath.empty() || index < 0 || size_t(index) >= m_presetNames.size() ||
        (kind != kMapsKindBank && kind != kMapsKindOther))
        return false;
    tFxBank bank;
    std::vector<uint8_t> record(kPresetRecordSize);
    int n = index;
    return ReadBank(m_bankPath, bank) && size_t(n) < bank.programs.size() &&
           ReadBankRecord(bank, n, record.data()) == kMapsOk && IsFactoryRecord(record.data());
}

// Returns the path's index in m_bankPaths, or -1 when nothing exists there. Without registerFolder
// the path is appended with no search for a duplicate, so SetBankChunk looks for its file first.
int CMapsFileIO_Master::AddBankFile(const std::string& path, bool registerFolder)
{
    if (!Exists(path))
        return -1;
    if (registerFolder) {
        // The configuration library is not bound: the folder is not handed on, and the
        // rebuilt list is searched for the path.
        RefreshBankList(2, 1);
        for (size_t k = 0; k < m_bankPaths.size(); ++k)
            if (_stricmp(m_bankPaths[k].c_str(), path.c_str()) == 0)
                return int(k);
    }
    m_bankPaths.push_back(path);
    return int(m_bankPaths.size()) - 1;
}

// Serialises the open bank into the caller's buffer. Mode 0 takes the presets as stored, mode 1
// puts the caller's record in place of the current preset, and mode 2 appends that record as an
// extra program and makes it current.
int CMapsFileIO_Master::GetBankChunk(void* buffer, uint32_t* size, int mode, const void* current)
{
    if (size == nullptr || current == nullptr)
        return kMapsBadData;
    const std::string currentName = GetPresetName(-2, true);
    if (mode > 2)
        mode = 0;
    const uint8_t* currentRecord = static_cast<const uint8_t*>(current);
    tFxBank bank;
    bank.fxId = PresetWord(currentRecord, kPresetEffectIdOffset);
    bank.fxVersion = PresetWord(currentRecord, kPresetGenVersionOffset);
    const int count = GetPresetCount();
    std::vector<uint8_t> record(kPresetRecordSize);
    for (int i = 0; i < count; ++i) {
        const bool replaced = mode == 1 && i == m_currentPreset;
        // GetPreset writes the number it used back through its argument, so it gets a copy and the
        // loop counter stays intact.
        int n = i;
        // Zeroed on each pass, because a failing GetPreset can leave the buffer untouched and the
        // previous preset's bytes would then be repeated under this number.
        std::fill(record.begin(), record.end(), 0);
        if (!replaced)
            GetPreset(&n, record.data());
        tFxProgram program = ProgramOf(replaced ? currentRecord : record.data(), kFxBankProgramNameMax);
        program.name =
            RecordText(replaced ? currentRecord : record.data(), kPresetNameOffset, kFxBankProgramNameMax);
        bank.programs.push_back(std::move(program));
    }
    if (mode == 2) {
        // The appended program is named after the current preset with the number after
        // its 26th character counted up.
        const std::string head = currentName.substr(0, std::min(currentName.size(), kChunkNameKept));
        // A name of 26 characters followed by "7" gets 8 as its new ending. A name of 26
        // characters or fewer counts as number 0, so "Hall" becomes "Hall1".
        const long number = currentName.size() > kChunkNameKept
                                ? strtol(currentName.c_str() + kChunkNameKept, nullptr, 10)
                                : 0;
        tFxProgram extra = ProgramOf(currentRecord, kFxBankProgramNameMax);
        extra.name = head + std::to_string(number + 1);
        bank.programs.push_back(std::move(extra));
        bank.currentProgram = uint32_t(count);
    } else {
        bank.currentProgram = uint32_t(std::max(m_currentPreset, 0));
    }
    const std::vector<uint8_t> bytes = SerializeFxBank(bank);
    const uint32_t needed = uint32_t(bytes.size());
    // The room is saved before *size is overwritten with the needed length. A call with a null
    // buffer therefore reports the length along with kMapsTooSmall, and a second call can bring
    // enough space.
    const uint32_t room = *size;
    *size = needed;
    if (needed > room || buffer == nullptr)
        return kMapsTooSmall;
    memcpy(buffer, bytes.data(), bytes.size());
    return kMapsOk;
}

int CMapsFileIO_Master::SetBankChunk(const void* bytes, uint32_t length, int* bankIndex)
{
    // The host's bytes are checked before anything is written or listed.
    tFxBank bank;
    // Parsing serves as a test: the parsed bank is not used further, and the host's own bytes are
    // what goes into the working file.
    if (bytes == nullptr || !ParseFxBank(static_cast<const uint8_t*>(bytes), length, bank))
        return kMapsBadData;
    if (m_workBank.empty()) {
        // One working bank per layer, never shared with another instance.
        static LONG s_next = 0;
        char folder[MAX_PATH] = {};
        const DWORD n = GetTempPathA(MAX_PATH, folder);
        // GetTempPathA returns 0 on failure and the needed length when the buffer is too small;
        // both end here.
        if (n == 0 || n >= MAX_PATH)
            return kMapsWriteFault;
        char name[MAX_PATH + 64];
        // The process id separates processes, and the counter separates layers within one, since
        // s_next is shared between them. The interlocked increment gives two threads different
        // numbers.
        snprintf(name, sizeof(name), "%sVPulseWork-%lu-%ld.FXB", folder, GetCurrentProcessId(),
                 InterlockedIncrement(&s_next));
        m_workBank = name;
    }
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (!WriteFxFile(m_workBank, std::vector<uint8_t>(data, data + length)))
        return kMapsWriteFault;
    // The working file keeps its name on later calls, so a second chunk finds its path listed and
    // returns that index instead of adding a duplicate. The bank is listed here, not selected.
    for (size_t k = 0; k < m_bankPaths.size(); ++k)
        if (_stricmp(m_bankPaths[k].c_str(), m_workBank.c_str()) == 0) {
            if (bankIndex)
                *bankIndex = int(k);
            return kMapsOk;
        }
    const int index = AddBankFile(m_workBank, false);
    if (bankIndex)
        *bankIndex = index;
    return kMapsOk;
}
