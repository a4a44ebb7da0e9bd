/*
 * Keeps the model's instruments, waves, texts and effect records consistent while they are edited.
 * The lists own their objects, and regions refer to waves by index into m_waves, so the order of
 * that list matters and links may need fixing against its size. Edits record their effect in two
 * flags: m_modified for a change, m_fullSaveRequired for one that calls for a full save. All
 * models of the process share a live count that decides when the edit folder is removed.
 */
#include "instfile/InstrFile.h"

#include <windows.h>
#include <objbase.h>
#include <cstring>

#include "instfile/TempFiles.h"

namespace {
// Live models of the process: the edit folder is removed when the last one goes, so a
// model never empties a folder another live model may be using.
volatile LONG g_liveModels = 0;

// Folds only A to Z; other bytes must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = char(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// Stops at width even when the field is full and has no terminator.
std::string CutText(const char* text, size_t width)
{
    return std::string(text, strnlen(text, width));
}
}

CInstrFile::CInstrFile()
    : m_cancelled(false), m_importedSoundFont(false), m_ptblPos(0), m_mainPoolPos(0),
      m_version(kVersionCurrent), m_versionDate(kVersionDateCurrent), m_modified(0), m_fullSaveRequired(0),
      m_archiveFlag(false), m_progressFn(nullptr), m_progressCtx(nullptr), m_layoutV2Regular(false),
      m_layoutV3Regular(false), m_doPool(new CDataObjPool())
{
    memset(m_poolEnd, 0, sizeof(m_poolEnd));
    memset(m_guid, 0, sizeof(m_guid));
    InterlockedIncrement(&g_liveModels);
}

CInstrFile::~CInstrFile()
{
    // Instruments and waves go before the count drops, so this model's objects are already
    // destroyed when the folder is removed. The value answered by the decrement itself is tested,
    // so with several threads just one destructor sees 0.
    m_instruments.clear();
    m_waves.clear();
    if (InterlockedDecrement(&g_liveModels) == 0)
        RemoveEditTempFolder();
}

// ---------------------------------------------------------------------------------------
// Instruments

CInstrument* CInstrFile::GetInstrument(int index) const
{
    if (index < 0 || index >= GetInstrumentCount())
        return nullptr;
    return m_instruments[size_t(index)].get();
}

bool CInstrFile::IsBankProgramTaken(uint32_t bank, uint32_t program, const CInstrument* except) const
{
    std::vector<const CInstrument*> others;
    for (const auto& i : m_instruments)
        if (i.get() != except)
            others.push_back(i.get());
    // Fewer than two other instruments never conflict, even with an equal bank and program.
    if (others.size() < 2)
        return false;
    bool allSame = true;
    for (const CInstrument* o : others)
        if (o->GetBank() != others[0]->GetBank() || o->GetProgram() != others[0]->GetProgram())
            allSame = false;
    // When all the others share one bank and program, the test turns round: with two others at
    // bank 0, program 5, another 0/5 is accepted and 0/6 counts as taken. Once the others differ
    // among themselves, only an exact match conflicts.
    if (allSame)
        return bank != others[0]->GetBank() || program != others[0]->GetProgram();
    for (const CInstrument* o : others)
        if (o->GetBank() == bank && o->GetProgram() == program)
            return true;
    return false;
}

int CInstrFile::AddInstrument(CInstrument* instrument, bool allowSameBankProgram)
{
    // On a 0 answer the caller still owns the instrument; after a 1 the list does.
    if (!instrument)
        return 0;
    if (!allowSameBankProgram &&
        IsBankProgramTaken(instrument->GetBank(), instrument->GetProgram(), instrument))
        return 0;
    // Finds the first instrument that sorts later, so one with an equal bank and program goes
    // behind those already there. With 0/1, 0/5 and 1/0 in the list, a new 0/5 lands at index 2.
    size_t pos = 0;
    while (pos < m_instruments.size()) {
        const CInstrument* o = m_instruments[pos].get();
        if (o->GetBank() > instrument->GetBank() ||
            (o->GetBank() == instrument->GetBank() && o->GetProgram() > instrument->GetProgram()))
            break;
        ++pos;
    }
    m_instruments.insert(m_instruments.begin() + std::ptrdiff_t(pos),
                         std::unique_ptr<CInstrument>(instrument));
    SetModified(true);
    return 1;
}

int CInstrFile::RemoveInstrument(CInstrument* instrument)
{
    for (size_t i = 0; i < m_instruments.size(); ++i) {
        if (m_instruments[i].get() == instrument) {
            // The caller owns the instrument from here: the list lets go of it unharmed.
            static_cast<void>(m_instruments[i].release());
            m_instruments.erase(m_instruments.begin() + std::ptrdiff_t(i));
            SetModified(true);
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Waves

CInstrWave* CInstrFile::GetWave(int index) const
{
    if (index < 0 || index >= GetWaveCount())
        return nullptr;
    return m_waves[size_t(index)].get();
}

// Waves without data and waves of other groups do not count, and the wave itself is left out by
// address, so the test works before and after it joins the pool.
bool CInstrFile::HasDuplicateName(const CInstrWave* wave, const std::string& name) const
{
    for (const auto& w : m_waves)
        if (w.get() != wave && !w->HasNoData() && w->GetGroup() == wave->GetGroup() &&
            EqualNoCase(w->GetName(), name))
            return true;
    return false;
}

bool CInstrFile::IsWaveNameUnique(const CInstrWave* wave) const
{
    return !HasDuplicateName(wave, wave->GetName());
}

void CInstrFile::MakeWaveNameUnique(CInstrWave* wave)
{
    std::string base = wave->GetName().substr(0, kWaveNameWidth);
    // Trailing spaces go first so that a number is not set apart by more than one space.
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::string name = base;
    for (int n = 2; HasDuplicateName(wave, name); ++n) {
        // Numbers 2 to 99 are tried; after that the base name stays, duplicate or not.
        if (n == 100) {
            name = base; // give up
            break;
        }
        // The base is cut to make room for the suffix: 60 characters and " (2)" make 64, as do 59
        // and " (10)".
        name = base.substr(0, n > 9 ? 59 : 60) + " (" + std::to_string(n) + ")";
    }
    if (name != wave->GetName())
        wave->SetName(name);
}

int CInstrFile::AddWave(CInstrWave* wave)
{
    // The name is settled before the wave joins the list; wave must not be null, since its name is
    // read at once.
    MakeWaveNameUnique(wave);
    m_waves.emplace_back(wave);
    SetModified(true);
    return int(m_waves.size()) - 1;
}

int CInstrFile::CountWavesWithData() const
{
    int count = 0;
    for (const auto& w : m_waves)
        if (!w->HasNoData())
            ++count;
    return count;
}

int CInstrFile::FixBadWaveLinks()
{
    return FixWaveLinksBeyond(uint32_t(GetWaveCount()));
}

// Taking the pool size as an argument lets links be checked when the waves themselves are not
// loaded, as in list mode.
int CInstrFile::FixWaveLinksBeyond(uint32_t waves)
{
    int fixed = 0;
    for (const auto& instrument : m_instruments) {
        for (int r = 0; r < instrument->GetRegionCount(); ++r) {
            CInstrRegion* region = instrument->GetRegion(r);
            uint32_t used = region->GetUsedMask();
            for (uint32_t i = 0; i < uint32_t(kMaxDimRegions); ++i) {
                // Visits only indices made of bits in the used mask: a mask of 5 allows 0, 1, 4
                // and 5. Indices past the region's own count are skipped as well.
                if ((i & used) != i || int(i) >= region->GetDimRegionCount())
                    continue;
                int32_t link = region->GetWaveIndex(int(i));
                // -1 means no wave and is kept. Other negative links become huge when cast to
                // unsigned, so they are replaced like links past the end.
                if (link == -1 || uint32_t(link) < waves)
                    continue;
                region->SetWaveIndex(int(i), waves ? 0 : -1);
                ++fixed;
            }
        }
    }
    return fixed;
}

// ---------------------------------------------------------------------------------------
// INFO, modified state, groups

const char* CInstrFile::GetInfo(int slot) const
{
    if (slot < 0 || slot >= kInfoSlotCount)
        return nullptr;
    return m_info[slot].c_str();
}

void CInstrFile::SetInfo(int slot, const std::string& text)
{
    // Text beyond the slot's own width is dropped without notice, and a slot out of range changes
    // nothing.
    if (slot >= 0 && slot < kInfoSlotCount)
        m_info[slot] = text.substr(0, kInfoSlots[slot].width);
}

void CInstrFile::SetGuid(const uint8_t guid[16])
{
    memcpy(m_guid, guid, sizeof(m_guid));
}

void CInstrFile::SetModified(bool fullSave)
{
    // Passing false leaves an earlier full-save request standing, so a small edit cannot cancel a
    // larger one.
    m_modified = 1;
    if (fullSave)
        m_fullSaveRequired = 1;
}

void CInstrFile::ClearModified()
{
    m_modified = 0;
    m_fullSaveRequired = 0;
}

const char* CInstrFile::GetSampleGroupName(int index) const
{
    if (index < 0 || index >= GetSampleGroupCount())
        return nullptr;
    return m_groupNames[size_t(index)].c_str();
}

void CInstrFile::GroupsAdded()
{
    // Groups past the 128 padded slots, or any new group in an old file, change the
    // layout of the group list.
    SetModified(GetSampleGroupCount() > kMinGroupChunks || GetVersionMajor() < 3);
}

int CInstrFile::AddSampleGroup(const std::string& name)
{
    m_groupNames.push_back(name.substr(0, kGroupNameWidth));
    GroupsAdded();
    return GetSampleGroupCount() - 1;
}

void CInstrFile::SetSampleGroupName(int index, const std::string& name)
{
    if (index < 0)
        return;
    // Naming index 5 in a list of 3 groups adds groups 3 to 5, with 3 and 4 left empty.
    if (index >= GetSampleGroupCount()) {
        m_groupNames.resize(size_t(index) + 1);
        GroupsAdded();
    }
    m_groupNames[size_t(index)] = name.substr(0, kGroupNameWidth);
    // Renaming an existing group sets only this flag; a full save is asked for through GroupsAdded
    // alone.
    m_modified = 1;
}

// ---------------------------------------------------------------------------------------
// Effect records

int CInstrFile::MergeEffectRecord(int instrumentIndex, InstrEffectEntry* record)
{
    CInstrument* instrument = GetInstrument(instrumentIndex);
    if (!instrument || !record)
        return ERROR_INVALID_DATA;
    if (instrument->GetEffectTable(true))
        m_fullSaveRequired = 1;
    InstrEffectTable* table = instrument->GetEffectTable();
    // The stored count is limited to the table's capacity before it bounds the loop, so an
    // oversized count cannot lead past the entries.
    uint32_t count = table->count > uint32_t(kMaxEffectEntries) ? uint32_t(kMaxEffectEntries) : table->count;
    for (uint32_t i = 0; i < count; ++i) {
        InstrEffectEntry& e = table->entries[i];
        if (memcmp(e.effectId, record->effectId, sizeof(e.effectId)) != 0)
            continue;
        // Each value keeps its own maximum, so the merged entry may mix both sources: 5 and 9
        // merged with 8 and 2 give 8 and 9.
        if (record->value104 > e.value104)
            e.value104 = record->value104;
        if (record->value108 > e.value108)
            e.value108 = record->value108;
        if (record->value112 > e.value112)
            e.value112 = record->value112;
        std::string name = CutText(record->name, sizeof(record->name));
        // The whole field is cleared first so that nothing of a longer old name remains behind a
        // shorter one.
        memset(e.name, 0, sizeof(e.name));
        memcpy(e.name, name.data(), name.size());
        // The key travels back to the caller: the existing entry keeps its key, and the record
        // takes it over so that both name the same sets.
        memcpy(record->setKey, e.setKey, sizeof(record->setKey));
        return 0;
    }
    // The table has room for 32 records and no more.
    if (count >= uint32_t(kMaxEffectEntries))
        return ERROR_INVALID_DATA;
    GUID key;
    if (CoCreateGuid(&key) != S_OK)
        return ERROR_INVALID_DATA;
    // The key goes into the record before the record is copied, so the caller's record and the new
    // entry hold the same one. A failure above leaves the table's entries as they were.
    memcpy(record->setKey, &key, sizeof(record->setKey));
    table->entries[count] = *record;
    table->count = count + 1;
    return 0;
}

InstrEffectEntry* CInstrFile::FindEffectRecord(int instrumentIndex, const uint8_t effectId[16]) const
{
    // Answers a pointer into the instrument's own table, so changes through it alter the model,
    // and it must not be freed.
    CInstrument* instrument = GetInstrument(instrumentIndex);
    InstrEffectTable* table = instrument ? instrument->GetEffectTable() : nullptr;
    if (!table)
        return nullptr;
    uint32_t count = table->count > uint32_t(kMaxEffectEntries) ? uint32_t(kMaxEffectEntries) : table->count;
    for (uint32_t i = 0; i < count; ++i)
        if (memcmp(table->entries[i].effectId, effectId, 16) == 0)
            return &table->entries[i];
    return nullptr;
}

// ---------------------------------------------------------------------------------------

uint64_t CInstrFile::EstimateSize() const
{
    // Sums fixed and per-item amounts in 64 bits. An empty model without groups gives 3424 + 52 +
    // 16 + 49 = 3541.
    uint64_t size = 3424;
    for (const auto& i : m_instruments)
        size += i->EstimateSize() + 12;
    size += 72 * uint64_t(GetSampleGroupCount()) + 52;
    for (const auto& w : m_waves)
        size += w->EstimateSize() + 12;
    uint64_t waves = uint64_t(GetWaveCount());
    // The division drops the remainder: 20 waves and 2 instruments add 336 and then (2 + 49) * 3 =
    // 153.
    size += 16 * waves + 16 + (waves / 8 + 49) * (uint64_t(GetInstrumentCount()) + 1);
    return size;
}

// ---------------------------------------------------------------------------------------

const tExtensionFileEntry* CInstrFile::GetExtensionFile(int index) const
{
    if (index < 0 || index >= GetExtensionFileCount())
        return nullptr;
    return &m_extFiles[size_t(index)];
}

void CInstrFile::SetExtensionFiles(const std::vector<tExtensionFileEntry>& files)
{
    // Entries past the limit are dropped from the end, so the kept ones hold their indices.
    size_t n = files.size() < size_t(kMaxExtensionFiles) ? files.size() : size_t(kMaxExtensionFiles);
    m_extFiles.assign(files.begin(), files.begin() + std::ptrdiff_t(n));
}

uint32_t CInstrFile::GetPoolEnd(int fileIndex) const
{
    // An index outside 0-99 reads as 0, which looks the same as an end that was never set.
    return fileIndex >= 0 && fileIndex < 100 ? m_poolEnd[fileIndex] : 0;
}

void CInstrFile::SetPoolEnd(int fileIndex, uint32_t pos)
{
    if (fileIndex >= 0 && fileIndex < 100)
        m_poolEnd[fileIndex] = pos;
}
