/*
 * Moves presets between fixed-size records in memory and program or bank files, and passes folder
 * requests on to the configuration library. Loading reads the whole file, parses it, pads or cuts
 * the chunk to one record, checks that record and only then copies it to the caller. Saving wraps
 * records as chunk programs whose ids and name come from the record itself. Changing one preset
 * reads, alters and rewrites the whole bank. The object also holds a current record and a working
 * bank file, which its destructor deletes after closing the impulse sets.
 */
#include "fx/convolution/files/MapsFileIO_Master.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/files/PresetCheck.h"
#include "utils/MessageBox.h"

namespace {
constexpr size_t kBankNameMax = 254;

const char* const kUnsupportedPreset =
    ":\r\nVersion of VexaPulse Preset being restored is not supported\r\n\r\nPlease update VexaPulse application "
    "to the latest version";

bool FileExists(const char* path)
{
    // A folder passes this test too, since only the presence of attributes is checked.
    return path != nullptr && *path != '\0' && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// An existing target is replaced only with overwrite, and then also when read-only.
int PrepareTarget(const char* path, bool overwrite)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kMapsOk;
    if (!overwrite)
        return kMapsFileExists;
    // The finished file is moved over the target, and Windows refuses to replace a read-only one,
    // so the attribute has to go first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return kMapsOk;
}

} // namespace

std::string CMapsFileIO_Master::RecordText(const uint8_t* record, size_t offset, size_t max)
{
    uint16_t wide[kPresetTextChars];
    // Copying to a local array avoids reading 16-bit characters at an address that may not be
    // aligned for them.
    memcpy(wide, record + offset, sizeof(wide));
    char narrow[kPresetTextChars];
    // One more than max makes room for the terminating zero: a limit of 26 passes 27, unless the
    // array is smaller.
    NarrowText(wide, narrow, std::min(sizeof(narrow), max + 1));
    return narrow;
}

tFxProgram CMapsFileIO_Master::ProgramOf(const uint8_t* record, size_t nameMax)
{
    tFxProgram program;
    program.fxId = PresetWord(record, kPresetEffectIdOffset);
    program.fxVersion = PresetWord(record, kPresetGenVersionOffset);
    program.numParams = 1;
    program.name = RecordText(record, kPresetNameOffset, nameMax);
    // The whole record becomes the chunk, so its fields survive in full even where the header name
    // is cut to nameMax.
    program.data.assign(record, record + kPresetRecordSize);
    return program;
}

void CMapsFileIO_Master::ShowUnsupported(const char* code)
{
    ShowMessageBoxStr(std::string(code) + kUnsupportedPreset, "Error", MB_OK);
}

bool CMapsFileIO_Master::ReadBank(const std::string& path, tFxBank& bank)
{
    std::vector<uint8_t> bytes;
    return ReadFxFile(path, bytes) && ParseFxBank(bytes.data(), bytes.size(), bank);
}

int CMapsFileIO_Master::ReadBankRecord(const tFxBank& bank, int& index, uint8_t* record)
{
    // Clearing first supplies the zeros behind a shorter program; a caller's buffer is therefore
    // overwritten even when the read fails.
    memset(record, 0, kPresetRecordSize);
    if (bank.programs.empty())
        return kMapsReadFault;
    // An index of -1 asks for the bank's current program. The limit keeps a huge stored number
    // from turning negative, and the range test below sends it to 0. In a bank of 3 programs whose
    // current program is 7, index becomes 7 and then 0. The caller sees the resolved value through
    // the reference.
    if (index == -1)
        index = int(std::min<uint32_t>(bank.currentProgram, uint32_t(INT32_MAX)));
    if (index < 0 || size_t(index) >= bank.programs.size())
        index = 0;
    // A shorter program is an older record: zeros after it.
    const std::vector<uint8_t>& data = bank.programs[size_t(index)].data;
    memcpy(record, data.data(), std::min(data.size(), size_t(kPresetRecordSize)));
    return CheckPresetRecord(record, kPresetRecordSize, nullptr);
}

int CMapsFileIO_Master::WriteBank(const std::string& path, const tFxBank& bank)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        // Declining returns -1, which callers must tell apart from the result codes because
        // nothing has been written.
        if (ShowMessageBoxStr(path + "\nis a Read-Only file.  Are you sure you want to update this file?",
                              "Updating ReadOnly Bank", MB_YESNO) != IDYES)
            return -1;
        SetFileAttributesA(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    }
    return WriteFxFile(path, SerializeFxBank(bank)) ? kMapsOk : kMapsWriteFault;
}

CMapsFileIO_Master::CMapsFileIO_Master(bool vstFlavour, const InstrEffectEntry* instrumentContext,
                                       const char* initialPath)
    : m_vstFlavour(vstFlavour), m_record(kPresetRecordSize, 0)
{
    if (instrumentContext)
        m_context = std::make_unique<InstrEffectEntry>(*instrumentContext);
    m_bankPath = initialPath ? initialPath : "";
    m_impulsePath = m_bankPath;
    // The list is refreshed on each request before it is returned. The callback keeps a bare
    // pointer to this object, so the object must stay at the same address while m_models can call
    // it.
    m_models.SetListSource([this](int kind, int mode) {
        RefreshModelFileList(kind, mode);
        return GetModelFileList(kind);
    });
    m_config.Bind(vstFlavour);
}

int CMapsFileIO_Master::LaunchConfigDialog()
{
    // An unbound library gives the same 0 as a finished call, so the return value does not tell
    // whether the dialog ran.
    if (!m_config.LaunchCfgDlg())
        return 0;
    m_config.LaunchCfgDlg()();
    RefreshLists(3);
    return 0;
}

int CMapsFileIO_Master::ReSearchDirs()
{
    if (!m_config.ReSearchDirs())
        return 0;
    m_config.ReSearchDirs()();
    // The lists are refreshed after the call so that they pick up what the library has changed.
    RefreshLists(3);
    return 0;
}

int CMapsFileIO_Master::AddDiscoveredDir(const char* folder, uint32_t lists, uint32_t option)
{
    if (!m_config.AddDiscoveredDir())
        return 0;
    m_config.AddDiscoveredDir()(folder, lists, option);
    RefreshLists(lists);
    return 0;
}

CMapsFileIO_Master::~CMapsFileIO_Master()
{
    // The open sets may read from the working bank's folder no more once it is gone.
    m_sets.CloseImpulseSets();
    if (!m_workBank.empty())
        DeleteFileA(m_workBank.c_str());
}

void CMapsFileIO_Master::SetCurrentRecord(const void* record)
{
    // The caller's buffer must hold a full record of kPresetRecordSize bytes; null leaves the
    // current record unchanged.
    if (record)
        memcpy(m_record.data(), record, kPresetRecordSize);
}

void CMapsFileIO_Master::GetCurrentRecord(void* record) const
{
    if (record)
        memcpy(record, m_record.data(), kPresetRecordSize);
}

int CMapsFileIO_Master::GetRecordName(const void* record, char* buffer, size_t size)
{
    if (record == nullptr || buffer == nullptr || size == 0)
        return 0;
    uint16_t wide[kPresetTextChars];
    memcpy(wide, static_cast<const uint8_t*>(record) + kPresetNameOffset, sizeof(wide));
    NarrowText(wide, buffer, size);
    return int(strlen(buffer));
}

bool CMapsFileIO_Master::IsFactoryRecord(const void* record)
{
    // The word is compared as signed: 1 means factory, while 0 and 0xFFFFFFFF, read as -1, do not.
    return record != nullptr &&
           int32_t(PresetWord(static_cast<const uint8_t*>(record), kPresetFactoryOffset)) > 0;
}

std::string CMapsFileIO_Master::FormatRecordDate(const void* record)
{
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    if (record == nullptr)
        return std::string();
    const uint32_t stamp = PresetWord(static_cast<const uint8_t*>(record), kPresetDateOffset);
    // From the top the stamp holds 8 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute
    // and 4 of seconds in steps of four. The year's two hex digits are printed as decimal ones.
    // For example 0x2437A9EA gives year 0x24, month 3, day 15, hour 10, minute 30 and 10 x 4
    // seconds, so "March 15, 2024 at 10:30:40".
    const unsigned year = stamp >> 24, month = (stamp >> 20) & 0xF, day = (stamp >> 15) & 0x1F,
                   hour = (stamp >> 10) & 0x1F, minute = (stamp >> 4) & 0x3F, second = (stamp & 0xF) * 4;
    char text[96];
    // A month outside 1 to 12 prints as an empty name, which keeps the table index in range.
    snprintf(text, sizeof(text), "%s %u, 20%X%X at %02u:%02u:%02u",
             month >= 1 && month <= 12 ? kMonths[month - 1] : "", day, year >> 4, year & 0xF, hour, minute,
             second);
    return text;
}

std::string CMapsFileIO_Master::GetPresetFileName(const char* path)
{
    std::vector<uint8_t> record(kPresetRecordSize, 0);
    // This is a full load with its check, so asking for the name of an unsupported preset also
    // shows the error message.
    if (LoadPresetFile(path, record.data()) != kMapsOk)
        return std::string();
    return RecordText(record.data(), kPresetNameOffset, kBankNameMax);
}

bool CMapsFileIO_Master::IsFactoryPresetFile(const char* path)
{
    std::vector<uint8_t> record(kPresetRecordSize, 0);
    return LoadPresetFile(path, record.data()) == kMapsOk && IsFactoryRecord(record.data());
}

int CMapsFileIO_Master::LoadPresetFile(const char* path, void* record)
{
    if (!FileExists(path))
        return kMapsNotFound;
    std::vector<uint8_t> bytes;
    tFxProgram program;
    if (!ReadFxFile(path, bytes))
        return kMapsReadFault;
    // Parameter programs are refused here as well, because only a chunk can hold a record.
    if (!ParseFxProgramFile(bytes.data(), bytes.size(), program) || !program.chunk) {
        // A chunk whose length runs past the file cannot be read whole.
        if (bytes.size() >= kFxProgramHeaderSize + 4 && memcmp(bytes.data() + 8, "FBCh", 4) == 0)
            return kMapsReadFault;
        return kMapsBadData;
    }
    const size_t chunk = program.data.size();
    if (chunk == 0)
        return kMapsReadFault;
    // A shorter chunk is an older record: zeros after it.
    std::vector<uint8_t> buffer(kPresetRecordSize, 0);
    // A longer chunk is cut to the record size, and the check sees just that part.
    memcpy(buffer.data(), program.data.data(), std::min(chunk, size_t(kPresetRecordSize)));
    const int checked = CheckPresetRecord(buffer.data(), buffer.size(), nullptr);
    if (checked != kMapsOk) {
        // The code shown tells how the chunk compares with the current record size: E774 longer,
        // E776 equal, E775 shorter.
        ShowUnsupported(chunk > kPresetRecordSize ? "E774" : chunk == kPresetRecordSize ? "E776" : "E775");
        return checked;
    }
    // A null record is allowed and makes the call a check of the file alone.
    if (record)
        memcpy(record, buffer.data(), kPresetRecordSize);
    return kMapsOk;
}

int CMapsFileIO_Master::SavePresetFile(const char* path, const void* record, bool overwrite)
{
    if (path == nullptr || record == nullptr)
        return kMapsWriteFault;
    const int prepared = PrepareTarget(path, overwrite);
    if (prepared != kMapsOk)
        return prepared;
    const tFxProgram program = ProgramOf(static_cast<const uint8_t*>(record), kFxProgramFileNameMax);
    return WriteFxFile(path, SerializeFxProgramFile(program)) ? kMapsOk : kMapsWriteFault;
}

int CMapsFileIO_Master::SaveBankFile(const char* path, const void* records, int count, bool overwrite)
{
    if (path == nullptr || records == nullptr || count <= 0)
        return kMapsFileExists;
    const int prepared = PrepareTarget(path, overwrite);
    if (prepared != kMapsOk)
        return prepared;
    const uint8_t* bytes = static_cast<const uint8_t*>(records);
    tFxBank bank;
    // The bank takes its ids from the first record, which exists because count is above zero here.
    bank.fxId = PresetWord(bytes, kPresetEffectIdOffset);
    bank.fxVersion = PresetWord(bytes, kPresetGenVersionOffset);
    // The records lie back to back, so record 2 starts at 2 x kPresetRecordSize.
    for (int i = 0; i < count; ++i)
        bank.programs.push_back(ProgramOf(bytes + size_t(i) * kPresetRecordSize, kFxBankProgramNameMax));
    return WriteFxFile(path, SerializeFxBank(bank)) ? kMapsOk : kMapsWriteFault;
}

int CMapsFileIO_Master::ReadBankFilePreset(const char* path, int index, void* record)
{
    if (!FileExists(path))
        return kMapsNotFound;
    const int kind = GetFileKind(path);
    // The comparison relies on the order of the kind values: everything up to kMapsKindInstrument
    // holds no presets.
    if (kind <= kMapsKindInstrument)
        return kMapsNoPresets;
    if (kind != kMapsKindBank || record == nullptr)
        return kMapsBadData;
    tFxBank bank;
    if (!ReadBank(path, bank))
        return kMapsReadFault;
    std::vector<uint8_t> buffer(kPresetRecordSize);
    // index is this method's own copy, so the caller does not learn which program a -1 or an
    // out-of-range value led to.
    const int result = ReadBankRecord(bank, index, buffer.data());
    // A read fault returns without a message; a record that fails its check is reported to the
    // user.
    if (result == kMapsReadFault)
        return result;
    if (result != kMapsOk) {
        ShowUnsupported("E772");
        return result;
    }
    // Only a record that passed goes out; a refused one leaves the caller's as it was.
    memcpy(record, buffer.data(), kPresetRecordSize);
    return kMapsOk;
}

int CMapsFileIO_Master::WriteBankFilePreset(const char* path, int index, const void* record)
{
    if (path == nullptr || *path == '\0')
        return kMapsNotFound;
    if (GetFileKind(path) != kMapsKindBank) {
        ShowMessageBox(
            "Cannot Update presets of an Impulse File...Create an Bank (.fxb) file then add presets", "Error",
            MB_OK);
        return kMapsBadData;
    }
    if (record == nullptr)
        return kMapsBadData;
    if (!FileExists(path))
        return kMapsNotFound;
    tFxBank bank;
    if (!ReadBank(path, bank))
        return kMapsReadFault;
    // Writing does not fall back to another program as reading does: -1 or an index past the end
    // changes nothing and still returns kMapsOk.
    if (index < 0 || size_t(index) >= bank.programs.size())
        return kMapsOk;
    // Only this entry is replaced; the bank's own ids, its current program and its other programs
    // are written back as read.
    bank.programs[size_t(index)] = ProgramOf(static_cast<const uint8_t*>(record), kFxBankProgramNameMax);
    const int written = WriteBank(path, bank);
    return written < 0 ? kMapsOk : written; // declined: the read-only bank stays as it was
}

std::string CMapsFileIO_Master::GetCurrentDir() const
{
    char dir[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, dir);
    // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
    // more means dir holds no path.
    return n > 0 && n < MAX_PATH ? std::string(dir) : std::string();
}

void CMapsFileIO_Master::SetCurrentDir(const char* path)
{
    if (path)
        SetCurrentDirectoryA(path);
}

std::string CMapsFileIO_Master::GetFolderPart(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    // "C:\sets\a.fxb" gives "C:\sets". A path without a backslash, or whose only one is the first
    // character, comes back whole, and GetFileNamePart does the same.
    return slash == std::string::npos || slash == 0 ? path : path.substr(0, slash);
}

std::string CMapsFileIO_Master::GetFileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos || slash == 0 ? path : path.substr(slash + 1);
}

void CMapsFileIO_Master::NarrowText(const uint16_t* wide, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    size_t n = 0;
    // size counts the terminating zero, so at most size - 1 characters are copied and a size of 1
    // gives an empty text. Only the low byte is kept: 0x0141 becomes 0x41, "A".
    if (wide && size >= 2)
        for (; n < size - 1 && wide[n] != 0; ++n)
            out[n] = char(wide[n] & 0xFF);
    out[n] = '\0';
}

void CMapsFileIO_Master::WidenText(const char* narrow, uint16_t* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    size_t n = 0;
    // Bytes from 0x80 up are sign-extended, so 0xE9 becomes 0xFFE9. NarrowText keeps the low byte
    // and so gets 0xE9 back.
    if (narrow && size >= 2)
        for (; n < size - 1 && narrow[n] != '\0'; ++n)
            out[n] = uint16_t(int16_t(static_cast<signed char>(narrow[n])));
    out[n] = 0;
}
