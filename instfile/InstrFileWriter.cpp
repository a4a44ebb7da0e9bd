// Saving the model as an instrument file of format 3.0 with its wave extension files,
// its data-object files and the loading requirements of the engine.
//
// A full save writes every file complete into a private folder first (under its final
// name, so the engine's query finds the extension files beside the main file) and only
// then moves the files over the user's ones, extension files first and the main file
// last. A quick save rewrites the program data of the user's file in place, and the
// changed waves in the main or an extension file, only when each has exactly the size
// of the old (a file the engine plays stays open there and cannot be replaced): every
// byte it overwrites is kept and put back if a later step fails. The extension files
// keep their identities; changed data-object files are written whole beside it and
// moved into place as in a full save.
#include "instfile/InstrFile.h"

#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <cstring>

#include "instfile/FileHelpers.h"
#include "instfile/InPlaceUndo.h"
#include "instfile/LoadRequirements.h"
#include "instfile/ReadLayout.h"
#include "instfile/SaveStage.h"
#include "instfile/TempFiles.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {
void ShowWriterText(const std::string& text)
{
    ShowMessageBoxStr(text, nullptr, MB_OK);
}

void ShowNote(const std::string& text)
{
    ShowMessageBoxStr(text, "Note", MB_OK);
}

bool MakeGuid(uint8_t out[16])
{
    GUID guid;
    if (CoCreateGuid(&guid) != S_OK)
        return false;
    memcpy(out, &guid, 16);
    return true;
}

bool IsZeroGuid(const uint8_t guid[16])
{
    for (int i = 0; i < 16; ++i)
        if (guid[i])
            return false;
    return true;
}

std::string FolderOf(const std::string& path)
{
    char folder[MAX_PATH];
    GetFolderPart(folder, sizeof(folder), path.c_str());
    if (path.find_first_of("\\:") == std::string::npos)
        folder[0] = 0;
    return folder;
}

std::string EntryName(const tExtensionFileEntry& e)
{
    return std::string(e.name, strnlen(e.name, sizeof(e.name)));
}

// "Unable to open <path> for output." with the system's text for the error, if any.
void ShowCannotOpen(const std::string& path, DWORD error)
{
    std::string text = "Unable to open " + path + " for output.";
    char* system = nullptr;
    if (error &&
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPSTR>(&system), 0, nullptr) &&
        system) {
        text += "  ";
        text += system;
        LocalFree(system);
    }
    ShowWriterText(text);
}

// Root of the volume a path lies on, for the free-space query.
std::string VolumeRoot(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2) + "\\";
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        size_t share = path.find('\\', 2);
        size_t end = share == std::string::npos ? std::string::npos : path.find('\\', share + 1);
        if (end != std::string::npos)
            return path.substr(0, end + 1);
    }
    char current[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof(current), current);
    return n >= 2 && n < sizeof(current) && current[1] == ':' ? std::string(current, 2) + "\\"
                                                              : std::string();
}

uint64_t FileSizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}

// ---------------------------------------------------------------------------------------
// Planning

int CInstrFile::PlanExtensionFiles(const char* target)
{
    int changed = 0;
    int oldCount = GetExtensionFileCount();
    int k = oldCount;
    std::vector<tExtensionFileEntry> files = m_extFiles;

    // Extension files are named after the target.
    for (int i = 1; i <= k; ++i) {
        char name[160];
        if (!MakeExtensionFileName(name, sizeof(name), target, i))
            return -1;
        tExtensionFileEntry& e = files[size_t(i - 1)];
        if (!PathsEqualNoCase(EntryName(e).c_str(), name)) {
            memset(e.name, 0, sizeof(e.name));
            memcpy(e.name, name, strlen(name));
            changed = 1;
        }
    }

    // Wave extension files stay below the numbers of the data-object files.
    int maxFiles = kMaxExtensionFiles;
    int poolLowest = m_doPool->GetLowestFile();
    if (poolLowest <= kPoolFileFirst && poolLowest - 1 < maxFiles)
        maxFiles = poolLowest - 1 > k ? poolLowest - 1 : k;

    uint64_t totals[kMaxExtensionFiles + 1] = {};
    for (const auto& instrument : m_instruments)
        totals[0] += instrument->EstimateSize();
    bool tooMany = false;
    for (const auto& owned : m_waves) {
        CInstrWave& wave = *owned;
        if (wave.HasNoData()) {
            wave.SetTargetFileIndex(-1);
            continue;
        }
        uint64_t size = wave.EstimateSize();
        int previous = wave.GetFileIndex();
        if (previous > k) {
            previous = -1;
            changed = 1;
        }
        int chosen = -1;
        if (previous >= 0 && totals[previous] + size < kInstrFileLimit)
            chosen = previous;
        for (int f = 0; chosen < 0 && f <= k; ++f)
            if (totals[f] + size < kInstrFileLimit)
                chosen = f;
        if (chosen < 0) {
            if (k < maxFiles) {
                char name[160];
                if (!MakeExtensionFileName(name, sizeof(name), target, k + 1))
                    return -1;
                ++k;
                tExtensionFileEntry e;
                memset(&e, 0, sizeof(e));
                memcpy(e.name, name, strlen(name));
                MakeGuid(e.guid);
                files.push_back(e);
                chosen = k;
            } else {
                chosen = k;
                if (!tooMany)
                    ShowWriterText(
                        "Too many extension files.  The last extension file may be larger than requested.");
                tooMany = true;
            }
        }
        totals[chosen] += size;
        wave.SetTargetFileIndex(chosen);
        if (chosen != wave.GetFileIndex())
            changed = 1;
    }

    // Pool indices: the waves of file 0 in wave order, then those of file 1, ...
    m_poolMap.assign(m_waves.size(), kNoWave);
    uint32_t next = 0;
    int highest = 0;
    for (int f = 0; f <= k; ++f)
        for (size_t i = 0; i < m_waves.size(); ++i)
            if (!m_waves[i]->HasNoData() && m_waves[i]->GetTargetFileIndex() == f) {
                m_poolMap[i] = next++;
                highest = f;
            }

    if (highest < k) {
        std::string text = "This file can be written with fewer extension files than previously used. ";
        text += "The following extension files will no longer be used: \n\n";
        for (int i = highest + 1; i <= k; ++i)
            text += EntryName(files[size_t(i - 1)]) + "\n";
        if (highest + 1 <= oldCount)
            ShowNote(text);
        files.resize(size_t(highest));
        k = highest;
        changed = 1;
    }
    if (k > oldCount) {
        std::string text = "Writing this file will require more extension files than previously used. ";
        text += "(This is to keep the size of each file within the maximum specified.) ";
        text += "The following extension files will be added: \n\n";
        for (int i = oldCount + 1; i <= k; ++i)
            text += EntryName(files[size_t(i - 1)]) + "\n";
        ShowNote(text);
    }
    m_extFiles = files;
    return changed;
}

void CInstrFile::ApplyPoolOrder()
{
    size_t oldCount = m_waves.size();
    if (m_poolMap.size() != oldCount)
        return;
    std::vector<std::unique_ptr<CInstrWave>> ordered(oldCount);
    size_t kept = 0;
    for (size_t i = 0; i < oldCount; ++i) {
        uint32_t to = m_poolMap[i];
        if (to != kNoWave && to < oldCount && !ordered[to]) {
            ordered[to] = std::move(m_waves[i]);
            ++kept;
        }
    }
    ordered.resize(kept);
    for (const auto& instrument : m_instruments) {
        for (int r = 0; r < instrument->GetRegionCount(); ++r) {
            CInstrRegion* region = instrument->GetRegion(r);
            for (int d = 0; d < kMaxDimRegions; ++d) {
                int32_t link = region->GetWaveIndex(d);
                region->SetWaveLink(d, link >= 0 && size_t(link) < oldCount ? int32_t(m_poolMap[size_t(link)])
                                                                            : -1);
            }
        }
    }
    // Waves left out (no data) go with their owned temporary copies.
    m_waves.swap(ordered);
    m_poolMap.resize(m_waves.size());
    for (size_t i = 0; i < m_poolMap.size(); ++i)
        m_poolMap[i] = uint32_t(i);
}

// ---------------------------------------------------------------------------------------
// Program data

void CInstrFile::UpdateInfoForSave()
{
    char software[64];
    snprintf(software, sizeof(software), "%s %d.%d", kSoftwareName, 3, 0);
    m_info[kInfoSlotSoftware] = software;
    m_info[kInfoSlotArchive] = std::string(256, ' ');
    if (m_archiveFlag)
        m_info[kInfoSlotArchive][0] = char(' ' | 1);
    if (m_info[kInfoSlotArtist].empty())
        m_info[kInfoSlotArtist] = kDefaultArtist;
    if (m_info[kInfoSlotCommission].empty())
        m_info[kInfoSlotCommission] = kDefaultArtist;
}

int CInstrFile::WriteInfo(CRiffFile& file)
{
    if (!file.CreateList(kIdInfo))
        return 0;
    for (int slot = 0; slot < kInfoSlotCount; ++slot) {
        std::string text = m_info[slot];
        if (slot == kInfoSlotArchive) {
            // No text: 256 blanks, bit 0 of the first the archive flag.
            text.assign(kInfoSlots[slot].width, ' ');
            if (m_archiveFlag)
                text[0] = char(' ' | 1);
        }
        if (!file.WriteChunk(kInfoSlots[slot].id, text.data(), uint32_t(text.size()), kInfoSlots[slot].width))
            return 0;
    }
    return file.Ascend();
}

int CInstrFile::WriteSampleGroups(CRiffFile& file)
{
    if (!file.CreateList(kId3gnl))
        return 0;
    for (const std::string& name : m_groupNames) {
        std::string text = name.empty() ? std::string(" ") : name;
        if (!file.WriteChunk(kId3gnm, text.data(), uint32_t(text.size()), kGroupNameWidth))
            return 0;
    }
    for (int i = GetSampleGroupCount(); i < kMinGroupChunks; ++i)
        if (!file.WriteChunk(kId3gnm, nullptr, 0, kGroupNameWidth))
            return 0;
    return file.Ascend();
}

int CInstrFile::WriteProgramData(CRiffFile& file, bool newGuids)
{
    tVersionChunk vers = {kVersionCurrent, kVersionDateCurrent};
    uint32_t count = uint32_t(m_instruments.size());
    if (!WriteInfo(file) || !file.WriteChunk(kIdVers, &vers, sizeof(vers)) ||
        !file.WriteChunk(kIdColh, &count, 4) || !file.WriteChunk(kIdDlid, m_guid, sizeof(m_guid)) ||
        !file.CreateList(kIdLins))
        return 0;
    m_version = vers.version;
    m_versionDate = vers.date;
    for (const auto& instrument : m_instruments) {
        if (newGuids || IsZeroGuid(instrument->GetGuid())) {
            uint8_t guid[16];
            if (MakeGuid(guid))
                instrument->SetGuid(guid);
        }
        if (!instrument->Write(file, m_poolMap))
            return 0;
    }
    return file.Ascend() && file.CreateList(kId3gri) && WriteSampleGroups(file) && file.Ascend();
}

// ---------------------------------------------------------------------------------------
// Wave pool

int CInstrFile::WritePoolTable(CRiffFile& file, int32_t* dataPos)
{
    uint32_t header[2] = {8, 0};
    uint32_t waves = uint32_t(CountWavesWithData());
    if (!file.CreateChunk(kIdPtbl))
        return 0;
    *dataPos = file.Tell();
    return file.Write(header, sizeof(header)) && file.Write(nullptr, 0, waves * uint32_t(sizeof(tPoolCue))) &&
           file.Ascend();
}

int CInstrFile::RewritePoolTable(CRiffFile& file, int32_t dataPos, int32_t end, const tSavePlan& plan)
{
    if (file.Seek(dataPos, RIFF_SEEK_SET) != dataPos) {
        ShowWriterText("Seek error before writing wave pool.");
        return 0;
    }
    // Wave order is pool order: the main file's waves first, then file 1's, ...
    std::vector<uint32_t> table = {8, 0};
    for (size_t i = 0; i < m_waves.size(); ++i) {
        if (m_waves[i]->HasNoData())
            continue;
        const tWavePlacement& p = plan.waves[i];
        table.push_back(uint32_t(m_waves[i]->GetTargetFileIndex()));
        table.push_back(p.poolOffset);
    }
    table[1] = uint32_t((table.size() - 2) / 2);
    if (!file.Write(table.data(), uint32_t(table.size() * 4)))
        return 0;
    if (file.Seek(end, RIFF_SEEK_SET) != end) {
        ShowWriterText("Seek error after writing wave pool.");
        return 0;
    }
    return 1;
}

int CInstrFile::WritePoolList(CRiffFile& file, const std::string& filePath, int fileIndex, tSavePlan& plan)
{
    LONG base = file.Tell();
    int total = GetWaveCount();
    for (size_t i = 0; i < m_waves.size(); ++i) {
        CInstrWave& wave = *m_waves[i];
        if (wave.HasNoData() || wave.GetTargetFileIndex() != fileIndex)
            continue;
        if (m_progressFn)
            m_progressFn(int(i * 100 / size_t(total ? total : 1)), wave.GetName().c_str(), m_progressCtx);
        LONG at = file.Tell();
        // The wave keeps its present home until the whole save is in place.
        uint32_t oldOffset = wave.GetDataOffset();
        bool wasModified = wave.IsModified();
        bool wasRestructured = wave.IsStructureChanged();
        bool ok = file.CreateList(kIdWave);
        uint32_t dataPos = ok ? wave.Write(file, true, 0) : 0;
        ok = ok && dataPos && file.Ascend();
        wave.SetDataOffset(oldOffset);
        wave.SetModified(wasModified);
        wave.SetStructureChanged(wasRestructured);
        if (!ok)
            return 0;
        tWavePlacement& p = plan.waves[i];
        p.written = true;
        p.fileIndex = fileIndex;
        p.target = filePath;
        p.listPos = uint32_t(at);
        p.dataOffset = dataPos;
        p.poolOffset = uint32_t(at - base);
    }
    if (fileIndex >= 0 && fileIndex < 100)
        plan.poolEnd[fileIndex] = uint32_t(file.Tell());
    return 1;
}

int CInstrFile::WriteExtensionFile(int index, const std::string& folder, CSaveStage& stage, tSavePlan& plan)
{
    const tExtensionFileEntry* entry = GetExtensionFile(index - 1);
    if (!entry)
        return 0;
    std::string target = folder + EntryName(*entry);
    std::string staged = stage.Add(target);
    CRiffFile file;
    if (!file.Open(staged.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE)) {
        ShowWriterText("Error opening extension file " + staged);
        return 0;
    }
    tVersionChunk vers = {kVersionCurrent, kVersionDateCurrent};
    uint32_t colh = 0;
    int32_t tableData = 0;
    bool ok = WriteInfo(file) && file.WriteChunk(kIdVers, &vers, sizeof(vers)) &&
              file.WriteChunk(kIdColh, &colh, 4) && file.WriteChunk(kIdDlid, entry->guid, 16) &&
              WritePoolTable(file, &tableData) && file.CreateList(kIdWvpl) &&
              WritePoolList(file, target, index, plan) && file.Ascend();
    int32_t end = ok ? file.Tell() : -1;
    // The table as known now; the engine takes the table of the main file.
    ok = ok && RewritePoolTable(file, tableData, end, plan);
    if (!file.Close())
        ok = false;
    return ok ? 1 : 0;
}

int CInstrFile::WritePool(CRiffFile& file, const std::string& target, CSaveStage& stage, tSavePlan& plan)
{
    for (tExtensionFileEntry& e : m_extFiles)
        MakeGuid(e.guid);
    plan.ptblPos = uint32_t(file.Tell());
    int32_t tableData = 0;
    if (!WritePoolTable(file, &tableData) || !file.CreateList(kIdWvpl) ||
        !WritePoolList(file, target, 0, plan) || !file.Ascend())
        return 0;
    int32_t end = file.Tell();
    plan.poolEnd[0] = uint32_t(end);
    // Every extension file must be written: the pool table names the data in them.
    std::string folder = FolderOf(target);
    for (int i = 1; i <= GetExtensionFileCount(); ++i)
        if (!WriteExtensionFile(i, folder, stage, plan))
            return 0;
    return RewritePoolTable(file, tableData, end, plan);
}

int CInstrFile::WriteCrcTable(CRiffFile& file)
{
    std::vector<tWaveCrcEntry> table;
    for (const auto& wave : m_waves)
        if (!wave->HasNoData())
            table.push_back(tWaveCrcEntry{wave->IsCrcValid() ? 1u : 0u, wave->GetCrc()});
    return file.WriteChunk(kId3crc, table.data(), uint32_t(table.size() * sizeof(tWaveCrcEntry)));
}

int CInstrFile::WriteTail(CRiffFile& file)
{
    if (!WriteCrcTable(file))
        return 0;
    if (!m_extFiles.empty()) {
        uint32_t count = uint32_t(m_extFiles.size());
        if (!file.CreateChunk(kIdXfil) || !file.Write(&count, 4) ||
            !file.Write(m_extFiles.data(), uint32_t(m_extFiles.size() * sizeof(tExtensionFileEntry))) ||
            !file.Ascend())
            return 0;
    }
    return m_doPool->WriteExtensionList(file, GetExtensionFileCount());
}

// ---------------------------------------------------------------------------------------
// Loading requirements

int CInstrFile::UpdateLoadingRequirements(const std::string& path)
{
    void* context = nullptr;
    PFN_LOAD_REQUIREMENTS provider = GetLoadRequirementsProvider(&context);
    if (!provider) {
        ShowWriterText("LXFile object not found for loading requirements");
        return 0;
    }
    // The records first: the engine walks the file as written so far.
    uint32_t waves = uint32_t(CountWavesWithData());
    uint32_t bitmapBytes = waves / 8 + 1;
    std::vector<uint8_t> chunk;
    for (int index = -1; index < GetInstrumentCount(); ++index) {
        LoadReqRecord record;
        memset(&record, 0, sizeof(record));
        record.recordSize = uint32_t(sizeof(record)) + bitmapBytes;
        std::vector<uint8_t> bitmap(bitmapBytes, 0);
        if (!provider(context, path.c_str(), 0, index, &record, bitmap.data(), bitmapBytes)) {
            ShowWriterText("Unable to compute the loading requirements of " + path + ".");
            return 0;
        }
        record.recordSize = uint32_t(sizeof(record)) + bitmapBytes;
        record.instrumentIndex = index;
        record.bitmapSlot = 0; // an address in memory; never stored
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
        chunk.insert(chunk.end(), bytes, bytes + sizeof(record));
        chunk.insert(chunk.end(), bitmap.begin(), bitmap.end());
    }

    CRiffFile file;
    if (!file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READWRITE)) {
        ShowWriterText("Error reopening " + path + " for loading requirements");
        return 0;
    }
    const MMCKINFO& form = file.GetCurrentChunk();
    LONG end = LONG(form.dwDataOffset + form.cksize);
    bool ok = !file.Descend(kIdEinf) && file.Seek(end, RIFF_SEEK_SET) == end && file.CreateChunk(kIdEinf) &&
              file.Write(chunk.data(), uint32_t(chunk.size())) && file.Ascend() && file.MarkChunkDirty();
    if (!file.Close() || !ok) {
        ShowWriterText("Error reopening " + path + " for loading requirements");
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Saving

int CInstrFile::Write(const char* targetPath, PFN_INSTR_PROGRESS progress, void* context)
{
    if (!targetPath || !*targetPath || strlen(targetPath) >= MAX_PATH) {
        ShowCannotOpen(targetPath ? targetPath : "", ERROR_INVALID_NAME);
        return 0;
    }
    std::string target = targetPath;

    // 1-2. Version and sample groups.
    if (GetVersionMajor() != 3)
        SetModified(true);
    if (GetSampleGroupCount() == 0)
        AddSampleGroup("Default Sample Group");
    for (const auto& wave : m_waves)
        if (wave->GetGroup() >= uint32_t(GetSampleGroupCount()))
            wave->SetGroup(0);

    // 3-4. Waves from their sources.
    RefreshWaves(progress, context);
    bool restructured = false;
    for (const auto& wave : m_waves) {
        restructured = restructured || wave->IsStructureChanged() || wave->HasNoData();
    }

    // 5-6. Plans of the wave files and of the data-object files.
    bool samePath = !m_path.empty() && PathsEqualNoCase(m_path.c_str(), target.c_str());
    if (!samePath && !m_doPool->IsLoaded() && !m_path.empty())
        LoadDataObjects(m_path.c_str(), progress, context);
    bool objectsModified = m_doPool->IsModified();
    int planned = PlanExtensionFiles(target.c_str());
    int poolPlanned = planned < 0 ? -1 : m_doPool->PlanExtensionFiles(target, GetExtensionFileCount());
    if (planned < 0 || poolPlanned < 0) {
        ShowCannotOpen(target, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (planned || restructured)
        m_fullSaveRequired = 1;
    // Saved elsewhere, the objects go along; a pool that could not be read whole is not
    // written at all (SaveFiles refuses it) rather than written without its objects.
    bool writeObjects = objectsModified || poolPlanned ||
                        (!samePath && (m_doPool->GetLiveCount() > 0 || m_doPool->IsIncomplete()));

    // 8. A quick save rewrites the program data of our own regular file in place, and
    // changed waves that keep their size where they are, in whichever file holds them;
    // data-object files are written anew beside it.
    bool quick = samePath && !m_fullSaveRequired && m_layoutV3Regular && m_ptblPos != 0 && m_poolEnd[0] != 0;

    // 9. Room on the disk for a full save.
    if (!quick) {
        uint64_t room = FileSizeOf(target);
        std::string root = VolumeRoot(target);
        if (!root.empty())
            room += GetFreeDiskSpace(root.c_str());
        if (room < EstimateSize() &&
            ShowMessageBox(
                "There may not be enough room on the disk you have chosen to write this file.  Continue anyway?",
                "Warning", MB_YESNO) != IDYES)
            return 0;
    }

    // 10-11, 15. Texts, ids, and the waves in pool order with their links.
    UpdateInfoForSave();
    if (!samePath)
        for (const auto& instrument : m_instruments) {
            uint8_t guid[16];
            if (MakeGuid(guid))
                instrument->SetGuid(guid);
        }
    ApplyPoolOrder();

    m_progressFn = progress;
    m_progressCtx = context;
    if (progress)
        progress(10, "Writing program data", context);
    int result = quick ? QuickSave(target, writeObjects) : 0;
    if (quick && result < 0) {
        // The program data no longer fits before the wave pool: everything is written.
        m_fullSaveRequired = 1;
        quick = false;
    }
    if (!quick)
        result = FullSave(target, samePath, writeObjects);
    m_progressFn = nullptr;
    m_progressCtx = nullptr;
    if (result == 1)
        ClearModified();
    return result == 1 ? 1 : 0;
}

int CInstrFile::FullSave(const std::string& target, bool samePath, bool writeObjects)
{
    // Every file of the user that will be replaced must take the replacement, before
    // anything is written.
    DWORD error = 0;
    std::string folder = FolderOf(target);
    std::vector<std::string> targets = {target};
    for (const tExtensionFileEntry& e : m_extFiles)
        targets.push_back(folder + EntryName(e));
    for (int n = kPoolFileFirst; writeObjects && n >= m_doPool->GetLowestFile(); --n)
        if (const tExtensionFileEntry* e = m_doPool->GetExtensionEntry(n))
            targets.push_back(folder + EntryName(*e));
    for (const std::string& t : targets) {
        if (!CanReplaceFile(t, &error)) {
            ShowCannotOpen(t, error);
            return 0;
        }
    }

    CSaveStage stage;
    if (!stage.Create()) {
        ShowWriterText("Write failed: unable to find a name for the temp file.");
        return 0;
    }
    std::string mainStaged = stage.Add(target, true);
    tSavePlan plan;
    plan.waves.resize(m_waves.size());

    CRiffFile file;
    if (!file.Open(mainStaged.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE)) {
        ShowWriterText("Error opening " + mainStaged);
        return 0;
    }
    bool ok = WriteProgramData(file, false) && WritePool(file, target, stage, plan);
    ok = ok && (!writeObjects || m_doPool->SaveFiles(target, stage)) && WriteTail(file);
    if (!file.Close() && ok) {
        ShowWriterText("Error closing file");
        m_doPool->AbandonSave();
        return 0;
    }
    if (!ok) {
        ShowWriterText("File write error");
        m_doPool->AbandonSave();
        return 0;
    }
    if (m_progressFn)
        m_progressFn(100, "Calculating loading requirements", m_progressCtx);
    if (!UpdateLoadingRequirements(mainStaged)) {
        m_doPool->AbandonSave();
        return 0;
    }

    // Everything is complete: into place, extension files first, the main file last.
    std::string failed;
    bool committed = stage.Commit(&failed);
    if (!committed)
        ShowCannotOpen(failed, GetLastError());
    for (size_t i = 0; i < m_waves.size() && i < plan.waves.size(); ++i) {
        const tWavePlacement& p = plan.waves[i];
        if (!p.written)
            continue;
        CInstrWave& wave = *m_waves[i];
        // An owned temporary copy is no longer needed once the data is in place.
        if (wave.OwnsSource())
            wave.DeleteTempFile();
        wave.SetSourcePath("", false);
        wave.SetFileIndex(p.fileIndex);
        wave.SetFilePath(stage.IsMoved(p.target) ? p.target : stage.StagedPath(p.target));
        wave.SetListPos(p.listPos);
        wave.SetDataOffset(p.dataOffset);
        wave.SetPoolOffset(p.poolOffset);
        wave.SetModified(false);
    }
    if (writeObjects)
        m_doPool->CommitSave(stage);
    m_path = stage.IsMoved(target) ? target : mainStaged;
    m_ptblPos = plan.ptblPos;
    memcpy(m_poolEnd, plan.poolEnd, sizeof(m_poolEnd));
    m_layoutV3Regular = true;
    m_layoutV2Regular = false;
    if (!committed)
        return 0;
    if (samePath && writeObjects)
        m_doPool->DeleteUnusedFiles(target, GetExtensionFileCount());
    return 1;
}

bool CInstrFile::QuickSaveFits(const std::string& target)
{
    // The file on disk must still be the one the model describes: 'ptbl' where it was
    // and the wave pool ending where it did.
    CRiffFile file;
    if (!file.Open(target.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ))
        return false;
    uint32_t size = 0, dataOffset = 0;
    if (!file.Descend(kIdPtbl, FALSE, &size, &dataOffset) || dataOffset != m_ptblPos + 8 || !file.Ascend())
        return false;
    if (!file.Descend(kIdWvpl, TRUE) && !file.Descend(kIdDwpl, TRUE))
        return false;
    return CurrentDataEnd(file) == m_poolEnd[0];
}

// The new bytes of one changed wave, in a scratch file until they go into place.
struct CInstrFile::tWaveRewrite
{
    size_t wave = 0;
    std::string file;     // the instrument or extension file that holds the wave
    uint32_t listPos = 0; // its LIST 'wave' there
    uint32_t size = 0;    // the LIST's bytes, header and pad included
    uint32_t dataPos = 0; // the data's offset from the LIST's start
    std::string scratch;  // the new LIST from byte 12 of this file on
};

int CInstrFile::PrepareWaveRewrites(const std::string& target, std::vector<tWaveRewrite>& rewrites)
{
    const std::string folder = FolderOf(target);
    const int total = GetWaveCount();
    for (size_t i = 0; i < m_waves.size(); ++i) {
        CInstrWave& wave = *m_waves[i];
        if (!wave.IsModified())
            continue;
        // The wave stays where it is, in the file the model names for it.
        const int index = wave.GetFileIndex();
        const tExtensionFileEntry* entry = index > 0 ? GetExtensionFile(index - 1) : nullptr;
        if (index < 0 || index != wave.GetTargetFileIndex() || (index > 0 && !entry))
            return -1;
        tWaveRewrite r;
        r.wave = i;
        r.file = index == 0 ? target : folder + EntryName(*entry);
        r.listPos = wave.GetListPos();
        if (!PathsEqualNoCase(r.file.c_str(), wave.GetFilePath().c_str()) || r.listPos < 12)
            return -1;
        uint8_t header[12] = {};
        {
            HANDLE h = CreateFileA(r.file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                return -1;
            bool read = ReadFileAt(h, r.listPos, header, sizeof(header));
            CloseHandle(h);
            if (!read || memcmp(header, "LIST", 4) != 0 || memcmp(header + 8, "wave", 4) != 0)
                return -1;
        }
        uint32_t oldData = 0;
        memcpy(&oldData, header + 4, 4);
        uint64_t oldSize = 8 + uint64_t(oldData) + (oldData & 1);

        if (m_progressFn)
            m_progressFn(int(i * 100 / size_t(total ? total : 1)), wave.GetName().c_str(), m_progressCtx);
        char scratch[MAX_PATH];
        if (!MakeTempName(scratch, sizeof(scratch), "vxw")) {
            ShowWriterText("Write failed: unable to find a name for the temp file.");
            return 0;
        }
        r.scratch = scratch;
        rewrites.push_back(r);
        // The wave keeps its present home until the whole save is in place.
        const uint32_t oldOffset = wave.GetDataOffset();
        const bool wasRestructured = wave.IsStructureChanged();
        CRiffFile file;
        bool ok = file.Open(scratch, RIFF_FORM_DLS, RIFF_MODE_CREATE) && file.CreateList(kIdWave);
        uint32_t dataPos = ok ? wave.Write(file, true, 0) : 0;
        ok = ok && dataPos > 12 && file.Ascend();
        LONG end = ok ? file.Tell() : -1;
        if (!file.Close())
            ok = false;
        wave.SetDataOffset(oldOffset);
        wave.SetModified(true);
        wave.SetStructureChanged(wasRestructured);
        if (!ok || end <= 12) {
            ShowWriterText("File write error");
            return 0;
        }
        // Only a LIST of exactly the old size goes in place.
        if (uint64_t(end - 12) != oldSize)
            return -1;
        rewrites.back().size = uint32_t(oldSize);
        rewrites.back().dataPos = dataPos - 12;
    }
    return 1;
}

int CInstrFile::QuickSave(const std::string& target, bool writeObjects)
{
    if (!QuickSaveFits(target))
        return -1;

    // Everything new is made first, in scratch files: the program data (used only when
    // it has exactly the size of the old) and every changed wave (exactly its old size).
    struct tScratch
    {
        std::vector<tWaveRewrite> waves;
        ~tScratch()
        {
            for (const tWaveRewrite& r : waves)
                DeleteFileA(r.scratch.c_str());
        }
    } scratch;
    char programPath[MAX_PATH];
    if (!MakeTempName(programPath, sizeof(programPath), "vxa")) {
        ShowWriterText("Write failed: unable to find a name for the temp file.");
        return 0;
    }
    bool ok;
    LONG end;
    {
        CRiffFile file;
        if (!file.Open(programPath, RIFF_FORM_DLS, RIFF_MODE_CREATE)) {
            DeleteFileA(programPath);
            ShowWriterText(std::string("Error opening ") + programPath);
            return 0;
        }
        ok = WriteProgramData(file, false) != 0;
        end = file.Tell();
        if (!file.Close())
            ok = false;
    }
    uint32_t programSize = 0;
    uint8_t* programBytes = ReadWholeFile(programPath, &programSize);
    std::vector<uint8_t> program;
    if (programBytes && end > 12 && uint32_t(end) <= programSize)
        program.assign(programBytes + 12, programBytes + end);
    delete[] programBytes;
    DeleteFileA(programPath);
    if (!ok || program.empty()) {
        ShowWriterText("File write error");
        return 0;
    }
    if (uint32_t(end) != m_ptblPos)
        return -1;
    int prepared = PrepareWaveRewrites(target, scratch.waves);
    if (prepared <= 0)
        return prepared;

    // Data-object files are never written in place: complete in a private folder first,
    // moved over the user's ones only when the main file is done.
    CSaveStage stage;
    if (writeObjects) {
        const std::string folder = FolderOf(target);
        DWORD error = 0;
        for (int n = kPoolFileFirst; n >= m_doPool->GetLowestFile(); --n) {
            const tExtensionFileEntry* e = m_doPool->GetExtensionEntry(n);
            if (e && !CanReplaceFile(folder + EntryName(*e), &error)) {
                ShowCannotOpen(folder + EntryName(*e), error);
                return 0;
            }
        }
        if (!stage.Create()) {
            ShowWriterText("Write failed: unable to find a name for the temp file.");
            return 0;
        }
        if (!m_doPool->SaveFiles(target, stage)) {
            ShowWriterText("File write error");
            m_doPool->AbandonSave();
            return 0;
        }
    }

    // Every file to be written opens before anything is written, and the bytes it will
    // lose are kept: the program data (from the file's start, whose form size changes
    // with the tail), each changed wave, and everything after the wave pool.
    CInPlaceUndo undo;
    DWORD error = 0;
    HANDLE main = undo.AddFile(target, &error);
    if (main == INVALID_HANDLE_VALUE) {
        ShowCannotOpen(target, error);
        return 0;
    }
    for (const tWaveRewrite& r : scratch.waves) {
        if (undo.AddFile(r.file, &error) == INVALID_HANDLE_VALUE) {
            ShowCannotOpen(r.file, error);
            return 0;
        }
    }
    uint64_t length = 0;
    ok = GetFileLength(main, &length) && length >= m_poolEnd[0] && undo.Keep(main, 0, 12 + program.size()) &&
         undo.Keep(main, m_poolEnd[0], length - m_poolEnd[0]);
    for (const tWaveRewrite& r : scratch.waves)
        ok = ok && undo.Keep(undo.AddFile(r.file, nullptr), r.listPos, r.size);
    if (!ok) {
        ShowWriterText("File write error");
        return 0;
    }

    // Into place: the program data, the waves, then (3) checksums, file lists and (4)
    // the loading requirements after the wave pool.
    ok = WriteFileAt(main, 12, program.data(), uint32_t(program.size()));
    for (const tWaveRewrite& r : scratch.waves) {
        HANDLE from = CreateFileA(r.scratch.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = ok && from != INVALID_HANDLE_VALUE &&
             CopyFileRange(from, 12, undo.AddFile(r.file, nullptr), r.listPos, r.size);
        if (from != INVALID_HANDLE_VALUE)
            CloseHandle(from);
    }
    LONG tailEnd = -1;
    if (ok) {
        CRiffFile file;
        ok = file.Open(target.c_str(), RIFF_FORM_DLS, RIFF_MODE_READWRITE) &&
             file.Seek(LONG(m_poolEnd[0]), RIFF_SEEK_SET) == LONG(m_poolEnd[0]) && WriteTail(file) &&
             file.MarkChunkDirty();
        tailEnd = ok ? file.Tell() : -1;
        if (!file.Close())
            ok = false;
    }
    ok = ok && TruncateFileAt(main, uint64_t(tailEnd));
    if (!ok)
        ShowWriterText("File write error");
    if (m_progressFn)
        m_progressFn(100, "Calculating loading requirements", m_progressCtx);
    if (!ok || !UpdateLoadingRequirements(target)) {
        undo.Restore();
        m_doPool->AbandonSave();
        return 0;
    }
    if (writeObjects) {
        std::string failed;
        if (!stage.Commit(&failed)) {
            ShowCannotOpen(failed, GetLastError());
            // The main file names the data-object files as they were; those moved
            // already stay with the staged ones on disk (kept) for the user.
            undo.Restore();
            m_doPool->AbandonSave();
            return 0;
        }
        m_doPool->CommitSave(stage);
        m_doPool->DeleteUnusedFiles(target, GetExtensionFileCount());
    }

    // The changed waves now live where they were written.
    for (const tWaveRewrite& r : scratch.waves) {
        CInstrWave& wave = *m_waves[r.wave];
        if (wave.OwnsSource())
            wave.DeleteTempFile();
        wave.SetSourcePath("", false);
        wave.SetDataOffset(r.listPos + r.dataPos);
        wave.SetModified(false);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Data objects

int CInstrFile::LoadDataObjects(const char* path, PFN_INSTR_PROGRESS progress, void* context)
{
    if (!path || !*path)
        return 0;
    // A file whose instruments use no effect and which lists no data-object file has
    // nothing to read.
    bool anyEffect = false;
    for (const auto& instrument : m_instruments)
        if (instrument->GetEffectTable() && instrument->GetEffectTable()->count > 0)
            anyEffect = true;
    if (!m_path.empty() && !anyEffect && m_doPool->GetLowestFile() > kPoolFileFirst)
        return 1;
    return m_doPool->ReadAll(path, progress, context);
}

int CInstrFile::AddDataBlock(const uint8_t effectKey[16], const void* data, uint32_t size, tDataObjItem* item,
                             uint32_t kind)
{
    // The objects of the file come first, so that the indices of the keyed table and
    // the pool table stay those of the file.
    LoadDataObjectsOnce();
    int index = m_doPool->AddBlock(effectKey, data, size, item, kind);
    if (index >= 0)
        m_modified = 1;
    return index;
}
