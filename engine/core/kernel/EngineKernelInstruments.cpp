// Engine-control opcodes that read and change open instruments, their regions and
// their dimension regions. Every pointer from the caller is checked against the
// kernel's own lists before it is used, and every index against its table; a failed
// check stores nothing, so callers see the result they pre-set (the two state controls
// answer 0 instead: their callers size buffers from the answer).
#include "engine/core/kernel/EngineKernel.h"

#include <cstring>

#include "engine/core/base/DimRegionParams.h"
#include "engine/core/base/InstrumentFields.h"
#include "engine/core/load/InstrumentStateBlob.h"
#include "engine/core/midi/MidiProcessor.h"
#include "instfile/InstrFormat.h"

namespace {

// Copies bytes instead of assigning through a cast pointer, so the target needs no particular type
// or alignment. It has no null test, so callers check the pointer first.
void Put32(void* dst, uint32_t v)
{
    memcpy(dst, &v, 4);
}
// Writes a pointer of the build's own size, 4 or 8 bytes. The list opcodes advance by the same
// sizeof(void*), so the two must stay in step.
void PutPointer(void* dst, const void* p)
{
    memcpy(dst, &p, sizeof(p));
}

constexpr uint32_t kDimDefBytes = uint32_t(sizeof(tDimDef) * kRegionDims); // 64
constexpr uint32_t kKeyRegions = 128;

// Dimension-region slots a region record holds: format-2 records keep only 32.
uint32_t SlotLimit(const tInstrumentRecord* ins, const tRegionRecord* region)
{
    // The count in the record is capped by the format's table size, so a format-2 region claiming
    // 40 slots is walked as 32. Each slot loop here takes its bound from this function, which
    // keeps the index inside Slots.
    const uint32_t slots =
        (ins->wFlags & kInstrCurrentFormat) ? uint32_t(kRegionSlots) : uint32_t(kRegionSlotsV2);
    return region->dwDimRegionCount < slots ? region->dwDimRegionCount : slots;
}

// Scans upward from key 0, so the region of the lowest mapped key stands for the whole instrument.
// An instrument with no mapped key gives null, which callers must test.
const tRegionRecord* FirstRegion(const tInstrumentRecord* ins)
{
    for (uint32_t k = 0; k < kKeyRegions; ++k)
        if (ins->pKeyRegionsK[k])
            return ins->pKeyRegionsK[k];
    return nullptr;
}

// The preview parameters: words of a dimension region's image and their values with
// the preview on and off (filter on the modulation wheel, key-tracked resonance, both
// controller-driven LFOs at a fixed rate).
struct tPreviewWord
{
    // Counted from the start of Image, not from the start of the parameter block. On i686 the
    // block offset is 44 higher.
    uint32_t dwAt; // byte offset in the image
    uint32_t dwOn;
    uint32_t dwOff;
};
using P = CDimRegionParams;
// PreviewParams writes these as whole 32-bit words, so whatever else shares a word is replaced
// too. The off column holds fixed values: switching the preview off does not bring back what the
// image held before it.
constexpr tPreviewWord kPreviewWords[] = {
    {P::kFilterWord, 0x8281FF, 0x14017F},
    {P::kResonanceWord, 0x93C00, 0x33C80},
    {P::kLfoWord, 0x42620000, 0},
    {P::kLfo1DepthWord, 0x4B00000, 0},
    {P::kLfo2DepthWord, 0x4B00000, 0x80000000},
    {P::kEnvelopeControls, 0x3E137C11, 0x80000000},
    {P::kLfo1Frequency, 0xC1DF47A, 0x80000000},
    {P::kLfo2Frequency, 0xC1DF47A, 0x80000000},
};
// The i686 parameter block puts the image after a 44-byte head: the words above lie at
// 176, 180, 156, 64, 112, 88, 92 and 116 of the block there.
VXI_ASSERT_I686(offsetof(tParamBlock, Image) == 44, "parameter image");

// Preview key map bits, per key.
enum : uint8_t
{
    kKeyHasRegion = 0x1,
    kKeyStereo = 0x2,
    kKeyLayered = 0x4,
    kKeyReleaseTrigger = 0x8,
    kKeyKeyswitch = 0x10,
    kKeyVelocity = 0x20,
    // KeyMap sets this bit from the range alone and takes it away again if no region turns out to
    // have a key switch.
    kKeyInKeyswitchRange = 0x40,
};

// The words of one engine-control call, read as the types its opcode gives them; a word
// past the count reads 0.
class CControlWords
{
public:
    // Keeps the caller's array by pointer, so the object must not outlive the call that supplied
    // it.
    CControlWords(const uintptr_t* args, int count) : m_args(args), m_count(count) {}
    // Because a missing word reads 0, a short call gives its handler a null pointer or a cleared
    // flag, which the handler's own checks then deal with.
    uintptr_t Word(int i) const { return i < m_count ? m_args[i] : 0; }
    // Keeps the low 32 bits. Where uintptr_t is 64 bits wide the upper half is dropped, so an
    // index that must be range-checked in full is read with Word instead.
    uint32_t U32(int i) const { return uint32_t(Word(i)); }
    // Only reinterprets the word. The handler has to look the pointer up in the kernel's lists, or
    // at least test it for null, before using it.
    template <typename T> T* Ptr(int i) const { return reinterpret_cast<T*>(Word(i)); }

private:
    const uintptr_t* m_args;
    int m_count;
};

// The instrument opcodes, one method each, on the kernel of one engine-control call.
class CInstrumentOpcodes
{
public:
    CInstrumentOpcodes(CEngineKernel& kernel, void* result)
        : m_kernel(kernel), m_engine(kernel.GetEngine()), m_result(result)
    {}

    void FindByProgram(uint32_t bank, uint32_t program);
    void FindById(const void* id);
    void PreviewInfo(void* instrument, tPreviewInfo* info);
    void PreviewControl(void* instrument);
    void PreviewParams(void* instrument, uintptr_t key, bool on);
    void NotifyWindow(void* instrument, uint32_t value, HWND window);
    void PreviewTrigger(void* instrument, uint32_t code);
    void TriggerCommand(uint32_t code, void* instrument, uint32_t* out, uint32_t* name);
    void InstrumentRecord(void* handle);
    void ListCount();
    void List();
    void StackMembers(void* head);
    void DimensionDefs(void* instrument, uint8_t* out, uintptr_t reserved);
    void ZoneLimits(void* instrument, uint32_t dimension, uint8_t* out);
    void KeyMap(void* instrument, uint8_t* keys, uint8_t* controllers, uintptr_t reserved);
    void SetProgram(void* instrument, uint32_t bank, uint32_t program);
    void SetName(void* instrument, const char* name);
    void LoopRecord(void* dimRegion, tLoopRecord* loop, bool set);
    void SaveState(void* instrument, CMemoryReader* cursor, uint32_t* size);
    void RestoreState(void* instrument, const uint8_t* blob, uint32_t size, void* recordCopy);

private:
    // The instrument record behind `p` when it is an open instrument, else null (null
    // is never one).
    tInstrumentRecord* Open(void* p) const
    {
        // The membership test comes before the cast, so a stale or foreign pointer is compared
        // with the open instruments and never handed on as a record.
        return p && m_kernel.IsOpenInstrument(p) ? static_cast<tInstrumentRecord*>(p) : nullptr;
    }
    // Can be null, so both trigger methods test it before calling.
    CMidiProcessor* Processor() const { return m_engine->pMidiProcessor; }
    // The first open instrument that `match` accepts, oldest first; null for none.
    template <typename F> void* FindInstrument(F match) const;

    CEngineKernel& m_kernel;
    tLumoraEngine* m_engine;
    // Where the answer goes, or null when the caller wants none. Its size depends on the opcode: a
    // 32-bit word, a pointer, an array of pointers or a whole instrument record.
    void* m_result;
};

template <typename F> void* CInstrumentOpcodes::FindInstrument(F match) const
{
    // Ends the walk after 65536 records, so a chain that loops back on itself cannot hang the
    // call.
    uint32_t guard = 0;
    for (void* r = m_engine->pFirstInstrumentK; r && guard < 0x10000; r = InstrumentNextKernel(r), ++guard)
        if (match(*static_cast<const tInstrumentRecord*>(r)))
            return r;
    return nullptr;
}

void CInstrumentOpcodes::FindByProgram(uint32_t bank, uint32_t program)
{
    // The drum bit of the stored bank is not part of the match; a search that finds
    // nothing stores nothing.
    if (!m_result)
        return;
    // A stored bank of 0x80000005 matches a request for bank 5. A request that itself has the top
    // bit set matches nothing, because the masked value never has it.
    void* found = FindInstrument([&](const tInstrumentRecord& r) {
        return (r.dwBank & 0x7FFFFFFFu) == bank && r.dwProgram == program;
    });
    if (found)
        PutPointer(m_result, found);
}

void CInstrumentOpcodes::FindById(const void* id)
{
    if (!m_result || !id)
        return;
    // Unlike FindByProgram, a search without a match stores null over the caller's pre-set value.
    // Only a missing result or id leaves it alone.
    PutPointer(m_result, FindInstrument([&](const tInstrumentRecord& r) {
                   return memcmp(r.bId, id, sizeof(r.bId)) == 0;
               }));
}

void CInstrumentOpcodes::PreviewInfo(void* instrument, tPreviewInfo* info)
{
    const tInstrumentRecord* ins = Open(instrument);
    if (!ins || !info)
        return;
    // Clearing first does two jobs: the name copy stops one byte short and so stays terminated,
    // and the wave fields read 0 when no wave is found.
    memset(info, 0, sizeof(*info));
    memcpy(info->szName, ins->szName, sizeof(info->szName) - 1);
    info->dwWaveUses = ins->dwWaveUses ? ins->dwWaveUses : 1;
    const tRegionRecord* region = FirstRegion(ins);
    // Slot 0 of the first mapped region supplies the wave details. The SlotLimit test keeps a
    // region with a count of 0 from having its slot read.
    const tDimRegionRecord* dim = region && SlotLimit(ins, region) ? region->Slots[0].pKernel : nullptr;
    if (const tWaveRecord* wave = dim ? dim->pWaveK : nullptr) {
        info->dwSampleRate = wave->dwSampleRate;
        info->dwDataBytes = wave->dwDataBytes;
        // A wave flagged as 24-bit is reported as 32 bits per sample, so callers must not expect
        // 24 here.
        info->dwBitsPerSample = (wave->wFlags & kWave24Bit) ? 32 : 16;
        info->dwChannels = (wave->wFlags & kWaveStereo) ? 2 : 1;
    }
}

void CInstrumentOpcodes::PreviewControl(void* instrument)
{
    if (tInstrumentRecord* ins = Open(instrument)) {
        // Split the way KeyMap splits a key-range word, 10 gives a low key of 5 and a high key of
        // 0, a range that contains no key.
        const uint16_t word = 10;
        memcpy(reinterpret_cast<uint8_t*>(ins) + InstrumentFields::kKeyRangeWord, &word, 2);
    }
}

void CInstrumentOpcodes::PreviewParams(void* instrument, uintptr_t key, bool on)
{
    const tInstrumentRecord* ins = Open(instrument);
    // The key arrives as a full uintptr_t, so a large 64-bit value fails this test instead of
    // being cut down to a valid key.
    if (!ins || key >= kKeyRegions || !ins->pKeyRegionsK[key])
        return;
    const tRegionRecord* region = ins->pKeyRegionsK[key];
    const uint32_t n = SlotLimit(ins, region);
    // The region's images are changed in place, so another key that points to the same region
    // changes with it.
    for (uint32_t i = 0; i < n; ++i) {
        const tDimRegionRecord* dim = region->Slots[i].pKernel;
        if (!dim || !dim->pParamsK)
            continue;
        for (const tPreviewWord& w : kPreviewWords)
            Put32(dim->pParamsK->Image + w.dwAt, on ? w.dwOn : w.dwOff);
    }
}

void CInstrumentOpcodes::NotifyWindow(void* instrument, uint32_t value, HWND window)
{
    tInstrumentRecord* ins = Open(instrument);
    if (ins) {
        ins->hNotifyWnd = window;
        ins->dwNotifyValue = value;
    }
    // The answer is stored in both cases: 1 when the window was set, 0 when the pointer is not an
    // open instrument.
    if (m_result)
        Put32(m_result, ins ? 1 : 0);
}

void CInstrumentOpcodes::PreviewTrigger(void* instrument, uint32_t code)
{
    // Without an open instrument or a processor the result keeps its pre-set value, whereas
    // TriggerCommand stores 0 in that case.
    if (!Open(instrument) || !Processor())
        return;
    const int32_t answer = Processor()->TriggerCommand(code, instrument, nullptr, nullptr);
    if (m_result)
        Put32(m_result, uint32_t(answer));
}

void CInstrumentOpcodes::TriggerCommand(uint32_t code, void* instrument, uint32_t* out, uint32_t* name)
{
    // The answers go to the words the caller gives; the result is always 0.
    if (Processor() && m_kernel.IsOpenInstrument(instrument))
        Processor()->TriggerCommand(code, instrument, out, name);
    if (m_result)
        Put32(m_result, 0);
}

void CInstrumentOpcodes::InstrumentRecord(void* handle)
{
    if (!m_result)
        return;
    const tInstrumentRecord* ins = Open(handle);
    // Both kinds of handle that List gives out are accepted. Anything else leaves the caller's
    // record untouched.
    if (!ins && !(handle && m_kernel.IsStackHead(handle)))
        return;
    memset(m_result, 0, sizeof(tInstrumentRecord));
    if (ins) {
        // A flat copy: its region pointers still refer to the kernel's own regions and are valid
        // only while the instrument stays open.
        memcpy(m_result, ins, sizeof(tInstrumentRecord));
    } else {
        // A stack head answers with a pseudo record: the stack flag, its program and
        // the engine's stack bank.
        auto* rec = static_cast<tInstrumentRecord*>(m_result);
        rec->wFlags = 0x800;
        rec->dwProgram = static_cast<tStackHead*>(handle)->dwNumber;
        rec->dwBank = m_engine->dwStackedBank;
    }
}

void CInstrumentOpcodes::ListCount()
{
    if (!m_result)
        return;
    // Three instruments and two stacks with members give 5. A stack head without members is not
    // counted, and List must leave out the same heads or it would overrun the caller's array.
    uint32_t n = m_engine->wInstrumentCount;
    for (const tStackHead& h : m_kernel.StackHeads)
        n += h.pFirst ? 1 : 0;
    Put32(m_result, n);
}

void CInstrumentOpcodes::List()
{
    if (!m_result)
        return;
    // The caller sized the array from the count opcode: never write more entries than
    // that count allows.
    auto* out = static_cast<uint8_t*>(m_result);
    // One index runs through both loops, so the stack heads follow directly after the last
    // instrument. The array size holds only if nothing is opened or stacked between the count call
    // and this one.
    uint32_t written = 0, guard = 0;
    for (void* r = m_engine->pFirstInstrumentK; r && written < m_engine->wInstrumentCount && guard < 0x10000;
         r = InstrumentNextKernel(r), ++guard)
        PutPointer(out + sizeof(void*) * written++, r);
    for (const tStackHead& h : m_kernel.StackHeads)
        if (h.pFirst)
            PutPointer(out + sizeof(void*) * written++, &h);
}

void CInstrumentOpcodes::StackMembers(void* head)
{
    if (!m_result || !head || !m_kernel.IsStackHead(head))
        return;
    auto* out = static_cast<uint8_t*>(m_result);
    uint32_t written = 0;
    // The number of members is not reported, so the caller must already have room for all of them.
    // The 0x10000 limit also ends a looped chain.
    for (tStackMember* m = static_cast<tStackHead*>(head)->pFirst; m && written < 0x10000; m = m->pNext)
        PutPointer(out + sizeof(void*) * written++, m->pInstrument);
}

void CInstrumentOpcodes::DimensionDefs(void* instrument, uint8_t* out, uintptr_t reserved)
{
    const tInstrumentRecord* ins = Open(instrument);
    if (!ins || !out || reserved != 0)
        return;
    // The caller's buffer must hold 128 tables of 64 bytes, 8192 in all. The table of key 60
    // starts at byte 3840, and unmapped keys stay zero.
    memset(out, 0, kKeyRegions * kDimDefBytes);
    for (uint32_t k = 0; k < kKeyRegions; ++k)
        if (const tRegionRecord* region = ins->pKeyRegionsK[k])
            memcpy(out + k * kDimDefBytes, region->Dims, kDimDefBytes);
}

void CInstrumentOpcodes::ZoneLimits(void* instrument, uint32_t dimension, uint8_t* out)
{
    const tInstrumentRecord* ins = Open(instrument);
    if (!ins || !out || dimension >= uint32_t(kRegionDims))
        return;
    const tRegionRecord* region = FirstRegion(ins);
    if (!region)
        return;
    const tDimDef& def = region->Dims[dimension];
    // Capping at 8 bits limits the output to 256 zones, which is the most room the caller can
    // need.
    const uint32_t bits = def.bBits > 8 ? 8 : def.bBits;
    // The dimension's lowest bit position within a slot index. With 2 bits and a shift of 3, zones
    // 0 to 3 are read from slots 0, 8, 16 and 24, where the other dimensions are at zone 0.
    const uint32_t shift = def.bKept[0] & 7;
    const uint32_t n = SlotLimit(ins, region);
    for (uint32_t z = 0; z < (1u << bits); ++z) {
        const uint32_t index = z << shift;
        // A zone whose slot is out of range or empty leaves its output byte as the caller set it.
        const tDimRegionRecord* dim = index < n ? region->Slots[index].pKernel : nullptr;
        if (dim && dim->pParamsK)
            out[z] = CDimRegionParams(dim->pParamsK->Image).UpperLimit(dimension);
    }
}

void CInstrumentOpcodes::KeyMap(void* instrument, uint8_t* keys, uint8_t* controllers, uintptr_t reserved)
{
    const tInstrumentRecord* ins = Open(instrument);
    if (!ins || !keys || !controllers || reserved != 0)
        return;
    memset(keys, 0, 128);
    memset(controllers, 0, 128);
    const uint16_t word = InstrumentKeyRangeWord(ins);
    // Bits 1 to 7 hold the low key and bits 8 to 14 the high key; bits 0 and 15 are ignored. For
    // 0x3C30 that gives keys 24 to 60.
    const uint32_t low = (word >> 1) & 0x7F, high = (word >> 8) & 0x7F;
    const uint32_t dims = (ins->wFlags & kInstrCurrentFormat) ? 8 : 5;
    // Known only after the last region has been read, so the range bit is set along the way and
    // removed at the end if this is still false.
    bool keyswitch = false;
    for (uint32_t k = 0; k < kKeyRegions; ++k) {
        // Key 0 is left out, so a range word of 0, which decodes to 0 through 0, marks no key.
        if (k >= low && k <= high && k != 0)
            keys[k] = kKeyInKeyswitchRange;
        const tRegionRecord* region = ins->pKeyRegionsK[k];
        if (!region)
            continue;
        keys[k] |= kKeyHasRegion;
        for (uint32_t i = 0; i < dims; ++i) {
            const uint8_t type = region->Dims[i].bType;
            switch (type) {
            case kDimStereo:
                keys[k] |= kKeyStereo;
                break;
            case kDimLayer:
                keys[k] |= kKeyLayered;
                break;
            case kDimVelocity:
                keys[k] |= kKeyVelocity;
                break;
            case kDimReleaseTrigger:
                keys[k] |= kKeyReleaseTrigger;
                break;
            case kDimKeyboard:
                keys[k] |= kKeyKeyswitch;
                keyswitch = true;
                break;
            default:
                // Types without a case of their own count as controller numbers. The table covers
                // the whole instrument: one region using the controller on one key is enough to
                // mark it.
                if (type >= 1 && type <= 126)
                    controllers[type] = 1;
                break;
            }
        }
    }
    // The key-switch range means something only to an instrument with a key switch.
    if (!keyswitch)
        for (uint32_t k = 0; k < 128; ++k)
            keys[k] &= uint8_t(~kKeyInKeyswitchRange);
}

void CInstrumentOpcodes::SetProgram(void* instrument, uint32_t bank, uint32_t program)
{
    if (tInstrumentRecord* ins = Open(instrument)) {
        // Stored as given, top bit included, although FindByProgram ignores that bit when it
        // matches.
        ins->dwBank = bank;
        ins->dwProgram = program;
    }
}

void CInstrumentOpcodes::SetName(void* instrument, const char* name)
{
    tInstrumentRecord* ins = Open(instrument);
    if (ins && name) {
        // Copies the full field whatever the length of the string, so the caller's buffer must be
        // at least that big. A longer name is cut by the zero forced into the last byte.
        memcpy(ins->szName, name, sizeof(ins->szName));
        ins->szName[sizeof(ins->szName) - 1] = 0;
    }
}

void CInstrumentOpcodes::LoopRecord(void* dimRegion, tLoopRecord* loop, bool set)
{
    // A null result stops the call even when a loop is to be written. The pointer here is a
    // dimension region, not an instrument.
    if (!m_result || !loop || !m_kernel.IsOpenDimRegion(dimRegion))
        return;
    // Stored early so that each later return without success answers 0; only the two successful
    // ends replace it with 1.
    Put32(m_result, 0);
    auto* dim = static_cast<tDimRegionRecord*>(dimRegion);
    tParamBlock* block = dim->pParamsK;
    if (!block)
        return;
    // Only the first loop of the block is read or written, whatever the count says.
    const bool present = block->dwLoopCount != 0 && block->pLoopsK;
    if (!set) {
        if (present) {
            *loop = *block->pLoopsK;
            Put32(m_result, 1);
        } else {
            memset(loop, 0, sizeof(*loop));
        }
        return;
    }
    tWaveRecord* wave = dim->pWaveK;
    // Setting replaces a loop that already exists; it does not create one. The wave is needed for
    // its length and its flags.
    if (!present || !wave)
        return;
    // A loop from outside must lie inside the wave: a loop past its end would have the
    // voices read past the sample data.
    const uint64_t end = uint64_t(loop->dwStart) + loop->dwLength;
    // The sum is 64 bits wide, so start 0xFFFFFFF0 with length 0x20 fails here instead of wrapping
    // round to 0x10. A loop ending exactly at the wave's last frame is accepted.
    if (loop->dwLength == 0 || end > WaveFramesPerChannel(*wave))
        return;
    // With a head of 65536 bytes, a loop ending before 32768 counts as lying in the head. Such a
    // loop is never also marked short.
    if (end < wave->dwHeadBytes / 2) {
        wave->wFlags |= kWaveInHead;
        dim->wFlags = uint16_t((dim->wFlags | kDimLoopInHead) & ~kDimShortLoop);
    } else {
        wave->wFlags &= uint16_t(~kWaveInHead);
        // With a stream ring of 65536 bytes, loops shorter than 16384 are marked short.
        if (loop->dwLength < m_engine->dwStreamRingBytes / 4)
            dim->wFlags |= kDimShortLoop;
        else
            dim->wFlags &= uint16_t(~kDimShortLoop);
    }
    *block->pLoopsK = *loop;
    Put32(m_result, 1);
}

void CInstrumentOpcodes::SaveState(void* instrument, CMemoryReader* cursor, uint32_t* size)
{
    tInstrumentRecord* ins = Open(instrument);
    // The size word is passed through to Save only for an open instrument; otherwise it is left
    // alone and the answer is 0.
    const uint32_t written = ins ? InstrumentStateBlob::Save(ins, cursor, size) : 0;
    if (m_result)
        Put32(m_result, written);
}

void CInstrumentOpcodes::RestoreState(void* instrument, const uint8_t* blob, uint32_t size, void* recordCopy)
{
    // Nothing changes unless the whole blob fits the instrument's own regions.
    tInstrumentRecord* ins = Open(instrument);
    const uint32_t consumed = ins ? InstrumentStateBlob::Restore(ins, blob, size) : 0;
    if (m_result)
        Put32(m_result, consumed);
    // The copy is taken after the restore and does not depend on its success: when the blob is
    // refused, the caller still gets the record as it stands.
    if (ins && recordCopy)
        memcpy(recordCopy, ins, sizeof(tInstrumentRecord));
}

} // namespace

// Walks the slots of every mapped key of the open instruments and compares pointer values only, so
// p itself is never read. The cost grows with the number of instruments, which suits control calls
// rather than rendering.
bool CEngineKernel::IsOpenDimRegion(const void* p) const
{
    // Needed because an empty slot holds null and would otherwise match a null pointer.
    if (!p)
        return false;
    uint32_t guard = 0;
    for (void* r = m_engine->pFirstInstrumentK; r && guard < 0x10000; r = InstrumentNextKernel(r), ++guard) {
        const auto* ins = static_cast<const tInstrumentRecord*>(r);
        for (uint32_t k = 0; k < kKeyRegions; ++k) {
            const tRegionRecord* region = ins->pKeyRegionsK[k];
            if (!region)
                continue;
            const uint32_t n = SlotLimit(ins, region);
            for (uint32_t i = 0; i < n; ++i)
                if (region->Slots[i].pKernel == p)
                    return true;
        }
    }
    return false;
}

// The return value says whether the opcode belongs to this family, not whether it succeeded. A
// handler that refuses its arguments still returns true here, and failure shows only in the
// result.
bool CEngineKernel::InstrumentControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result)
{
    const CControlWords w(args, argCount);
    CInstrumentOpcodes op(*this, result);
    switch (opcode) {
    case kCtlFindByProgram:
        op.FindByProgram(w.U32(0), w.U32(1));
        break;
    case kCtlFindById:
        op.FindById(w.Ptr<const void>(0));
        break;
    case kCtlPreviewInfo:
        op.PreviewInfo(w.Ptr<void>(0), w.Ptr<tPreviewInfo>(1));
        break;
    case kCtlPreviewControl:
        op.PreviewControl(w.Ptr<void>(0));
        break;
    case kCtlPreviewParams:
        // The key is passed as a whole word, so PreviewParams checks the value before any bits are
        // lost.
        op.PreviewParams(w.Ptr<void>(0), w.Word(1), w.Word(2) != 0);
        break;
    case kCtlNotifyWindow:
        op.NotifyWindow(w.Ptr<void>(0), w.U32(1), reinterpret_cast<HWND>(w.Word(2)));
        break;
    // This opcode and the next share one handler and differ only in the code sent to the MIDI
    // processor.
    case kCtlPreviewSounding:
        op.PreviewTrigger(w.Ptr<void>(0), kTriggerSounding);
        break;
    case kCtlPreviewTrigger:
        op.PreviewTrigger(w.Ptr<void>(0), kTriggerNothing);
        break;
    case kCtlTriggerCommand:
        // Here the code comes first and the instrument second, the reverse of the other instrument
        // opcodes.
        op.TriggerCommand(w.U32(0), w.Ptr<void>(1), w.Ptr<uint32_t>(2), w.Ptr<uint32_t>(3));
        break;
    case kCtlInstrumentRecord:
        op.InstrumentRecord(w.Ptr<void>(0));
        break;
    case kCtlListCount:
        op.ListCount();
        break;
    case kCtlList:
        op.List();
        break;
    case kCtlStackMembers:
        op.StackMembers(w.Ptr<void>(0));
        break;
    case kCtlDimensionDefs:
        op.DimensionDefs(w.Ptr<void>(0), w.Ptr<uint8_t>(1), w.Word(2));
        break;
    case kCtlZoneLimits:
        op.ZoneLimits(w.Ptr<void>(0), w.U32(1), w.Ptr<uint8_t>(2));
        break;
    case kCtlKeyMap:
        op.KeyMap(w.Ptr<void>(0), w.Ptr<uint8_t>(1), w.Ptr<uint8_t>(2), w.Word(3));
        break;
    case kCtlSetProgram:
        op.SetProgram(w.Ptr<void>(0), w.U32(1), w.U32(2));
        break;
    case kCtlSetName:
        op.SetName(w.Ptr<void>(0), w.Ptr<const char>(1));
        break;
    case kCtlLoopRecord:
        op.LoopRecord(w.Ptr<void>(0), w.Ptr<tLoopRecord>(1), w.Word(2) != 0);
        break;
    case kCtlSaveInstrumentState:
        op.SaveState(w.Ptr<void>(0), w.Ptr<CMemoryReader>(1), w.Ptr<uint32_t>(2));
        break;
    case kCtlRestoreInstrumentState:
        op.RestoreState(w.Ptr<void>(0), w.Ptr<const uint8_t>(1), w.U32(2), w.Ptr<void>(3));
        break;
    default:
        // Nothing has been stored at this point, so the caller is free to treat the opcode as
        // unhandled.
        return false;
    }
    return true;
}
