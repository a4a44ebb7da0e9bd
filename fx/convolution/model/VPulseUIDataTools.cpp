// The impulse-set tools of the file menu that hand a bank or a set to the outside
// editing library, and the switch between turbo and pure processing.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/files/MapsFileIO_Plc.h"
#include "fx/convolution/model/TessaroLibrary.h"
#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "utils/MessageBox.h"

namespace {

// Runs the menu commands that pass a bank or impulse set to an outside editing library and load
// what it wrote, and also switches turbo mode and opens a set's help file. The library puts the
// path of its result in a caller's buffer, where an empty string means there is nothing to load.
// Editing a set saves the setting into a record first, fits it to the chosen set's shape and
// restores it. Engine changes that belong together sit between BeginUpdate and EndUpdate.
constexpr const char* kToolsCaption = "VexaPulse";

// The text from the last "." on ("" without one).
std::string Extension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('\\');
    // A dot in a folder name is no extension: "C:\Sets.v2\Hall" gives "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot);
}

bool IsExtension(const std::string& path, const char* extension)
{
    const std::string own = Extension(path);
    // A path without an extension matches nothing, not even an empty extension to compare with.
    return !own.empty() && CompareNoCase(own, extension) == 0 && own.size() == strlen(extension);
}

void ShowPathMessage(const char* format, const std::string& path)
{
    // The format must hold exactly one %s; text beyond the buffer is cut.
    char text[MAX_PATH + 160];
    snprintf(text, sizeof text, format, path.c_str());
    ShowMessageBox(text, kToolsCaption, MB_OK | MB_TOPMOST);
}

bool IsExistingFile(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

intptr_t ShellOpen(const char* path)
{
    // ShellExecuteA reports success by a value above 32, which is the test ShowImpulseSetHelp
    // applies.
    return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL));
}

// Help formats that only show text and pictures.
bool IsInertHelp(const std::string& path)
{
    // Judged by the extension alone, without reading the file. Anything else, such as ".html" or
    // no extension, makes ShowImpulseSetHelp ask first.
    for (const char* extension : {".txt", ".bmp", ".png", ".ico"}) {
        if (IsExtension(path, extension))
            return true;
    }
    return false;
}

} // namespace

std::string CVPulseUIData::ToolFolder() const
{
    return m_toolFolder.empty() ? VpModuleFolder() : m_toolFolder;
}

void CVPulseUIData::EditCurrentBank()
{
    if (m_files == nullptr)
        return;
    const std::string path = m_files->GetBankPath(m_currentBank);
    if (!IsExtension(path, ".fxb")) {
        ShowPathMessage(
            "Cannot edit a faux Bank (impulse-only, presetless banks)\r\n    <%s>\r\n\r\nYou can only "
            "edit true banks (.FXB's)",
            path);
        return;
    }
    char result[kTessaroPathChars] = {};
    {
        // The inner scope destroys the library object before the result is opened. The path
        // survives because the buffer belongs to this method.
        CTessaroLibrary tessaro(ToolFolder());
        if (!tessaro.LaunchEditBank(path.c_str(), result))
            return;
    }
    // An empty result or a file that does not open as a bank leaves the current bank in place.
    if (result[0] == '\0' || m_files->OpenBank(result) != 0)
        return;
    const int bank = m_files->AddBankFile(result);
    if (bank >= 0)
        LoadBank(bank, kFxMark, 0, -1);
}

int CVPulseUIData::EditCurrentImpulseSet()
{
    if (m_files == nullptr || m_engine == nullptr)
        return 0;
    const std::string path = m_files->GetImpulsePath();
    if (IsExtension(path, ".ini")) {
        ShowPathMessage("Cannot directly Edit\r\n    <%s>\r\n\r\nIt is an INI file", path);
        return 0;
    }
    // The settings as they are, to come back to on whichever set the user chooses.
    auto record = std::make_unique<VPulsePresetRecord>();
    // SaveState gives a new identity only to a zeroed record and leaves the blocks of missing
    // groups untouched, so the memory must be cleared first.
    memset(record.get(), 0, sizeof *record);
    SaveState(record.get(), nullptr, 0, true);
    char result[kTessaroPathChars] = {};
    {
        CTessaroLibrary tessaro(ToolFolder());
        tessaro.LaunchEditContext(path.c_str(), nullptr, result, nullptr);
    }
    const bool bankFile = m_files->GetBankKind(m_currentBank) == kMapsKindBank;
    const std::string bankSet = m_files->GetBankImpulsePath(m_currentBank);
    const std::string written = result;
    // Cancel is also the answer when no question is asked: if no new file was written, the saved
    // setting goes back onto the bank's own set.
    int choice = IDCANCEL;
    if (IsExistingFile(result) && CompareNoCase(written, bankSet) != 0)
        choice = ShowMessageBox(
            "You created a new ImpulseSet\r\n\r\nIf you would like to load this new impulse set with default  "
            "VPulse settings   ---->    Press YES\r\nIf you would like to load this new impulse set with the "
            "last VPulse settings   ---->    Press NO\r\nIf you would like to load the  old impulse set with "
            "the last VPulse settings   ---->    Press CANCEL\r\n",
            "VPulse", MB_YESNOCANCEL);
    constexpr const char* kCaller = "OnMapsFileIO_EditCurrIIS1";
    // RestoreFromRecord opens an update of its own inside this one, so the Begin and End calls
    // nest and must stay paired.
    m_engine->BeginUpdate();
    if (choice == IDYES) {
        ApplyContextFile(written);
    } else if (choice == IDNO) {
        // The record is restored only if the new set's shape could be read; until then its counts
        // still describe the old set.
        if (AdaptPresetsToImpulseSet(record.get(), written, true) == 0)
            RestoreFromRecord(record.get(), kPresetRecordSize, kCaller);
    } else {
        // A bank file's presets follow its set before the record comes back on it.
        AdaptPresetsToImpulseSet(record.get(), bankSet, !bankFile);
        RestoreFromRecord(record.get(), kPresetRecordSize, kCaller);
    }
    m_engine->EndUpdate(true);
    return 0;
}

void CVPulseUIData::EncodeContextToIIS()
{
    if (m_files == nullptr || m_engine == nullptr)
        return;
    const std::string path = m_files->GetImpulsePath();
    if (!IsExtension(path, ".ini")) {
        ShowPathMessage("Cannot convert\r\n    <%s>\r\nto an IIS File\r\n\r\nIt is not an INI file", path);
        return;
    }
    // IsExtension has already proved that the last dot belongs to the file name, so "Hall.ini"
    // becomes "Hall.IIS" and no folder name is cut.
    const std::string iisPath = path.substr(0, path.find_last_of('.')) + ".IIS";
    _tagIISFile_ image;
    const bool made = m_files->MakeImpulseSetImage(path, iisPath, &image) == 0;
    char result[kTessaroPathChars] = {};
    bool called = false;
    {
        CTessaroLibrary tessaro(ToolFolder());
        // If no image could be made, the library is still called, with the path alone.
        called = tessaro.LaunchEditContext(iisPath.c_str(), made ? &image : nullptr, result, nullptr);
    }
    if (!called) {
        // Only an image that was made may be released, and it is released here only when the
        // launch failed.
        if (made)
            m_files->ReleaseImpulseSetImage(&image);
        return;
    }
    if (result[0] == '\0' || !IsExistingFile(result))
        return;
    const int bank = m_files->AddBankFile(result);
    if (bank < 0)
        return;
    m_engine->BeginUpdate();
    LoadBank(bank, kFxMark, 0, -1);
    m_engine->EndUpdate(true);
}

void CVPulseUIData::ToggleTurbo()
{
    if (m_engine == nullptr)
        return;
    const bool turbo = m_engine->GetTurbo();
    // Only turning turbo off asks, because that raises the processor load; any answer but Yes
    // leaves the mode as it is.
    if (turbo &&
        ShowMessageBox("Warning:\n\nYou are turning TurboMode (High Quality, High Efficiency Mode) Off\nand "
                       "turning PureMode (Ultra High Quality Mode) On.\n\nThis will dramatically increase "
                       "the demands on your CPU.\n\nAre you sure you want to do this?",
                       kToolsCaption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
        return;
    m_engine->SetTurbo(!turbo);
}

// Fits a record to the shape of the set at path: its counts, which microphones exist, and slots
// not yet filled. With single the record is also pointed at that set; otherwise every preset in
// the current bank file is rewritten too. The shape is read first, so a set that cannot be read
// changes nothing.
int CVPulseUIData::AdaptPresetsToImpulseSet(VPulsePresetRecord* record, const std::string& path, bool single)
{
    if (m_files == nullptr || record == nullptr)
        return ERROR_INVALID_DATA;
    tVpSetShape shape;
    const int opened = m_files->ReadSetShape(path, &shape);
    if (opened != 0)
        return opened;
    auto adapt = [&](VPulsePresetRecord& r) {
        r.placementCount = uint32_t(shape.placements);
        r.micCount = uint32_t(shape.mics);
        for (int j = 0; j < kVpModelMics; ++j) {
            // Each microphone has 8 bytes in the engine block and its state is the first:
            // microphone 3 is at byte 24.
            uint8_t& state = r.engineBlock[8 * j];
            const int group = shape.group[j];
            if (group < 0 || group > kMicGroupCenter) {
                state = kVpMicAbsentMark;
            } else if (state == kVpMicAbsentMark) {
                // A microphone the old set lacked comes in switched off, both in its state and in
                // its group.
                state = 0;
                const int member = std::clamp(shape.member[j], 0, 1);
                // The centre group keeps its switch at index 0, the others at 1 and 2: member 1
                // uses on[2]. The clamp holds the index to those two.
                r.groups[group].on[group == kMicGroupCenter ? 0 : 1 + member] = 0;
            }
            // All ones marks a slot the record never filled; it takes the slot and placement the
            // live model has now.
            if (r.micSlot[j] == 0xFFFFFFFFu) {
                r.micSlot[j] = uint32_t(GetMicSlot(j));
                r.micPlacement[j] = uint32_t(GetMicPlacement(j));
            }
        }
    };
    if (single) {
        PutRecordText(record->impulsePath, path);
        PutRecordText(record->bankPath, path);
        adapt(*record);
        return 0;
    }
    const std::string bank = m_files->GetBankPath(m_currentBank);
    const int presets = m_files->GetPresetCount();
    auto local = std::make_unique<VPulsePresetRecord>();
    for (int i = 0; i < presets; ++i) {
        memset(local.get(), 0, sizeof *local);
        // Presets are rewritten in the file one at a time, and the first error stops the loop: a
        // failure at preset 3 leaves 0 to 2 already changed and the caller's record not adapted.
        const int read = m_files->ReadBankFilePreset(bank, i, local.get());
        if (read != 0)
            return read;
        adapt(*local);
        const int written = m_files->WriteBankFilePreset(bank, i, local.get());
        if (written != 0)
            return written;
    }
    adapt(*record);
    return 0;
}

void CVPulseUIData::ShowImpulseSetHelp()
{
    if (m_files == nullptr)
        return;
    constexpr const char* kErrorCaption = "VexaPulse Error";
    std::string path;
    if (!m_files->GetHelpFile(&path) || path.empty()) {
        ShowMessageBox("This impulse set does not have a Help File", kErrorCaption,
                       MB_OK | MB_ICONWARNING | MB_TOPMOST);
        return;
    }
    if (!IsInertHelp(path)) {
        char question[MAX_PATH + 160];
        snprintf(
            question, sizeof question,
            "The help file of this impulse set can run commands on this computer:\r\n    <%s>\r\n\r\nOpen "
            "it only if you trust the impulse set. Open it?",
            path.c_str());
        if (ShowMessageBox(question, kToolsCaption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return;
    }
    // m_shellOpen, when set, replaces the system call and must follow the same rule, with values
    // up to 32 meaning failure.
    const intptr_t result = (m_shellOpen != nullptr ? m_shellOpen : ShellOpen)(path.c_str());
    if (result <= 32) {
        char text[MAX_PATH + 32];
        snprintf(text, sizeof text, "Could not open: <%s>", path.c_str());
        ShowMessageBox(text, kErrorCaption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
    }
}
