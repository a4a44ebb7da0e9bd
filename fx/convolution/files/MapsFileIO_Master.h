// The impulse-map file layer: the convolution effect's one entry to what it keeps on
// disk. This part holds the layer's construction, the kinds of files it tells apart,
// its current record, and the preset and bank file operations that work on a named
// file: reading, checking and writing single presets and whole banks, replacing one
// preset of a bank, and the record helpers (name, factory flag, date text).
//
// Preset and bank files are outside input: every read is bounded by the file and every
// record is checked (and upgraded) before it is handed out; every write builds the whole
// file and moves it over the old one, so a failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/files/PresetRecord.h"
#include "instfile/InstrFormat.h"

// Kinds of files, told by the text from the last '.' of a path.
enum EMapsFileKind
{
    kMapsKindIni = 0,        // INI-plus-data impulse set
    kMapsKindIis = 1,        // ".iis", ".iip"
    kMapsKindInstrument = 2, // ".vxa", ".vxi"
    kMapsKindBank = 3,       // ".fxb"
    kMapsKindUnusable = 4,
    kMapsKindPreset = 5, // ".fxp" (wide test only)
    kMapsKindWave = 6,   // ".wav" (wide test only)
};

// Record fields the file operations use (current format).
constexpr size_t kPresetDateOffset = 152;
constexpr size_t kPresetFactoryOffset = 192;
constexpr size_t kPresetImpulsePathOffset = 1236;
constexpr size_t kPresetTextChars = 260; // the name and path fields, in 16-bit characters

class CMapsFileIO_Master
{
public:
    // vstFlavour chooses where the configuration library would live; that library is
    // never bound in this system's binaries, so the operations that call it answer 0
    // and change nothing. The layer keeps its own copy of the instrument context.
    CMapsFileIO_Master(bool vstFlavour, const InstrEffectEntry* instrumentContext, const char* initialPath);
    virtual ~CMapsFileIO_Master();
    CMapsFileIO_Master(const CMapsFileIO_Master&) = delete;
    CMapsFileIO_Master& operator=(const CMapsFileIO_Master&) = delete;

    // --- File kinds (EMapsFileKind): the narrow test answers 0 to 4, the wide one also
    // 5 and 6.
    static int GetFileKind(const std::string& path);
    static int GetFileKindEx(const std::string& path);

    // --- The configuration library (never bound here)
    int LaunchConfigDialog() { return 0; }
    int ReSearchDirs() { return 0; }
    int AddDiscoveredDir(const char* folder, uint32_t lists, uint32_t option) { return 0; }

    // --- State
    const std::string& GetBankPath() const { return m_bankPath; }
    const std::string& GetImpulsePath() const { return m_impulsePath; }
    void SetImpulsePath(const std::string& path) { m_impulsePath = path; }
    int GetCurrentBank() const { return m_currentBank; }
    int GetCurrentPreset() const { return m_currentPreset; }
    // The instrument's current impulse set, 0 while unset.
    int GetInstrumentSetSelector() const { return m_instrumentSet < 0 ? 0 : m_instrumentSet; }
    const InstrEffectEntry* GetInstrumentContext() const { return m_context.get(); }
    bool IsVstFlavour() const { return m_vstFlavour; }

    // --- The current record (kPresetRecordSize bytes in and out)
    void SetCurrentRecord(const void* record);
    void GetCurrentRecord(void* record) const;
    static int GetRecordSize() { return int(kPresetRecordSize); }

    // --- Record helpers
    // The record's name narrowed into the buffer (cut and terminated); its length.
    static int GetRecordName(const void* record, char* buffer, size_t size);
    static bool IsFactoryRecord(const void* record);
    // "March 5, 2012 at 14:07:32" from the record's date stamp.
    static std::string FormatRecordDate(const void* record);
    // The name of the preset a preset file holds; empty when it cannot be loaded.
    std::string GetPresetFileName(const char* path);
    bool IsFactoryPresetFile(const char* path);

    // --- Preset and bank files (codes: 0, 13, 29, 30, 80, 1168, 1207)
    // Reads, checks and upgrades the preset of a preset file. 1168 missing; 30 a chunk
    // that is empty or larger than the file; 13 not a program file; the check's code
    // (with the E774/E775/E776 message) when the record is refused.
    int LoadPresetFile(const char* path, void* record);
    // 80 when the file exists and overwrite is not set; 29 when it cannot be written.
    int SavePresetFile(const char* path, const void* record, bool overwrite);
    // `records` holds `count` records back to back. 80 without records or for an
    // existing file without overwrite; 29 when it cannot be written.
    int SaveBankFile(const char* path, const void* records, int count, bool overwrite);
    // Preset `index` of a bank file (-1 the program the file marks current; an index past
    // the programs reads program 0), checked and upgraded. 1168 missing; 1207 for a set
    // or instrument file; 13 for another kind; 30 when the bank cannot be read; the
    // check's code (with the E772 message) when the record is refused.
    int ReadBankFilePreset(const char* path, int index, void* record);
    // Replaces preset `index` of a bank file. 1168 for no path or a missing file; 13 (with
    // a message) for a file that is not a bank, or without a record; 30 when the bank
    // cannot be read; 29 when it cannot be written. An index past the programs changes
    // nothing.
    int WriteBankFilePreset(const char* path, int index, const void* record);

    // --- Paths and texts
    std::string GetCurrentDir() const;
    void SetCurrentDir(const char* path);
    // The text before / after the last backslash (the whole path when it has none after
    // its first character).
    static std::string GetFolderPart(const std::string& path);
    static std::string GetFileNamePart(const std::string& path);
    // Low bytes of 16-bit characters / sign-extended 8-bit characters, up to the
    // terminator or size - 1 characters, always terminated; a size below 2 gives "".
    static void NarrowText(const uint16_t* wide, char* out, size_t size);
    static void WidenText(const char* narrow, uint16_t* out, size_t size);

protected:
    // The record of program `index` of a bank (the file's current one for -1, program 0
    // past the end), checked; as ReadBankFilePreset after the kind tests.
    int ReadBankProgram(const std::string& path, int index, uint8_t* record);

    bool m_vstFlavour;
    std::unique_ptr<InstrEffectEntry> m_context;
    int m_instrumentSet = -1;
    int m_currentBank = -1;
    int m_currentPreset = -1;
    int m_currentProgram = -1; // the program the open bank file marks current
    std::string m_bankPath;
    std::string m_impulsePath;
    std::vector<std::string> m_presetNames;
    std::vector<uint8_t> m_record;
};

// The layer the render and tool commands make for one bank file.
class CMapsFileIO_SingleFileUtil : public CMapsFileIO_Master
{
public:
    CMapsFileIO_SingleFileUtil(bool vstFlavour, const InstrEffectEntry* instrumentContext)
        : CMapsFileIO_Master(vstFlavour, instrumentContext, nullptr)
    {}
};
