// Reading an instrument file into the model: list mode (no waves) and the full read with
// the extension files, checksums and the verdicts on the file's layout.
//
// The file is outside input. Every size is checked against the chunk around it, every
// count against the bytes that hold it, and names of extension files may only name a
// file beside the main file. A file that fails any check is refused as a whole: the
// model is emptied, so nothing half-read can be saved over the user's file.
#include "instfile/InstrFile.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "instfile/InstrFormatChecks.h"
#include "instfile/ReadLayout.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {
const char kNotValidVxa[] = " could not be opened, or is not a valid .vxa file.";
const char kNotValidInstrument[] = " could not be opened, or is not a valid Vexa instrument file.";
const char kIrregularText[] =
    "This file has an irregular structure.  One possible explanation is that it was written by an "
    "application other than the VexaStudio Editor.  A full save will be required if you modify the file.";

void ShowText(const std::string& text)
{
    ShowMessageBoxStr(text, nullptr, MB_OK);
}

// On false the file is closed again, also when it opened but its form does not fit, so a caller
// has nothing to release.
bool OpenInstrumentFile(CRiffFile& file, const char* path)
{
    if (!file.Open(path, RIFF_FORM_DLS, RIFF_MODE_READ))
        return false;
    if (FormFitsFile(file))
        return true;
    file.Close();
    return false;
}

// The 64-bit product keeps done * 100 from wrapping for large 32-bit counts. Totals come from the
// file and can be too small, hence the cap: 3 of 8 gives 37, 9 of 8 gives 100.
int Percent(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 0;
    uint64_t p = done * 100 / total;
    return p > 100 ? 100 : int(p);
}

bool EndsWithNoCase(const char* text, const char* tail)
{
    size_t n = strlen(text), m = strlen(tail);
    // The length test has to come first, since text + n - m would point before the string when the
    // tail is the longer one.
    return n >= m && _stricmp(text + n - m, tail) == 0;
}
}

// Puts the model back to an empty one of the current version. m_cancelled is left alone, so after
// a failed read it still tells a cancel from an error.
void CInstrFile::ClearContents()
{
    m_instruments.clear();
    m_waves.clear();
    for (std::string& text : m_info)
        text.clear();
    m_groupNames.clear();
    m_importedSoundFont = false;
    m_path.clear();
    m_ptblPos = 0;
    m_mainPoolPos = 0;
    memset(m_poolEnd, 0, sizeof(m_poolEnd));
    m_poolTable.clear();
    memset(m_guid, 0, sizeof(m_guid));
    m_version = kVersionCurrent;
    m_versionDate = kVersionDateCurrent;
    m_modified = 0;
    m_fullSaveRequired = 0;
    m_archiveFlag = false;
    m_progressFn = nullptr;
    m_progressCtx = nullptr;
    m_extFiles.clear();
    m_poolMap.clear();
    m_layoutV2Regular = false;
    m_layoutV3Regular = false;
    // A fresh pool replaces the old one instead of a null pointer, because other methods use
    // m_doPool without testing it.
    m_doPool.reset(new CDataObjPool());
}

// Common exit of the two top-level reads. It returns their failure value, so they can close, empty
// the model and leave in one statement. The progress callback and its context are dropped with the
// contents.
int CInstrFile::ReadFailed(CRiffFile& file)
{
    file.Close();
    ClearContents();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Chunks of the top level

int CInstrFile::ReadInfo(CRiffFile& file, CReadLayout& layout, uint8_t* ifil)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    // Each entered chunk is left by the Ascend at the end of the body, known or not, so that the
    // next call finds its sibling. The walk ends with kChunkEnd when the list is used up, and any
    // other result makes the method fail.
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (!isList && id == kIdIfil) {
            if (ifil)
                file.Read(ifil, 4);
        } else if (!isList) {
            for (int slot = 0; slot < kInfoSlotCount; ++slot) {
                if (kInfoSlots[slot].id != id)
                    continue;
                char text[1025];
                file.ReadString(text, sizeof(text));
                SetInfo(slot, text);
                if (slot == kInfoSlotArchive)
                    m_archiveFlag = (text[0] & 1) != 0;
                break;
            }
        }
        file.Ascend();
    }
    return r == kChunkEnd;
}

int CInstrFile::ReadSampleGroups(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kId3gnl) {
            // The names are walked inside the list, and that walk reuses id and isList. The list's
            // own size is kept for the layout test that follows, which can run only after the
            // groups are counted.
            uint32_t listSize = size;
            uint32_t groups = 0;
            uint32_t nameSize;
            int inner;
            while ((inner = EnterNextChunk(file, layout, &id, &isList, &nameSize)) == kChunkEntered) {
                if (!isList && id == kId3gnm) {
                    char name[kGroupNameWidth + 1];
                    file.ReadString(name, sizeof(name));
                    // Format 2 keeps empty names as groups; later formats pad with them.
                    if (name[0] || m_version < kVersionCurrent) {
                        m_groupNames.push_back(name);
                        ++groups;
                    }
                }
                file.Ascend();
            }
            if (inner == kChunkDamaged)
                return 0;
            // A regular V3 list has at least kMinGroupChunks name chunks of fixed width, padded
            // with empty ones, so its size follows from the larger of the two counts. Another size
            // costs the file its V3 verdict but does not stop the read.
            uint32_t padded = groups > uint32_t(kMinGroupChunks) ? groups : uint32_t(kMinGroupChunks);
            if (listSize != kListTypeBytes + (kChunkHeaderBytes + kGroupNameWidth) * padded)
                layout.NotV3();
        }
        file.Ascend();
    }
    return r == kChunkEnd;
}

// Expects the read position at the start of the chunk data. With cues null it delivers just the
// clamped count, which the full read uses to size its pool map; list mode also keeps the cues
// themselves.
int CInstrFile::ReadPoolTableChunk(CRiffFile& file, CReadLayout& layout, uint32_t size, uint32_t* count,
                                   std::vector<tPoolCue>* cues)
{
    *count = 0;
    uint32_t dataPos = CurrentDataPos(file);
    // The preamble is the distance from the start of the chunk data to the first cue. When it is
    // shorter than the standard header there is no count to read, and the table is taken as empty.
    uint32_t preamble = 0;
    file.Read(&preamble, 4);
    uint32_t stored = 0;
    if (preamble >= kSizePtblHeader)
        file.Read(&stored, 4);
    uint32_t cueSize = PoolCueBytes(layout.Version());
    // Never more cues than the chunk holds after its preamble.
    uint32_t room = TableEntryRoom(size, preamble, cueSize);
    // A stored count of 1000 in a chunk with room for 10 cues gives 10, which bounds the
    // allocation and the reads below.
    uint32_t n = stored < room ? stored : room;
    *count = n;
    if (!cues)
        return 1;
    cues->assign(n, tPoolCue{0, 0});
    if (n == 0)
        return 1;
    // The seek uses the stored preamble, not the current position, because a preamble longer than
    // the two values read above puts the first cue further on.
    if (file.Seek(LONG(dataPos + preamble), RIFF_SEEK_SET) != LONG(dataPos + preamble))
        return 0;
    if (cueSize == kSizePoolCue)
        return file.Read(cues->data(), n * kSizePoolCue) ? 1 : 0;
    // Cues of the shorter form hold an offset alone. They are read into a separate array and
    // widened with file index 0, the main file, so that callers see one cue type.
    std::vector<uint32_t> offsets(n);
    if (!file.Read(offsets.data(), n * kSizePoolCueV2))
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        (*cues)[i] = tPoolCue{0, offsets[i]};
    return 1;
}

int CInstrFile::ReadExtensionList(CRiffFile& file, CReadLayout& layout, uint32_t size)
{
    uint32_t n = 0;
    file.Read(&n, kSizeXfilHeader);
    // The list takes at most the format's limit, and what the chunk holds.
    if (n > uint32_t(kMaxExtensionFiles))
        n = kMaxExtensionFiles;
    uint32_t room = ExtensionEntryRoom(size);
    if (n > room)
        n = room;
    std::vector<tExtensionFileEntry> files(n);
    for (tExtensionFileEntry& e : files) {
        // These names are later joined to the folder of the main file, so an entry with anything
        // but a plain name ends the read here. The list is handed to the model after the loop, so
        // a bad entry leaves no partial list behind.
        if (!file.Read(&e, sizeof(e)) || !IsPlainFileName(e.name, sizeof(e.name))) {
            layout.Damaged();
            return 0;
        }
    }
    SetExtensionFiles(files);
    return 1;
}

int CInstrFile::ReadDataObjectList(CRiffFile& file, uint32_t size)
{
    // The data-object files themselves are read when the pool is loaded.
    m_doPool->ReadExtensionList(file, GetExtensionFileCount(), size);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Instruments

int CInstrFile::ReadInstruments(CRiffFile& file, CReadLayout& layout, uint32_t expected)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    uint32_t read = 0;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kIdIns) {
            CInstrument* instrument = new CInstrument();
            if (!instrument->Read(file, layout)) {
                // The instrument belongs to this method until AddInstrument hands it to the model,
                // so a failed read has to delete it.
                delete instrument;
                return 0;
            }
            AddInstrument(instrument, true);
            ++read;
            if (m_progressFn && expected > 0) {
                std::string text = "Reading instruments: " + instrument->GetName();
                // A nonzero answer from the callback cancels. The zero returned here makes the
                // caller empty the model, and since the layout is not marked damaged, no message
                // about an invalid file appears.
                if (m_progressFn(Percent(read, expected), text.c_str(), m_progressCtx)) {
                    m_cancelled = true;
                    return 0;
                }
            }
        }
        file.Ascend();
    }
    if (r == kChunkDamaged)
        return 0;
    // Runs after the last instrument, because a free bank can be found only when the bank and
    // program pairs of the whole file are known.
    MoveDrumBanks();
    return 1;
}

// Gives instruments with the drum flag a bank without it and keeps their program. The search looks
// above the old number first and below it only when nothing higher is free. If neither side has a
// free bank, the instrument stays where it is and is not counted.
void CInstrFile::MoveDrumBanks()
{
    int moved = 0;
    for (const auto& owned : m_instruments) {
        CInstrument* instrument = owned.get();
        uint32_t bank = instrument->GetBank();
        if (!(bank & kBankDrumFlag))
            continue;
        uint32_t base = bank & ~kBankDrumFlag;
        uint32_t program = instrument->GetProgram();
        auto isFree = [&](uint32_t b) { return !IsBankProgramTaken(b, program, instrument); };

        // IsBankProgramTaken either refuses a few exact pairs (then a free number lies
        // within the instrument count of the start) or everything but the one pair all
        // other instruments share (then only that bank can be free). Trying those
        // numbers finds what a full walk of the bank numbers would find, in its order.
        uint32_t reach = uint32_t(m_instruments.size()) + 2;
        bool found = false;
        uint32_t result = 0;
        // Keeps the candidate closest to the old bank: the lowest one on the way up, the highest
        // on the way down. Candidates may therefore come in any order and more than once.
        auto consider = [&](uint32_t b, bool upwards) {
            if (!isFree(b))
                return;
            if (!found || (upwards ? b < result : b > result))
                result = b;
            found = true;
        };
        // With three instruments reach is 5, so a base of 10 tries 11 to 15. The second bound
        // keeps the sum within 31 bits and ends the loop before it could wrap.
        for (uint32_t k = 1; k <= reach && base + k <= 0x7FFFFFFFu; ++k)
            consider(base + k, true);
        for (const auto& other : m_instruments) {
            uint32_t b = other->GetBank();
            if (b > base && b <= 0x7FFFFFFFu)
                consider(b, true);
        }
        if (!found) {
            // Going down stops at bank 1, since base > k keeps the difference above zero. A base
            // of 3 tries 2 and then 1, and a base of 0 or 1 tries nothing.
            for (uint32_t k = 1; k <= reach && base > k; ++k)
                consider(base - k, false);
            for (const auto& other : m_instruments) {
                uint32_t b = other->GetBank();
                if (b < base && b >= 1)
                    consider(b, false);
            }
        }
        if (found) {
            // The new bank is set at once, before the next drum instrument is examined, so that
            // two of them with the same program are not sent to the same number.
            instrument->SetBankProgram(result, program);
            ++moved;
        }
    }
    if (moved == 1)
        ShowText("One instrument was assigned to a \"drum\" bank, which is not legal in V3 .vxa files.  "
                 "It has been moved to the nearest normal bank number.");
    else if (moved > 1) {
        char text[300];
        snprintf(text, sizeof(text),
                 "%d instruments were assigned to \"drum\" banks, which are not legal in V3 .vxa files.  "
                 "They have been moved to the nearest normal bank number.",
                 moved);
        ShowText(text);
    }
}

// ---------------------------------------------------------------------------------------
// Waves

CInstrWave* CInstrFile::ReadWave(CRiffFile& file, CReadLayout& layout)
{
    CInstrWave* wave = new CInstrWave();
    // The read position is at the list's data, so taking off the header size gives the place where
    // the list chunk itself begins. ReadWavePool derives the pool offset from it.
    wave->SetListPos(CurrentDataPos(file) - kChunkHeaderBytes);
    bool hasFmt = false, hasData = false;
    if (!wave->ParseWaveChunks(file, &layout, CInstrWave::kParseNames | CInstrWave::kParseWsmp, &hasFmt,
                               &hasData)) {
        delete wave;
        return nullptr;
    }
    if (!hasFmt || !hasData) {
        // A wave without format or data keeps its place in the pool, so that the pool
        // indices of later waves and every link to them stay right; it holds no data and
        // the next save leaves it out.
        wave->SetDataSize(0);
        wave->SetLoops({});
        wave->SetNoData(true);
        layout.Irregular();
    }
    // Comes last, so that the values set while reading do not leave a freshly read wave marked as
    // changed. The caller then owns the wave until it adds it to the model.
    wave->SetModified(false);
    return wave;
}

int CInstrFile::ReadWavePool(CRiffFile& file, CReadLayout& layout, int fileIndex, uint32_t expected)
{
    std::string wavePath = m_path;
    // File index 0 is the main file and the extension files count from 1, hence the minus one into
    // m_extFiles.
    if (fileIndex > 0 && !MakePathInFolderOf(wavePath, m_path, m_extFiles[size_t(fileIndex - 1)].name)) {
        layout.Damaged();
        return 0;
    }
    // The map grows by this file's share before its waves are added. A main file with 10 cues and
    // an extension with 4 give 14 slots, and waves beyond the announced number are added without a
    // map entry.
    m_poolMap.resize(m_poolMap.size() + expected, 0);
    uint32_t poolStart = CurrentDataPos(file) + kListTypeBytes;
    uint32_t position = 0;

    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kIdWave) {
            CInstrWave* wave = ReadWave(file, layout);
            if (!wave)
                return 0;
            wave->SetFilePath(wavePath);
            wave->SetFileIndex(fileIndex);
            // Offsets count from the first chunk inside the pool list, after the list type, so the
            // first chunk has offset 0. List mode reports the same base through m_mainPoolPos.
            wave->SetPoolOffset(wave->GetListPos() - poolStart);
            int index = AddWave(wave);
            // The substitute name needs the index that AddWave returns. That index runs on across
            // the extension files, while position starts again at 0 in each of them.
            if (wave->GetName().empty())
                wave->SetName("Wave " + std::to_string(index));
            if (size_t(index) < m_poolMap.size())
                m_poolMap[size_t(index)] = uint32_t(fileIndex) << 24 | position;
            ++position;
            if (m_progressFn && expected > 0) {
                std::string text = "Reading wave pool: " + wave->GetName();
                if (m_progressFn(Percent(uint64_t(index), expected), text.c_str(), m_progressCtx)) {
                    m_cancelled = true;
                    return 0;
                }
            }
        }
        file.Ascend();
    }
    return r == kChunkEnd;
}

// Adds the waves of one extension file behind those already read. The index counts from 1. A file
// that cannot be opened is reported here without marking the layout as damaged, so Read adds no
// second message.
int CInstrFile::ReadExtensionWavePool(int fileIndex, CReadLayout& layout)
{
    const tExtensionFileEntry* entry = GetExtensionFile(fileIndex - 1);
    std::string path;
    if (!entry || !MakePathInFolderOf(path, m_path, entry->name)) {
        layout.Damaged();
        return 0;
    }
    CRiffFile file;
    if (!OpenInstrumentFile(file, path.c_str())) {
        ShowText(path + " was specified as a pool extension file, but could not be opened.  " +
                 "Some samples may be missing from this session.");
        return 0;
    }
    uint32_t count = 0;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    bool ok = true;
    while (ok && (r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (!isList && id == kIdDlid) {
            uint8_t guid[16];
            file.Read(guid, sizeof(guid));
            // A different ID only brings a warning and the waves are still read, since the samples
            // may fit all the same.
            if (memcmp(guid, entry->guid, sizeof(guid)) != 0)
                ShowText("Warning: the pool extension file " + path +
                         " has an internal ID that does not match the main .vxa." +
                         "  It may not contain the correct samples, or they may not" + " map as intended.");
        } else if (!isList && id == kIdPtbl) {
            uint32_t preamble = 0;
            file.Read(&preamble, 4);
            // Reading the preamble moved the position, and ReadPoolTableChunk needs to start at
            // the beginning of the chunk data.
            file.Seek(LONG(CurrentDataPos(file)), RIFF_SEEK_SET);
            if (preamble != 8)
                layout.Irregular();
            ok = ReadPoolTableChunk(file, layout, size, &count, nullptr) != 0;
        } else if (isList && (id == kIdWvpl || id == kIdDwpl)) {
            SetPoolEnd(fileIndex, CurrentDataEnd(file));
            // The count is the one from the pool table, so that chunk has to come before the pool
            // for the map to get its slots.
            ok = ReadWavePool(file, layout, fileIndex, count) != 0;
        }
        if (ok)
            file.Ascend();
    }
    file.Close();
    return ok && r != kChunkDamaged && !layout.IsDamaged();
}

// ---------------------------------------------------------------------------------------
// List mode

int CInstrFile::ReadInstrumentList(const char* path, uint32_t* poolCount)
{
    m_instruments.clear();
    m_cancelled = false;
    if (poolCount)
        *poolCount = 0;
    CRiffFile file;
    if (!path || !OpenInstrumentFile(file, path)) {
        ShowText(std::string(path ? path : "") + kNotValidVxa);
        return ReadFailed(file);
    }
    m_path = path;

    // The version decides the size of the records that follow it.
    tVersionChunk vers = {m_version, m_versionDate};
    // The present values are the defaults, so a file without a version chunk keeps them. This has
    // to happen before the layout object is built, as that takes the version and decides the cue
    // size.
    if (file.ReadChunk(kIdVers, &vers, sizeof(vers), TRUE)) {
        m_version = vers.version;
        m_versionDate = vers.date;
    }
    if (IsAboveCurrentVersion(m_version)) {
        char text[160];
        // The major number is in the upper 16 bits and the minor in the lower: 0x00040001 is shown
        // as 4.1.
        snprintf(text, sizeof(text),
                 "This version %d.%d file cannot be read by this version of the Instrument Editor.",
                 int(m_version >> 16), int(m_version & 0xFFFF));
        ShowText(text);
        return ReadFailed(file);
    }
    CReadLayout layout(m_version);

    uint32_t instrumentCount = 0;
    bool ok = true;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    // A damaged chunk ends the walk; the layout keeps the mark.
    while (ok && EnterNextChunk(file, layout, &id, &isList, &size) == kChunkEntered) {
        bool stop = false;
        if (isList && id == kIdInfo)
            ok = ReadInfo(file, layout, nullptr) != 0;
        else if (isList && (id == kIdWvpl || id == kIdDwpl))
            m_mainPoolPos = CurrentDataPos(file) + kListTypeBytes;
        else if (isList && id == kIdLins)
            ok = ReadInstruments(file, layout, instrumentCount) != 0;
        else if (!isList && id == kIdDlid)
            file.Read(m_guid, sizeof(m_guid));
        else if (!isList && id == kIdColh)
            file.Read(&instrumentCount, 4);
        else if (!isList && id == kIdPtbl) {
            m_ptblPos = CurrentDataPos(file) - kChunkHeaderBytes;
            uint32_t count = 0;
            ok = ReadPoolTableChunk(file, layout, size, &count, &m_poolTable) != 0;
            if (poolCount)
                *poolCount = count;
        } else if (!isList && id == kIdXfil) {
            ok = ReadExtensionList(file, layout, size) != 0;
            // The walk ends with the extension list, so chunks behind it are not read in this
            // mode.
            stop = true;
        }
        if (ok)
            file.Ascend();
        if (stop)
            break;
    }
    // Every cue must name the main file or a listed extension file.
    for (const tPoolCue& cue : m_poolTable)
        if (!CueNamesFile(cue.fileIndex, uint32_t(GetExtensionFileCount()) + 1))
            layout.Damaged();
    // A cancel or a plain read error leaves without a message; only a damaged layout is reported
    // as an invalid file.
    if (!ok || layout.IsDamaged()) {
        if (layout.IsDamaged())
            ShowText(std::string(path) + kNotValidVxa);
        if (poolCount)
            *poolCount = 0;
        return ReadFailed(file);
    }
    file.Close();
    // A model read whole is unmodified. Callers load waves by these links through the
    // pool table: a link past it is repaired as the full read repairs it, said and marked.
    ClearModified();
    // Has to follow ClearModified, which would otherwise wipe out the mark that a repair leaves.
    if (FixWaveLinksBeyond(uint32_t(m_poolTable.size())) > 0) {
        m_modified = 1;
        ShowText("Some bad wave links were fixed.");
    }
    return 1;
}

// Answers only after a list read: a model that holds waves, or has no pool table or pool position,
// is refused. The cues are copied at the very end, so a failure leaves the results empty.
int CInstrFile::GetPoolTable(std::vector<tPoolCue>& entries, uint32_t* mainPoolPos,
                             uint32_t* extPoolPos) const
{
    entries.clear();
    *mainPoolPos = 0;
    *extPoolPos = 0;
    if (m_poolTable.empty() || !m_waves.empty() || m_mainPoolPos == 0)
        return 0;
    if (!m_extFiles.empty()) {
        std::string path;
        // Just the first extension file is opened, as there is one position to return for the
        // extension pools.
        if (!IsPlainFileName(m_extFiles[0].name, sizeof(m_extFiles[0].name)) ||
            !MakePathInFolderOf(path, m_path, m_extFiles[0].name))
            return 0;
        CRiffFile file;
        if (!OpenInstrumentFile(file, path.c_str())) {
            ShowText(path + " could not be opened, or is not a valid extension file.");
            return 0;
        }
        // The failed search for wvpl has moved through the file, so the position goes back to the
        // start before dwpl is tried.
        if (!file.Descend(kIdWvpl, TRUE) && !(file.Rewind() && file.Descend(kIdDwpl, TRUE))) {
            ShowText("Error locating wvpl in " + path);
            return 0;
        }
        *extPoolPos = CurrentDataPos(file) + kListTypeBytes;
    }
    entries = m_poolTable;
    *mainPoolPos = m_mainPoolPos;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Full read

int CInstrFile::Read(const char* path, PFN_INSTR_PROGRESS progress, void* context)
{
    if (GetInstrumentCount() > 0 || GetWaveCount() > 0 || !path)
        return 0;
    m_cancelled = false;
    m_importedSoundFont = false;
    m_path = path;

    if (strlen(path) > 3 && EndsWithNoCase(path, ".sf2")) {
        // An import is marked as changed from the start. If it fails, ClearContents takes the mark
        // away again together with the path.
        SetModified(true);
        int result = ImportSoundFont(path);
        if (result)
            m_importedSoundFont = true;
        else
            ClearContents();
        return result;
    }

    CRiffFile file;
    if (!OpenInstrumentFile(file, path)) {
        ShowText(std::string(path) + kNotValidInstrument);
        return ReadFailed(file);
    }
    m_progressFn = progress;
    m_progressCtx = context;
    if (progress)
        progress(1, "Reading instrument pool", context);

    tVersionChunk vers = {m_version, m_versionDate};
    if (file.ReadChunk(kIdVers, &vers, sizeof(vers), TRUE)) {
        m_version = vers.version;
        m_versionDate = vers.date;
    }
    if (IsAboveCurrentVersion(m_version)) {
        char text[160];
        snprintf(text, sizeof(text),
                 "This version %d.%d file cannot be read by this version of the Instrument Editor.",
                 int(m_version >> 16), int(m_version & 0xFFFF));
        ShowText(text);
        return ReadFailed(file);
    }
    CReadLayout layout(m_version);

    uint32_t poolCount = 0;
    uint32_t instrumentCount = 0;
    std::vector<tWaveCrcEntry> crcs;
    bool ok = true;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while (ok && (r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList) {
            if (id == kIdInfo) {
                if (size != kInfoListDataSize)
                    layout.Irregular();
                ok = ReadInfo(file, layout, nullptr) != 0;
            } else if (id == kId3gri)
                ok = ReadSampleGroups(file, layout) != 0;
            else if (id == kIdWvpl || id == kIdDwpl) {
                // Makes sure that group 0 exists before waves are read, because waves with an
                // invalid group number are sent to it at the end.
                if (GetSampleGroupCount() == 0)
                    m_groupNames.push_back("Default Sample Group");
                SetPoolEnd(0, CurrentDataEnd(file));
                ok = ReadWavePool(file, layout, 0, poolCount) != 0;
            } else if (id == kIdLins)
                ok = ReadInstruments(file, layout, instrumentCount) != 0;
        } else if (id == kId3crc) {
            // The number of entries comes from the chunk size, so the read stays inside the chunk
            // and an incomplete entry at its end is left out.
            crcs.resize(size / sizeof(tWaveCrcEntry));
            if (!crcs.empty())
                ok = file.Read(crcs.data(), uint32_t(crcs.size() * sizeof(tWaveCrcEntry))) != 0;
        } else if (id == kIdDlid) {
            if (size != kSizeDlid) {
                ShowText("* * * dlid chunk has unexpected size.");
                layout.Irregular();
            }
            file.Read(m_guid, sizeof(m_guid));
        } else if (id == kIdDoxf) {
            ok = ReadDataObjectList(file, size) != 0;
            layout.NotV2();
        } else if (id == kIdColh) {
            if (size != kSizeColh) {
                ShowText("* * * colh chunk has unexpected size.");
                layout.Irregular();
            }
            file.Read(&instrumentCount, 4);
        } else if (id == kIdPtbl) {
            m_ptblPos = CurrentDataPos(file) - kChunkHeaderBytes;
            uint32_t preamble = 0, stored = 0;
            file.Read(&preamble, 4);
            file.Read(&stored, 4);
            // Computed in 64 bits because the stored count is unchecked here: with four-byte cues
            // a count of 0x40000000 would wrap to 0 in 32 bits and could pass for a matching size.
            uint64_t expected = uint64_t(PoolCueBytes(layout.Version())) * stored + kSizePtblHeader;
            if (size != expected) {
                ShowText("* * * pool table preamble has unexpected size.");
                layout.Irregular();
            }
            // Back to the start of the data, as ReadPoolTableChunk reads the preamble and count
            // itself.
            file.Seek(LONG(CurrentDataPos(file)), RIFF_SEEK_SET);
            ok = ReadPoolTableChunk(file, layout, size, &poolCount, nullptr) != 0;
        } else if (id == kIdXfil) {
            ok = ReadExtensionList(file, layout, size) != 0;
            layout.NotV2();
        } else if (id == kIdVers) {
            if (size != kSizeVers) {
                ShowText("* * * vers chunk has unexpected size.");
                layout.Irregular();
            }
        }
        if (ok)
            file.Ascend();
    }
    if (!ok || r == kChunkDamaged || layout.IsDamaged()) {
        if (layout.IsDamaged())
            ShowText(std::string(path) + kNotValidInstrument);
        return ReadFailed(file);
    }
    file.Close();

    // Extension files follow in list order after the main pool, which gives their waves the later
    // pool indices. One that fails ends the whole read.
    for (int i = 1; i <= GetExtensionFileCount(); ++i) {
        if (!ReadExtensionWavePool(i, layout)) {
            if (layout.IsDamaged())
                ShowText(std::string(path) + kNotValidInstrument);
            return ReadFailed(file);
        }
    }

    // Checksums: stored ones where the table has them, computed for the rest.
    int waves = GetWaveCount();
    for (int j = 0; j < waves; ++j) {
        CInstrWave* wave = GetWave(j);
        // The table is matched by pool index. With 5 waves and 3 entries, waves 0 to 2 use the
        // table and the checksums of waves 3 and 4 are computed from the file.
        if (size_t(j) < crcs.size()) {
            if (crcs[size_t(j)].valid == 1)
                wave->SetCrc(true, crcs[size_t(j)].crc);
            continue;
        }
        if (wave->HasNoData())
            continue;
        if (m_progressFn)
            m_progressFn(Percent(uint64_t(j), uint64_t(waves)), "Computing CRCs (pre-V2.2 file?)",
                         m_progressCtx);
        wave->ComputeCrcFromFile();
        wave->SetModified(false);
    }

    // The callback and its context belong to the caller and may not outlive this call, so they are
    // not kept in the model.
    m_progressFn = nullptr;
    m_progressCtx = nullptr;
    ClearModified();
    // Comes after ClearModified, because the verdicts may mark the model as modified again and
    // that mark has to last.
    ApplyVerdicts(layout);
    return 1;
}

void CInstrFile::ApplyVerdicts(const CReadLayout& layout)
{
    m_layoutV2Regular = layout.IsV2Regular();
    m_layoutV3Regular = layout.IsV3Regular();
    int major = GetVersionMajor();
    // Files up to major version 2 are judged by the V2 rules and major 3 by the V3 rules; another
    // major version counts as irregular.
    bool regular = major <= 2 ? layout.IsV2Regular() : (major == 3 && layout.IsV3Regular());
    if (!regular) {
        SetModified(true);
        ShowText(kIrregularText);
    }

    const char* software = GetInfo(kInfoSlotSoftware);
    // Compares just the leading 28 or 29 characters, the length of each name, so text that follows
    // the name, such as a version, does not matter.
    if (strncmp(software, "VexaStudio Instrument Editor", 28) != 0 &&
        strncmp(software, "VexaSampler Instrument Editor", 29) != 0)
        SetModified(true);

    // A version date other than the one expected for the major version marks the model as
    // modified. Version 1.0 is exempt from this test.
    if (m_version != 94 && m_version != 0x00010000) {
        if (((major == 1 || major == 2) && m_versionDate != kVersionDateV2) ||
            (major == 3 && m_versionDate != kVersionDateCurrent))
            SetModified(true);
    }

    if (FixBadWaveLinks() > 0) {
        m_modified = 1;
        ShowText("Some bad wave links were fixed.");
    }

    for (const auto& instrument : m_instruments) {
        for (int i = 0; i < instrument->GetRegionCount(); ++i) {
            CInstrRegion* region = instrument->GetRegion(i);
            int velocitySlot = region->FindSlotOfType(kDimVelocity);
            // Before version 3 the upper velocity limit is taken from the low byte of
            // velocityLimitV2, so 0x017F becomes 127. The limits have to be in place before the
            // splits are recomputed.
            if (major < 3 && velocitySlot >= 0)
                for (int d = 0; d < region->GetDimRegionCount(); ++d)
                    region->SetUpperLimit(d, velocitySlot,
                                          int(region->GetDimRegion(d)->params.velocityLimitV2 & 0xFF));
            region->RecomputeSplits();
        }
    }

    for (const auto& wave : m_waves)
        if (wave->GetGroup() >= uint32_t(GetSampleGroupCount()))
            wave->SetGroup(0);
}
