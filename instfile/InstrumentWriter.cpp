// Writing instruments, regions and dimension regions into LIST 'ins ', in the chunk
// order and the fixed sizes of the current format.
#include <cmath>
#include <cstring>
#include <vector>

#include "instfile/DimRegion.h"
#include "instfile/InstrRegion.h"
#include "instfile/Instrument.h"
#include "utils/RiffFile.h"

namespace {
// Answers the wave's place in the written pool: with the map {5, 2} link 1 becomes 2, while -1 and
// 7 become kNoWave. The sign is tested first, as a negative link would turn huge as size_t.
uint32_t MapLink(int32_t link, const std::vector<uint32_t>& poolMap)
{
    if (link < 0 || size_t(link) >= poolMap.size())
        return kNoWave;
    return poolMap[size_t(link)];
}

// A fixed-width text field: cut to the width, zero-padded, no terminator at full width.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width)
{
    size_t n = text.size() < width ? text.size() : width;
    out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
    // The padding makes each field exactly width bytes, which is how ReadZoneNames finds the next
    // one.
    out.insert(out.end(), width - n, 0);
}
}

// ---------------------------------------------------------------------------------------
// Dimension region

tWaveSample CDimRegion::MakeWaveSample(bool regionMirror) const
{
    tWaveSample s;
    // Fields not set below go out as zero, and the record keeps the same size with or without a
    // loop.
    memset(&s, 0, sizeof(s));
    s.header.headerSize = sizeof(tWaveSampleHeader);
    s.header.unityNote = uint16_t(unityNote);
    s.header.fineTune = fineTune;
    // Rounded to the nearest unit, not cut, so 1.5 gives 983040 and CDimRegion::Read gets 1.5
    // back.
    s.header.attenuation = int32_t(std::lround(attenuation * 655360.0));
    s.header.options = regionMirror ? 0 : GetCrossfadeWord();
    bool looped = loop.length != 0;
    s.header.loopCount = looped ? 1 : 0;
    if (looped) {
        s.loop.size = sizeof(tWaveSampleLoop);
        // The region's mirror tells that there is a loop but carries neither its type nor its
        // position.
        if (!regionMirror) {
            s.loop.type = loop.type;
            s.loop.firstFrame = loop.firstFrame;
            s.loop.length = loop.length;
        }
    }
    return s;
}

int CDimRegion::Write(CRiffFile& file) const
{
    tWaveSample sample = MakeWaveSample(false);
    DimRegionParams record;
    memset(&record, 0, sizeof(record));
    PackParams(record);
    // Set after PackParams, so that nothing it stores can replace these two fields.
    record.size = kSize3lxaV3;
    record.velocityLimitV2 = 0;
    return file.CreateList(kId3lxl) && file.WriteChunk(kIdWsmp, &sample, sizeof(sample)) &&
           file.WriteChunk(kId3lxa, &record, sizeof(record)) && file.Ascend();
}

// ---------------------------------------------------------------------------------------
// Region

int CInstrRegion::Write(CRiffFile& file, const std::vector<uint32_t>& poolMap)
{
    if (!file.CreateList(kIdRgn))
        return 0;
    // 1-3: header, and the mirror of dimension region 0 with its wave.
    tRegionHeader header = {m_keyLow, m_keyHigh, 0, 127, 1, m_keyGroup};
    CDimRegion defaults;
    // A region without dimension regions still needs sample values for its mirror, so it takes
    // those of a default one.
    const CDimRegion* first = GetDimRegion(0) ? GetDimRegion(0) : &defaults;
    tWaveSample mirror = first->MakeWaveSample(true);
    tWaveLink link = {0, 0, 0, MapLink(GetWaveIndex(0), poolMap)};
    if (!file.WriteChunk(kIdRgnh, &header, sizeof(header)) ||
        !file.WriteChunk(kIdWsmp, &mirror, sizeof(mirror)) || !file.WriteChunk(kIdWlnk, &link, sizeof(link)))
        return 0;

    // 4-5: the slots packed from bit 0 up, so that the count is also 2 to the power of
    // the sum of the bits, which is how the engine counts.
    SortDimensions();
    // Counted after the sort. Missing dimension regions are added, because CInstrRegion::Read
    // refuses a region whose list does not match its slots.
    uint32_t count = GetRequiredDimRegionCount();
    if (count > uint32_t(GetDimRegionCount()))
        SetDimRegionCount(int(count));
    tDimensionLinks links;
    memset(&links, 0, sizeof(links));
    links.dimRegionCount = count;
    for (int s = 0; s < kDimensionSlots; ++s) {
        links.dims[s] = m_dims[s];
        // In a byte 256 zones become 0, the same form ReadLinks stores.
        if (m_dims[s].bits)
            links.dims[s].zoneCount = uint8_t(GetZoneCount(s));
    }
    for (int i = 0; i < kMaxDimRegions; ++i) {
        uint32_t mapped = uint32_t(i) < count ? MapLink(m_waveLinks[i], poolMap) : kNoWave;
        links.waveLinks[i] = mapped;
        // The region's own links now count in the written pool, so a later write needs a map that
        // starts from these numbers.
        m_waveLinks[i] = int32_t(mapped);
    }
    if (!file.WriteChunk(kId3lnk, &links, sizeof(links)))
        return 0;

    // 6. The dimension regions in index order.
    if (!file.CreateList(kId3prg))
        return 0;
    // The count was topped up above, so each index below it has a dimension region.
    for (uint32_t i = 0; i < count; ++i)
        if (!GetDimRegion(int(i))->Write(file))
            return 0;
    if (!file.Ascend())
        return 0;

    // 7. Names of the used slots and their zones.
    if (!file.CreateList(kId3dnm))
        return 0;
    for (int s = 0; s < kDimensionSlots; ++s) {
        if (!m_dims[s].bits)
            continue;
        std::vector<uint8_t> names;
        PutText(names, m_dimNames[s], kDimensionNameWidth);
        // Each index value gets a name field, not just the zones in use: 3 zones on 2 bits still
        // write four, the size ReadZoneNames expects.
        int zones = 1 << m_dims[s].bits;
        for (int z = 0; z < zones; ++z) {
            const char* zone = GetZoneName(s, z);
            PutText(names, zone ? zone : "", kZoneNameWidth);
        }
        if (!file.WriteChunk(DimensionNameChunkId(s), names.data(), uint32_t(names.size())))
            return 0;
    }
    if (!file.Ascend())
        return 0;

    // 8. Slot order, as a reader will take it.
    NormalizeSlotOrder();
    // The last Ascend closes the kIdRgn list opened at the top. A failure on the way returns with
    // lists still open, so the caller cannot go on writing after a 0.
    return file.WriteChunk(kId3ddp, m_slotOrder, sizeof(m_slotOrder)) && file.Ascend();
}

// ---------------------------------------------------------------------------------------
// Instrument

int CInstrument::WriteParams(CRiffFile& file)
{
    // Zero-filled, so bytes that PackInstrParams does not set go out as zero.
    std::vector<uint8_t> image(sizeof(InstrParams));
    InstrParams* params = reinterpret_cast<InstrParams*>(image.data());
    PackInstrParams(m_params, *params);
    return file.CreateList(kIdLart) && file.WriteChunk(kId3lxg, image.data(), uint32_t(image.size())) &&
           file.Ascend();
}

int CInstrument::Write(CRiffFile& file, const std::vector<uint32_t>& poolMap)
{
    if (!file.CreateList(kIdIns) || !file.CreateList(kIdInfo) ||
        !file.WriteChunk(kIdInam, m_name.data(), uint32_t(m_name.size()), kInstrumentNameWidth) ||
        !file.WriteStringChunk(kIdIsft, kInstrumentSoftware))
        return 0;
    if (m_effectTable) {
        // The word at table byte 184 (a field of the first entry) is stored as 99.
        m_effectTable->entries[0].value180 = 99;
        if (m_effectTable->count > uint32_t(kMaxEffectEntries))
            m_effectTable->count = kMaxEffectEntries;
        // Written at full size whatever the count says, since the size test for format 3 in
        // CInstrument::Read reckons in whole tables.
        if (!file.WriteChunk(kIdIeff, m_effectTable.get(), sizeof(InstrEffectTable)))
            return 0;
    }
    // Closes only the info list; the instrument's own list stays open for the chunks that follow.
    if (!file.Ascend())
        return 0;
    tInstrumentHeader header = {uint32_t(m_regions.size()), m_bank, m_program};
    if (!file.WriteChunk(kIdDlid, m_guid, sizeof(m_guid)) ||
        !file.WriteChunk(kIdInsh, &header, sizeof(header)) || !file.CreateList(kIdLrgn))
        return 0;
    for (const auto& region : m_regions)
        if (!region->Write(file, poolMap))
            return 0;
    // The first Ascend closes the region list, WriteParams adds its list beside it, and the last
    // Ascend closes the instrument.
    return file.Ascend() && WriteParams(file) && file.Ascend();
}
