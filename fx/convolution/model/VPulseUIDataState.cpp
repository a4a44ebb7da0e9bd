// The model's state record: saving the setting into a record, applying a record with
// its bank, and the host's chunk in and out.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fx/convolution/files/MapsFileIO_Plc.h"
#include "fx/convolution/files/PresetCheck.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "utils/KrvDate.h"
#include "utils/MessageBox.h"
#include "utils/ModuleVersion.h"

namespace {

// Carries the model's setting between the live objects and a fixed-size preset record. Saving
// gathers groups, values, placements, routing, file names and the engine's block. Restoring works
// on a copy: it is checked, its bank is found and loaded, then groups, placements, values, routing
// and switches are applied in that order. Unless the caller turned undo off, a failure on the way
// replays a record saved at the start. The chunk methods wrap both directions for the host, and
// m_currentBank is the state they share with bank loading.
constexpr uint32_t kRecordFallbackVersion = 0x3000006;
constexpr const char* kVexaPulse = "VexaPulse";
constexpr const char* kRestoreErrorCaption = "VexaPulse Restore State Error";
// A missing or ambiguous file is told, not asked about: no browse dialog takes an answer.
constexpr UINT kNoticeStyle = MB_OK | MB_ICONWARNING | MB_TOPMOST;
constexpr UINT kRestoreErrorStyle = MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST | MB_TASKMODAL;

// A directory does not count, nor does an empty path. The answer holds only for the moment of the
// call.
bool IsStateFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The lengths are compared first because _strnicmp looks at a.size() characters only: without that
// test "Hall.FXB" would equal "Hall.FXB2".
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Only a backslash separates folders here: "C:\Sets\Hall.FXB" gives "Hall.FXB", and a path without
// one comes back whole.
std::string StateFileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const char* tail)
{
    const size_t n = strlen(tail);
    // The size test must come first: with a text shorter than the tail the unsigned subtraction
    // would wrap and substr would throw.
    return text.size() >= n && SameName(text.substr(text.size() - n), tail);
}

std::string Format(const char* format, int a, int b)
{
    // The format must take exactly two ints. A longer text is cut to 159 characters and its
    // terminator.
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

// SaveState stamps a new date, GUID and creator only when all of these fields are zero, so one
// field already set keeps the whole identity. A caller that wants a new one must hand in a zeroed
// record.
bool IdentityUnset(const VPulsePresetRecord& r)
{
    static const uint8_t zeros[16] = {};
    return r.creationDate == 0 && r.reserved156 == 0 && r.factoryFlag == 0 && r.creatorId == 0 &&
           memcmp(r.reserved180, zeros, sizeof r.reserved180) == 0 &&
           memcmp(r.guid, zeros, sizeof r.guid) == 0;
}

// The module that holds this code, for its version resource.
std::string OwnModulePath()
{
    // Asking by the address of this very function finds the DLL when the code runs inside a host,
    // where a null module name would give the host's program. The reference count stays unchanged,
    // so there is no handle to free.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModulePath), &module))
        return std::string();
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // GetModuleFileNameA returns the buffer size when it had to cut the path, so a count of
    // MAX_PATH is taken as a failure and not as a path.
    return n == 0 || n >= MAX_PATH ? std::string() : std::string(path, n);
}

} // namespace

// Reads three hexadecimal fields parted by dots and packs them as 8, 8 and 16 bits: "3.10.12"
// gives 0x03100012, the 10 being 0x10. Null or malformed text gives the fallback.
uint32_t CVPulseUIData::ParseProductVersion(const char* text, uint32_t fallback)
{
    if (text == nullptr)
        return fallback;
    uint32_t fields[3] = {};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const unsigned long value = strtoul(p, &end, 16);
        const bool last = i == 2;
        // A field without digits fails, and the first two must end at a dot. Whatever follows the
        // third is ignored, so a fourth field does no harm.
        if (end == p || (!last && *end != '.'))
            return fallback;
        fields[i] = uint32_t(value);
        p = end + (last ? 0 : 1);
    }
    return (fields[0] & 0xFF) << 24 | (fields[1] & 0xFF) << 16 | (fields[2] & 0xFFFF);
}

// Each failing step (no module path, no version resource, no product version) ends in the
// fallback, so a record can be saved without a readable version.
uint32_t CVPulseUIData::GeneratingVersion()
{
    const std::string path = OwnModulePath();
    CModuleVersion version;
    char text[64] = {};
    if (path.empty() || !version.Open(path.c_str()) ||
        !version.GetValue(kVersionProductVersion, text, sizeof text))
        return kRecordFallbackVersion;
    return ParseProductVersion(text, kRecordFallbackVersion);
}

// --- Save

void CVPulseUIData::SaveState(VPulsePresetRecord* record, const char* presetName, int32_t factoryFlag,
                              bool keepBank)
{
    using namespace vpid;
    if (record == nullptr)
        return;
    // With no bank chosen yet the file manager's current one is adopted and the model reset, so
    // that the record describes a real bank. keepBank prevents this; RestoreState sets it so that
    // taking the undo record does not alter the model.
    if (!keepBank && m_currentBank < 0 && m_files != nullptr) {
        m_currentBank = m_files->GetCurrentBank();
        Reset(0);
    }
    VPulsePresetRecord& r = *record;
    r.seven = 7;
    for (int k = 0; k < kVpRecordGroups; ++k) {
        // A group that does not exist leaves its block as the caller handed it in, which is one
        // more reason to zero the record first.
        CMicGroupData* group = GetGroup(k);
        if (group != nullptr)
            group->SaveToBlock(&r.groups[k]);
    }
    r.outputChannels = 7;
    r.inputMode = uint32_t(m_inputMode);
    r.width = uint32_t(m_stereoWidth);
    r.image = uint32_t(m_stereoImage);
    // The record has 32 routing words; those beyond the model's microphones, or all of them
    // without an engine, are written as 0.
    for (int m = 0; m < 32; ++m)
        r.routing[m] = m < kVpModelMics && m_engine != nullptr ? uint32_t(m_engine->GetRouting(m)) : 0;
    r.tailEnable = m_tailEnable;
    for (int i = 0; i < 3; ++i)
        r.tail[i] = uint32_t(m_tail[i]);
    r.bypass = m_bypass;
    r.inputLevel[0] = uint32_t(m_inputMaster);
    r.inputLevel[1] = uint32_t(m_inputLeft);
    r.inputLevel[2] = uint32_t(m_inputRight);
    auto word = [&](int id) {
        tFXValue v;
        GetValue(id, v);
        return v;
    };
    // The numbered fields go back through named ids in RestoreState: id4 to kPlacementTitleMode,
    // id0 to kBankForm, id1 to kImpulseSetForm, id3 to kInstrumentForm and id2 to kPresetForm. id1
    // and id2 are reduced to 0 or 1. A change here needs the same change there.
    r.id4 = FxByte(word(kPlacementTitleMode));
    r.id0 = uint32_t(FxInt(word(0)));
    r.id1 = FxInt(word(1)) != 0 ? 1 : 0;
    r.id3 = uint32_t(FxInt(word(3)));
    r.id2 = FxInt(word(2)) != 0 ? 1 : 0;
    r.cascade = FxByte(word(kCascade));
    r.turbo = FxByte(word(kTurbo));
    const int placements = GetPlacementCount();
    r.placementCount = uint32_t(placements);
    // The count is held to the record's slots, so a reader can use it to index micSlot and
    // micPlacement.
    r.micCount = uint32_t(std::clamp(GetMicCount(), 0, kVpRecordMicSlots));
    for (int j = 0; j < kVpRecordMicSlots; ++j) {
        r.micSlot[j] = uint32_t(GetMicSlot(j));
        r.micPlacement[j] = uint32_t(GetMicPlacement(j));
    }
    r.currentPlacement = placements != 0 ? uint32_t(GetCurrentPlacement()) : 0;
    r.gridShown = m_gridShown;

    r.effectId = kPresetEffectPlayer;
    r.generatingVersion = GeneratingVersion();
    r.compatibleIds[0] = kPresetEffectPlayer;
    r.compatibleIds[1] = kPresetEffectPlayer7;
    r.compatibleIds[2] = kPresetEffectGeneric;
    // The remaining entries are filled with all ones, so they cannot be mistaken for an effect id
    // of 0.
    for (int i = 3; i < kPresetCompatibleCount; ++i)
        r.compatibleIds[i] = 0xFFFFFFFFu;
    r.minimumVersion = kVpRecordMinimumVersion;
    r.formatVersion = kPresetFormatCurrent;
    if (IdentityUnset(r)) {
        CKRVDate now;
        now.SetToLocalTime();
        r.creationDate = now.GetPackedStamp();
        GUID guid = {};
        CoCreateGuid(&guid);
        memcpy(r.guid, &guid, sizeof r.guid);
        r.creatorId = kPresetEffectPlayer;
        r.factoryFlag = uint32_t(factoryFlag);
    }
    PutRecordText(r.bankPath, m_files != nullptr ? m_files->GetBankPath(m_currentBank) : std::string());
    PutRecordText(r.bankName,
                  m_files != nullptr ? m_files->GetBankDisplayName(m_currentBank) : std::string());
    // ChooseOldFormatBank compares this word with the current format, so a record saved here never
    // makes it look for another bank.
    r.writtenFormatVersion = r.formatVersion;
    r.recordSize = kPresetRecordSize;
    PutRecordText(r.impulsePath, m_files != nullptr ? m_files->GetImpulsePath() : std::string());
    std::string name = presetName != nullptr ? presetName : std::string();
    // A null name means the current preset's name, while an empty string is kept as an empty name.
    if (presetName == nullptr && m_files != nullptr)
        name = m_files->GetPresetName(m_currentPreset);
    PutRecordText(r.presetName, name);
    const uint32_t size =
        m_engine != nullptr ? m_engine->GetParamBlock(r.engineBlock, kVpEngineBlockSize) : 0;
    // The returned size serves only as a yes or no: the stored size is the full block or 0, and
    // RestoreState hands it to the engine with the block.
    r.engineBlockSize = size != 0 ? kVpEngineBlockSize : 0;
}

// --- Banks

int CVPulseUIData::SelectBank(int bank, uint32_t notify, int preset)
{
    m_loading = 1;
    const int result = LoadBank(bank, notify, 0, preset);
    // Written again after the load, so the index names the bank asked for even when LoadBank
    // turned it down. Callers learn of a failure only through the result.
    m_currentBank = bank;
    if (notify != 0)
        Mark(vpid::kBankChanged);
    return result;
}

int CVPulseUIData::LoadBank(int bank, uint32_t notify, int arg, int preset)
{
    m_loading = 1;
    // Held at 1 through the whole load, including a preset restored on the way. Both exits set it
    // back to 0, and a new early return would have to do the same.
    m_uiBusy = 1;
    if (m_engine != nullptr)
        m_engine->SetTailExtension(m_engine->GetTailExtension(), -1);
    // Without a file manager the kind is -1, which leaves by the same exit as an unknown bank,
    // before m_currentBank is touched.
    const int kind = m_files != nullptr ? m_files->GetBankKind(bank) : -1;
    if (kind < 0 || kind > 3) {
        m_uiBusy = 0;
        return ERROR_NOT_FOUND;
    }
    // Set before the files are opened and not taken back here if a later step fails; going back to
    // the former bank is the work of RestoreState's undo.
    m_currentBank = bank;
    int result = m_files->SelectBank(bank);
    if (result == 0) {
        if (kind == kMapsKindBank) {
            // A bank of presets sounds as its chosen preset (-1: the one the file marks
            // current): the preset's record names the impulse set and every setting.
            result = SetPreset(preset, notify, arg);
        } else {
            result = LoadBankImpulses(bank, notify);
            // A set inside an instrument file takes the preset the instrument marks current.
            if (result == 0 && kind == kMapsKindInstrument)
                result = SetPreset(-1, notify, arg);
        }
    }
    m_uiBusy = 0;
    return result;
}

// --- Restore

int CVPulseUIData::ResolveRecordBank(const VPulsePresetRecord& record, std::string* errorText, bool notify)
{
    // Looks for the record's bank in steps: the stored path if that file exists, else a listed
    // bank with the same file name, else the same name as .IIS. Returns 0 when the restore may go
    // on, possibly on the current bank, and 13 when nothing was found. m_files must be set, which
    // RestoreState has tested.
    std::string path = GetRecordText(record.bankPath);
    const int current = m_currentBank;
    if (GetMapsFileKind(path) == kMapsKindInstrument && current >= 0 &&
        m_files->GetBankKind(current) == kMapsKindInstrument) {
        // A preset kept with one instrument's bank follows the instrument now loaded.
        path = m_files->GetBankPath(current);
    }
    const int banks = m_files->GetBankCount();
    std::vector<std::string> candidates;
    // The second pass runs only for a missing .INI that no listed bank matches by name: "Hall.INI"
    // loses its last four characters and is tried again as "Hall.IIS".
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (IsStateFile(path))
            break;
        candidates.clear();
        const std::string name = StateFileNamePart(path);
        for (int b = 0; b < banks; ++b) {
            const std::string candidate = m_files->GetBankPath(b);
            if (!SameName(StateFileNamePart(candidate), name))
                continue;
            // Several banks can come from one file and then share its path. Counted once each,
            // they would make a single file look ambiguous.
            if (std::none_of(candidates.begin(), candidates.end(),
                             [&](const std::string& c) { return SameName(c, candidate); }))
                candidates.push_back(candidate);
        }
        if (!candidates.empty() || !EndsWithNoCase(path, ".INI"))
            break;
        path = path.substr(0, path.size() - 4) + ".IIS";
    }
    if (IsStateFile(path) || candidates.size() == 1) {
        if (!IsStateFile(path))
            path = candidates[0];
        int taken = -1;
        for (int b = 0; b < banks && taken < 0; ++b) {
            if (!SameName(m_files->GetBankPath(b), path))
                continue;
            // Banks of kind 2 may share a path, so the bank name has to match too. If none does
            // and the last listed bank has this path, bank 0 is taken instead of adding the file
            // again: with three such banks, b reaches 2 and taken becomes 0.
            if (m_files->GetBankKind(b) != 2 ||
                SameName(m_files->GetBankDisplayName(b), GetRecordText(record.bankName)))
                taken = b;
            else if (b == banks - 1)
                taken = 0;
        }
        if (taken < 0) {
            taken = m_files->AddBankFile(path);
            // The path of the new entry is compared as well, since an index alone does not prove
            // that the wanted file was added.
            if (taken < 0 || !SameName(m_files->GetBankPath(taken), path)) {
                char text[2 * MAX_PATH + 120];
                snprintf(
                    text, sizeof text,
                    "Unable to load existing Bank File\n    <%s>\r\n\r\nDefaulting to current Bank File\r\n    <%s>",
                    path.c_str(), m_files->GetBankPath(current).c_str());
                ShowMessageBox(text, kVexaPulse, MB_OK | MB_ICONWARNING | MB_TOPMOST);
                // Returns 0 although the file did not load: the user has been told, and the record
                // is then applied to the current bank.
                return 0;
            }
        }
        // A bank that is already current is not loaded again, which saves reading its impulses a
        // second time.
        if (taken != m_currentBank)
            SelectBank(taken, notify ? kFxMark : 0, -1);
        return 0;
    }
    if (candidates.size() > 1) {
        std::string list;
        for (const std::string& c : candidates)
            list += c + "\n";
        *errorText = "Incompatible Preset (Ambiguous Bank File: several candidates found)\n\n" + list +
                     "\r\n\r\nVexaPulse will use the first bank in the above list";
    } else {
        *errorText = "Incompatible Preset (Bank File not Found)\r\n    <" + path + ">";
    }
    // Until a browse dialog can answer it there is nothing to ask: the user is told, and
    // the first candidate is used when there were several.
    ShowMessageBoxStr(*errorText, kVexaPulse, kNoticeStyle);
    // An ambiguous name still succeeds with the first candidate, so errorText can hold a message
    // while the result is 0.
    if (candidates.size() > 1) {
        for (int b = 0; b < banks; ++b) {
            if (SameName(m_files->GetBankPath(b), candidates[0])) {
                if (b != m_currentBank)
                    SelectBank(b, notify ? kFxMark : 0, -1);
                return 0;
            }
        }
    }
    return 13;
}

void CVPulseUIData::ChooseOldFormatBank(const VPulsePresetRecord& record, bool notify)
{
    // Only a record written in an older format, landing on an instrument file, needs this choice.
    // In all other cases the bank already found stays.
    if (record.writtenFormatVersion >= kPresetFormatCurrent || m_currentBank < 0 ||
        m_files->GetBankKind(m_currentBank) != kMapsKindInstrument)
        return;
    std::vector<int> banks;
    std::vector<std::string> labels;
    auto first = std::make_unique<VPulsePresetRecord>();
    const int count = m_files->GetBankCount();
    for (int b = 0; b < count; ++b) {
        memset(first.get(), 0, sizeof *first);
        // Preset 0 stands for its whole bank: a bank is offered when that preset has the record's
        // placement and microphone counts. The buffer is cleared for each bank so that no counts
        // remain from the one before.
        if (m_files->GetBankPreset(b, 0, first.get()) != 0 ||
            first->placementCount != record.placementCount || first->micCount != record.micCount)
            continue;
        char label[32 + MAX_PATH];
        // Labels count from 1, so index 0 shows as "Bank 01". The banks and labels lists must grow
        // together, because the answer indexes both.
        snprintf(label, sizeof label, "Bank %02d - %s", b + 1, m_files->GetBankDisplayName(b).c_str());
        banks.push_back(b);
        labels.emplace_back(label);
    }
    if (banks.empty())
        return;
    // Without an editor to ask through, the first is used.
    int chosen = 0;
    // The clamp turns a negative answer into the first bank and one past the end into the last, so
    // the index below is always valid.
    if (banks.size() > 1 && m_ui != nullptr)
        chosen = std::clamp(m_ui->ChooseValidBank(labels), 0, int(banks.size()) - 1);
    if (banks[size_t(chosen)] != m_currentBank)
        SelectBank(banks[size_t(chosen)], notify ? kFxMark : 0, -1);
}

int CVPulseUIData::LoadRecordImpulses(int bank, const VPulsePresetRecord& record, std::string* errorText,
                                      bool notify)
{
    // Used when the caller names a bank itself. The set named in the record is looked up first,
    // then the bank's impulses are loaded; any code other than 0 and 13 ends the restore at once.
    std::string message, path;
    int matches = 0;
    const int resolved =
        m_files->ResolveImpulseFile(&record, m_files->GetBankPath(m_currentBank), &message, &matches, &path);
    if (resolved != 0 && resolved != 13)
        return resolved;
    // A set that was not found (13) is let through when the bank's own impulse file is on disk or
    // exactly one match was counted. Otherwise the user is told and the restore fails.
    if (resolved == 13 && !IsStateFile(m_files->GetBankImpulsePath(bank)) && matches != 1) {
        *errorText = message;
        ShowMessageBoxStr(message, kVexaPulse, kNoticeStyle);
        return 13;
    }
    return LoadBankImpulses(bank, notify ? kFxMark : 0);
}

// With bank -1 the bank is looked up from the record; with 0 or more that bank's impulses are
// loaded. Returns 0, 13 for a record that does not fit, or the code of a failed step. The model
// may be half changed when a step fails, which is why the undo record is taken before anything
// else.
int CVPulseUIData::RestoreState(int bank, const VPulsePresetRecord* record, std::string* errorText,
                                bool notify, const char* callerName, const void* instrumentContext,
                                int noUndo, bool keepBank, int bankToKeep)
{
    using namespace vpid;
    std::string scratchText;
    if (errorText == nullptr)
        errorText = &scratchText;
    if (record == nullptr || m_files == nullptr || m_engine == nullptr)
        return 13;
    const uint32_t f = notify ? kFxMark : 0;
    auto undo = std::make_unique<VPulsePresetRecord>();
    memset(undo.get(), 0, sizeof *undo);
    if (!notify && m_currentBank < 0)
        SelectStartupBank(&m_currentPreset, 0);
    // Read after the startup bank is chosen, so that an undo returns to a real bank and not to -1.
    const int rememberedBank = m_currentBank;
    if (noUndo == 0 && !keepBank)
        SaveState(undo.get(), "Current State", 0, true);
    else if (bankToKeep >= 0 && bankToKeep != m_currentBank)
        SelectBank(bankToKeep, f, -1);

    // The checker takes writable bytes, so it gets a copy and the caller's record stays as it was.
    auto work = std::make_unique<VPulsePresetRecord>(*record);
    std::string message;
    int result = CheckPresetRecord(reinterpret_cast<uint8_t*>(work.get()), sizeof *work, &message);
    if (!message.empty())
        *errorText = message;
    if (result != 0)
        result = 13;
    VPulsePresetRecord& r = *work;
    if (result == 0 && r.formatVersion < kPresetFormatCurrent) {
        char text[120];
        // The packed version is printed in hexadecimal fields: 0x3000006 reads "3.00.0006",
        // against the required "3.10.0000".
        snprintf(text, sizeof text, "Incompatible Preset (Cur version %X.%02X.%04X) - Requires %X.%02X.%04X",
                 unsigned(r.formatVersion >> 24), unsigned((r.formatVersion >> 16) & 0xFF),
                 unsigned(r.formatVersion & 0xFFFF), 3u, 0x10u, 0u);
        *errorText = text;
        result = 13;
    }
    if (result == 0 && bank == -1) {
        result = ResolveRecordBank(r, errorText, notify) != 0 ? 13 : 0;
        if (result == 0)
            ChooseOldFormatBank(r, notify);
    }
    // This runs even when a test above has failed; the undo pass then puts the saved block back
    // over it.
    m_engine->SetParamBlock(r.engineBlock, r.engineBlockSize, instrumentContext);

    // A lambda, so that each early return inside it still reaches the single undo branch below.
    auto restore = [&]() -> int {
        if (result != 0)
            return result;
        if (bank >= 0) {
            const int loaded = LoadRecordImpulses(bank, r, errorText, notify);
            if (loaded != 0)
                return loaded;
        }
        for (int k = 0; k < kVpRecordGroups; ++k) {
            CMicGroupData* group = GetGroup(k);
            const int groupResult =
                group != nullptr ? group->RestoreFromBlock(&r, errorText, f, callerName) : 0;
            if (groupResult != 0)
                return groupResult;
        }
        // A wrong count does not return at once: placements and grid are still applied, and 13
        // follows after that. If both counts differ, the microphone message replaces the placement
        // one.
        int counts = 0;
        const int placements = GetPlacementCount();
        const int mics = GetMicCount();
        if (placements != int(r.placementCount)) {
            *errorText = Format("Incompatible Number of Source Placements (Bank has %d, preset has %d)",
                                placements, int(r.placementCount));
            counts = 13;
        }
        if (mics != int(r.micCount)) {
            *errorText = Format("Incompatible Number of Mic Placements (Bank has %d, preset has %d)", mics,
                                int(r.micCount));
            counts = 13;
        }
        SelectPlacement(int(r.currentPlacement), f, true, false);
        ClearPlacementSlots();
        // The record may name up to 32 microphones; the model has seven.
        const int storedMics =
            std::min<int>(int(std::min<uint32_t>(r.micCount, kVpRecordMicSlots)), kVpModelMics);
        // Microphones are assigned in the order of their saved slots, not of their index: micSlot
        // {2, 0, 1} assigns microphone 1, then 2, then 0. A slot outside the range matches no
        // pass, and that microphone is skipped.
        for (int slot = 0; slot < storedMics; ++slot) {
            for (int j = 0; j < storedMics; ++j) {
                if (int32_t(r.micSlot[j]) != slot)
                    continue;
                const int placement = int32_t(r.micPlacement[j]);
                AssignMicToPlacement(j, placement, f);
                // Outside this range kSourcePlacement + placement would be the id of some other
                // value.
                if (placement >= 0 && placement < kVpModelPlacements)
                    Mark(kSourcePlacement + placement);
                Mark(kMicPlacement + j);
            }
        }
        SetValue(kGridShown, tFXValue::Byte(r.gridShown), f);
        if (counts != 0)
            return counts;
        SetValue(kPlacementTitleMode, tFXValue::Byte(r.id4), f);
        SetValue(vpid::kBankForm, tFXValue::Int(int32_t(r.id0)), f);
        SetValue(vpid::kImpulseSetForm, tFXValue::Int(r.id1), f);
        SetValue(vpid::kInstrumentForm, tFXValue::Int(int32_t(r.id3)), f);
        SetValue(vpid::kPresetForm, tFXValue::Int(r.id2), f);
        SetValue(kTurbo, tFXValue::Byte(r.turbo), f);
        for (int32_t& caption : m_caption)
            caption = 1;
        m_titleMode = 0;
        SetValue(kBypass, tFXValue::Byte(r.bypass), f);
        SetValue(kInputLeft, tFXValue::Int(int32_t(r.inputLevel[1])), f);
        SetValue(kInputRight, tFXValue::Int(int32_t(r.inputLevel[2])), f);
        SetValue(kTailEnable, tFXValue::Byte(r.tailEnable), f);
        for (int i = 0; i < kTailValues; ++i)
            SetValue(kTailOverlap + i, tFXValue::Int(int32_t(r.tail[i])), f);
        if (r.outputChannels >= 8) {
            *errorText = Format("Incompatible Number of Output Channels (Bank has %d, preset has %d)", 7,
                                int(r.outputChannels));
            return 13;
        }
        bool on[kVpModelMics] = {};
        int onCount = 0;
        // Counting stops at two because the switches are put back only when fewer were on. In that
        // case the loop has visited all microphones, so on[] is complete whenever it is used. It
        // must run before the input mode is set, which can switch microphones on.
        for (int m = 0; m < kVpModelMics && onCount < 2; ++m) {
            on[m] = m_engine->GetPresence(m) == kVpSwitchOn;
            onCount += on[m] ? 1 : 0;
        }
        SetValue(kInputMode, tFXValue::Int(int32_t(r.inputMode)), f);
        SetValue(kStereoWidth, tFXValue::Int(int32_t(r.width)), f);
        SetValue(kStereoImage, tFXValue::Int(int32_t(r.image)), f);
        // The input mode gave every microphone the mode's default mask; each gets back
        // the mask it had when the state was saved, none included. The render plays a
        // mask by its lowest bit, a microphone without a mask on channel m & 1, and in
        // simulated stereo mixes a microphone by its mask: a mask narrowed to one bit, or
        // left at the default, would move a microphone or leave it out of the mix.
        const int routed = int(std::min<uint32_t>(r.outputChannels, kVpModelMics));
        for (int m = 0; m < routed; ++m)
            m_engine->RestoreRouting(m, r.routing[m]);
        if (onCount < 2) {
            for (int m = 0; m < kVpModelMics; ++m)
                m_engine->SetMicSwitch(m, on[m] ? kVpSwitchOn : kVpSwitchOff);
        }
        // Each microphone moved to its placement, and each one the input mode switched on
        // for a moment, made its own placement current: the saved one is current again
        // (the counts matched above, so it is one of the set's).
        if (r.currentPlacement < uint32_t(placements))
            m_engine->SetCurrentPlacement(int(r.currentPlacement) + 1);
        return 0;
    };
    result = restore();
    if (result != 0 && noUndo == 0) {
        std::string undoText;
        // noUndo is 1 here, so a failing undo cannot start another. Its message goes to a separate
        // string, and the caller still gets the first error and its code.
        RestoreState(-1, undo.get(), &undoText, notify, "UndoingBadPreset", nullptr, 1, true, rememberedBank);
        return result;
    }
    if (result == 0)
        SyncGroupHighlight(GetFirstActiveGroup(), f);
    return result;
}

// --- The host's chunk

int CVPulseUIData::GetStateBlock(void* destination, uint32_t length, bool editorOpen)
{
    // The host must offer exactly one record; a larger buffer is refused as well as a smaller one.
    if (length != kPresetRecordSize || destination == nullptr)
        return ERROR_INVALID_DATA;
    if (!editorOpen)
        BindFileManager();
    auto record = std::make_unique<VPulsePresetRecord>();
    memset(record.get(), 0, sizeof *record);
    // The zeroed record gets a new date and GUID on each call, so two chunks of the same setting
    // differ in their bytes. With the editor closed, keepBank is false and a missing bank is
    // chosen first.
    SaveState(record.get(), "VPulse Peformance State", 0, editorOpen);
    memcpy(destination, record.get(), kPresetRecordSize);
    return 0;
}

int CVPulseUIData::RestoreStateBlock(const void* record, uint32_t* length, bool editorOpen)
{
    if (record == nullptr || length == nullptr)
        return ERROR_INVALID_DATA;
    // *length comes in as the bytes supplied and goes out as the bytes used, at most the number
    // supplied.
    const uint32_t supplied = *length;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    uint32_t consumed = 0;
    if (supplied >= kPresetFormatOffset + 4) {
        const uint32_t format = PresetWord(bytes, kPresetFormatOffset);
        // The older formats have one fixed size. The current one states its own in the word at
        // 148, hence the 152 bytes needed to read it. An unknown format leaves 0, and the record
        // stays zeroed.
        if ((format >= 0x3000006 && format <= 0x3000009) || format == 0x3000010)
            consumed = kPresetRecordSizeOld;
        else if (format == kPresetFormatCurrent && supplied >= 152)
            consumed = PresetWord(bytes, 148);
    }
    *length = std::min(consumed, supplied);
    // The record's own length word must not reach past what the host handed over.
    if (consumed > kPresetRecordSize || consumed > supplied) {
        ShowMessageBox(
            "Cannot Restore this version of VexaPulse\r\n\r\nDefaulting to Previous VexaPulse state",
            kRestoreErrorCaption, kRestoreErrorStyle);
        return ERROR_INVALID_DATA;
    }
    auto buffer = std::make_unique<VPulsePresetRecord>();
    // An older or shorter record fills only the front of the buffer, and the rest must read as
    // zero.
    memset(buffer.get(), 0, sizeof *buffer);
    memcpy(buffer.get(), bytes, consumed);
    if (!editorOpen)
        BindFileManager();
    if (m_engine == nullptr)
        return ERROR_INVALID_DATA;
    // No return may come between this and EndUpdate, or the update would stay open.
    m_engine->BeginUpdate();
    std::string error;
    const int result = RestoreState(-1, buffer.get(), &error, editorOpen, "FromPerformance",
                                    m_engine->GetInstrumentContext(), 0, false, -1);
    m_engine->EndUpdate(true);
    if (result != 0)
        ShowMessageBoxStr(error, kRestoreErrorCaption, kRestoreErrorStyle);
    return result;
}

int CVPulseUIData::RestoreFromRecord(const void* record, uint32_t length, const char* name)
{
    if (record == nullptr || m_engine == nullptr)
        return ERROR_INVALID_DATA;
    auto buffer = std::make_unique<VPulsePresetRecord>();
    memset(buffer.get(), 0, sizeof *buffer);
    // A longer input is cut to the record and a shorter one is padded with zeros; its content is
    // judged in RestoreState.
    memcpy(buffer.get(), record, std::min<uint32_t>(length, kPresetRecordSize));
    m_engine->BeginUpdate();
    std::string error;
    const int result = RestoreState(-1, buffer.get(), &error, true, name, nullptr, 0, false, -1);
    // Unlike the host's path, the flag follows the result. The error text is dropped here, so the
    // caller has only the code to go by.
    m_engine->EndUpdate(result == 0);
    return result;
}
