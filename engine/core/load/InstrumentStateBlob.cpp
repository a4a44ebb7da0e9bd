/*
 * Turns an open instrument into one flat block of bytes, and puts the edited values of such a
 * block back into the live records. Save sizes the block from the regions ShapeOf finds and lets
 * Encode fill it. Restore runs Parse, Matches and Apply in that order, and only Apply writes to
 * the instrument. Both directions depend on ShapeOf giving the same regions in the same order,
 * because sections are paired by position and carry no key number.
 */
#include "engine/core/load/InstrumentStateBlob.h"

#include <cstddef>
#include <cstring>

#include "engine/core/base/DimRegionParams.h"
#include "utils/MemoryReader.h"

namespace InstrumentStateBlob {

// The image offsets are the record's own on the 32-bit build.
VXI_ASSERT_I686(sizeof(tInstrumentRecord) == kImageBytes, "instrument image");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, szPath) == Image::kPath, "image path");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, bId) == Image::kId, "image id");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, wFileCount) == Image::kFileCount, "image files");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, pWaves) == Image::kWaves, "image waves");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, dwBank) == Image::kBank, "image bank");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, Params) == Image::kParams, "image parameters");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, pKeyRegionsK) == Image::kKeyRegionsK, "image links");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, bIndexInFile) == Image::kIndexInFile, "image index");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, dwHeapBytes) == Image::kHeapBytes, "image heap");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, dwRoundRobinTime) == Image::kRoundRobinTime, "image tail");
VXI_ASSERT_I686(sizeof(tRegionRecord) == kRegionBytes, "region image");
VXI_ASSERT_I686(offsetof(tRegionRecord, Slots) == Region::kSlots, "region slots");
VXI_ASSERT_I686(offsetof(tDimRegionRecord, wKeyGroup) == DimRecord::kKeyGroup, "dimension region");
VXI_ASSERT_I686(offsetof(tDimRegionRecord, pWaveK) == DimRecord::kWaveK, "dimension region wave");
VXI_ASSERT_I686(offsetof(tParamBlock, bReserved) == Param::kReserved, "parameter head");
VXI_ASSERT_I686(offsetof(tParamBlock, Image) == Param::kImage, "parameter image");
// These sizes do not depend on the width of a pointer, so they are checked on every build, unlike
// the offsets above.
static_assert(sizeof(tInstrumentRecord::Params) == Image::kParamsBytes);
static_assert(sizeof(tParamBlock::Image) == Param::kImageBytes);
static_assert(sizeof(tRegionRecord::Dims) == Region::kDimsBytes);

namespace {

void Put16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, 2);
}
// Goes through memcpy because image offsets need not be aligned: the region count, for one, lies
// at the odd offset 18,325. The bytes land in the machine's own order, which is little-endian on
// x86.
void Put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Reads the pKernel link of the slot, which may be null; both callers check for that.
const tDimRegionRecord* DimAt(const tRegionRecord* region, uint32_t i)
{
    return region->Slots[i].pKernel;
}

// Writes only the fields that hold plain values and relies on the caller having zeroed the image.
// A field added to the record stays 0 in the blob until it gets a line here.
void EncodeImage(const tInstrumentRecord* ins, uint8_t* img)
{
    Put16(img + Image::kFlags, ins->wFlags);
    memcpy(img + Image::kName, ins->szName, sizeof(ins->szName));
    memcpy(img + Image::kPath, ins->szPath, sizeof(ins->szPath));
    memcpy(img + Image::kId, ins->bId, sizeof(ins->bId));
    memcpy(img + Image::kWaveFileBytes, ins->bWaveFileBytes, sizeof(ins->bWaveFileBytes));
    Put16(img + Image::kFileCount, ins->wFileCount);
    Put32(img + Image::kCacheSize, ins->dwCacheSize);
    Put32(img + Image::kWaveUses, ins->dwWaveUses);
    Put32(img + Image::kRegionCount, ins->dwRegionCount);
    Put32(img + Image::kBank, ins->dwBank);
    Put32(img + Image::kProgram, ins->dwProgram);
    memcpy(img + Image::kParams, ins->Params, Image::kParamsBytes);
    img[Image::kIndexInFile] = ins->bIndexInFile;
    Put32(img + Image::kHeapBytes, ins->dwHeapBytes);
    Put32(img + Image::kPoolCount, ins->dwPoolCount);
    Put32(img + Image::kNotifyValue, ins->dwNotifyValue);
    img[Image::kKeySwitch] = ins->bKeySwitch;
    img[Image::kRoundRobin] = ins->bRoundRobin;
    Put32(img + Image::kRoundRobinTime, ins->dwRoundRobinTime);
    // Links, the file table, pools and the notification window stay 0; so does the
    // reserved tail.
}

// Fills the 30-byte record image and the 192-byte parameter image of one slot. Both must be zero
// on entry, since a null `dim` or a null parameter block returns early and leaves the rest
// untouched.
void EncodeDimRegion(const tDimRegionRecord* dim, uint8_t* rec, uint8_t* params)
{
    if (!dim)
        return; // a missing dimension region leaves both images zero
    Put16(rec + DimRecord::kFlags, dim->wFlags);
    Put16(rec + DimRecord::kKeyLow, dim->wKeyLow);
    Put16(rec + DimRecord::kKeyHigh, dim->wKeyHigh);
    Put16(rec + DimRecord::kVelLow, dim->wVelLow);
    Put16(rec + DimRecord::kVelHigh, dim->wVelHigh);
    Put16(rec + DimRecord::kOptions, dim->wOptions);
    Put16(rec + DimRecord::kKeyGroup, dim->wKeyGroup);
    const tParamBlock* p = dim->pParamsK;
    if (!p)
        return;
    Put32(params + Param::kWsmpSize, p->dwWsmpSize);
    Put16(params + Param::kUnityNote, p->wUnityNote);
    Put16(params + Param::kFineTune, uint16_t(p->sFineTune));
    Put32(params + Param::kGain, uint32_t(p->lGain));
    Put32(params + Param::kOptions, p->dwWsmpOptions);
    Put32(params + Param::kLoopCount, p->dwLoopCount);
    memcpy(params + Param::kReserved, p->bReserved, Param::kReservedBytes);
    Put32(params + Param::kSampleRate, p->dwSampleRate);
    memcpy(params + Param::kImage, p->Image, Param::kImageBytes);
}

// The parameter values the editors change. The loop count and the sample rate describe
// the loop array and the wave behind the block and stay as loaded.
void ApplyParams(const uint8_t* src, tParamBlock* p)
{
    // The fields are copied one by one, not as a block, because the image has zeros where the live
    // block keeps its loop pointers.
    memcpy(&p->wUnityNote, src + Param::kUnityNote, 2);
    memcpy(&p->sFineTune, src + Param::kFineTune, 2);
    memcpy(&p->lGain, src + Param::kGain, 4);
    memcpy(&p->dwWsmpOptions, src + Param::kOptions, 4);
    memcpy(p->bReserved, src + Param::kReserved, Param::kReservedBytes);
    memcpy(p->Image, src + Param::kImage, Param::kImageBytes);
    // A saved state is outside input as much as the file: its times get the same bounds.
    CDimRegionParams::BoundTimes(p->Image);
}

} // namespace

// Caps the stored count at the number of slots the record has room for. A count of 40 gives 32 in
// a format-2 record and 40 in a current one. Sizing, encoding, matching and applying all go
// through this one function, so their section counts agree.
uint32_t DimRegionCount(const tInstrumentRecord* ins, const tRegionRecord* region)
{
    const uint32_t slots =
        (ins->wFlags & kInstrCurrentFormat) ? uint32_t(kRegionSlots) : uint32_t(kRegionSlotsV2);
    return region->dwDimRegionCount < slots ? region->dwDimRegionCount : slots;
}

// Lists regions by walking the keys upward and comparing each with the region taken last. Empty
// keys do not reset that memory: keys holding A, A, none, A, B give A and B. A region that returns
// after another one is listed again, so A, B, A gives three entries. Each key adds at most one
// entry, which keeps the list within its 128 places.
void ShapeOf(const tInstrumentRecord* ins, tShape* shape)
{
    shape->dwRegions = 0;
    shape->dwDimRegions = 0;
    const tRegionRecord* last = nullptr;
    for (uint32_t k = 0; k < kMaxRegions; ++k) {
        const tRegionRecord* region = ins->pKeyRegionsK[k];
        if (!region || region == last)
            continue;
        last = region;
        shape->pRegions[shape->dwRegions++] = region;
        shape->dwDimRegions += DimRegionCount(ins, region);
    }
}

// With 128 regions of 256 dimension regions the sum is 18,333 + 270,848 + 7,274,496 = 7,563,677
// bytes.
uint32_t StateBytes(const tInstrumentRecord* ins)
{
    tShape shape;
    ShapeOf(ins, &shape);
    // At most 128 regions of 256 dimension regions: well inside 32 bits.
    return uint32_t(TotalBytes(shape.dwRegions, shape.dwDimRegions));
}

// Needs room for StateBytes(ins) bytes at `out`; it has no size parameter to check, so Save
// compares the sizes first.
void Encode(const tInstrumentRecord* ins, uint8_t* out)
{
    tShape shape;
    ShapeOf(ins, &shape);
    const uint32_t total = uint32_t(TotalBytes(shape.dwRegions, shape.dwDimRegions));
    // The encoders skip pointers, missing dimension regions and reserved bytes, so without this
    // those places would carry whatever the buffer held before.
    memset(out, 0, total);
    Put32(out, kTag);
    Put32(out + 4, total);
    EncodeImage(ins, out + kImageOffset);
    Put32(out + kRegionCountOffset, shape.dwRegions);
    Put32(out + kDimCountOffset, shape.dwDimRegions);
    uint8_t* pos = out + kFixedBytes;
    for (uint32_t r = 0; r < shape.dwRegions; ++r) {
        const tRegionRecord* region = shape.pRegions[r];
        const uint32_t n = DimRegionCount(ins, region);
        Put32(pos + Region::kCount, n);
        memcpy(pos + Region::kDims, region->Dims, Region::kDimsBytes);
        pos += kRegionBytes;
        // The position moves on by 222 bytes even for a missing dimension region, which keeps
        // section i at a fixed place for Apply.
        for (uint32_t i = 0; i < n; ++i, pos += kDimSectionBytes)
            EncodeDimRegion(DimAt(region, i), pos, pos + kDimRecordBytes);
    }
}

// Checks the framing by itself, without looking at an instrument. One region with two dimension
// regions must come to 18,333 + 2,116 + 444 = 20,893 bytes. On failure the view may already hold
// some region offsets, so it may be used only after a true result.
bool Parse(const uint8_t* blob, uint32_t size, tBlobView* view)
{
    if (!blob || size < kFixedBytes || Get32(blob) != kTag || Get32(blob + 4) != size)
        return false;
    const uint32_t regions = Get32(blob + kRegionCountOffset);
    const uint32_t dimRegions = Get32(blob + kDimCountOffset);
    // The region limit is tested first, so the product that follows is at most 128 x 256 = 32,768
    // and cannot wrap.
    if (regions > kMaxRegions || dimRegions > regions * uint32_t(kRegionSlots) ||
        TotalBytes(regions, dimRegions) != size)
        return false;
    uint64_t pos = kFixedBytes;
    uint64_t counted = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        if (pos + kRegionBytes > size)
            return false;
        // The count is bounded before it moves the position, and the position is 64 bits wide, so
        // a large value cannot wrap round to a place inside the blob.
        const uint32_t n = Get32(blob + pos + Region::kCount);
        if (n > uint32_t(kRegionSlots))
            return false;
        view->dwRegionOffset[r] = uint32_t(pos);
        pos += kRegionBytes + uint64_t(kDimSectionBytes) * n;
        counted += n;
        if (pos > size)
            return false;
    }
    // The size formula sees only the totals. This confirms that the counts of the single regions
    // add up to the D in the header and that the last section ends at the last byte.
    if (pos != size || counted != dimRegions)
        return false;
    view->pBlob = blob;
    view->dwSize = size;
    view->dwRegions = regions;
    view->dwDimRegions = dimRegions;
    return true;
}

// Reads sections through the offsets Parse stored, so the view must come from a successful Parse.
bool Matches(const tBlobView& view, const tInstrumentRecord* ins)
{
    tShape shape;
    ShapeOf(ins, &shape);
    if (shape.dwRegions != view.dwRegions || shape.dwDimRegions != view.dwDimRegions)
        return false;
    for (uint32_t r = 0; r < shape.dwRegions; ++r) {
        const tRegionRecord* region = shape.pRegions[r];
        const uint8_t* section = view.pBlob + view.dwRegionOffset[r];
        if (Get32(section + Region::kCount) != DimRegionCount(ins, region))
            return false;
        // The dimension layout decides which dimension region a note picks: a blob
        // made for another layout belongs to another instrument.
        for (int d = 0; d < kRegionDims; ++d) {
            // Only the first two bytes of each definition, type and bit count, are compared; a
            // difference in its other bytes does not reject the blob.
            const uint8_t* def = section + Region::kDims + d * sizeof(tDimDef);
            if (def[0] != region->Dims[d].bType || def[1] != region->Dims[d].bBits)
                return false;
        }
    }
    return true;
}

// Expects a view that has passed Parse and Matches. When two slots name the same record its
// parameters are written twice, and the later section's values stay.
void Apply(const tBlobView& view, tInstrumentRecord* ins)
{
    const uint8_t* img = view.pBlob + kImageOffset;
    // One byte less than the field is copied and the last one set to 0, so the name ends inside
    // its array even if the blob's name fills it.
    memcpy(ins->szName, img + Image::kName, sizeof(ins->szName) - 1);
    ins->szName[sizeof(ins->szName) - 1] = 0;
    memcpy(ins->Params, img + Image::kParams, Image::kParamsBytes);
    tShape shape;
    ShapeOf(ins, &shape);
    // Matches has made the two counts equal; the view's own count bounds the offsets
    // read all the same.
    const uint32_t regions = shape.dwRegions < view.dwRegions ? shape.dwRegions : view.dwRegions;
    for (uint32_t r = 0; r < regions; ++r) {
        const tRegionRecord* region = shape.pRegions[r];
        const uint8_t* pos = view.pBlob + view.dwRegionOffset[r] + kRegionBytes;
        const uint32_t n = DimRegionCount(ins, region);
        for (uint32_t i = 0; i < n; ++i, pos += kDimSectionBytes) {
            const tDimRegionRecord* dim = DimAt(region, i);
            if (dim && dim->pParamsK)
                ApplyParams(pos + kDimRecordBytes, dim->pParamsK);
        }
    }
}

// Also serves as a size query: the needed size is stored even when nothing is written, and the
// return value is then 0. The caller's value has to be read into `given` before `*size` is
// overwritten.
uint32_t Save(const tInstrumentRecord* ins, CMemoryReader* cursor, uint32_t* size)
{
    const uint32_t total = StateBytes(ins);
    const uint32_t given = size ? *size : 0;
    if (size)
        *size = total;
    if (!cursor || given < total || cursor->m_nRemaining < total)
        return 0;
    Encode(ins, cursor->m_pPosition);
    cursor->Skip(int32_t(total));
    return total;
}

// The size comparison comes first because it rejects most foreign blobs before their content is
// read. Parse must come before Matches, which follows the offsets Parse found.
uint32_t Restore(tInstrumentRecord* ins, const uint8_t* blob, uint32_t size)
{
    tBlobView view{};
    if (StateBytes(ins) != size || !Parse(blob, size, &view) || !Matches(view, ins))
        return 0;
    Apply(view, ins);
    return size;
}

} // namespace InstrumentStateBlob
