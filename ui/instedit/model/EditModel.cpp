/*
 * Turns the engine's live instrument records into regions, dimensions and zones that an editor can
 * select, and writes parameter edits back into those records in place. SetInstrument must come
 * first: it finds the port and channel, builds the key ranges and may read the file data. The
 * controller values held here then choose one zone per dimension, and together these zones give
 * the current dimension region that reads start from. An edit enters at SetParamValue, which picks
 * the regions and hands each record to SetDimRegionParam for clamping and storing. Relative edits
 * also need the undo entry of the gesture to exist beforehand, since they compute from the values
 * saved in it.
 */
#include "ui/instedit/model/EditModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "instfile/InstrFormatChecks.h"
#include "instfile/InstrWave.h"
#include "instfile/ReadLayout.h"
#include "instfile/SampleCodec.h"
#include "ui/instedit/model/InstrParamTable.h"

namespace {

// The setters store 7-bit values (0..127), so 255 can mean "no value yet" without being mistaken
// for a real 0. It is a single byte, so memset can fill the array with it.
constexpr uint8_t kNotSet = 255;

// Capped at 8, so that the zone count shifted from it is at most 256 whatever the record holds.
int Bits(const tDimDef& d)
{
    return d.bBits > 8 ? 8 : d.bBits;
}

// Position of the dimension's lowest bit in a dimension region index. Keeping three bits limits it
// to 0..7.
int Shift(const tDimDef& d)
{
    return d.bKept[0] & 7;
}

// A slot without bits yields one zone, so loops over zones still run once for it.
int ZoneCount(const tDimDef& d)
{
    return 1 << Bits(d);
}

// Upper limit of a zone when the 128 values are divided evenly: 4 zones end at 31, 63, 95 and 127.
// It stands in where the record holds no limit (0).
int EvenUpper(int zone, int zones)
{
    return (zone + 1) * 128 / zones - 1;
}

// Ids whose value a stereo pair shares when one side is edited. Pan stays each side's
// own: copying it would put both sides of the pair in one place.
bool PairedParam(int id)
{
    return ((id >= kParamVelocityCurve && id <= kParamCrossfadeOutFinish) ||
            id == kParamVelocitySplitPoint) &&
           id != kParamPan;
}

} // namespace

// The table reference taken here is given back in the destructor; clamping and the numeric check
// of parameters go through that table.
CEditModel::CEditModel()
{
    memset(m_controllerValues, kNotSet, sizeof(m_controllerValues));
    CInstrParamTable::AddRef();
}

CEditModel::~CEditModel()
{
    // The instrument may be gone by now: its owner lets go of it (SetInstrument) first.
    m_soundingKey = -1;
    // With the sounding key already cleared, ReleaseKeyboardNote finds nothing to end and does not
    // use the instrument pointer.
    Reset();
    CInstrParamTable::Release();
}

// ---------------------------------------------------------------------------------
// Instrument.

void CEditModel::Reset()
{
    // The instrument is still there: a note it sounds for the editor ends with it.
    ReleaseKeyboardNote();
    // Cleared only after the note-off, which needs the instrument together with the port and
    // channel that are set to -1 further down.
    m_instrument = nullptr;
    m_portControllers = m_keyVelocities = m_keyEvents = nullptr;
    memset(m_controllerValues, kNotSet, sizeof(m_controllerValues));
    m_fileLoaded = false;
    m_instrumentName.clear();
    m_dimensionNames.clear();
    m_zoneNames.clear();
    memset(m_regionKeys, 0, sizeof(m_regionKeys));
    m_regionCount = 0;
    m_regionSelection.reset();
    m_dimRegionSelection.reset();
    m_currentRegion = -1;
    m_portIndex = m_channel = -1;
    m_stackMember = 0;
    m_waveCount = 0;
    for (auto& waves : m_regionWaves)
        waves.clear();
    FreeWaves();
    ClearUndo();
    ClearRedo();
}

// Lets the owner store a value it still holds back. Without an instrument there is nowhere to
// write it, so the call does nothing.
void CEditModel::WritePendingEdits() const
{
    if (m_instrument && m_pendingEditWriter)
        m_pendingEditWriter();
}

void CEditModel::SetInstrument(IEditInstrument* instrument, bool keepFile)
{
    // Comes before Reset because the held-back value belongs to the old instrument, and Reset
    // drops the pointer and the selection it would be written through.
    WritePendingEdits();
    Reset();
    m_instrument = instrument;
    if (!instrument)
        return;
    instrument->EnsureEngineData();
    // Takes the lowest port that plays the instrument, and on it the lowest channel: a mask of
    // 0x0024 gives channel 2. The inner loop ends because the mask is known to be nonzero. When no
    // port plays the instrument, both members stay -1 and no MIDI is sent.
    for (int port = 0; port < 8; ++port) {
        const uint16_t mask = instrument->GetChannelMask(port);
        if (!mask)
            continue;
        m_portIndex = port;
        for (m_channel = 0; !(mask & (1u << m_channel)); ++m_channel) {
        }
        break;
    }
    if (m_portIndex >= 0)
        m_portControllers = instrument->GetControllerTable(m_portIndex);
    m_keyVelocities = instrument->GetKeyVelocities();
    m_keyEvents = instrument->GetKeyEvents();

    if (instrument->GetKind() == kEditKindWaveFiles)
        BuildWaveFileRegions();
    else
        BuildFileRegions();
    // The lookups with the default region need a current region; until one is selected they get no
    // record and answer with 0 or -1.
    if (m_regionCount > 0)
        SelectRegion(0);

    // Each region of a wave-file instrument stands for one wave, so the wave number is simply the
    // region index, and every region gets a single empty dimension name.
    if (instrument->GetKind() == kEditKindWaveFiles) {
        m_instrumentName = instrument->GetName();
        m_waveCount = m_regionCount;
        for (int r = 0; r < m_regionCount; ++r)
            m_regionWaves[r].assign(1, r);
        m_dimensionNames.assign(size_t(m_regionCount), std::vector<std::string>(1));
    } else if (instrument->GetKind() == kEditKindFile && !keepFile) {
        // With keepFile the file is not read here. Reset has cleared m_fileLoaded, so a later
        // LoadInstrumentFile can still do it.
        LoadInstrumentFile();
    }
}

// Both keys are inclusive. Ranges beyond kEditMaxRegions are dropped, which keeps the writes
// inside m_regionKeys.
void CEditModel::AddRegion(int low, int high)
{
    if (m_regionCount >= kEditMaxRegions)
        return;
    m_regionKeys[m_regionCount][0] = uint8_t(low);
    m_regionKeys[m_regionCount][1] = uint8_t(high);
    ++m_regionCount;
}

// A region of a file instrument is a run of keys whose first dimension region is the
// same record.
void CEditModel::BuildFileRegions()
{
    // Null stands for "no record", so keys without one at the bottom of the keyboard open no
    // region.
    const tDimRegionRecord* previous = nullptr;
    int start = -1;
    for (int key = 0; key < 128; ++key) {
        tDimRegionRecord* records[kEditMaxDimRegions] = {};
        uint32_t count = kEditMaxDimRegions;
        // A failed lookup and an empty one both count as null, which ends the running region just
        // as a different record does.
        const tDimRegionRecord* first =
            m_instrument->GetDimensionRegions(key, &count, records) && count > 0 ? records[0] : nullptr;
        // Only a change of record matters. If keys 0..35 share record A, 36..59 have none and
        // 60..127 share B, the changes at 36 and 60 and the end of the loop give the regions 0..35
        // and 60..127.
        if (first == previous)
            continue;
        if (start >= 0)
            AddRegion(start, key - 1);
        start = first ? key : -1;
        previous = first;
    }
    // No change follows key 127, so a region still open is closed here.
    if (start >= 0)
        AddRegion(start, 127);
}

// A region of a wave-file instrument is a run of keys naming the same wave with the same
// tuning; a key without a wave ends it.
void CEditModel::BuildWaveFileRegions()
{
    struct tKey
    {
        bool named;
        std::string name;
        int unity, fine, fixedPitch;
    };
    // Collects what decides whether two neighbouring keys belong together. The tuning comes from
    // the key's first dimension region and stays 0 when there is none, so such keys are compared
    // by name alone.
    auto keyOf = [this](int key) {
        tKey k{false, {}, 0, 0, 0};
        k.named = m_instrument->GetKeySampleName(key, &k.name) && !k.name.empty();
        tDimRegionRecord* records[kEditMaxDimRegions] = {};
        uint32_t count = kEditMaxDimRegions;
        if (m_instrument->GetDimensionRegions(key, &count, records) && count > 0 && records[0] &&
            records[0]->pParams) {
            k.unity = records[0]->pParams->wUnityNote;
            k.fine = records[0]->pParams->sFineTune;
            k.fixedPitch = int(CEditParamCodec::ReadImage(records[0]->pParams->Image, kParamPitchTracking));
        }
        return k;
    };
    tKey previous{false, {}, 0, 0, 0};
    int start = -1;
    for (int key = 0; key < 128; ++key) {
        const tKey k = keyOf(key);
        // Names are compared without regard to case. A key without a name equals nothing, not even
        // another unnamed key, so it cannot join or start a region.
        const bool same =
            k.named && previous.named && strcasecmp(k.name.c_str(), previous.name.c_str()) == 0 &&
            k.unity == previous.unity && k.fine == previous.fine && k.fixedPitch == previous.fixedPitch;
        if (!same) {
            if (start >= 0)
                AddRegion(start, key - 1);
            start = k.named ? key : -1;
        }
        previous = k;
    }
    if (start >= 0)
        AddRegion(start, 127);
    // Needs the port and channel found by SetInstrument. A negative position is stored as 0.
    if (m_portIndex >= 0 && m_channel >= 0) {
        const int position = m_instrument->GetStackMemberPosition(m_portIndex, m_channel);
        m_stackMember = position > 0 ? position : 0;
    }
}

// Reads the file at most once per instrument. Regions must be built already, because their low
// keys are what the file's records are looked up by.
void CEditModel::LoadInstrumentFile()
{
    if (!m_instrument || m_fileLoaded || m_instrument->GetKind() != kEditKindFile)
        return;
    if (m_notifier)
        m_notifier->BeginWait();
    // Passed in region order, so that entry r of the answer belongs to region r.
    std::vector<int> lowKeys;
    lowKeys.reserve(size_t(m_regionCount));
    for (int r = 0; r < m_regionCount; ++r)
        lowKeys.push_back(m_regionKeys[r][0]);
    tEditFileData data;
    if (m_instrument->ReadFileData(lowKeys, &data)) {
        m_waveCount = data.waveCount > 0 ? data.waveCount : 0;
        for (int r = 0; r < m_regionCount && size_t(r) < data.regionWaves.size(); ++r) {
            // A region's list ends at the first index that names no wave of the file.
            for (int32_t w : data.regionWaves[size_t(r)]) {
                // -1 is a valid entry and is kept, so later entries stay at their dimension
                // region's index. With 3 waves, the list 0, -1, 2, 7, 1 is stored as 0, -1, 2.
                if (w != -1 && (w < 0 || w >= m_waveCount))
                    break;
                m_regionWaves[r].push_back(w);
            }
        }
        m_dimensionNames = data.dimensionNames;
        m_zoneNames = data.zoneNames;
        m_instrumentName = data.instrumentName;
        m_wavePlaces = data.wavePlaces;
        m_filePath = data.filePath;
        m_extensionFiles = data.extensionFiles;
        if (m_extensionFiles.size() > 99)
            m_extensionFiles.resize(99);
    }
    if (m_notifier)
        m_notifier->EndWait();
    // Set even when the read failed, so the file is not tried again until Reset clears the flag.
    m_fileLoaded = true;
}

// ---------------------------------------------------------------------------------
// Modes and selection.

bool CEditModel::SetSelectMode(int mode)
{
    // Mode 0 goes by the selected regions; mode 1 treats every existing region as selected (see
    // IsRegionSelected). Any other value is refused and changes nothing.
    if (mode != 0 && mode != 1)
        return false;
    BeforeSelectionChange(mode != m_regionMode);
    m_regionMode = mode;
    return true;
}

bool CEditModel::SetSelectScope(int scope)
{
    // Scope 2 edits the selected dimension regions, 3 adds the stereo partners of these, and 4
    // edits all of them.
    if (scope < 2 || scope > 4)
        return false;
    BeforeSelectionChange(scope != m_splitScope);
    m_splitScope = scope;
    return true;
}

bool CEditModel::SetChangeMode(int mode)
{
    // 0 writes the value as given, 1 shifts the saved values by the difference, and 2 scales them.
    // ApplyToRegion does the arithmetic.
    if (mode < 0 || mode > 2)
        return false;
    // A value held back is written as it was dragged: relative, absolute or proportional.
    BeforeSelectionChange(mode != m_changeMode);
    m_changeMode = mode;
    return true;
}

void CEditModel::SetFollowKey(bool on)
{
    BeforeSelectionChange(on != (m_followKey != 0));
    m_followKey = on ? 1 : 0;
}

// Makes the region current and adds it to the selection; regions selected earlier stay selected.
// ClearRegionSelection has to be called first to end up with this one alone.
void CEditModel::SelectRegion(int index)
{
    if (index < 0 || index >= m_regionCount)
        return;
    // Asked before the members change, since either a new current region or a newly set bit alters
    // what an edit reaches.
    BeforeSelectionChange(index != m_currentRegion || !m_regionSelection.test(size_t(index)));
    m_currentRegion = index;
    m_regionSelection.set(size_t(index));
}

// Leaves the current region alone, so that one may be current without being selected. The bound
// here is the size of the bit set; IsRegionSelected ignores bits beyond the existing regions.
void CEditModel::SetRegionSelected(int index, bool on)
{
    if (index < 0 || index >= kEditMaxRegions)
        return;
    BeforeSelectionChange(m_regionSelection.test(size_t(index)) != on);
    m_regionSelection.set(size_t(index), on);
}

void CEditModel::ClearRegionSelection()
{
    BeforeSelectionChange(m_regionSelection.any());
    m_regionSelection.reset();
}

bool CEditModel::IsRegionSelected(int index) const
{
    if (index < 0 || index >= m_regionCount)
        return false;
    return m_regionMode == 1 || m_regionSelection.test(size_t(index));
}

// Both ends of a range belong to the region; a key in a gap between regions gives -1.
int CEditModel::FindRegionForKey(int key) const
{
    for (int r = 0; r < m_regionCount; ++r)
        if (key >= m_regionKeys[r][0] && key <= m_regionKeys[r][1])
            return r;
    return -1;
}

int CEditModel::GetRegionLowKey(int index) const
{
    return index >= 0 && index < m_regionCount ? m_regionKeys[index][0] : -1;
}

int CEditModel::GetRegionHighKey(int index) const
{
    return index >= 0 && index < m_regionCount ? m_regionKeys[index][1] : -1;
}

int CEditModel::GetRegionKey(int index) const
{
    return GetRegionLowKey(index);
}

// Equal layouts mean that a dimension region index selects the same zones in both regions, which
// is what lets a selection made in the current region be applied to another.
bool CEditModel::HasSameLayout(int region) const
{
    if (region == m_currentRegion)
        return region >= 0 && region < m_regionCount;
    const tRegionRecord* a = GetRegionRecord(region);
    const tRegionRecord* b = GetRegionRecord(m_currentRegion);
    if (!a || !b)
        return false;
    for (int s = 0; s < kRegionDims; ++s) {
        // Slots must agree in their number of bits, but the type counts only where a slot has
        // bits, as the type of an unused slot has no effect.
        if (a->Dims[s].bBits != b->Dims[s].bBits)
            return false;
        if (a->Dims[s].bBits && a->Dims[s].bType != b->Dims[s].bType)
            return false;
    }
    return true;
}

void CEditModel::SetDimRegionSelected(int index, bool on)
{
    if (index < 0 || index >= kEditMaxDimRegions)
        return;
    BeforeSelectionChange(m_dimRegionSelection.test(size_t(index)) != on);
    m_dimRegionSelection.set(size_t(index), on);
}

void CEditModel::SetDimRegionSelection(const std::bitset<256>& selection)
{
    BeforeSelectionChange(selection != m_dimRegionSelection);
    m_dimRegionSelection = selection;
}

// Reduces the selection to the one dimension region that the current controller values lead to.
void CEditModel::ResetDimRegionSelection()
{
    std::bitset<256> current;
    current.set(size_t(GetCurrentDimRegion()));
    SetDimRegionSelection(current);
}

// Scope 3 accepts an index if either it or its stereo partner is selected, so selecting one side
// reaches both.
bool CEditModel::IsDimRegionInScope(int index) const
{
    if (index < 0 || index >= kEditMaxDimRegions)
        return false;
    switch (m_splitScope) {
    case 2:
        return m_dimRegionSelection.test(size_t(index));
    case 3: {
        const int partner = GetStereoPartner(index);
        return m_dimRegionSelection.test(size_t(index)) ||
               (partner >= 0 && partner < kEditMaxDimRegions && m_dimRegionSelection.test(size_t(partner)));
    }
    default:
        return true;
    }
}

// Flips the stereo dimension's bit in the index: with mask 4, dimension regions 1 and 5 are each
// other's partner. The slot and mask are those of the current region, so the answer fits another
// region only if that has the same layout. Without a stereo dimension it is -1.
int CEditModel::GetStereoPartner(int index) const
{
    const int slot = FindDimension(kDimTypeStereo);
    if (slot < 0 || index < 0)
        return -1;
    return (index ^ GetDimensionMask(slot)) & (kEditMaxDimRegions - 1);
}

// ---------------------------------------------------------------------------------
// Dimensions.

tRegionRecord* CEditModel::GetRegionRecord(int region) const
{
    // -1 stands for the current region. The record is fetched again on each call by the region's
    // low key, so no pointer into the engine's data is kept here.
    if (region == -1)
        region = m_currentRegion;
    if (!m_instrument || region < 0 || region >= m_regionCount)
        return nullptr;
    return m_instrument->GetRegionForKey(m_regionKeys[region][0]);
}

// Each bit doubles the count: dimensions of 2 and 1 bits give 8 dimension regions. It is computed
// from the slots, whereas DimRegionsOf asks the engine.
int CEditModel::GetDimRegionCount(int region) const
{
    const tRegionRecord* record = GetRegionRecord(region);
    if (!record)
        return 0;
    int bits = 0;
    for (const tDimDef& d : record->Dims)
        bits += Bits(d);
    return bits > 8 ? kEditMaxDimRegions : 1 << bits;
}

// The array must have room for kEditMaxDimRegions entries, because that is the capacity given to
// the engine. Entries can be null, which the parameter methods accept. Unlike GetRegionRecord, -1
// is not taken as the current region.
int CEditModel::DimRegionsOf(int region, tDimRegionRecord** array) const
{
    if (!m_instrument || region < 0 || region >= m_regionCount)
        return 0;
    uint32_t count = kEditMaxDimRegions;
    if (!m_instrument->GetDimensionRegions(m_regionKeys[region][0], &count, array))
        return 0;
    return int(std::min<uint32_t>(count, kEditMaxDimRegions));
}

// The type also serves as the controller number whose value picks the zone. An unused slot gives
// -1, as 0 would be a type.
int CEditModel::GetDimensionType(int slot) const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record || slot < 0 || slot >= kRegionDims || !record->Dims[slot].bBits)
        return -1;
    return record->Dims[slot].bType;
}

int CEditModel::GetDimensionMask(int slot) const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record || slot < 0 || slot >= kRegionDims || !record->Dims[slot].bBits)
        return 0;
    return record->Dims[slot].bKept[1];
}

int CEditModel::GetDimensionShift(int slot) const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record || slot < 0 || slot >= kRegionDims || !record->Dims[slot].bBits)
        return 0;
    return Shift(record->Dims[slot]);
}

int CEditModel::FindDimension(int type) const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record)
        return -1;
    for (int s = 0; s < kRegionDims; ++s)
        if (record->Dims[s].bType == type && record->Dims[s].bBits)
            return s;
    return -1;
}

// Counts a region's slots up to the first with an empty mask, and returns the largest count among
// the regions.
int CEditModel::GetMaxDimensions() const
{
    int most = 0;
    for (int r = 0; r < m_regionCount; ++r) {
        const tRegionRecord* record = GetRegionRecord(r);
        if (!record)
            continue;
        int n = 0;
        while (n < kRegionDims && record->Dims[n].bKept[1])
            ++n;
        most = std::max(most, n);
    }
    return most;
}

void CEditModel::SetDimensionType(int slot, int type)
{
    if (!m_instrument || slot < 0 || slot >= kRegionDims || type < 0 || type > 255)
        return;
    BeforeSelectionChange(type != GetDimensionType(slot));
    for (int r = 0; r < m_regionCount; ++r) {
        if (r != m_currentRegion && !(IsRegionSelected(r) && HasSameLayout(r)))
            continue;
        // Only the type byte is written. Bits, shift and mask stay, so the number and numbering of
        // the dimension regions do not change.
        if (tRegionRecord* record = GetRegionRecord(r))
            record->Dims[slot].bType = uint8_t(type);
    }
    m_instrument->SetModified();
}

// The limit is stored in the dimension regions themselves, one byte per slot, so the caller passes
// the index of one that lies in the wanted zone. A result of 0 means that no limit is available,
// and callers that need a boundary then divide the range evenly.
int CEditModel::GetZoneUpper(int region, int slot, int dimRegion) const
{
    const tRegionRecord* record = GetRegionRecord(region);
    if (!record || slot < 0 || slot >= kRegionDims || dimRegion < 0 || dimRegion >= kEditMaxDimRegions)
        return 0;
    const tDimDef& d = record->Dims[slot];
    // A stereo pair has fixed halves, 0..63 and 64..127, whatever the records store.
    if (d.bType == kDimTypeStereo && Bits(d) == 1)
        return ((dimRegion >> Shift(d)) & 1) ? 127 : 63;
    tDimRegionRecord* records[kEditMaxDimRegions] = {};
    // The -1 for the current region is resolved here because DimRegionsOf would reject it.
    const int count = DimRegionsOf(region == -1 ? m_currentRegion : region, records);
    if (dimRegion >= count || !records[dimRegion] || !records[dimRegion]->pParams)
        return 0;
    return records[dimRegion]->pParams->Image[DimRegionLayout::kUpperLimits + slot];
}

int CEditModel::GetZoneTable(int slot, uint16_t* words, int capacity, int region) const
{
    const tRegionRecord* record = GetRegionRecord(region);
    if (!record || !words || slot < 0 || slot >= kRegionDims)
        return 0;
    const tDimDef& d = record->Dims[slot];
    const int zones = ZoneCount(d), shift = Shift(d);
    // Clears this slot's bits and keeps those of the other dimensions, so the loop can put in each
    // zone number in turn.
    const int base = GetCurrentDimRegion() & ~(((zones - 1) << shift));
    int n = 0, lower = 0;
    for (int z = 0; z < zones && n < capacity; ++z) {
        int upper = GetZoneUpper(region, slot, base | (z << shift));
        if (upper == 0)
            upper = EvenUpper(z, zones);
        // The upper limit goes in the high byte and the lower in the low byte. Four zones without
        // stored limits give 0x1F00, 0x3F20, 0x5F40 and 0x7F60.
        words[n++] = uint16_t(upper << 8 | (lower & 0xFF));
        // A zone reaching 127 leaves no values for another, so the table can be shorter than the
        // slot's bits would allow.
        if (upper > 126)
            break;
        lower = upper + 1;
    }
    return n;
}

int CEditModel::FindZone(int slot, int value) const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record || slot < 0 || slot >= kRegionDims)
        return 0;
    const tDimDef& d = record->Dims[slot];
    const int zones = ZoneCount(d), shift = Shift(d);
    const int base = GetCurrentDimRegion() & ~((zones - 1) << shift);
    for (int z = 0; z < zones; ++z) {
        int upper = GetZoneUpper(-1, slot, base | (z << shift));
        if (upper == 0)
            upper = (z + 1) * 128 / zones;
        // The zones are tried in rising order, so the first whose limit reaches the value is
        // taken; a value above all limits falls in the last zone.
        if (upper >= value)
            return z;
    }
    return zones - 1;
}

// Returns the limit as GetZoneUpper gives it, so 0 means none is stored, while -1 means there is
// no such slot or zone.
int CEditModel::GetZoneValue(int slot, int zone) const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record || slot < 0 || slot >= kRegionDims)
        return -1;
    const tDimDef& d = record->Dims[slot];
    const int zones = ZoneCount(d), shift = Shift(d);
    if (zone < 0 || zone >= zones)
        return -1;
    const int base = GetCurrentDimRegion() & ~((zones - 1) << shift);
    return GetZoneUpper(-1, slot, base | (zone << shift));
}

// Works from the controller values held here, not those followed by force. Without the dimension
// or without a value it answers zone 0.
int CEditModel::GetCurrentZone(int type) const
{
    const int slot = FindDimension(type);
    if (slot < 0)
        return 0;
    const int value = GetControllerValue(type, false);
    return value < 0 ? 0 : FindZone(slot, value);
}

std::string CEditModel::GetDimensionName(int slot) const
{
    // Velocity has a fixed name and does not depend on the file having been read; other names are
    // empty until then.
    if (GetDimensionType(slot) == kDimTypeVelocity)
        return "Velocity";
    const size_t r = size_t(m_currentRegion);
    if (m_currentRegion < 0 || r >= m_dimensionNames.size() || slot < 0 ||
        size_t(slot) >= m_dimensionNames[r].size())
        return {};
    return m_dimensionNames[r][size_t(slot)];
}

std::string CEditModel::GetZoneName(int slot, int zone) const
{
    const int type = GetDimensionType(slot);
    if (type == kDimTypeVelocity)
        return "Velocity";
    // A negative zone asks for the one currently chosen by the slot's controller.
    if (zone < 0)
        zone = type < 0 ? 0 : GetCurrentZone(type);
    const size_t r = size_t(m_currentRegion);
    if (m_currentRegion < 0 || r >= m_zoneNames.size() || slot < 0 || size_t(slot) >= m_zoneNames[r].size())
        return {};
    const auto& names = m_zoneNames[r][size_t(slot)];
    return size_t(zone) < names.size() ? names[size_t(zone)] : std::string();
}

// Builds the index slot by slot. With 1 bit at shift 0 and 2 bits at shift 1, zones 1 and 2 give 1
// | 2 << 1 = 5. A slot without a value adds nothing and so stays at zone 0.
int CEditModel::GetCurrentDimRegion() const
{
    const tRegionRecord* record = GetRegionRecord();
    if (!record)
        return 0;
    int index = 0;
    for (int slot = 0; slot < kRegionDims; ++slot) {
        const int value = GetDimensionControllerValue(slot, false);
        if (value < 0)
            continue;
        const tDimDef& d = record->Dims[slot];
        const int zones = ZoneCount(d), shift = Shift(d);
        int chosen = zones - 1;
        // The limits are read at the index built so far, so a slot's boundaries may depend on the
        // zones chosen before it. The search is written out here because FindZone itself calls
        // GetCurrentDimRegion and would recurse without end.
        for (int z = 0; z < zones; ++z) {
            int upper = GetZoneUpper(-1, slot, (index | (z << shift)) & (kEditMaxDimRegions - 1));
            if (upper == 0)
                upper = EvenUpper(z, zones);
            if (upper >= value) {
                chosen = z;
                break;
            }
        }
        index = (index | (chosen << shift)) & (kEditMaxDimRegions - 1);
    }
    return index;
}

int CEditModel::GetDimensionControllerValue(int slot, bool force) const
{
    const int type = GetDimensionType(slot);
    if (type < 0 || m_channel < 0)
        return -1;
    return GetControllerValue(type, force);
}

// ---------------------------------------------------------------------------------
// Controller values.

int CEditModel::GetKeyDimLow() const
{
    return m_instrument ? CEditParamCodec::KeyDimLow(m_instrument->GetInstrumentHeader()) : 0;
}

int CEditModel::GetKeyDimHigh() const
{
    return m_instrument ? CEditParamCodec::KeyDimHigh(m_instrument->GetInstrumentHeader()) : 0;
}

// Falls back to the low end of the keyboard dimension when the engine reports no key.
int CEditModel::GetPlayedKey() const
{
    const int key = m_instrument ? m_instrument->GetDefaultKey() : -1;
    return key >= 0 ? key : GetKeyDimLow();
}

// The value comes from what is being played if follow key is on or force is set, and otherwise
// from what was last set in the editor. -1 means no value is known, which leaves the dimension at
// its first zone.
int CEditModel::GetControllerValue(int controller, bool force) const
{
    if (controller < 0 || controller >= kEditControllerCount)
        return -1;
    const uint8_t own = m_controllerValues[controller];
    if ((m_followKey || force) && m_instrument) {
        // The port's table has 16 channel entries per controller, so controller 7 on channel 2 is
        // entry 114.
        if (controller < 128)
            return m_portControllers && m_channel >= 0 ? m_portControllers[controller * 16 + m_channel] : 0;
        if (controller == kDimTypeKeyboard) {
            // An empty keyboard range has no position on it.
            const int low = GetKeyDimLow(), high = GetKeyDimHigh();
            if (high <= low)
                return 0;
            // Scales the key's place in the range to 0..127: with a range of 36..96, key 66 gives
            // 30 * 127 / 60 = 63. Keys outside the range are held at its ends.
            const int v = (GetPlayedKey() - low) * 127 / (high - low);
            return v < 0 ? 0 : v > 127 ? 127 : v;
        }
        if (controller == kDimTypeVelocity)
            return m_controllerValues[kEditControllerCount] == kNotSet
                       ? -1
                       : m_controllerValues[kEditControllerCount];
    }
    // Reached without follow or force, and also for types from 128 up that have no live source
    // above.
    return own == kNotSet ? -1 : own;
}

void CEditModel::SetControllerValue(int controller, int value)
{
    if (!m_instrument || controller < 0 || controller >= kEditControllerCount)
        return;
    // Keeps the low seven bits, so 130 becomes 2 instead of being held at 127.
    const int v = value & 0x7F;
    BeforeSelectionChange(m_controllerValues[controller] != v);
    if (m_portIndex >= 0 && m_channel >= 0) {
        if (controller < 128) {
            // 0xB0 is the MIDI control change status, with the channel in its low four bits.
            m_instrument->SendShortMessage(m_portIndex, uint8_t(0xB0 | m_channel), uint8_t(controller),
                                           uint8_t(v));
        } else if (controller == kDimTypeKeyboard) {
            const int low = GetKeyDimLow(), high = GetKeyDimHigh();
            // Maps the value to a key of the range: for 36..96, a value of 64 gives 36 + 61 * 64 /
            // 128 = 66, and 127 gives 96.
            const int key = (low + (high - low + 1) * v / 128) & 0x7F;
            // One key sounds at a time: a drag across the zones moves the note.
            ReleaseKeyboardNote();
            m_instrument->SendShortMessage(m_portIndex, uint8_t(0x90 | m_channel), uint8_t(key), 100);
            m_soundingKey = key;
        }
    }
    if (controller == kDimTypeVelocity)
        SetLastVelocity(v);
    // Stored even when no port plays the instrument, so zones can still be chosen without sound.
    m_controllerValues[controller] = uint8_t(v);
}

// Chooses the keyboard zone like SetControllerValue, but sends no note.
void CEditModel::SelectKeyboardZone(int value)
{
    const int v = value & 0x7F;
    BeforeSelectionChange(m_controllerValues[kDimTypeKeyboard] != v);
    m_controllerValues[kDimTypeKeyboard] = uint8_t(v);
}

void CEditModel::ReleaseKeyboardNote()
{
    // The member is cleared before anything is sent, so a second call cannot send the note-off
    // again.
    const int key = m_soundingKey;
    m_soundingKey = -1;
    if (key >= 0 && m_instrument && m_portIndex >= 0 && m_channel >= 0)
        m_instrument->SendShortMessage(m_portIndex, uint8_t(0x80 | m_channel), uint8_t(key), 0);
}

void CEditModel::SetLastVelocity(int velocity)
{
    // With follow key on, the velocity played chooses the velocity zone.
    BeforeSelectionChange(m_followKey != 0 && m_controllerValues[kEditControllerCount] != (velocity & 0x7F));
    // The entry after the last controller number holds the velocity last played, apart from the
    // velocity set in the editor, so the array needs one element more than kEditControllerCount.
    m_controllerValues[kEditControllerCount] = uint8_t(velocity & 0x7F);
}

// ---------------------------------------------------------------------------------
// Parameters.

double CEditModel::GetDimRegionParam(int id, tDimRegionRecord* dimRegion) const
{
    if (!dimRegion || !dimRegion->pParams)
        return 0;
    tParamBlock& block = *dimRegion->pParams;
    switch (CEditParamCodec::FieldOf(id)) {
    case CEditParamCodec::kImageField:
        return CEditParamCodec::ReadImage(block.Image, id);
    case CEditParamCodec::kSampleInfoField:
        return CEditParamCodec::ReadSampleInfo({&block.sFineTune, &block.lGain}, id);
    // The loop is not read from the parameter block but through the engine's loop control. A
    // dimension region without a loop reads as 0.
    case CEditParamCodec::kLoopField: {
        tLoopFields loop{0, 0};
        if (!m_instrument || !m_instrument->GetLoop(dimRegion, &loop))
            return 0;
        return CEditParamCodec::ReadLoop(loop, id);
    }
    default:
        return 0;
    }
}

// Every dimension region edit ends here. The result is 0 when nothing was stored, otherwise the
// engine's answer to marking the instrument modified.
int CEditModel::SetDimRegionParam(int id, double value, tDimRegionRecord* dimRegion)
{
    if (!m_instrument || !dimRegion || !dimRegion->pParams)
        return 0;
    // Clamping comes last in the chain of an edit, so values produced by shifting or scaling are
    // brought into range as well.
    CInstrParamTable::Clamp(id, &value);
    tParamBlock& block = *dimRegion->pParams;
    switch (CEditParamCodec::FieldOf(id)) {
    case CEditParamCodec::kImageField:
        CEditParamCodec::WriteImage(block.Image, id, value);
        break;
    case CEditParamCodec::kSampleInfoField:
        CEditParamCodec::WriteSampleInfo({&block.sFineTune, &block.lGain}, id, value);
        break;
    case CEditParamCodec::kLoopField: {
        // The current loop is read first, because setting one field must carry the other one along
        // unchanged.
        tLoopFields loop{0, 0};
        if (!m_instrument->GetLoop(dimRegion, &loop))
            return 0;
        CEditParamCodec::WriteLoop(&loop, id, value);
        if (!m_instrument->SetLoop(dimRegion, loop))
            return 0;
        break;
    }
    default:
        // Nothing stored, so nothing to save.
        return 0;
    }
    return m_instrument->SetModified();
}

double CEditModel::GetInstrumentParam(int id) const
{
    if (!m_instrument || (id != kParamPitchBendRange && id != kParamPianoReleaseMode))
        return 0;
    return CEditParamCodec::ReadInstrument(m_instrument->GetInstrumentHeader(), id);
}

void CEditModel::SetInstrumentParam(int id, double value)
{
    if (!m_instrument || (id != kParamPitchBendRange && id != kParamPianoReleaseMode))
        return;
    CInstrParamTable::Clamp(id, &value);
    CEditParamCodec::WriteInstrument(m_instrument->GetInstrumentHeader(), id, value);
}

// Shows the value of the current dimension region only, even when an edit would reach many. It
// gives 0 if the engine returned no record at that index.
double CEditModel::GetParamValue(int id) const
{
    if (id > kLastDimRegionParam)
        return GetInstrumentParam(id);
    tDimRegionRecord* records[kEditMaxDimRegions] = {};
    const int count = DimRegionsOf(m_currentRegion, records);
    const int current = GetCurrentDimRegion();
    return current < count ? GetDimRegionParam(id, records[current]) : 0;
}

// Parameters not listed take the new value directly in every change mode; a listed one must also
// be numeric in the parameter table.
bool CEditModel::IsRelativeParam(int id)
{
    static const tInstrParamId kRelative[] = {
        kParamEg1PreAttack,
        kParamEg1Attack,
        kParamEg1Decay1,
        kParamEg1Sustain,
        kParamEg1Decay2,
        kParamEg1Release,
        kParamEg2PreAttack,
        kParamEg2Attack,
        kParamEg2Decay1,
        kParamEg2Sustain,
        kParamEg2Decay2,
        kParamEg2Release,
        kParamEg3Depth,
        kParamEg3Attack,
        kParamLfo1Frequency,
        kParamLfo1InternalDepth,
        kParamLfo1ExternalDepth,
        kParamLfo2Frequency,
        kParamLfo2InternalDepth,
        kParamLfo2ExternalDepth,
        kParamLfo3Frequency,
        kParamLfo3InternalDepth,
        kParamLfo3ExternalDepth,
        kParamVelocityCurveRange,
        kParamVelocityScaling,
        kParamReleaseCurveRange,
        kParamReleaseTriggerDecay,
        kParamPan,
        kParamAttenuationThreshold,
        kParamFilterCutoff,
        kParamFilterMinCutoff,
        kParamFilterResonance,
        kParamFilterKeyBreakpoint,
        kParamEg1AttackModDepth,
        kParamEg1DecayModDepth,
        kParamEg1ReleaseModDepth,
        kParamEg2AttackModDepth,
        kParamEg2DecayModDepth,
        kParamEg2ReleaseModDepth,
        kParamFineTuning,
        kParamVolume,
    };
    for (const tInstrParamId relative : kRelative)
        if (id == relative)
            return CInstrParamTable::IsNumeric(id);
    return false;
}

void CEditModel::SetParamValue(int id, double value)
{
    if (!m_instrument)
        return;
    // These two live in the instrument header, so region selection, scope and change mode do not
    // apply to them.
    if (id == kParamPitchBendRange || id == kParamPianoReleaseMode) {
        SetInstrumentParam(id, value);
        return;
    }
    if (id == kParamSampleStart || id == kParamLoopStart || id == kParamLoopEnd || id == kParamLoopLength) {
        // Offset and loop belong to the wave, so the edit goes to each dimension region using the
        // current one's wave, in every region, selected or not. The wave is looked up once, so all
        // regions are compared with the same one.
        const int wave = GetCurrentWave();
        for (int r = 0; r < m_regionCount; ++r)
            ApplyToWaveUsers(id, value, r, wave);
        return;
    }
    // Running index into the saved values, which lie one region after another. It is carried
    // through the calls, so the regions must be visited in rising order.
    int position = 0;
    for (int r = 0; r < m_regionCount; ++r)
        if (IsRegionSelected(r))
            ApplyToRegion(id, value, r, &position);
}

void CEditModel::ApplyToRegion(int id, double value, int region, int* position)
{
    tDimRegionRecord* records[kEditMaxDimRegions] = {};
    int count = DimRegionsOf(region, records);

    // A relative or proportional edit computes from the values saved when the gesture
    // began: the newest undo entry's record of this parameter.
    const CUndoRecord* base = nullptr;
    double delta = 0, factor = 1;
    bool proportional = false;
    // Without a record of this parameter in the newest undo entry, the edit falls back to writing
    // the plain value, so the record has to be made before the first change of a gesture.
    if (m_changeMode != 0 && IsRelativeParam(id) && !m_undo.empty())
        base = m_undo.back()->FindInChain(id);
    if (base) {
        const double reference = base->referenceValue;
        // A reference near zero cannot serve as a divisor, so such an edit shifts by the
        // difference even in proportional mode.
        proportional = m_changeMode == 2 && reference >= 0.001;
        if (proportional)
            factor = value / reference;
        else
            delta = value - reference;
        count = std::min(count, int(base->regionValueCounts[region]));
    }
    // With a reference of 50 and a new value of 60, saved values 20 and 40 become 30 and 50 when
    // relative, or 24 and 48 when proportional. Starting from the saved values keeps repeated
    // calls during one drag from adding up. Indexes past the saved values get the plain value.
    auto newValue = [&](int i) {
        const size_t j = size_t(*position + i);
        if (!base || j >= base->values.size())
            return value;
        return proportional ? base->values[j] * factor : base->values[j] + delta;
    };

    if (m_splitScope == 2 || m_splitScope == 3) {
        // Selected indexes refer to the current region's layout; in a region laid out differently
        // they would name other zones, so it is left untouched.
        if (HasSameLayout(region)) {
            for (int i = 0; i < count; ++i) {
                if (!IsDimRegionInScope(i))
                    continue;
                const double v = newValue(i);
                SetDimRegionParam(id, v, records[i]);
                // The partner receives the same result as this side, not one computed from its own
                // saved value.
                const int partner = PairedParam(id) ? GetStereoPartner(i) : -1;
                if (partner >= 0 && partner < count)
                    SetDimRegionParam(id, v, records[partner]);
            }
        }
    } else {
        for (int i = 0; i < count; ++i)
            SetDimRegionParam(id, newValue(i), records[i]);
    }
    // Advances by the number recorded, even if fewer were written or the region was skipped for
    // its layout; otherwise the next region would read the wrong saved values.
    if (base)
        *position += base->regionValueCounts[region];
    if (m_instrument->GetKind() == kEditKindWaveFiles)
        CopyAcrossKeyRange(region, id);
}

// Without a known wave only the current dimension region counts as the wave's user, so a
// wave edit never spreads over dimension regions whose wave is unknown.
bool CEditModel::IsWaveUser(int region, int dimRegion, int wave) const
{
    if (wave < 0)
        return region == m_currentRegion && dimRegion == GetCurrentDimRegion();
    return GetRegionWave(region, dimRegion) == wave;
}

// Takes the value as it is, without regard to the change mode or the dimension region scope.
void CEditModel::ApplyToWaveUsers(int id, double value, int region, int wave)
{
    tDimRegionRecord* records[kEditMaxDimRegions] = {};
    const int count = DimRegionsOf(region, records);
    for (int i = 0; i < count; ++i)
        if (IsWaveUser(region, i, wave))
            SetDimRegionParam(id, value, records[i]);
    if (m_instrument->GetKind() == kEditKindWaveFiles)
        CopyAcrossKeyRange(region, id);
}

// Edits reach only the records of a region's low key. In a wave-file instrument the other keys can
// have records of their own, merged into the region by name and tuning, so the value is repeated
// there. File instruments need no copy, as their regions are built from keys sharing a record.
void CEditModel::CopyAcrossKeyRange(int region, int id)
{
    const int low = GetRegionLowKey(region), high = GetRegionHighKey(region);
    if (low < 0 || low == high)
        return;
    tDimRegionRecord* from[kEditMaxDimRegions] = {};
    const int count = DimRegionsOf(region, from);
    // Read back from the low key after the edit, so the other keys receive the clamped values.
    std::vector<double> values;
    values.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        values.push_back(GetDimRegionParam(id, from[i]));
    for (int key = low + 1; key <= high; ++key) {
        tDimRegionRecord* to[kEditMaxDimRegions] = {};
        uint32_t n = kEditMaxDimRegions;
        if (!m_instrument->GetDimensionRegions(key, &n, to))
            continue;
        // A key that shares a record with the low key already has the value, so equal pointers are
        // skipped. The second bound keeps the index inside what the low key supplied.
        for (uint32_t i = 0; i < n && i < values.size(); ++i)
            if (to[i] != from[i])
                SetDimRegionParam(id, values[i], to[i]);
    }
}
