#include "fx/convolution/files/MapsFileIO_Master.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/files/PresetCheck.h"
#include "utils/MessageBox.h"

namespace {
constexpr int kOk = 0;
constexpr int kBad = ERROR_INVALID_DATA;
constexpr int kWriteFault = ERROR_WRITE_FAULT;
constexpr int kReadFault = ERROR_READ_FAULT;
constexpr int kExists = ERROR_FILE_EXISTS;
constexpr int kNotFound = ERROR_NOT_FOUND;
constexpr int kNoPresets = 1207; // the bank is of a kind that holds no presets of its own
constexpr size_t kBankNameMax = 254;

const char* const kUnsupportedPreset =
    ":\r\nVersion of VexaPulse Preset being restored is not supported\r\n\r\nPlease update VexaPulse application "
    "to the latest version";

bool FileExists(const char* path)
{
    return path != nullptr && *path != '\0' && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void ShowError(const std::string& code, const char* text)
{
    ShowMessageBoxStr(code + text, "Error", MB_OK);
}

// The record's name as 8-bit text of at most `max` characters.
std::string RecordName(const uint8_t* record, size_t max)
{
    uint16_t wide[kPresetTextChars];
    memcpy(wide, record + kPresetNameOffset, sizeof(wide));
    char narrow[kPresetTextChars];
    CMapsFileIO_Master::NarrowText(wide, narrow, std::min(sizeof(narrow), max + 1));
    return narrow;
}

uint32_t RecordWord(const uint8_t* record, size_t offset)
{
    uint32_t value = 0;
    memcpy(&value, record + offset, 4);
    return value;
}

// A program made from a record: fxID and fxVersion are the record's effect id and
// generating version.
tFxProgram ProgramOf(const uint8_t* record, size_t nameMax)
{
    tFxProgram program;
    program.fxId = RecordWord(record, kPresetEffectIdOffset);
    program.fxVersion = RecordWord(record, kPresetGenVersionOffset);
    program.numParams = 1;
    program.name = RecordName(record, nameMax);
    program.data.assign(record, record + kPresetRecordSize);
    return program;
}

// An existing target is replaced only with overwrite, and then also when read-only.
int PrepareTarget(const char* path, bool overwrite)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kOk;
    if (!overwrite)
        return kExists;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return kOk;
}

// A read-only bank is updated only when the user agrees.
bool ConfirmWritable(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return attributes != INVALID_FILE_ATTRIBUTES;
    if (ShowMessageBoxStr(path + "\nis a Read-Only file.  Are you sure you want to update this file?",
                          "Updating ReadOnly Bank", MB_YESNO) != IDYES)
        return false;
    return SetFileAttributesA(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

bool HasExtension(const std::string& ext, const char* wanted)
{
    return _stricmp(ext.c_str(), wanted) == 0;
}

std::string ExtensionOf(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return std::string();
    return path.substr(dot);
}
} // namespace

CMapsFileIO_Master::CMapsFileIO_Master(bool vstFlavour, const InstrEffectEntry* instrumentContext,
                                       const char* initialPath)
    : m_vstFlavour(vstFlavour), m_record(kPresetRecordSize, 0)
{
    if (instrumentContext)
        m_context = std::make_unique<InstrEffectEntry>(*instrumentContext);
    m_bankPath = initialPath ? initialPath : "";
    m_impulsePath = m_bankPath;
}

CMapsFileIO_Master::~CMapsFileIO_Master() = default;

int CMapsFileIO_Master::GetFileKind(const std::string& path)
{
    const int kind = GetFileKindEx(path);
    return kind > kMapsKindUnusable ? kMapsKindUnusable : kind;
}

int CMapsFileIO_Master::GetFileKindEx(const std::string& path)
{
    const std::string ext = ExtensionOf(path);
    if (HasExtension(ext, ".ini"))
        return kMapsKindIni;
    if (HasExtension(ext, ".iis") || HasExtension(ext, ".iip"))
        return kMapsKindIis;
    if (HasExtension(ext, ".vxa") || HasExtension(ext, ".vxi"))
        return kMapsKindInstrument;
    if (HasExtension(ext, ".fxb"))
        return kMapsKindBank;
    if (HasExtension(ext, ".fxp"))
        return kMapsKindPreset;
    if (HasExtension(ext, ".wav"))
        return kMapsKindWave;
    return kMapsKindUnusable;
}

void CMapsFileIO_Master::SetCurrentRecord(const void* record)
{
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
    return record != nullptr &&
           int32_t(RecordWord(static_cast<const uint8_t*>(record), kPresetFactoryOffset)) > 0;
}

std::string CMapsFileIO_Master::FormatRecordDate(const void* record)
{
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    if (record == nullptr)
        return std::string();
    const uint32_t stamp = RecordWord(static_cast<const uint8_t*>(record), kPresetDateOffset);
    const unsigned year = stamp >> 24, month = (stamp >> 20) & 0xF, day = (stamp >> 15) & 0x1F,
                   hour = (stamp >> 10) & 0x1F, minute = (stamp >> 4) & 0x3F, second = (stamp & 0xF) * 4;
    char text[96];
    snprintf(text, sizeof(text), "%s %u, 20%X%X at %02u:%02u:%02u",
             month >= 1 && month <= 12 ? kMonths[month - 1] : "", day, year >> 4, year & 0xF, hour, minute,
             second);
    return text;
}

std::string CMapsFileIO_Master::GetPresetFileName(const char* path)
{
    std::vector<uint8_t> record(kPresetRecordSize, 0);
    if (LoadPresetFile(path, record.data()) != kOk)
        return std::string();
    return RecordName(record.data(), kBankNameMax);
}

bool CMapsFileIO_Master::IsFactoryPresetFile(const char* path)
{
    std::vector<uint8_t> record(kPresetRecordSize, 0);
    return LoadPresetFile(path, record.data()) == kOk && IsFactoryRecord(record.data());
}

int CMapsFileIO_Master::LoadPresetFile(const char* path, void* record)
{
    if (!FileExists(path))
        return kNotFound;
    std::vector<uint8_t> bytes;
    tFxProgram program;
    if (!ReadFxFile(path, bytes))
        return kReadFault;
    if (!ParseFxProgramFile(bytes.data(), bytes.size(), program) || !program.chunk) {
        // A chunk whose length runs past the file cannot be read whole.
        if (bytes.size() >= kFxProgramHeaderSize + 4 && memcmp(bytes.data() + 8, "FBCh", 4) == 0)
            return kReadFault;
        return kBad;
    }
    const size_t chunk = program.data.size();
    if (chunk == 0)
        return kReadFault;
    // A shorter chunk is an older record: zeros after it.
    std::vector<uint8_t> buffer(kPresetRecordSize, 0);
    memcpy(buffer.data(), program.data.data(), std::min(chunk, size_t(kPresetRecordSize)));
    const int checked = CheckPresetRecord(buffer.data(), buffer.size(), nullptr);
    if (checked != kOk) {
        ShowError(chunk > kPresetRecordSize    ? "E774"
                  : chunk == kPresetRecordSize ? "E776"
                                               : "E775",
                  kUnsupportedPreset);
        return checked;
    }
    if (record)
        memcpy(record, buffer.data(), kPresetRecordSize);
    return kOk;
}

int CMapsFileIO_Master::SavePresetFile(const char* path, const void* record, bool overwrite)
{
    if (path == nullptr || record == nullptr)
        return kWriteFault;
    const int prepared = PrepareTarget(path, overwrite);
    if (prepared != kOk)
        return prepared;
    const tFxProgram program = ProgramOf(static_cast<const uint8_t*>(record), kFxProgramFileNameMax);
    return WriteFxFile(path, SerializeFxProgramFile(program)) ? kOk : kWriteFault;
}

int CMapsFileIO_Master::SaveBankFile(const char* path, const void* records, int count, bool overwrite)
{
    if (path == nullptr || records == nullptr || count <= 0)
        return kExists;
    const int prepared = PrepareTarget(path, overwrite);
    if (prepared != kOk)
        return prepared;
    const uint8_t* bytes = static_cast<const uint8_t*>(records);
    tFxBank bank;
    bank.fxId = RecordWord(bytes, kPresetEffectIdOffset);
    bank.fxVersion = RecordWord(bytes, kPresetGenVersionOffset);
    for (int i = 0; i < count; ++i)
        bank.programs.push_back(ProgramOf(bytes + size_t(i) * kPresetRecordSize, kFxBankProgramNameMax));
    return WriteFxFile(path, SerializeFxBank(bank)) ? kOk : kWriteFault;
}

int CMapsFileIO_Master::ReadBankProgram(const std::string& path, int index, uint8_t* record)
{
    memset(record, 0, kPresetRecordSize);
    std::vector<uint8_t> bytes;
    tFxBank bank;
    if (!ReadFxFile(path, bytes) || !ParseFxBank(bytes.data(), bytes.size(), bank) || bank.programs.empty())
        return kReadFault;
    if (index == -1)
        index = int(std::min<uint32_t>(bank.currentProgram, uint32_t(INT32_MAX)));
    if (index < 0 || size_t(index) >= bank.programs.size())
        index = 0;
    const std::vector<uint8_t>& data = bank.programs[size_t(index)].data;
    memcpy(record, data.data(), std::min(data.size(), size_t(kPresetRecordSize)));
    const int checked = CheckPresetRecord(record, kPresetRecordSize, nullptr);
    if (checked != kOk)
        ShowError("E772", kUnsupportedPreset);
    return checked;
}

int CMapsFileIO_Master::ReadBankFilePreset(const char* path, int index, void* record)
{
    if (!FileExists(path))
        return kNotFound;
    const int kind = GetFileKind(path);
    if (kind <= kMapsKindInstrument)
        return kNoPresets;
    if (kind != kMapsKindBank || record == nullptr)
        return kBad;
    std::vector<uint8_t> buffer(kPresetRecordSize);
    const int result = ReadBankProgram(path, index, buffer.data());
    // Only a record that passed goes out; a refused one leaves the caller's as it was.
    if (result == kOk)
        memcpy(record, buffer.data(), kPresetRecordSize);
    return result;
}

int CMapsFileIO_Master::WriteBankFilePreset(const char* path, int index, const void* record)
{
    if (path == nullptr || *path == '\0')
        return kNotFound;
    if (GetFileKind(path) != kMapsKindBank) {
        ShowMessageBox(
            "Cannot Update presets of an Impulse File...Create an Bank (.fxb) file then add presets", "Error",
            MB_OK);
        return kBad;
    }
    if (record == nullptr)
        return kBad;
    if (!FileExists(path))
        return kNotFound;
    std::vector<uint8_t> bytes;
    tFxBank bank;
    if (!ReadFxFile(path, bytes) || !ParseFxBank(bytes.data(), bytes.size(), bank))
        return kReadFault;
    if (index < 0 || size_t(index) >= bank.programs.size())
        return kOk;
    if (!ConfirmWritable(path))
        return kOk; // the user chose to leave the read-only bank alone
    bank.programs[size_t(index)] = ProgramOf(static_cast<const uint8_t*>(record), kFxBankProgramNameMax);
    return WriteFxFile(path, SerializeFxBank(bank)) ? kOk : kWriteFault;
}

std::string CMapsFileIO_Master::GetCurrentDir() const
{
    char dir[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, dir);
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
    if (narrow && size >= 2)
        for (; n < size - 1 && narrow[n] != '\0'; ++n)
            out[n] = uint16_t(int16_t(static_cast<signed char>(narrow[n])));
    out[n] = 0;
}
