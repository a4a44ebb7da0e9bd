// The file commands of the model: the file menu's dispatcher, opening, importing and
// saving presets and banks, files dropped on the editor, the default bank and the
// display form of paths. No command loses the user's files: a cancelled dialog ends
// the command before anything changes, and a bank saved beside a moved impulse set
// removes the old set only once the new bank is written.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/MapsFileIO_Plc.h"
#include "fx/convolution/model/TessaroLibrary.h"
#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelFileChecks.h"
#include "fx/convolution/model/VpPathText.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

constexpr const char* kErrorCaption = "VexaPulse Error";
constexpr UINT kWarningBox = MB_OK | MB_ICONWARNING | MB_TOPMOST;
// Label and pattern alternate between single bars, and the double bar ends the list, so a new file
// type has to go in as a pair before it.
constexpr const char* kPresetFilter = "VexaPulse Preset Files (*.fxp)|*.fxp|All Files (*.*)|*.*||";
constexpr const char* kBankFilter = "VexaPulse  Bank  Files (*.fxb)|*.fxb|All Files (*.*)|*.*||";
constexpr const char* kUnreadablePreset = "Unable to load the specified preset file";
constexpr int kCancelled = ERROR_CANCELLED;

// The backslash itself is dropped: "C:\Sets\Hall.fxb" gives "C:\Sets". A path without a backslash
// has no folder part and gives "".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Counterpart of FolderOf: without a backslash the whole text counts as the file name, so a bare
// name comes back unchanged.
std::string FileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShowPresetLoadFailure(const std::string& text, const char* caption)
{
    ShowMessageBoxStr("Preset Load Failed:\r\n\r\n" + text, caption, kWarningBox);
}

// The record is cleared as raw bytes, padding included, so unset fields read as 0 or empty text.
// This holds only while VPulsePresetRecord stays a plain structure without members that own
// memory.
std::unique_ptr<VPulsePresetRecord> ZeroRecord()
{
    auto record = std::make_unique<VPulsePresetRecord>();
    memset(record.get(), 0, sizeof *record);
    return record;
}

// A text setting; "" when it is absent or longer than a path.
std::string ReadSettingText(int id)
{
    // The buffer is one byte larger than the size handed to ReadSetting, so a text that fills all
    // MAX_PATH bytes still has a zero behind it.
    char buffer[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!ReadSetting(id, buffer, &size))
        return std::string();
    return std::string(buffer, strnlen(buffer, MAX_PATH));
}

// The product an effect id names ("" for none).
const char* ProductName(uint32_t id)
{
    // The names are padded with blanks to 20 characters, which keeps what follows them aligned.
    // The empty answer for an unknown id also serves AboutPresetText as the end mark of its list.
    switch (id) {
    case kPresetEffectGeneric:
        return "VexaPulseVST 2ch    ";
    case kPresetEffectPlayer:
        return "VexaPulseQFX 7ch Pro";
    case kPresetEffectPlayer7:
        return "VexaPulseQFX 7ch SP ";
    default:
        return "";
    }
}

std::string VersionText(uint32_t version)
{
    char text[32];
    // The fields are printed as hexadecimal digits, not converted to decimal: 0x03100000 becomes
    // "v3.10.0000". The longest result, "vFF.FF.FFFF", fits the buffer easily.
    snprintf(text, sizeof text, "v%X.%02X.%04X", version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
    return text;
}

} // namespace

// Without a user interface the answer is false, which the callers treat exactly like a cancelled
// dialog.
bool CVPulseUIData::ChooseFile(bool save, const char* title, const char* filter, const char* extension,
                               std::string* path)
{
    return m_ui != nullptr && m_ui->ChooseFile(save, title, filter, extension, path, -1);
}

// False means cancelled or no user interface. Name and factory carry the proposal in and the
// user's answer out, so callers fill both beforehand.
bool CVPulseUIData::EditPresetName(int mode, std::string* name, int32_t* factory)
{
    return m_ui != nullptr && m_ui->EditPresetName(mode, name, factory);
}

// The menu row is first translated to a command number, so the cases don't depend on the order of
// the rows. Commands without a result of their own answer 0, as does a number that has no case
// here.
int CVPulseUIData::DoFileChoice(int row)
{
    switch (GetFileChoiceCommand(row)) {
    case 6: {
        // "New...": from nominal levels the outside library makes a set, which is saved
        // as a bank of its own.
        if (m_engine != nullptr)
            m_engine->ResetLevels(1, true);
        const int made = EditContext(nullptr);
        if (made != 0 || m_files == nullptr)
            return made;
        // The proposed bank takes the impulse set's path with the extension .FXB. Option 2 lets
        // the set follow if the user picks another place; accepting the proposal leaves the set
        // where it is.
        return SaveToFile(0, ReplacePathExtension(m_files->GetBankImpulsePath(m_currentBank), ".FXB"), 2);
    }
    case 7:
        return OpenPresetOrBank(1, std::string());
    case 8:
        return OpenPresetOrBank(0, std::string());
    case 9:
        return ImportPreset(1, std::string());
    case 10:
        return SavePresetAsNew();
    case 11:
        return OverwritePreset();
    case 12:
        return DeleteCurrentPreset(kFxMark);
    case 13:
        return SaveToFile(1, std::string(), 0);
    case 15:
        // SaveToFile tests for option 2 alone, so option 3 saves like option 0: the impulse set is
        // not copied and the bank refers to it by its present path.
        return SaveToFile(0, std::string(), 3);
    case 16:
        ShowAboutPreset();
        return 0;
    case 17:
        EditCurrentBank();
        return 0;
    case 18:
        return EditCurrentImpulseSet();
    case 19:
        EncodeContextToIIS();
        return 0;
    case 20:
        return ImportWaveData(std::string());
    case 21:
        return m_files != nullptr ? m_files->ReSearchDirs() : 0;
    case 22:
        SetCurrentBankAsDefault(m_currentBank);
        return 0;
    case 23:
        if (m_files != nullptr)
            m_files->SetBankCurrentPreset(-2, -2);
        return 0;
    case 24:
        return m_files != nullptr ? m_files->LaunchConfigDialog() : 0;
    case 25:
        ToggleTurbo();
        return 0;
    case 27:
        return RenderSingleSource(false, nullptr);
    case 28:
        return RenderImpulseSetToStationOuts();
    case 29:
        return EncodeToInstrumentPreset();
    default:
        return 0;
    }
}

// Without a file manager the record stays zeroed, and the text is still built, with empty names
// and zero counts. The caller therefore needs no error path.
std::string CVPulseUIData::AboutPresetText()
{
    auto record = ZeroRecord();
    if (m_files != nullptr)
        m_files->GetCurrentRecord(record.get());
    const VPulsePresetRecord& r = *record;
    std::string text = "Preset Name:\t\t" + GetRecordText(r.presetName) + "\r\n";
    // The version the record was written with is shown first. The hint with the other version
    // appears only when the two differ, that is, when overwriting the preset would bring it up to
    // date.
    text += "Preset Vers:\t\t" + VersionText(r.writtenFormatVersion) + " ";
    if (r.formatVersion != r.writtenFormatVersion)
        text += "(Should be " + VersionText(r.formatVersion) + " - Update with: File > PresetSaveOverwrite)";
    text += "\r\n";
    // The fixed text with "Factory" and three numbers of eleven characters comes to 114
    // characters, so 160 is enough. Check this again before adding a row.
    char line[160];
    snprintf(line, sizeof line,
             "Preset  Size:\t\t%d Bytes\r\nPreset  Type:\t\t%s\r\nMics    Used:\t\t%d\r\nSources "
             "Used:\t\t%d\r\n",
             int(r.recordSize), r.factoryFlag != 0 ? "Factory" : "User", int(r.micCount),
             int(r.placementCount));
    text += line;
    text += std::string("Turbo   Mode:\t\t") + (r.turbo != 0 ? "On" : "Off") + "\r\n";
    text += std::string("Cascade Mode:\t\t") + (r.cascade != 0 ? "On" : "Off") + "\r\n\r\n";
    // Records of the seven-channel player before format 3.1 were written by the Pro one.
    const bool early = r.effectId == kPresetEffectPlayer7 && r.formatVersion < 0x3100000;
    // The limit 0x3100000 reads as v3.10.0000. A kPresetEffectPlayer7 record of format 0x03050000
    // is thus shown as "VexaPulseQFX 7ch Pro v3.0x", and its stored generating version is left
    // out.
    text += std::string("Designed Using:\t\t") +
            (early ? ProductName(kPresetEffectPlayer) : ProductName(r.effectId)) + " " +
            (early ? std::string("v3.0x") : VersionText(r.generatingVersion)) + " on " +
            CMapsFileIO_Master::FormatRecordDate(&r) + "\r\n";
    text += "Designed For:\t\t\r\n";
    // The first id without a product name ends the list; ids behind such a gap are not shown.
    for (const uint32_t id : r.compatibleIds) {
        if (*ProductName(id) == '\0')
            break;
        text += std::string("\t\t\t") + ProductName(id) + "\r\n";
    }
    text += "\r\n";
    text += "Bank Name:\t\t" + GetRecordText(r.bankName) + "\r\n";
    text += "Preset's Bank Path:\t\t" + GetRecordText(r.bankPath) + "\r\n";
    text += "Preset's Impulse Path:\t" + GetRecordText(r.impulsePath) + "\r\n";
    // The paths above come from the record, these from the file manager. Showing both lets the
    // user see that a bank or set has moved since the preset was saved.
    const std::string bankPath = m_files != nullptr ? m_files->GetBankPath(m_currentBank) : std::string();
    const std::string impulsePath = m_files != nullptr ? m_files->GetImpulsePath() : std::string();
    text += "Actual Bank Path:\t\t" + bankPath + "\r\n";
    text += "Actual Impulse Path:\t" + impulsePath + "\r\n";
    return text;
}

void CVPulseUIData::ShowAboutPreset()
{
    ShowMessageBoxStr(AboutPresetText(), "About VexaPulse", kWarningBox);
}

std::string CVPulseUIData::ShortenPath(const std::string& path, bool withFileName)
{
    return ShortenPathText(path, ReadPathDisplaySettings(), withFileName);
}

// The preset is read into a record first and reaches the engine only through RestoreState, so an
// unreadable preset leaves the engine untouched. The answer is 0 or the code of the step that
// failed.
int CVPulseUIData::SetPreset(int preset, uint32_t notify, int noUndo)
{
    if (m_files == nullptr)
        return ERROR_INVALID_DATA;
    auto record = ZeroRecord();
    int index = preset;
    // The index goes in by address because SelectPreset may replace it: a caller can pass -2, as
    // DeleteCurrentPreset does. From here on index counts, not preset.
    const int selected = m_files->SelectPreset(&index, record.get());
    // A bank without presets of its own has nothing to apply.
    if (selected == kMapsNoPresets)
        return 0;
    if (selected != 0) {
        ShowPresetLoadFailure(kUnreadablePreset, kErrorCaption);
        return selected;
    }
    // A bank inside an instrument file restores with the instrument's context.
    const bool inInstrument = m_files->GetBankKind(m_currentBank) == kMapsKindInstrument;
    // The context stays null for a bank outside an instrument file or without an engine.
    // RestoreState is told of the instrument case a second way, by the bank number -2.
    const void* context = inInstrument && m_engine != nullptr ? m_engine->GetInstrumentContext() : nullptr;
    std::string text;
    if (m_engine != nullptr)
        m_engine->BeginUpdate();
    const int result = RestoreState(inInstrument ? -2 : m_currentBank, record.get(), &text, notify != 0,
                                    "vSetPreset", context, noUndo, false, -1);
    // This closes the hold opened before RestoreState and must be reached on failure too, or the
    // engine would stay on hold. The argument tells it whether the restore succeeded.
    if (m_engine != nullptr)
        m_engine->EndUpdate(result == 0);
    // The parameter follows only a successful restore, so after a failure it keeps the number it
    // had.
    if (result == 0)
        SetValue(vpid::kCurrentPreset, tFXValue::Int(index), notify);
    return result;
}

// Kind 1 gives the current bank's title, kind 2 the bare file name of the impulse set, and other
// kinds its path shortened for display.
std::string CVPulseUIData::GetImpulseSetTitle(int kind)
{
    if (m_files == nullptr)
        return "no impulse sets found";
    if (kind == 1)
        return m_files->GetBankTitle(m_currentBank);
    const std::string path = m_files->GetImpulsePath();
    if (kind == 2)
        return FileNamePart(path);
    return ShortenPath(path, true);
}

// A preset name may look like a path. Kind 2 shortens it as one, other kinds keep what follows the
// last backslash: "Halls\Large" gives "Large".
std::string CVPulseUIData::GetPresetName(int preset, int kind)
{
    if (m_files == nullptr) {
        char text[40];
        snprintf(text, sizeof text, "Invalid Preset (%d)", preset);
        return text;
    }
    const std::string name = m_files->GetPresetName(preset);
    if (kind == 2)
        return ShortenPath(name, true);
    return FileNamePart(name);
}

// An index that SelectBank refuses is dropped silently and the present bank stays. LoadDefaultBank
// relies on this when it tries an index that may not exist.
void CVPulseUIData::SelectDefaultBank(int bank)
{
    if (m_files != nullptr && m_files->SelectBank(bank) == 0)
        LoadBank(bank, 0, 0, -1);
}

// Looks for the wanted bank in the list, then tries the folder of the wanted file, then falls back
// to the first bank. The method calls itself after adding a folder; noFolderAdding is true on that
// second pass, so it cannot go deeper.
void CVPulseUIData::LoadDefaultBank(const std::string& path, bool noFolderAdding)
{
    if (m_files == nullptr)
        return;
    std::string title;
    std::string name;
    std::string wanted = path;
    // With an explicit path, title and name stay empty and only the path can match. Without one,
    // all three stored settings are candidates.
    if (path.empty()) {
        title = ReadSettingText(SettingId::VPulseBankImpulseDflt);
        name = ReadSettingText(SettingId::VPulseBankFNameDflt);
        wanted = ReadSettingText(SettingId::VPulseBankFPathDflt);
    }
    // The count is taken before a folder is added and is not refreshed afterwards; both the search
    // and the choice of the first new bank depend on that.
    const int count = m_files->RefreshBankList(0, 1, 0);
    const bool canAddFolder = !noFolderAdding && VpIsFile(wanted);
    if (count <= 0) {
        if (canAddFolder) {
            m_files->AddDiscoveredDir(FolderOf(wanted));
            // The second pass reads the wanted bank from the settings again. If the list is still
            // empty, it ends in the message below.
            LoadDefaultBank(std::string(), true);
        } else {
            ShowMessageBox("There are no Bank Files.\r\n Use File/Configure to select", kErrorCaption,
                           kWarningBox);
        }
        return;
    }
    // The path decides first, then the bank's display name, then its impulse set's title.
    auto find = [&](const std::string& wantedText, const auto& textOf) {
        // An absent setting must not match a bank whose own text is empty, so an empty wish finds
        // nothing.
        if (wantedText.empty())
            return -1;
        for (int i = 0; i < count; ++i) {
            const std::string text = textOf(i);
            if (text.size() == wantedText.size() && CompareNoCase(text, wantedText) == 0)
                return i;
        }
        return -1;
    };
    // Each later search runs only if the one before found nothing, so a matching path wins over
    // another bank that merely has the same name.
    int found = find(wanted, [&](int i) { return m_files->GetBankPath(i); });
    if (found < 0)
        found = find(name, [&](int i) { return m_files->GetBankDisplayName(i); });
    if (found < 0)
        found = find(title, [&](int i) { return m_files->GetBankTitle(i); });
    if (found >= 0) {
        SelectDefaultBank(found);
        return;
    }
    if (canAddFolder) {
        // The first bank the folder brings is listed after those there were.
        m_files->AddDiscoveredDir(FolderOf(wanted));
        LoadDefaultBank(std::string(), true);
        // With three banks listed before, indexes 0 to 2, the first one from the new folder has
        // index 3, which is count. This selection comes after the second pass and so has the last
        // word.
        SelectDefaultBank(count);
        return;
    }
    SelectDefaultBank(0);
    // Without a stored or given path, as on a first start, the first bank is taken without a
    // message.
    if (!wanted.empty())
        ShowMessageBoxStr("Unable to Load Default Bank - File not Found\r\n    <" + wanted +
                              ">\r\n\r\nDefaulting to Bank File\r\n    <" + m_files->GetBankPath(0) + ">",
                          kErrorCaption, kWarningBox);
}

// Kind 1 opens a preset, other kinds a bank. A full path to an existing file is used directly;
// anything else leads to the dialog, so a caller can pass "" to ask the user.
int CVPulseUIData::OpenPresetOrBank(int kind, const std::string& path)
{
    std::string chosen = IsFullPath(path) ? path : std::string();
    if (!VpIsFile(chosen)) {
        const bool preset = kind == 1;
        if (!ChooseFile(false,
                        preset ? "Please specify a VexaPulse Preset File to Load..."
                               : "Please specify a VexaPulse BankFile to Load...",
                        preset ? kPresetFilter : kBankFilter, preset ? "fxp" : "fxb", &chosen))
            return kCancelled;
    }
    if (m_files == nullptr)
        return ERROR_INVALID_DATA;
    if (kind != 1) {
        const int opened = m_files->OpenBank(chosen);
        if (opened != 0)
            return opened;
        // The bank enters the list only after OpenBank accepted the file, so an unreadable file
        // does not leave an entry behind.
        const int bank = m_files->AddBankFile(chosen);
        return bank < 0 ? ERROR_INVALID_DATA : LoadBank(bank, kFxMark, 0, -1);
    }
    auto record = ZeroRecord();
    // The general text stands in case the file cannot be read. RestoreState gets its address and
    // can put a more exact reason in its place.
    std::string text = kUnreadablePreset;
    int result = m_files->LoadPresetFile(chosen, record.get());
    if (result == 0 && m_engine != nullptr) {
        m_engine->BeginUpdate();
        result = RestoreState(-1, record.get(), &text, true, "LoadFxp", nullptr, 0, false, -1);
        m_engine->EndUpdate(result == 0);
    }
    if (result != 0)
        ShowPresetLoadFailure(text, "VexaPulse - Preset Load Error");
    return result;
}

// Unlike OpenPresetOrBank, this adds the preset to the current bank and does not apply it to the
// engine. The kind of bank is checked before the dialog, so the user is not asked for a file that
// could not be taken.
int CVPulseUIData::ImportPreset(int kind, const std::string& path)
{
    if (m_files == nullptr)
        return ERROR_INVALID_DATA;
    const int bankKind = m_files->GetBankKind(m_currentBank);
    if (bankKind == kMapsKindIni || bankKind == kMapsKindIis) {
        ShowMessageBox("Current Bank is not an FXB.\n\nPlease Save to FXB, then Import your FXP.",
                       kErrorCaption, kWarningBox);
        return kMapsNoPresets;
    }
    if (bankKind == kMapsKindInstrument) {
        ShowMessageBox("Current Bank is within a Vxa File - Use Encode to Vxa", kErrorCaption, kWarningBox);
        return kMapsNoPresets;
    }
    const bool preset = kind == 1;
    std::string chosen = IsFullPath(path) ? path : std::string();
    if (!VpIsFile(chosen) &&
        !ChooseFile(false,
                    preset ? "Please specify a VexaPulse Preset File to Import..."
                           : "Please specify a VexaPulse BankFile to Import...",
                    preset ? kPresetFilter : kBankFilter, preset ? "fxp" : "fxb", &chosen))
        return kCancelled;
    if (!preset) {
        ShowMessageBox("Import FXB to Current FXB - Not Implemented Yet", kErrorCaption, kWarningBox);
        return 0;
    }
    auto record = ZeroRecord();
    const int loaded = m_files->LoadPresetFile(chosen, record.get());
    if (loaded != 0) {
        ShowPresetLoadFailure(kUnreadablePreset, "VexaPulse - Preset Load Error");
        return loaded;
    }
    // The user names the imported preset; cancelling the name cancels the import.
    std::string name = GetRecordText(record->presetName);
    int32_t factory = 0;
    if (!EditPresetName(1, &name, &factory))
        return kCancelled;
    // The chosen name has to be in the record before AppendPreset, which receives nothing but the
    // record and a flag.
    PutRecordText(record->presetName, name);
    return m_files->AppendPreset(record.get(), false);
}

// Serves both saving as new and overwriting. A new preset is offered with "(2)" added, so "Hall"
// is proposed as "Hall(2)"; overwriting offers the present name.
int CVPulseUIData::SaveNamedPreset(bool asNew)
{
    if (m_files == nullptr)
        return ERROR_INVALID_DATA;
    std::string name = m_files->GetPresetName(-2);
    if (asNew)
        name += "(2)";
    int32_t factory = 0;
    if (!EditPresetName(asNew ? 1 : 0, &name, &factory))
        return kCancelled;
    // The state is captured after the name dialog, so the record holds the settings as they are
    // when the user confirms.
    auto record = ZeroRecord();
    SaveState(record.get(), name.c_str(), factory, true);
    const int result =
        asNew ? m_files->AppendPreset(record.get(), true) : m_files->UpdateCurrentPreset(record.get());
    // The saved record becomes the current one only if the write succeeded. The preset number is
    // asked for after the write, because appending can change which preset is current.
    if (result == 0) {
        m_files->SetCurrentRecord(record.get());
        SetValue(vpid::kCurrentPreset, tFXValue::Int(m_files->GetCurrentPreset()), kFxMark);
    }
    return result;
}

// The file dialog appears even when a path is given; the path is just its proposal. Nothing is
// written until both the file and the name are confirmed.
int CVPulseUIData::SaveToFile(int kind, const std::string& path, int option)
{
    const bool bank = kind == 0;
    std::string chosen = IsFullPath(path) ? path : std::string();
    if (!ChooseFile(true,
                    bank ? "Please specify a File for your VexaPulse Bank File..."
                         : "Please specify a File for your Instrument Impulse Preset...",
                    bank ? kBankFilter : kPresetFilter, bank ? "fxb" : "fxp", &chosen))
        return kCancelled;
    std::string name = PathTitle(chosen);
    // A preset file has no factory presets: the box is hidden and the flag stays 0.
    int32_t factory = bank ? 1 : -1;
    if (!EditPresetName(1, &name, &factory))
        return kCancelled;
    // The -1 only tells the name dialog to hide the box, so it must become 0 before SaveState
    // stores the flag.
    if (factory < 0)
        factory = 0;
    auto record = ZeroRecord();
    SaveState(record.get(), name.c_str(), factory, true);
    if (m_files == nullptr)
        return ERROR_INVALID_DATA;
    if (!bank) {
        // A preset file names its impulse set directly.
        PutRecordText(record->bankPath, GetRecordText(record->impulsePath));
        // A preset file ends here: it is neither added to the bank list nor loaded, and the option
        // has no effect on it.
        return m_files->SavePresetFile(chosen, record.get());
    }
    // Option 2 takes the impulse set along to the bank's new place. It is copied, and the
    // original removed only once the bank is written: a failed save leaves the current
    // bank with its set where it was. Only the bank's name was chosen: a file already
    // named like the set beside it is the user's and is never replaced (nor removed when
    // the save fails); the bank then names the set where it is.
    std::string copiedFrom;
    std::string copiedTo;
    if (option == 2 && !chosen.empty() && chosen != path) {
        // The set is expected beside the proposed bank under the same name. With path
        // "C:\In\Hall.FXB" and chosen "D:\Out\Big.fxb", "C:\In\Hall.IIS" is copied to
        // "D:\Out\Big.IIS".
        const std::string from = ReplacePathExtension(path, ".IIS");
        const std::string to = ReplacePathExtension(chosen, ".IIS");
        // Paths that differ only in case mean the same file on Windows, so there is nothing to
        // move. TRUE makes CopyFileA fail if the target exists; both names then stay empty and
        // neither deletion below happens.
        if (CompareNoCase(from, to) != 0 && CopyFileA(from.c_str(), to.c_str(), TRUE)) {
            PutRecordText(record->impulsePath, to);
            copiedFrom = from;
            copiedTo = to;
        }
    }
    const int result = m_files->SaveBankFile(chosen, record.get());
    if (result != 0) {
        // copiedTo is filled only when this call created the file, so the clean-up cannot hit a
        // set that was there before.
        if (!copiedTo.empty())
            DeleteFileA(copiedTo.c_str());
        return result;
    }
    if (!copiedFrom.empty())
        DeleteFileA(copiedFrom.c_str());
    // The bank is already on disk here, so failing to list it does not turn the answer into an
    // error; it is just not loaded.
    const int listed = m_files->AddBankFile(chosen);
    if (listed >= 0)
        LoadBank(listed, kFxMark, 0, -1);
    return 0;
}

// The outside library writes the path of the set it made into result, and that set is then applied
// and loaded. The context may be null for a new set; ImportWaveData passes the path of a wave.
int CVPulseUIData::EditContext(const char* context)
{
    char result[kTessaroPathChars] = {};
    {
        // The inner block ends the library object's life before the file it produced is opened.
        CTessaroLibrary tessaro(ToolFolder());
        tessaro.LaunchEditContext(nullptr, nullptr, result, context);
    }
    // The buffer starts zeroed, so if the library writes nothing the path is empty, no file is
    // found, and the command counts as cancelled.
    if (!VpIsFile(result) || m_files == nullptr)
        return kCancelled;
    ApplyContextFile(result);
    // ApplyContextFile returns nothing, so the bank is looked up again, both to get its index and
    // to notice that it could not be opened.
    const int bank = OpenListedBank(result);
    if (bank < 0)
        return ERROR_INVALID_DATA;
    if (m_engine != nullptr)
        m_engine->BeginUpdate();
    LoadBank(bank, kFxMark, 0, -1);
    if (m_engine != nullptr)
        m_engine->EndUpdate(true);
    return 0;
}

// Answers the index of a bank, adding it only if it is not listed yet, so repeated calls don't
// create duplicates. A negative answer means failure, and callers test for it.
int CVPulseUIData::OpenListedBank(const std::string& path)
{
    if (m_files == nullptr || m_files->OpenBank(path) != 0)
        return -1;
    const int count = m_files->GetBankCount();
    for (int bank = 0; bank < count; ++bank) {
        // The comparison is exact, case included: a path spelled differently from the listed one
        // goes on to AddBankFile.
        if (m_files->GetBankPath(bank) == path)
            return bank;
    }
    return m_files->AddBankFile(path);
}

int CVPulseUIData::ImportWaveData(const std::string& path)
{
    std::string wave;
    if (!path.empty()) {
        // A path with another extension is tried as a wave of the same name: "C:\Rec\Hall.txt"
        // looks for "C:\Rec\Hall.wav". If that does not exist, the user is asked.
        const std::string named =
            CompareNoCase(PathExtension(path), ".wav") == 0 && PathExtension(path).size() == 4
                ? path
                : ReplacePathExtension(path, ".wav");
        if (VpIsFile(named))
            wave = named;
    }
    // Cancelling here answers 0, not kCancelled as the other file dialogs do, so a caller cannot
    // tell it from a finished import.
    if (wave.empty() && !ChooseFile(false, "Please specify a Wave File to Import...",
                                    "Stereo Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||", "wav", &wave))
        return 0;
    // No impulse set made (the library wrote nothing, or the set could not be opened):
    // the command ends with that answer, nothing is saved.
    const int made = EditContext(wave.c_str());
    if (made != 0)
        return made;
    // The imported set is already loaded, so the outcome of the save is not passed on. For
    // "Hall.wav" the proposal is "Hall.FXB", and option 2 therefore looks for the set as
    // "Hall.IIS" in the same folder.
    SaveToFile(0, ReplacePathExtension(wave, ".FXB"), 2);
    return 0;
}

int CVPulseUIData::OnDropFiles(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[MAX_PATH] = {};
        // A name that does not fit a path is left out rather than cut to another file.
        if (DragQueryFileA(drop, i, nullptr, 0) < MAX_PATH && DragQueryFileA(drop, i, path, MAX_PATH) > 0)
            paths.emplace_back(path);
    }
    return HandleDroppedFiles(paths);
}

// The files are tried in order until one is accepted; the rest are ignored. The answer 1 means the
// drop was looked at, even if no file was accepted, and 0 that the bank refuses drops.
int CVPulseUIData::HandleDroppedFiles(const std::vector<std::string>& paths)
{
    // Nothing is dropped into a bank that lives inside an instrument file.
    const int bankKind = m_files != nullptr ? m_files->GetBankKind(m_currentBank) : -1;
    // This depends on the numeric order of the kinds: a new kind numbered above
    // kMapsKindInstrument is refused too unless it is excepted here.
    if (bankKind >= kMapsKindInstrument && bankKind != kMapsKindBank)
        return 0;
    for (const std::string& path : paths) {
        if (HandleDroppedFile(path))
            break;
    }
    return 1;
}

bool CVPulseUIData::HandleDroppedFile(const std::string& path)
{
    switch (GetMapsFileKindEx(path)) {
    case kMapsKindIni:
    case kMapsKindIis:
        // The set is opened and loaded directly first. If a step fails, the general way below
        // tries again, and it shows the file dialog when the path is not an existing file.
        if (m_files != nullptr && VpIsFile(path) && m_files->OpenBank(path) == 0) {
            const int bank = m_files->AddBankFile(path);
            if (bank >= 0 && LoadBank(bank, kFxMark, 0, -1) == 0)
                return true;
        }
        return OpenPresetOrBank(0, path) == 0;
    case kMapsKindBank:
        return OpenPresetOrBank(0, path) == 0;
    case kMapsKindPreset:
        return OpenPresetOrBank(1, path) == 0;
    case kMapsKindWave:
        // The result is ignored on purpose of the loop in HandleDroppedFiles: a cancelled import
        // still counts as handled, so the next dropped file is not started.
        ImportWaveData(path);
        return true;
    default:
        return false;
    }
}

int CVPulseUIData::DeleteCurrentPreset(uint32_t notify)
{
    if (m_files == nullptr)
        return ERROR_INVALID_DATA;
    const int deleted = m_files->DeletePreset(-2);
    if (deleted != 0)
        return deleted;
    // The preset that is current after the deletion is applied at once. An error from here does
    // not mean the deletion failed; the preset is already gone. A bank left without presets
    // answers 0.
    return SetPreset(-2, notify, 0);
}

// The live state is captured into a fresh record and handed along with the request, so the chunk
// can reflect unsaved settings. An option of -1 stands for 1.
int CVPulseUIData::SavePresetToBank(void* destination, uint32_t* size, int option)
{
    if (m_files == nullptr || size == nullptr)
        return ERROR_INVALID_DATA;
    auto record = ZeroRecord();
    SaveState(record.get(), nullptr, 0, true);
    return m_files->GetBankChunk(destination, size, option == -1 ? 1 : option, record.get());
}

// The file manager is set up once, on the first call that finds an engine. Later calls only reset
// the remembered values at the end, which makes the next poll report again. The answer is 0 in
// either case.
int CVPulseUIData::AttachFileManager(const void* instrument, const char* path)
{
    if (m_files == nullptr && m_engine != nullptr) {
        BindFileManager();
        if (m_files != nullptr) {
            // Asking for the counts opens the original and replacement model sets.
            m_files->GetMicModelCount(false);
            m_files->GetMicModelCount(true);
            // The stored defaults go in before a bank is loaded; applied afterwards, they could
            // overwrite what the bank has set.
            m_engine->ApplyStoredDefaults();
            // The first bank's impulses load once, when the hold ends.
            m_engine->BeginUpdate();
            // Only the presence of both arguments is tested here. An instrument brings its own
            // banks, so the stored default bank is not consulted for it.
            if (instrument != nullptr && path != nullptr)
                LoadInstrumentBank();
            else
                LoadDefaultBank(std::string(), false);
            const int banks = m_files->RefreshBankList(0, 1, 0);
            m_engine->EndUpdate(banks != 0);
        }
    }
    // Values no bank and no placement has: the next poll reports what is current.
    m_storedWord = kNeverReported;
    m_remembered[0] = m_remembered[1] = kNeverReported;
    return 0;
}

// Unlike LoadDefaultBank, this adds no folders and reads no settings: the selector from the file
// manager decides. The message is for an empty bank list only; a refused selector loads nothing
// and says nothing.
void CVPulseUIData::LoadInstrumentBank()
{
    if (m_files == nullptr)
        return;
    if (m_files->RefreshBankList(0, 1, 0) > 0) {
        const int selector = m_files->GetInstrumentSetSelector();
        if (m_files->SelectBank(selector) == 0)
            LoadBank(selector, 0, 0, -1);
        return;
    }
    ShowMessageBoxStr("Vxa File:\n    " + m_files->GetImpulsePath() + "\nHas no Bank Files.\n", kErrorCaption,
                      MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST | MB_TASKMODAL);
}

// Finds the model file a preset refers to and does not load it. An existing path is kept for any
// kind. Otherwise kinds 2 and 3 search the known sets by file name, so a preset from another
// folder layout can still find its models.
int CVPulseUIData::ApplyPresetMicModels(std::string* path, int kind, int filter, int group)
{
    (void)filter;
    (void)group;
    if (path == nullptr)
        return ERROR_NOT_FOUND;
    if (VpIsFile(*path))
        return 0;
    if (m_files == nullptr || (kind != 2 && kind != 3))
        return ERROR_NOT_FOUND;
    const std::string wanted = FileNamePart(*path);
    std::string match;
    int matches = 0;
    for (const std::string& candidate : m_files->GetModelSetFiles(kind == 3)) {
        const std::string name = FileNamePart(candidate);
        if (!wanted.empty() && name.size() == wanted.size() && CompareNoCase(name, wanted) == 0) {
            match = candidate;
            ++matches;
        }
    }
    // Only a single match is taken: with several the preset does not say which it means.
    if (matches != 1)
        return ERROR_NOT_FOUND;
    *path = match;
    // The listed file may be gone from disk, so it is checked once more. The caller's path already
    // holds the match, whatever the answer.
    return VpIsFile(match) ? 0 : ERROR_NOT_FOUND;
}
