/*
 * Answers the parameter model's questions about impulse sets, microphones, models, banks and
 * presets by passing them to one impulse-map layer, and adds the argument checks and result
 * translation the port needs. Questions about the current set go through the layer's Sets(), model
 * questions through its Models(), and bank and preset work to the layer itself. Nothing is cached
 * here, so an answer follows the layer's state at the time of the call, and the layer pointer must
 * be valid before the port is used. Work on a set other than the current one runs in a temporary
 * layer that borrows only the flavour and instrument context.
 */
#include "fx/convolution/model/VpModelFilesBinding.h"

#include <cstring>

#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"

namespace {
// Turns the port's flag into the layer's list kind. A model index has meaning only within its own
// list, so the count, name, file and search calls below all go through this one mapping.
int ModelKind(bool replacement)
{
    return replacement ? kModelsReplacement : kModelsOriginal;
}

// Takes the set at `path` as the layer's only bank; 0 when the layer has a set then.
int OpenSingleSet(CMapsFileIO_SingleFileUtil& single, const std::string& path)
{
    // A failure to take the file is handed back with the layer's own code, so callers can pass it
    // on unchanged.
    const int opened = single.UseSingleBankFile(path);
    if (opened != kMapsOk)
        return opened;
    // Taking the file can succeed and still leave no current set. That case becomes kMapsNotFound
    // here, because the callers go straight on to build from the current set.
    return single.Sets().GetCurrentSet() != nullptr ? kMapsOk : kMapsNotFound;
}
} // namespace

// --- The current set

int CVpModelFilesBinding::GetMicCount()
{
    return m_layer->Sets().GetMicCount();
}

int CVpModelFilesBinding::GetPlacementCount()
{
    return m_layer->Sets().GetPlacementCount();
}

std::string CVpModelFilesBinding::GetMicText(int mic, int kind)
{
    return m_layer->Sets().GetMicText(mic, kind);
}

std::string CVpModelFilesBinding::GetPlacementText(int placement, int kind)
{
    return m_layer->Sets().GetPlacementText(placement, kind);
}

int CVpModelFilesBinding::GetDefaultPlacement()
{
    return m_layer->Sets().GetDefaultPlacement();
}

int CVpModelFilesBinding::GetWetDryPercent()
{
    return m_layer->Sets().GetWetDryPercent();
}

// --- Groups

int CVpModelFilesBinding::GetMicGroupOfMic(int mic)
{
    return m_layer->Sets().GetMicGroup(mic);
}

int CVpModelFilesBinding::GetMicGroupCount()
{
    return m_layer->Sets().GetGroupCount();
}

int CVpModelFilesBinding::GetMicGroupType(int group)
{
    return m_layer->GetMicGroupType(group);
}

std::string CVpModelFilesBinding::GetMicGroupName(int group, int kind)
{
    return m_layer->Sets().GetGroupText(group, kind);
}

int CVpModelFilesBinding::GetGroupMic(int kind, int group, int side)
{
    return m_layer->Sets().GetGroupMember(kind, group, side);
}

std::string CVpModelFilesBinding::GetGroupMicLabel(int group, int side, int part)
{
    return m_layer->Sets().GetGroupMemberText(group, side, part);
}

// The ranges are tested before the set is asked: groups 0 to 3, sides 0 and 1.
bool CVpModelFilesBinding::HasGroupMic(int group, int side)
{
    // A set answers the microphone count as the member of a group it does not have:
    // only a microphone the set has makes the group's side present.
    CMapsPlacementAccess& sets = m_layer->Sets();
    if (group < 0 || group > 3 || side < 0 || side > 1 || sets.HasGroupMember(group, side) == 0)
        return false;
    // In a set of 4 microphones, a missing group is answered with member 4. The test 4 < 4 fails,
    // so the side counts as absent, while members 0 to 3 pass.
    const int mic = sets.GetGroupMember(0, group, side);
    return mic >= 0 && mic < sets.GetMicCount();
}

int CVpModelFilesBinding::GetMicChannel(int mic)
{
    return m_layer->GetMicChannel(mic);
}

int CVpModelFilesBinding::GetChannelMic(int channel)
{
    return m_layer->GetChannelMic(channel);
}

// --- Positions, pictures and help

bool CVpModelFilesBinding::GetPlacementPosition(int placement, float* x, float* y)
{
    return m_layer->GetPlacementIconPosition(placement, kAreaWidth, kAreaHeight, x, y);
}

bool CVpModelFilesBinding::GetMicPosition(int mic, float* x, float* y)
{
    return m_layer->GetMicIconPosition(mic, kAreaWidth, kAreaHeight, x, y);
}

bool CVpModelFilesBinding::GetGridShown()
{
    // Only the shown flag of the grid picture is wanted, so its name and length are not asked for.
    // The flag starts at 0 and the layer is asked only when there is a current set, so without one
    // the answer is false.
    CMapsPlacementAccess& sets = m_layer->Sets();
    uint32_t shown = 0;
    if (sets.GetCurrentSet() != nullptr)
        sets.GetPictureFile(kPictureGrid, NoPictureData(), nullptr, &shown);
    return shown != 0;
}

std::string CVpModelFilesBinding::GetImageSource(int kind, const uint8_t** data, uint32_t* size,
                                                 bool* present)
{
    // The locals start as null and zero, so the results below are well defined even if the layer
    // fills in nothing. Each of the three output pointers may be null on its own.
    CMapsPlacementAccess& sets = m_layer->Sets();
    const uint8_t* bytes = nullptr;
    uint32_t length = 0, shown = 0;
    // A picture stored inside the set is handed out as its bytes, so that no file is
    // written for it.
    std::string name = sets.GetPictureFile(kind, &bytes, &length, &shown);
    // Both a pointer and a length above zero are needed. A picture with a pointer but length 0 is
    // reported as null and 0, so the caller never gets one without the other.
    const bool inMemory = bytes != nullptr && length != 0;
    if (data != nullptr)
        *data = inMemory ? bytes : nullptr;
    if (size != nullptr)
        *size = inMemory ? length : 0;
    if (present != nullptr) {
        // For the grid, the shown flag alone decides, even if a name or bytes came back. Other
        // pictures are present when they have bytes in memory or a file name. Without a current
        // set nothing is present, whatever the name says.
        const bool haveSet = sets.GetCurrentSet() != nullptr;
        *present = haveSet && (kind == kPictureGrid ? shown != 0 : inMemory || !name.empty());
    }
    return name;
}

bool CVpModelFilesBinding::HasHelpFile()
{
    // The null argument asks only whether there is a help file, without receiving its path.
    return m_layer->Sets().GetHelpFile(nullptr) != 0;
}

bool CVpModelFilesBinding::GetHelpFile(std::string* path)
{
    std::string written;
    const bool has = m_layer->Sets().GetHelpFile(&written) != 0;
    // The path is overwritten whatever the result, so a path left from an earlier call does not
    // survive when the set has no help file.
    if (path != nullptr)
        *path = written;
    return has;
}

// --- Microphone models

int CVpModelFilesBinding::GetMicModelCount(bool replacement)
{
    return m_layer->Models().GetModelCount(ModelKind(replacement), 0);
}

std::string CVpModelFilesBinding::GetMicModelName(int model, bool replacement)
{
    return m_layer->Models().GetMicModelName(model, ModelKind(replacement));
}

std::string CVpModelFilesBinding::GetMicModelFile(int model, bool replacement, int* number)
{
    // A copy goes to the layer and is read back afterwards as the number, which lets the layer's
    // answer differ from the index passed in. Callers that need only the file may pass null for
    // the number.
    int inFile = model;
    std::string file = m_layer->Models().GetModelSetFile(inFile, ModelKind(replacement));
    if (number != nullptr)
        *number = inFile;
    return file;
}

int CVpModelFilesBinding::FindMicModel(const std::string& file, int number, bool replacement)
{
    return m_layer->Models().FindMicModel(file, number, ModelKind(replacement));
}

// --- Banks and presets

bool CVpModelFilesBinding::ValidBank(int bank) const
{
    return bank >= 0 && bank < m_layer->GetBankCount();
}

int CVpModelFilesBinding::GetCurrentBank()
{
    return m_layer->GetCurrentBank();
}

int CVpModelFilesBinding::GetCurrentPreset()
{
    return m_layer->GetCurrentPreset();
}

int CVpModelFilesBinding::GetPresetCount()
{
    return m_layer->GetPresetCount();
}

std::string CVpModelFilesBinding::GetPresetName(int preset)
{
    return m_layer->GetPresetName(preset, true);
}

std::string CVpModelFilesBinding::GetBankPath(int bank)
{
    return ValidBank(bank) ? m_layer->GetBankEntry(bank, 1) : std::string();
}

std::string CVpModelFilesBinding::GetBankDisplayName(int bank)
{
    return ValidBank(bank) ? m_layer->GetBankTitle(bank) : std::string();
}

int CVpModelFilesBinding::GetBankKind(int bank)
{
    // The kind is worked out from the bank's path, the same entry that GetBankPath returns. An
    // index outside the list gives -1 without asking the layer.
    return ValidBank(bank) ? CMapsFileIO_Master::GetFileKind(m_layer->GetBankEntry(bank, 1)) : -1;
}

int CVpModelFilesBinding::SelectBank(int bank)
{
    return m_layer->SelectBank(bank, 0);
}

int CVpModelFilesBinding::GetBankCount()
{
    return m_layer->GetBankCount();
}

int CVpModelFilesBinding::RefreshBankList(int mode, int type, int flag)
{
    (void)flag;
    return m_layer->RefreshBankList(mode, type);
}

std::string CVpModelFilesBinding::GetBankTitle(int bank)
{
    return ValidBank(bank) ? m_layer->GetBankImpulseTitle(bank) : std::string();
}

int CVpModelFilesBinding::AddBankFile(const std::string& path)
{
    return m_layer->AddBankFile(path, false);
}

int CVpModelFilesBinding::ResolveImpulseFile(const void* record, const std::string& bankPath,
                                             std::string* message, int* matches, std::string* path)
{
    return m_layer->ResolveImpulseFile(record, bankPath, message, matches, path);
}

std::string CVpModelFilesBinding::GetBankImpulsePath(int bank)
{
    // Past the list the layer would answer the current set's path.
    return bank < m_layer->GetBankCount() ? m_layer->GetBankImpulsePath(bank) : std::string();
}

int CVpModelFilesBinding::OpenPlacementSets(const std::string& path)
{
    return m_layer->Sets().OpenImpulseSets(path);
}

std::string CVpModelFilesBinding::GetImpulsePath()
{
    return m_layer->GetImpulsePath();
}

int CVpModelFilesBinding::OpenBank(const std::string& path)
{
    return m_layer->OpenBank(path);
}

// --- Sets other than the current one

int CVpModelFilesBinding::MakeImpulseSetImage(const std::string& setPath, const std::string& iisPath,
                                              _tagIISFile_* image)
{
    if (image == nullptr)
        return kMapsBadData;
    // Opening the set in a local layer leaves the bank and preset selected in m_layer as they are.
    // If opening fails, the image has not been touched.
    CMapsFileIO_SingleFileUtil single(m_layer->IsVstFlavour(), m_layer->GetInstrumentContext());
    const int opened = OpenSingleSet(single, setPath);
    if (opened != kMapsOk)
        return opened;
    return single.ExportImpulseSet(iisPath.c_str(), image, nullptr, nullptr);
}

// Counterpart of MakeImpulseSetImage: it cleans up what the image holds, while the image object
// itself stays with the caller. Null is accepted and does nothing.
void CVpModelFilesBinding::ReleaseImpulseSetImage(_tagIISFile_* image)
{
    if (image != nullptr)
        CUtilsFIOIIS().CleanupIIS(*image);
}

int CVpModelFilesBinding::ReadSetShape(const std::string& path, tVpSetShape* shape)
{
    if (shape == nullptr)
        return kMapsBadData;
    CMapsFileIO_Master other(m_layer->IsVstFlavour(), m_layer->GetInstrumentContext(), nullptr);
    const int opened = other.OpenBank(path);
    if (opened != kMapsOk)
        return opened;
    // The shape is reset only once a set is known to be open, so after any failure the caller's
    // shape still holds its former contents.
    CMapsPlacementAccess& sets = other.Sets();
    if (sets.GetCurrentSet() == nullptr)
        return kMapsNotFound;
    *shape = tVpSetShape();
    shape->placements = sets.GetPlacementCount();
    shape->mics = sets.GetMicCount();
    // The loop runs over the fixed number of microphone channels, not over the set's own count, so
    // every one of those entries is filled. The shape's group and member arrays must therefore
    // have room for kMicChannels entries.
    for (int mic = 0; mic < CMapsFileIO_Master::kMicChannels; ++mic)
        shape->group[mic] = sets.FindGroupMember(0, mic, &shape->member[mic]);
    return kMapsOk;
}

int CVpModelFilesBinding::GetBankPreset(int bank, int preset, void* record)
{
    // An index outside the list gives the Windows code ERROR_NOT_FOUND (1168), and the record is
    // left untouched.
    return ValidBank(bank) ? m_layer->GetBankPreset(bank, preset, record) : ERROR_NOT_FOUND;
}

int CVpModelFilesBinding::ReadBankFilePreset(const std::string& path, int index, void* record)
{
    return m_layer->ReadBankFilePreset(path.c_str(), index, record);
}

int CVpModelFilesBinding::WriteBankFilePreset(const std::string& path, int index, const void* record)
{
    return m_layer->WriteBankFilePreset(path.c_str(), index, record);
}

void CVpModelFilesBinding::SetCurrentRecord(const void* record)
{
    m_layer->SetCurrentRecord(record);
}

// --- Preset and bank files of the file commands

int CVpModelFilesBinding::LoadPresetFile(const std::string& path, void* record)
{
    return m_layer->LoadPresetFile(path.c_str(), record);
}

int CVpModelFilesBinding::SavePresetFile(const std::string& path, const void* record)
{
    return m_layer->SavePresetFile(path.c_str(), record, true);
}

int CVpModelFilesBinding::SaveBankFile(const std::string& path, const void* record)
{
    return m_layer->SaveBankFile(path.c_str(), record, 1, true);
}

int CVpModelFilesBinding::AppendPreset(const void* record, bool select)
{
    return m_layer->AppendPreset(record, select);
}

int CVpModelFilesBinding::UpdateCurrentPreset(const void* record)
{
    return m_layer->UpdatePreset(-2, record, false);
}

void CVpModelFilesBinding::GetCurrentRecord(void* record)
{
    m_layer->GetCurrentRecord(record);
}

int CVpModelFilesBinding::SelectPreset(int* index, void* record)
{
    return m_layer->SelectPreset(index, record);
}

void CVpModelFilesBinding::AddDiscoveredDir(const std::string& folder)
{
    m_layer->AddDiscoveredDir(folder.c_str(), 1, 4);
}

std::string CVpModelFilesBinding::GetBankEntry(int n, int32_t* bank)
{
    return m_layer->GetBankEntry(n, 2, bank);
}

// The vector is required: it is passed on by reference, so null is not allowed here.
int CVpModelFilesBinding::ListBankPresets(int bank, std::vector<std::string>* names)
{
    return m_layer->ListBankPresets(bank, *names);
}

int CVpModelFilesBinding::DeletePreset(int preset)
{
    return m_layer->DeletePreset(preset);
}

int CVpModelFilesBinding::SetBankCurrentPreset(int bank, int preset)
{
    return m_layer->SetBankCurrentPreset(bank, preset);
}

int CVpModelFilesBinding::ReSearchDirs()
{
    return m_layer->ReSearchDirs();
}

int CVpModelFilesBinding::LaunchConfigDialog()
{
    return m_layer->LaunchConfigDialog();
}

int CVpModelFilesBinding::GetBankChunk(void* buffer, uint32_t* size, int mode, const void* record)
{
    return m_layer->GetBankChunk(buffer, size, mode, record);
}

int CVpModelFilesBinding::GetInstrumentSetSelector()
{
    return m_layer->GetInstrumentSetSelector();
}

std::vector<std::string> CVpModelFilesBinding::GetModelSetFiles(bool replacement)
{
    const int kind = replacement ? 1 : 0;
    // An empty list is the only trigger for a rebuild. A filled list is returned as it stands, and
    // a list that stays empty is rebuilt on every call. The caller gets a copy, so later refreshes
    // do not change what it holds.
    if (m_layer->GetModelFileList(kind).empty())
        m_layer->RefreshModelFileList(kind, 0);
    return m_layer->GetModelFileList(kind);
}

int CVpModelFilesBinding::MakePlacementImage(const std::string& setPath, int placement, _tagIISFile_* image)
{
    if (image == nullptr || placement < 0)
        return kMapsBadData;
    CMapsFileIO_SingleFileUtil single(m_layer->IsVstFlavour(), m_layer->GetInstrumentContext());
    const int opened = OpenSingleSet(single, setPath);
    if (opened != kMapsOk)
        return opened;
    // With no target path and a place for the result, the builder hands back a new image that this
    // function owns until it is moved out.
    std::unique_ptr<_tagIISFile_> built;
    const int made = single.BuildSingleFileImpulseSet(std::string(), placement, false, nullptr, &built);
    if (made != kMapsOk)
        return made;
    // A build that reports success without an image is still turned into a failure, which keeps
    // the move below from dereferencing null. The caller's image changes only on full success, and
    // the emptied object is freed on return.
    if (built == nullptr)
        return kMapsNotFound;
    *image = std::move(*built);
    return kMapsOk;
}

int CVpModelFilesBinding::WriteSingleSourceSet(const std::string& setPath, const std::string& folder,
                                               int selector, bool withHeader, const std::string& target)
{
    CMapsFileIO_SingleFileUtil single(m_layer->IsVstFlavour(), m_layer->GetInstrumentContext());
    const int opened = OpenSingleSet(single, setPath);
    if (opened != kMapsOk)
        return opened;
    // Uses the same builder as MakePlacementImage but the other way round: a target path is given
    // and no image is asked for.
    return single.BuildSingleFileImpulseSet(folder, selector, withHeader, target.c_str(), nullptr);
}

int CVpModelFilesBinding::ReadRenderedOutput(const std::string& folder, int mics,
                                             std::vector<std::vector<float>>* samples)
{
    if (samples == nullptr)
        return kMapsBadData;
    CMapsFileIO_SingleFileUtil single(m_layer->IsVstFlavour(), m_layer->GetInstrumentContext());
    const std::unique_ptr<_tagIIS_ImpulseSet> rendered =
        single.BuildRenderedImpulseSet(folder, 0, mics, false, nullptr, nullptr);
    if (rendered == nullptr)
        return kMapsNotFound;
    // Earlier samples are dropped only after the rendered set exists, so a failed call leaves the
    // caller's vector as it was.
    samples->clear();
    for (const tIisMicSlot& slot : rendered->mics) {
        // The slot's size is in bytes and is divided down to whole floats: 4,096 bytes give 1,024
        // samples, and 10 bytes give 2 with the last 2 bytes ignored. Copying with memcpy avoids
        // reading the byte buffer through a float pointer.
        std::vector<float> channel(slot.samples.size() / sizeof(float));
        if (!channel.empty())
            memcpy(channel.data(), slot.samples.data(), channel.size() * sizeof(float));
        // A slot without samples still adds an empty channel, so a channel's index in the result
        // matches its slot's index in the rendered set.
        samples->push_back(std::move(channel));
    }
    return kMapsOk;
}
