/*
 * Stands in for the file layer and the engine that the parameter model talks to, so that a test
 * can script the answers and inspect what was asked. The file side answers from in-memory lists of
 * banks and presets and notes many requests as plain strings; the engine side keeps its values in
 * arrays and logs most setters, in call order, before storing anything. Opening a set changes the
 * counts of microphones and placements that later queries use. The render functions are the
 * exception to working in memory: they write, list, delete and read back real files in a folder,
 * and the readback goes through the real file layer.
 */
#include "tests/fx/convolution/model/ModelFakes.h"

#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Front 0/1, wide 2/3, surround 4/5, centre 6.
constexpr int kGroupMics[4][2] = {{0, 1}, {2, 3}, {4, 5}, {6, -1}};

} // namespace

// Gives two banks whose shapes differ, so a switch between them shows: Hall has 5 placements and 7
// microphones, Room has 3 and 4. The impulse path points at Hall, but the counts in force are not
// taken from it here; that needs OpenPlacementSets.
CFakeModelFiles::CFakeModelFiles()
{
    banks.push_back({"C:\\banks\\Hall.iis", "Hall", 1, "C:\\banks\\Hall.iis", 5, 7});
    banks.push_back({"C:\\banks\\Room.iis", "Room", 1, "C:\\banks\\Room.iis", 3, 4});
    impulsePath = banks[0].impulsePath;
}

// Searches the group table, but a microphone beyond the set's count belongs to no group. With four
// microphones, 3 answers group 1, while 5 answers -1 although the table has it in group 2.
int CFakeModelFiles::GetMicGroupOfMic(int mic)
{
    for (int g = 0; g < 4; ++g) {
        for (int side = 0; side < 2; ++side) {
            if (kGroupMics[g][side] == mic && mic < micCount)
                return g;
        }
    }
    return -1;
}

std::string CFakeModelFiles::GetMicGroupName(int group, int kind)
{
    return group >= 0 && group < 4 ? groupNames[group] : "??";
}

// Answers from the fixed table whatever the set holds, so a microphone the set lacks still gets
// its number here. HasGroupMic adds the check against the count.
int CFakeModelFiles::GetGroupMic(int kind, int group, int side)
{
    if (group < 0 || group > 3 || side < 0 || side > 1)
        return -1;
    return kGroupMics[group][side];
}

bool CFakeModelFiles::HasGroupMic(int group, int side)
{
    const int mic = GetGroupMic(0, group, side);
    // The lower bound matters for group 3, whose second side is -1 and would otherwise pass as
    // below the count.
    return mic >= 0 && mic < micCount;
}

// Positions given by the test win; past the end of that list a position is computed, so placement
// 3 lands at (30, 5). The answer is true even for a placement the set does not have.
bool CFakeModelFiles::GetPlacementPosition(int placement, float* x, float* y)
{
    if (placement >= 0 && size_t(placement) < placementPositions.size()) {
        *x = placementPositions[size_t(placement)].first;
        *y = placementPositions[size_t(placement)].second;
        return true;
    }
    *x = 10.0f * float(placement);
    *y = 5.0f;
    return true;
}

// Works like the placement lookup with other defaults: without a given position, microphone 2
// stands at (22, 150).
bool CFakeModelFiles::GetMicPosition(int mic, float* x, float* y)
{
    if (mic >= 0 && size_t(mic) < micPositions.size()) {
        *x = micPositions[size_t(mic)].first;
        *y = micPositions[size_t(mic)].second;
        return true;
    }
    *x = 20.0f + float(mic);
    *y = 150.0f;
    return true;
}

std::string CFakeModelFiles::GetPlacementText(int placement, int kind)
{
    if (placement >= 0 && size_t(placement) < placementNames.size())
        return placementNames[size_t(placement)];
    // The fallback text is the number exactly as passed in, with no shift to counting from 1.
    return std::to_string(placement);
}

// A filled channelMics replaces the default mapping entirely: a channel past its end has no
// microphone, even one below micCount. While the list is empty, channel and microphone numbers are
// the same.
int CFakeModelFiles::GetChannelMic(int channel)
{
    if (!channelMics.empty())
        return channel >= 0 && size_t(channel) < channelMics.size() ? channelMics[size_t(channel)] : -1;
    return channel >= 0 && channel < micCount ? channel : -1;
}

// Inverse of GetChannelMic. When two channels carry the same microphone, the lower channel is
// returned.
int CFakeModelFiles::GetMicChannel(int mic)
{
    if (!channelMics.empty()) {
        for (size_t channel = 0; channel < channelMics.size(); ++channel) {
            // Without the test for a non-negative number, a query for -1 would match a channel
            // marked as having no microphone.
            if (channelMics[channel] == mic && mic >= 0)
                return int(channel);
        }
        return -1;
    }
    return mic >= 0 && mic < micCount ? mic : -1;
}

std::string CFakeModelFiles::GetMicModelFile(int model, bool replacement, int* number)
{
    // Models 1 to 4 in one file each side, numbered from 1 inside it.
    *number = model;
    return ModelFile(replacement);
}

std::string CFakeModelFiles::ModelFile(bool replacement) const
{
    // The folder is used as it stands, with no separator added, so a non-empty one has to end in
    // its own.
    std::string path = modelFolder;
    path.append(replacement ? "replace.mms" : "original.mms");
    return path;
}

// Undoes GetMicModelFile: the number comes back unchanged if the file is the one for that side,
// compared character by character, and 0 means not found.
int CFakeModelFiles::FindMicModel(const std::string& file, int number, bool replacement)
{
    return file == ModelFile(replacement) ? number : 0;
}

std::string CFakeModelFiles::GetBankPath(int bank)
{
    return bank >= 0 && size_t(bank) < banks.size() ? banks[size_t(bank)].path : std::string();
}

std::string CFakeModelFiles::GetBankDisplayName(int bank)
{
    return bank >= 0 && size_t(bank) < banks.size() ? banks[size_t(bank)].name : std::string();
}

int CFakeModelFiles::GetBankKind(int bank)
{
    return bank >= 0 && size_t(bank) < banks.size() ? banks[size_t(bank)].kind : -1;
}

// A refused bank answers 13 and leaves the selection and the impulse path as they were. A
// successful selection moves both but not the microphone and placement counts, which change when
// the set is opened.
int CFakeModelFiles::SelectBank(int bank)
{
    if (bank < 0 || size_t(bank) >= banks.size() || bank == failingBank)
        return 13;
    currentBank = bank;
    impulsePath = banks[size_t(bank)].impulsePath;
    return 0;
}

// The added bank doubles as its own impulse set and takes the counts in force at this moment. It
// goes to the end, so existing bank indices stay valid, and it is not selected. A path added twice
// makes two entries.
int CFakeModelFiles::AddBankFile(const std::string& path)
{
    banks.push_back({path, "Added", 1, path, placementCount, micCount});
    return int(banks.size()) - 1;
}

std::string CFakeModelFiles::GetBankImpulsePath(int bank)
{
    return bank >= 0 && size_t(bank) < banks.size() ? banks[size_t(bank)].impulsePath : std::string();
}

// Reports a single match and success whatever is asked; the text outputs are left as the caller
// had them.
int CFakeModelFiles::ResolveImpulseFile(const void*, const std::string&, std::string*, int* matches,
                                        std::string*)
{
    *matches = 1;
    return 0;
}

// Looks the set up by the bank's impulse path, not by the bank file's path, and takes over that
// bank's counts. An unknown path returns 1168 and changes nothing; the selected bank stays the
// same either way.
int CFakeModelFiles::OpenPlacementSets(const std::string& path)
{
    for (const tBank& b : banks) {
        if (b.impulsePath == path) {
            placementCount = b.placements;
            micCount = b.mics;
            impulsePath = path;
            return 0;
        }
    }
    return 1168;
}

// The five kinds start from different numbers, so a value read under the wrong kind shows. Routing
// alternates between two buses: even microphones start with mask 1, odd ones with mask 2.
CFakeModelEngine::CFakeModelEngine()
{
    for (int m = 0; m < 8; ++m) {
        presence[m] = 127;
        values[m][0] = 100;
        values[m][1] = 1024;
        values[m][2] = 64;
        values[m][3] = 8192;
        values[m][4] = 95;
    }
    for (int m = 0; m < 7; ++m) {
        routing[m] = 1 << (m % 2);
        micPlacement[m] = 1;
    }
    currentPlacement = 1;
    for (size_t i = 0; i < sizeof block; ++i)
        block[i] = uint8_t(i * 7 + 3);
}

// Builds one line such as "SetMute 2 127". The value -999 means no argument and is left out, so a
// real -999 would not appear in the log either.
void CFakeModelEngine::Log(const char* what, int a, int b, int c, int d)
{
    char line[128];
    int n = snprintf(line, sizeof line, "%s", what);
    for (int v : {a, b, c, d}) {
        // snprintf returns the length it wanted, not the length it wrote. Once that reaches the
        // buffer size, the subtraction below would wrap, so further arguments are dropped and the
        // line stays cut.
        if (v != -999 && n > 0 && size_t(n) < sizeof line)
            n += snprintf(line + n, sizeof line - size_t(n), " %d", v);
    }
    log.emplace_back(line);
}

// Holds nest, and a reload is counted only by the call that brings the count to 0. From two holds,
// EndUpdate(true) then EndUpdate(false) counts none: an inner request is not remembered.
int CFakeModelEngine::EndUpdate(bool reload)
{
    --holds;
    if (holds == 0 && reload)
        ++reloads;
    return holds;
}

// The call is logged even when it is refused. A microphone marked absent stays absent; the master
// channel is exempt from that check.
void CFakeModelEngine::SetMicSwitch(int mic, int value)
{
    Log("SetMicSwitch", mic, value);
    if ((Valid(mic) && presence[mic] != kVpPresenceAbsent) || mic == kVpMasterChannel)
        presence[mic] = value;
}

// Leaves a trace in the log but does not touch the presence values; the reload flag is not logged.
void CFakeModelEngine::EnableMic(int mic, bool on, bool reload)
{
    Log("EnableMic", mic, on ? 1 : 0);
}

void CFakeModelEngine::SetMute(int mic, int value)
{
    Log("SetMute", mic, value);
    if (mic >= 0 && mic < 8)
        mute[mic] = value;
}

int CFakeModelEngine::GetGroupValue(int index, int kind) const
{
    if (index < 0 || index > 7 || kind < 0 || kind > 4)
        return 0;
    return values[index][kind];
}

// The update flag appears in the log but makes no difference to what is stored. An index or kind
// out of range is logged and then ignored, matching the 0 that GetGroupValue gives for it.
void CFakeModelEngine::SetGroupValue(int index, int value, bool update, int kind)
{
    Log("SetGroupValue", index, value, update ? 1 : 0, kind);
    if (index >= 0 && index <= 7 && kind >= 0 && kind <= 4)
        values[index][kind] = value;
}

void CFakeModelEngine::SetMidSide(int group, int value)
{
    Log("SetMidSide", group, value);
    // The mask keeps the index inside the four groups by wrapping: group 4 lands in slot 0. The
    // log line above still shows the number as it was passed.
    midSide[group & 3] = value;
}

void CFakeModelEngine::SetSumToMono(int group, int value)
{
    Log("SetSumToMono", group, value);
    sumToMono[group & 3] = value;
}

void CFakeModelEngine::SelectModel(int group, int side, int value)
{
    Log("SelectModel", group, side, value);
    model[group & 3][side & 1] = value;
}

void CFakeModelEngine::SetModelPattern(int group, int side, int value, bool)
{
    Log("SetModelPattern", group, side, value);
    pattern[group & 3][side & 1] = value;
}

void CFakeModelEngine::SetModelFilter(int group, int side, int value, bool)
{
    Log("SetModelFilter", group, side, value);
    filter[group & 3][side & 1] = value;
}

// Returns the requested mask even when the microphone is not valid and nothing was stored.
int CFakeModelEngine::SetRouting(int mic, int mask)
{
    Log("SetRouting", mic, mask);
    if (Valid(mic))
        routing[mic] = mask;
    return mask;
}

// Stores like SetRouting but logs under its own name, so a test can tell a restore from an
// ordinary change.
void CFakeModelEngine::RestoreRouting(int mic, uint32_t mask)
{
    Log("RestoreRouting", mic, int(mask));
    if (Valid(mic))
        routing[mic] = int(mask);
}

void CFakeModelEngine::SetCurrentPlacement(int placement)
{
    Log("SetCurrentPlacement", placement);
    currentPlacement = placement;
}

// Replaces the whole mask with the one bus rather than flipping a bit: mask 3 with bus 2 becomes
// 4, and a second call for the same bus leaves it at 4.
void CFakeModelEngine::ToggleRouting(int mic, int bus)
{
    Log("ToggleRouting", mic, bus);
    if (Valid(mic))
        routing[mic] = 1 << bus;
}

void CFakeModelEngine::SetInputMode(int mode)
{
    Log("SetInputMode", mode);
    inputMode = mode;
}

void CFakeModelEngine::SetStereoWidth(int value)
{
    Log("SetStereoWidth", value);
    width = value;
}

void CFakeModelEngine::SetStereoImage(int value)
{
    Log("SetStereoImage", value);
    image = value;
}

void CFakeModelEngine::SetBypass(bool on)
{
    Log("SetBypass", on ? 1 : 0);
    bypass = on;
}

void CFakeModelEngine::SetTurbo(bool on)
{
    Log("SetTurbo", on ? 1 : 0);
    turbo = on;
}

void CFakeModelEngine::SetCascade(int value, bool stereo)
{
    Log("SetCascade", value, stereo ? 1 : 0);
    cascade = value;
}

int CFakeModelEngine::SetTailExtension(int value, int byUser)
{
    Log("SetTailExtension", value, byUser);
    tailSwitch = value;
    return tailSwitch;
}

void CFakeModelEngine::SetTailExtensionValue(int index, int value, int byUser)
{
    Log("SetTailExtensionValue", index, value, byUser);
    // The remainder folds larger indices onto the three values, index 4 onto 1; it does not fold
    // negative ones, so callers must pass 0 or more.
    tail[index % 3] = value;
}

// Bit m of the mask stands for microphone m: mask 5 moves microphones 0 and 2. Bits above 6 have
// no effect, and the current placement stays where it was.
void CFakeModelEngine::MoveMicsToPlacement(uint32_t micMask, int placement)
{
    Log("MoveMicsToPlacement", int(micMask), placement);
    for (int m = 0; m < 7; ++m) {
        if ((micMask >> m) & 1u)
            micPlacement[m] = placement;
    }
}

// Moves the microphones that are switched on; those off or absent keep their placement. The
// current placement changes even if no microphone moved.
void CFakeModelEngine::SelectPlacementAll(int placement, bool force)
{
    Log("SelectPlacementAll", placement, force ? 1 : 0);
    for (int m = 0; m < 7; ++m) {
        if (presence[m] == 127)
            micPlacement[m] = placement;
    }
    currentPlacement = placement;
}

// The log carries the scripted result instead of the path, which is kept separately, also when the
// load is set to fail.
int CFakeModelEngine::LoadImpulseSetFile(const char* path)
{
    Log("LoadImpulseSetFile", loadResult);
    loadedPath = path;
    return loadResult;
}

// Copies the whole block or nothing: too little room returns 0 and leaves the destination
// untouched, while extra room is fine. SetParamBlock is stricter and takes the exact size alone.
uint32_t CFakeModelEngine::GetParamBlock(void* destination, uint32_t capacity) const
{
    if (capacity < sizeof block)
        return 0;
    memcpy(destination, block, sizeof block);
    return sizeof block;
}

void CFakeModelEngine::SetParamBlock(const void* source, uint32_t size, const void*)
{
    Log("SetParamBlock", int(size));
    if (size == sizeof block)
        memcpy(block, source, sizeof block);
}

// Formats its own line because Log takes numbers and this one ends in a name. The two coordinates
// are not part of the line.
void CFakeModelEngine::AssignController(int index, int kind, int x, int y, const char* name)
{
    char line[160];
    snprintf(line, sizeof line, "AssignController %d %d %s", index, kind, name);
    log.emplace_back(line);
}

std::string CFakeModelFiles::GetImageSource(int kind, const uint8_t** data, uint32_t* size, bool* present)
{
    *data = nullptr;
    *size = 0;
    *present = kind != -2 || gridShown;
    return kind == -2 ? "grid.bmp" : pictureName;
}

// Records the mode of each call, then picks the answer: type 2 returns the number of entries when
// there are any, otherwise the mode selects a scripted answer, and a mode outside 0 to 3 gives 0.
int CFakeModelFiles::RefreshBankList(int mode, int type, int flag)
{
    refreshModes.push_back(mode);
    if (type == 2 && !entries.empty())
        return int(entries.size());
    return mode >= 0 && mode < 4 ? refreshAnswer[mode] : 0;
}

std::string CFakeModelEngine::GetModelAttributeText(int engineGroup, int side, int modelNumber, int attribute,
                                                    int* code)
{
    char text[64];
    snprintf(text, sizeof text, "own %d %d %d %d", engineGroup, side, modelNumber, attribute);
    *code = attributeCode;
    // Unless the test sets a text, the answer echoes the query, for example "own 0 1 2 4", which
    // shows which arguments arrived.
    return attributeText.empty() ? std::string(text) : attributeText;
}

// The list points into the fake's own vector, so it holds only until that vector is changed.
int CFakeModelEngine::GetInstrumentList(const tVpInstrumentEntry** list)
{
    *list = instruments.empty() ? nullptr : instruments.data();
    return int(instruments.size());
}

int CFakeModelFiles::OpenBank(const std::string& path)
{
    opened.push_back(path);
    return path.empty() ? 1168 : 0;
}

int CFakeModelFiles::MakeImpulseSetImage(const std::string& setPath, const std::string& iisPath,
                                         _tagIISFile_*)
{
    imageFor = setPath + " -> " + iisPath;
    return 0;
}

// A bank without stored presets counts as having three; once the test stores some under the bank's
// path, their real number is used.
int CFakeModelFiles::GetPresetCount()
{
    const auto it = bankPresets.find(GetBankPath(currentBank));
    return it == bankPresets.end() ? 3 : int(it->second.size());
}

// Describes a set without opening it: the counts in force stay unchanged.
int CFakeModelFiles::ReadSetShape(const std::string& path, tVpSetShape* shape)
{
    for (const tBank& b : banks) {
        if (b.impulsePath != path)
            continue;
        shape->placements = b.placements;
        shape->mics = b.mics;
        for (int j = 0; j < 7; ++j) {
            // Pairs the microphones as the group table does. With four, the groups read 0, 0, 1, 1
            // and then -1 for the missing three; microphone 6 falls alone into group 3.
            shape->group[j] = j < b.mics ? j / 2 : -1;
            shape->member[j] = j % 2;
        }
        return 0;
    }
    return 1168;
}

// Stored presets come first, whatever the bank's kind. Without them a bank of kind 1 or lower has
// no preset to give and returns 1207, and a higher kind yields a zeroed record that carries just
// the set's counts.
int CFakeModelFiles::GetBankPreset(int bank, int preset, void* record)
{
    if (bank < 0 || size_t(bank) >= banks.size())
        return 1168;
    const tBank& b = banks[size_t(bank)];
    if (bankPresets.count(b.path) != 0)
        return ReadBankFilePreset(b.path, preset, record);
    if (b.kind <= 1)
        return 1207;
    auto* r = static_cast<VPulsePresetRecord*>(record);
    memset(r, 0, sizeof *r);
    r->placementCount = uint32_t(b.placements);
    r->micCount = uint32_t(b.mics);
    return 0;
}

int CFakeModelFiles::ReadBankFilePreset(const std::string& path, int index, void* record)
{
    const auto it = bankPresets.find(path);
    if (it == bankPresets.end() || index < 0 || size_t(index) >= it->second.size())
        return 1168;
    // Copies as many bytes as were stored, so the caller's record needs at least that much room,
    // and anything beyond that length keeps its old content.
    memcpy(record, it->second[size_t(index)].data(), it->second[size_t(index)].size());
    return 0;
}

// Overwrites an existing preset in place. The stored length does not change, so the source must be
// at least that long, and an index past the end returns 1168 instead of adding a preset.
int CFakeModelFiles::WriteBankFilePreset(const std::string& path, int index, const void* record)
{
    const auto it = bankPresets.find(path);
    if (it == bankPresets.end() || index < 0 || size_t(index) >= it->second.size())
        return 1168;
    memcpy(it->second[size_t(index)].data(), record, it->second[size_t(index)].size());
    return 0;
}

// --- File commands

int CFakeModelFiles::LoadPresetFile(const std::string& path, void* record)
{
    // Noted before the lookup, so attempts that fail are in the list too.
    loaded.push_back(path);
    const auto it = presetFiles.find(path);
    if (it == presetFiles.end())
        return 1168;
    auto* r = static_cast<VPulsePresetRecord*>(record);
    // Just the name is filled in; the other fields remain as the caller passed them.
    PutRecordText(r->presetName, it->second);
    return 0;
}

// Writes no file. It keeps one line with path, preset name and bank path, and answers with the
// result the test has set.
int CFakeModelFiles::SavePresetFile(const std::string& path, const void* record)
{
    const auto* r = static_cast<const VPulsePresetRecord*>(record);
    written.push_back("preset " + path + " " + GetRecordText(r->presetName) + " " +
                      GetRecordText(r->bankPath));
    return saveAnswer;
}

int CFakeModelFiles::SaveBankFile(const std::string& path, const void* record)
{
    const auto* r = static_cast<const VPulsePresetRecord*>(record);
    written.push_back("bank " + path + " " + GetRecordText(r->presetName) + " " +
                      std::to_string(r->factoryFlag) + " " + GetRecordText(r->impulsePath));
    return saveAnswer;
}

int CFakeModelFiles::AppendPreset(const void* record, bool select)
{
    const auto* r = static_cast<const VPulsePresetRecord*>(record);
    written.push_back("append " + GetRecordText(r->presetName));
    // The new index is the count before the append, 3 for a bank with the default three presets.
    // The count itself does not grow, since the record is noted but not stored.
    if (select)
        currentPreset = GetPresetCount();
    return saveAnswer;
}

int CFakeModelFiles::UpdateCurrentPreset(const void* record)
{
    const auto* r = static_cast<const VPulsePresetRecord*>(record);
    written.push_back("update " + GetRecordText(r->presetName));
    return saveAnswer;
}

void CFakeModelFiles::GetCurrentRecord(void* record)
{
    // Clearing first means that a test record shorter than the structure reads as zeros past its
    // end.
    memset(record, 0, sizeof(VPulsePresetRecord));
    memcpy(record, currentRecord.data(), std::min(currentRecord.size(), sizeof(VPulsePresetRecord)));
}

// The request is recorded even when the answer is a failure, but the current preset then stays.
// For banks of other kinds the caller's record is not written.
int CFakeModelFiles::SelectPreset(int* index, void* record)
{
    selectedPresets.push_back(*index);
    if (selectAnswer == 0)
        currentPreset = *index;
    // A set inside an instrument file keeps a preset with the set's counts, as the
    // effect's encode stored it.
    if (selectAnswer == 0 && record != nullptr && currentBank >= 0 && size_t(currentBank) < banks.size() &&
        banks[size_t(currentBank)].kind == kMapsKindInstrument) {
        // The generated record supplies a valid base; its counts are then replaced by the bank's,
        // so the record agrees with the set it belongs to.
        const std::vector<uint8_t> stored = MakePresetRecord(kPresetFormatCurrent, L"Set");
        memcpy(record, stored.data(), std::min(stored.size(), sizeof(VPulsePresetRecord)));
        auto* r = static_cast<VPulsePresetRecord*>(record);
        r->placementCount = uint32_t(banks[size_t(currentBank)].placements);
        r->micCount = uint32_t(banks[size_t(currentBank)].mics);
    }
    return selectAnswer;
}

// The waiting banks are appended once: the list is emptied afterwards, so a second call adds no
// duplicates. Earlier bank indices are unaffected.
void CFakeModelFiles::AddDiscoveredDir(const std::string& folder)
{
    addedDirs.push_back(folder);
    banks.insert(banks.end(), discovered.begin(), discovered.end());
    discovered.clear();
}

std::string CFakeModelFiles::GetBankEntry(int n, int32_t* bank)
{
    // On a bad index the caller's bank number is not written, so the returned text is the sign of
    // failure.
    if (n < 0 || size_t(n) >= entries.size())
        return "invalid bank file";
    *bank = entries[size_t(n)].second;
    return entries[size_t(n)].first;
}

int CFakeModelFiles::ListBankPresets(int bank, std::vector<std::string>* names)
{
    *names = listedPresets;
    return listedDefault;
}

int CFakeModelFiles::DeletePreset(int preset)
{
    commands.push_back("delete " + std::to_string(preset));
    return deleteAnswer;
}

int CFakeModelFiles::SetBankCurrentPreset(int bank, int preset)
{
    commands.push_back("current " + std::to_string(bank) + " " + std::to_string(preset));
    // Answers with the current preset as it was; the requested one is recorded in the command line
    // but not adopted.
    return currentPreset;
}

int CFakeModelFiles::ReSearchDirs()
{
    commands.push_back("research");
    return 0;
}

int CFakeModelFiles::LaunchConfigDialog()
{
    commands.push_back("config");
    return 0;
}

int CFakeModelFiles::GetBankChunk(void* buffer, uint32_t* size, int mode, const void* record)
{
    const auto* r = static_cast<const VPulsePresetRecord*>(record);
    commands.push_back("chunk " + std::to_string(mode) + " " + GetRecordText(r->presetName));
    // A missing or too small buffer skips the copy and leaves the size alone, yet the scripted 0
    // is still returned.
    if (chunkAnswer == 0 && buffer != nullptr && *size >= sizeof(VPulsePresetRecord)) {
        memcpy(buffer, record, sizeof(VPulsePresetRecord));
        *size = sizeof(VPulsePresetRecord);
    }
    return chunkAnswer;
}

// A microphone count of 0 stands for a placement that cannot be built. Otherwise just the two
// counts are set, with a single placement, and the rest of the image is left alone.
int CFakeModelFiles::MakePlacementImage(const std::string& setPath, int placement, _tagIISFile_* image)
{
    commands.push_back("placement " + setPath + " " + std::to_string(placement));
    if (placementImageMics == 0)
        return 1168;
    image->fix.micCount = placementImageMics;
    image->fix.placementCount = 1;
    return 0;
}

// Logs and returns the scripted placement; the stored levels are not reset.
int CFakeModelEngine::ResetLevels(int mode, bool all)
{
    Log("ResetLevels", mode, all ? 1 : 0);
    return nominalPlacement;
}

int CFakeModelEngine::RenderModels(_tagIISFile_* rendered, bool* built)
{
    Log("RenderModels", renderAnswer);
    *built = renderAnswer != 0 && renderBuilds;
    if (*built) {
        rendered->fix.micCount = 7;
        rendered->fix.placementCount = 1;
    }
    return renderAnswer;
}

int CFakeModelEngine::GetLocationMix(int kind, int index, tVpLocationMix* mix)
{
    locationQueries.emplace_back(kind, index);
    // Kind and index share one key, so kind 1 with index 5 is 1005; indices have to stay below
    // 1000 or they run into the next kind. A hit returns its own answer, a miss an empty mix with
    // the general answer.
    const auto found = locations.find(kind * 1000 + index);
    if (found == locations.end()) {
        *mix = tVpLocationMix();
        return locationAnswer;
    }
    *mix = found->second.second;
    return found->second.first;
}

int CFakeModelEngine::RenderConfiguration(std::string* folder)
{
    Log("RenderConfiguration", 0);
    // The header: FFT order, samples per microphone, rate, and a name.
    uint8_t header[48] = {};
    // An FFT order of 17 is 131072 points, twice the 65536 samples.
    const uint32_t words[3] = {17, 65536, 48000};
    memcpy(header, words, sizeof words);
    const char name[16] = "Rendered Stage!";
    // The name fills the header's last 16 bytes exactly: 15 characters and the terminating zero.
    memcpy(header + 32, name, sizeof name);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the folder is read.
    std::ofstream(renderFolder + "\\enc.pcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(header), 48);
    for (int m = 0; m < 7; ++m) {
        const std::string path = renderFolder + "\\enc" + std::to_string(m) + ".pcm";
        if (presence[m] != kVpSwitchOn) {
            // A microphone that is off must leave no file, or one from an earlier render would be
            // taken for part of this one.
            DeleteFileA(path.c_str());
            continue;
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(renderedMics[m].data()),
                   std::streamsize(renderedMics[m].size() * 4));
    }
    *folder = renderFolder;
    return 0;
}

// Lists the render files present, separated by spaces and in the fixed order below rather than the
// directory's, so the result can be compared as text. None present gives an empty string.
std::string RenderFilesIn(const std::string& folder)
{
    std::string found;
    for (const char* name : {"enc.pcm", "enc0.pcm", "enc1.pcm", "enc2.pcm", "enc3.pcm", "enc4.pcm",
                             "enc5.pcm", "enc6.pcm", "encStRender.pcm"}) {
        if (GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES)
            found += found.empty() ? name : std::string(" ") + name;
    }
    return found;
}

int CFakeModelFiles::WriteSingleSourceSet(const std::string& setPath, const std::string& folder, int selector,
                                          bool withHeader, const std::string& target)
{
    // The listing is taken before anything is deleted, so the command shows what the folder held
    // on entry.
    commands.push_back("single " + setPath + " " + std::to_string(selector) + " " +
                       std::to_string(withHeader ? 1 : 0) + " " + target + ": " + RenderFilesIn(folder));
    if (singleAnswer != 0)
        return singleAnswer;
    // Success consumes the header and the microphone files but leaves encStRender.pcm; a scripted
    // failure has already returned with the folder intact.
    DeleteFileA((folder + "\\enc.pcm").c_str());
    for (int k = 0; k < 7; ++k)
        DeleteFileA((folder + "\\enc" + std::to_string(k) + ".pcm").c_str());
    std::ofstream(target, std::ios::binary) << "IIS";
    return 0;
}

// Runs the real file layer over the folder, so files written by RenderConfiguration are parsed by
// the code under test. If no set can be built it returns 13 and the caller's samples stay as they
// were.
int CFakeModelFiles::ReadRenderedOutput(const std::string& folder, int mics,
                                        std::vector<std::vector<float>>* samples)
{
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    const auto set = layer.BuildRenderedImpulseSet(folder, 0, mics, false, nullptr, nullptr);
    if (set == nullptr)
        return 13;
    samples->clear();
    for (const tIisMicSlot& slot : set->mics) {
        // The slot holds raw bytes, four to a float. An empty slot still adds an empty channel,
        // which keeps the channel index equal to the slot index.
        std::vector<float> channel(slot.samples.size() / 4);
        if (!channel.empty())
            memcpy(channel.data(), slot.samples.data(), channel.size() * 4);
        samples->push_back(std::move(channel));
    }
    return 0;
}
