// Reading instruments, regions and dimension regions out of LIST 'ins '.
//
// Chunks are found by their id inside their list, whatever order a writer used; the
// dimension names are read after the slots they belong to. A region is only accepted
// when its ranges, slots and dimension regions agree with each other, because the
// writer and the engine index dimension regions by the slots without further checks.
#include <cstring>
#include <vector>

#include "instfile/DimRegion.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrFormatChecks.h"
#include "instfile/Instrument.h"
#include "instfile/ReadLayout.h"
#include "instfile/UnitConversions.h"
#include "utils/RiffFile.h"

namespace {
// A FOURCC keeps its first character in the lowest byte, so the mask compares the first three
// characters and the shift takes the fourth as a digit: '3' answers slot 3. A digit not below
// slots is refused, and *slot is then left as it was.
bool IsNameChunk(FOURCC id, int slots, int* slot)
{
    if ((id & 0x00FFFFFF) != (kIdNam0 & 0x00FFFFFF))
        return false;
    int n = int(id >> 24) - '0';
    if (n < 0 || n >= slots)
        return false;
    *slot = n;
    return true;
}
}

// ---------------------------------------------------------------------------------------
// Instrument

int CInstrument::Read(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    // Each entered chunk is left by the Ascend at the loop's end, so a branch that goes on must
    // come out at the level where it began. The loop ends at the list's end or on damage, which
    // the return value tells apart.
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kIdInfo) {
            if (size != kSizeInstrumentInfoList)
                layout.NotV2();
            // A format 3 list holds its base size plus a whole number of effect tables, each with
            // an 8-byte chunk header. The first test also keeps the unsigned subtraction from
            // wrapping.
            if (size < kSizeInstrumentInfoList ||
                (size - kSizeInstrumentInfoList) % (8 + sizeof(InstrEffectTable)) != 0)
                layout.NotV3();
            uint32_t chunkSize;
            int inner;
            // The inner loops overwrite id and isList, which does not matter: the outer branch is
            // already chosen, and the next outer EnterNextChunk fills them again.
            while ((inner = EnterNextChunk(file, layout, &id, &isList, &chunkSize)) == kChunkEntered) {
                if (!isList && id == kIdIeff) {
                    GetEffectTable(true);
                    // At most the table's own size; a shorter chunk leaves zeros.
                    file.Read(m_effectTable.get(), sizeof(InstrEffectTable));
                    if (m_effectTable->count > uint32_t(kMaxEffectEntries))
                        m_effectTable->count = kMaxEffectEntries;
                } else if (!isList && id == kIdInam) {
                    // One byte more than the field, so that a name of full width still has room
                    // for the terminator SetName needs.
                    char name[kInstrumentNameWidth + 1];
                    file.ReadString(name, sizeof(name));
                    SetName(name);
                }
                file.Ascend();
            }
            if (inner == kChunkDamaged)
                return 0;
        } else if (isList && id == kIdLrgn) {
            int inner;
            uint32_t listSize;
            while ((inner = EnterNextChunk(file, layout, &id, &isList, &listSize)) == kChunkEntered) {
                if (isList && id == kIdRgn) {
                    CInstrRegion* region = new CInstrRegion();
                    // The region belongs to this loop until InsertRegion takes it, hence the
                    // delete on failure. InsertRegion also sorts, so the file may list regions in
                    // any order.
                    if (!region->Read(file, layout)) {
                        delete region;
                        return 0;
                    }
                    InsertRegion(region);
                }
                file.Ascend();
            }
            if (inner == kChunkDamaged)
                return 0;
        } else if (isList && id == kIdLart) {
            if (!ReadParams(file, layout))
                return 0;
        } else if (!isList && id == kIdDlid) {
            if (size != 16)
                layout.Irregular();
            file.Read(m_guid, sizeof(m_guid));
        } else if (!isList && id == kIdInsh) {
            if (size != sizeof(tInstrumentHeader))
                layout.Irregular();
            tInstrumentHeader header;
            file.Read(&header, sizeof(header));
            // The header's region count is not used; the regions found in the list decide.
            SetBankProgram(header.bank, header.program);
        } else
            layout.Irregular();
        file.Ascend();
    }
    return r == kChunkEnd;
}

int CInstrument::ReadParams(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (!isList && id == kId3lxg) {
            if (size != kSize3lxgV2)
                layout.NotV2();
            if (size != kSize3lxgV3)
                layout.NotV3();
            // Zero-filled at the format 3 size, so a shorter record leaves zeros behind it.
            // UnpackInstrParams is also told how many bytes the chunk held, at most this size.
            std::vector<uint8_t> image(kSize3lxgV3);
            file.Read(image.data(), kSize3lxgV3);
            UnpackInstrParams(image.data(), size < kSize3lxgV3 ? size : kSize3lxgV3, m_params);
        } else
            layout.Irregular();
        file.Ascend();
    }
    return r == kChunkEnd;
}

// ---------------------------------------------------------------------------------------
// Region

int CInstrRegion::ReadLinks(CRiffFile& file, CReadLayout& layout, uint32_t size)
{
    if (size != kSize3lnkV3)
        layout.NotV3();
    if (size < kSize3lnkV3 && size != kSize3lnkV2)
        layout.NotV2();

    DimensionDef dims[kDimensionSlots] = {};
    int32_t links[kMaxDimRegions];
    // Minus one means no wave. A format 2 record fills only its 32 entries, so the others keep
    // this value.
    for (int32_t& link : links)
        link = -1;
    int maxBits;
    if (size >= kSize3lnkV3) {
        tDimensionLinks image;
        file.Read(&image, sizeof(image));
        memcpy(dims, image.dims, sizeof(image.dims));
        memcpy(links, image.waveLinks, sizeof(image.waveLinks));
        maxBits = MaxDimensionBits(false);
    } else {
        // Format 2: 5 slots and 32 dimension regions.
        tDimensionLinksV2 image;
        file.Read(&image, sizeof(image));
        memcpy(dims, image.dims, sizeof(image.dims));
        memcpy(links, image.waveLinks, sizeof(image.waveLinks));
        maxBits = MaxDimensionBits(true);
    }

    uint32_t used = 0;
    for (int s = 0; s < kDimensionSlots; ++s) {
        DimensionDef& d = dims[s];
        // A slot without bits or type is wiped whole, so that later code can tell an unused slot
        // by its bits alone.
        if (d.bits == 0 || d.type == 0) {
            d = DimensionDef{};
            continue;
        }
        // Checked before the mask is made, as a shift by 32 or more is undefined.
        if (d.bits > maxBits || int(d.shift) + int(d.bits) > maxBits)
            return 0;
        // The index bits this slot picks out: 2 bits at shift 1 give ((1 << 2) - 1) << 1 = 6.
        // Another slot with 1 bit at shift 2 gives 4, which shares a bit with 6, so the record is
        // refused. This mask replaces the one in the file.
        uint32_t mask = ((1u << d.bits) - 1) << d.shift;
        if (mask & used)
            return 0; // two slots on the same index bits
        used |= mask;
        d.mask = uint8_t(mask);
        int zones = 1 << d.bits;
        // A count from 2 up to the full number is kept, others become the full number: with 3
        // bits, 5 stays and 9 becomes 8. A full 256 does not fit in the byte and is stored as 0.
        if (d.zoneCount < 2 || d.zoneCount > zones)
            d.zoneCount = uint8_t(zones == 256 ? 0 : zones);
    }
    // Stored only after the checks have passed for each slot, so a refused record changes nothing
    // in the region.
    for (int s = 0; s < kDimensionSlots; ++s)
        SetDimensionRaw(s, dims[s]);
    for (int i = 0; i < kMaxDimRegions; ++i)
        SetWaveIndex(i, links[i]);
    return 1;
}

int CInstrRegion::Read(CRiffFile& file, CReadLayout& layout)
{
    // The list is walked twice, so its start is kept: the place behind the list type, where the
    // first chunk begins.
    uint32_t listStart = CurrentDataPos(file) + kListTypeBytes;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    bool ok = true;
    while (ok && (r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList) {
            if (id == kId3prg)
                ok = ReadDimRegions(file, layout) != 0;
            else if (id == kId3dnm)
                layout.NotV2();
            else if (id == kId3dnl)
                layout.NotV3();
            else
                layout.Irregular();
        } else if (id == kIdRgnh) {
            // A chunk cut short leaves the fields it lacks at these defaults, the full key and
            // velocity range and group 0.
            tRegionHeader header = {0, 127, 0, 127, 0, 0};
            file.Read(&header, sizeof(header));
            if (!IsMidiRange(header.keyLow, header.keyHigh) ||
                !IsMidiRange(header.velocityLow, header.velocityHigh))
                ok = false;
            SetKeyRange(header.keyLow, header.keyHigh);
            SetVelocityRange(header.velocityLow, header.velocityHigh);
            SetKeyGroup(header.keyGroup);
        } else if (id == kId3lnk)
            ok = ReadLinks(file, layout, size) != 0;
        else if (id == kId3ddp) {
            int16_t order[kDimensionSlots];
            file.Read(order, sizeof(order));
            // Taken as they come; NormalizeSlotOrder deals with them at the end, when the slots
            // are known.
            for (int s = 0; s < kDimensionSlots; ++s)
                SetSlotOrder(s, order[s]);
        } else if (id == kIdWlnk) {
            // The region's own link and sample chunks are checked for size only; the waves come
            // from kId3lnk and the sample values from the dimension regions.
            if (size != sizeof(tWaveLink))
                layout.Irregular();
        } else if (id == kIdWsmp) {
            if (size != sizeof(tWaveSample))
                layout.Irregular();
        }
        if (ok)
            file.Ascend();
    }
    if (!ok || r == kChunkDamaged) {
        layout.Damaged();
        return 0;
    }

    // The names belong to slots, which are known now.
    if (file.Seek(LONG(listStart), RIFF_SEEK_SET) != LONG(listStart)) {
        layout.Damaged();
        return 0;
    }
    // The second pass reads only the name lists: ReadZoneNames needs each slot's bits, and a file
    // may hold the names before kId3lnk.
    while (ok && (r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kId3dnm)
            ok = ReadZoneNames(file, layout) != 0;
        else if (isList && id == kId3dnl)
            ok = ReadZoneNamesV2(file, layout) != 0;
        if (ok)
            file.Ascend();
    }
    // The slots decide how many dimension regions there are; a file that disagrees
    // would make the writer and the engine index past the list.
    if (!ok || r == kChunkDamaged || uint32_t(GetDimRegionCount()) != GetRequiredDimRegionCount()) {
        layout.Damaged();
        return 0;
    }
    // The link record has room for kMaxDimRegions waves whatever the count, so entries past the
    // last dimension region are cleared.
    for (int i = GetDimRegionCount(); i < kMaxDimRegions; ++i)
        SetWaveIndex(i, -1);
    if (GetDimRegionCount() > 0)
        RecomputeSplits();
    NormalizeSlotOrder();
    return 1;
}

int CInstrRegion::ReadDimRegions(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kId3lxl) {
            CDimRegion* dimRegion = new CDimRegion(this);
            if (!dimRegion->Read(file, layout) || !AddDimRegion(dimRegion)) {
                delete dimRegion; // AddDimRegion refuses without taking it
                layout.Damaged();
                return 0;
            }
        }
        file.Ascend();
    }
    return r == kChunkEnd;
}

int CInstrRegion::ReadZoneNames(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    int slot;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (!isList && IsNameChunk(id, kDimensionSlots, &slot)) {
            int bits = GetBits(slot);
            // The exact size is one dimension name plus one name per index value, so 2 bits mean
            // four zone names. Other sizes are reported to the layout and still read as far as
            // they go.
            if (bits == 0 || size != uint32_t(kDimensionNameWidth + kZoneNameWidth * (1 << bits)))
                layout.NotV3();
            if (bits > 0 && size >= uint32_t(kDimensionNameWidth)) {
                char name[kDimensionNameWidth];
                file.Read(name, sizeof(name));
                // The length is bounded because a text of full width has no terminator.
                SetDimensionName(slot, std::string(name, strnlen(name, kDimensionNameWidth)));
                uint32_t zones = (size - kDimensionNameWidth) / kZoneNameWidth;
                // Surplus names are ignored: with 1 bit, a chunk holding five zone names gives
                // two.
                if (zones > (1u << bits))
                    zones = 1u << bits;
                for (uint32_t z = 0; z < zones; ++z) {
                    char zone[kZoneNameWidth];
                    file.Read(zone, sizeof(zone));
                    SetZoneName(slot, int(z), std::string(zone, strnlen(zone, sizeof(zone))));
                }
            }
        }
        file.Ascend();
    }
    return r == kChunkEnd;
}

int CInstrRegion::ReadZoneNamesV2(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    int slot;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (!isList && IsNameChunk(id, kDimensionSlotsV2, &slot) && size > 0) {
            if (size == 1)
                layout.NotV2();
            // Zero-terminated texts: the dimension's name, then one per zone.
            std::vector<char> data(size);
            file.Read(data.data(), size);
            // Ends the last text inside the buffer even when the file left its terminator out; the
            // size > 0 test above makes sure this byte exists.
            data[size - 1] = 0;
            size_t at = 0;
            int zone = -1;
            // Zone -1 stands for the dimension's own name. The ten bytes of "Vel", "Lo" and "Hi"
            // with their zeros give that name at 0, zone 0 at 4 and zone 1 at 7. An empty text
            // still uses up a zone.
            while (at < data.size() && zone < kMaxDimRegions) {
                std::string text(&data[at]);
                if (zone < 0)
                    SetDimensionName(slot, text);
                else
                    SetZoneName(slot, zone, text);
                at += text.size() + 1;
                ++zone;
            }
        }
        file.Ascend();
    }
    return r == kChunkEnd;
}

// ---------------------------------------------------------------------------------------
// Dimension region

int CDimRegion::Read(CRiffFile& file, CReadLayout& layout)
{
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while ((r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (!isList && id == kIdWsmp) {
            if (size != sizeof(tWaveSample))
                layout.Irregular();
            tWaveSample sample;
            file.Read(&sample, sizeof(sample));
            // Limited before the cast: 65535 would otherwise turn into -1.
            unityNote = int16_t(sample.header.unityNote > 127 ? 127 : sample.header.unityNote);
            fineTune = sample.header.fineTune;
            // MakeWaveSample multiplies by the same factor. Rounding hides the loss of the
            // whole-number form: 0.001 is stored as 655 and comes back as 0.001.
            attenuation = RoundToThousandths(sample.header.attenuation / 655360.0);
            SetCrossfadeWord(sample.header.options);
            // A loop that wraps past the last frame number cannot be played.
            if (!LoopEndsWithin(sample.loop.firstFrame, sample.loop.length, 0xFFFFFFFFull)) {
                file.Ascend();
                layout.Damaged();
                return 0;
            }
            SetLoop(sample.loop.firstFrame, sample.loop.length, sample.loop.type);
        } else if (!isList && id == kId3lxa) {
            if (size != kSize3lxaV3)
                layout.NotV3();
            if (size != kSize3lxaV2)
                layout.NotV2();
            uint8_t record[kSize3lxaV3];
            file.Read(record, sizeof(record));
            // The record buffer is not zeroed, so only the bytes the chunk held may be unpacked;
            // hence the smaller of the two sizes.
            UnpackParams(record, size < kSize3lxaV3 ? size : kSize3lxaV3);
        }
        file.Ascend();
    }
    // Any decay 2 time above a minute is infinite.
    if (params.eg1Decay2 > 60.0)
        params.eg1Decay2 = 61.0;
    // 61 is the mark for infinite: 75 becomes 61, while exactly 60 stays.
    if (params.eg2Decay2 > 60.0)
        params.eg2Decay2 = 61.0;
    return r == kChunkEnd;
}
