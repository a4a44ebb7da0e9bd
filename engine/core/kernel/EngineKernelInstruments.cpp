// Engine-control opcodes that read and change open instruments, their regions and
// their dimension regions. Every pointer from the caller is checked against the
// kernel's own lists before it is used, and every index against its table; a failed
// check stores nothing, so callers see the result they pre-set (the two state controls
// answer 0 instead: their callers size buffers from the answer).
#include "engine/core/kernel/EngineKernel.h"

#include <cstring>

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/load/InstrumentStateBlob.h"
#include "engine/core/midi/MidiProcessor.h"
#include "instfile/InstrFormat.h"

namespace {

void Put32(void* dst, uint32_t v)
{
    memcpy(dst, &v, 4);
}
void PutPointer(void* dst, const void* p)
{
    memcpy(dst, &p, sizeof(p));
}

constexpr uint32_t kInfoRecordBytes = 276;
constexpr uint32_t kDimDefBytes = uint32_t(sizeof(tDimDef) * kRegionDims); // 64
constexpr uint32_t kKeyRegions = 128;

// Dimension-region slots a region record holds: format-2 records keep only 32.
uint32_t SlotLimit(const tInstrumentRecord* ins, const tRegionRecord* region)
{
    const uint32_t slots =
        (ins->wFlags & kInstrCurrentFormat) ? uint32_t(kRegionSlots) : uint32_t(kRegionSlotsV2);
    return region->dwDimRegionCount < slots ? region->dwDimRegionCount : slots;
}

const tRegionRecord* FirstRegion(const tInstrumentRecord* ins)
{
    for (uint32_t k = 0; k < kKeyRegions; ++k)
        if (ins->pKeyRegionsK[k])
            return ins->pKeyRegionsK[k];
    return nullptr;
}

// Preview parameters: block offsets and the values for preview on and off.
constexpr uint32_t kPreviewOffsets[8] = {176, 180, 156, 64, 112, 88, 92, 116};
constexpr uint32_t kPreviewOn[8] = {0x8281FF,  0x93C00,    0x42620000, 0x4B00000,
                                    0x4B00000, 0x3E137C11, 0xC1DF47A,  0xC1DF47A};
constexpr uint32_t kPreviewOff[8] = {0x14017F, 0x33C80, 0, 0, 0x80000000, 0x80000000, 0x80000000, 0x80000000};

} // namespace

bool CEngineKernel::IsOpenDimRegion(const void* p) const
{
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

bool CEngineKernel::InstrumentControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result)
{
    auto arg = [&](int i) -> uintptr_t { return i < argCount ? args[i] : 0; };
    tLumoraEngine* e = m_engine;
    void* a0 = reinterpret_cast<void*>(arg(0));
    auto* ins = static_cast<tInstrumentRecord*>(a0);
    // Null is never an open instrument nor a stack head; testing it here lets every case
    // below use the pointer once its check has passed.
    const bool open = a0 && IsOpenInstrument(a0);

    switch (opcode) {
    case kCtlFindByProgram:
    case kCtlFindById: {
        if (!result || (opcode == kCtlFindById && !a0))
            break;
        void* found = nullptr;
        uint32_t guard = 0;
        for (void* r = e->pFirstInstrumentK; r && guard < 0x10000; r = InstrumentNextKernel(r), ++guard) {
            const auto* cand = static_cast<const tInstrumentRecord*>(r);
            const bool match = opcode == kCtlFindById ? memcmp(cand->bId, a0, sizeof(cand->bId)) == 0
                                                      : ((cand->dwBank & 0x7FFFFFFFu) == uint32_t(arg(0)) &&
                                                         cand->dwProgram == uint32_t(arg(1)));
            if (match) {
                found = r;
                break;
            }
        }
        // A search by bank and program that finds nothing stores nothing.
        if (found || opcode == kCtlFindById)
            PutPointer(result, found);
        break;
    }
    case kCtlPreviewInfo: {
        auto* info = reinterpret_cast<uint8_t*>(arg(1));
        if (!open || !info)
            break;
        memset(info, 0, kInfoRecordBytes);
        memcpy(info, ins->szName, 255);
        Put32(info + 256, ins->dwWaveUses ? ins->dwWaveUses : 1);
        const tRegionRecord* region = FirstRegion(ins);
        const tDimRegionRecord* dim = region && SlotLimit(ins, region) ? region->Slots[0].pKernel : nullptr;
        if (const tWaveRecord* wave = dim ? dim->pWaveK : nullptr) {
            Put32(info + 260, wave->dwSampleRate);
            Put32(info + 268, wave->dwDataBytes);
            Put32(info + 264, (wave->wFlags & kWave24Bit) ? 32 : 16);
            Put32(info + 272, (wave->wFlags & kWaveStereo) ? 2 : 1);
        }
        break;
    }
    case kCtlPreviewControl:
        if (open) {
            const uint16_t word = 10;
            memcpy(ins->Params + 10, &word, 2);
        }
        break;
    case kCtlPreviewParams: {
        if (!open || arg(1) >= kKeyRegions || !ins->pKeyRegionsK[arg(1)])
            break;
        const tRegionRecord* region = ins->pKeyRegionsK[arg(1)];
        const uint32_t* values = arg(2) ? kPreviewOn : kPreviewOff;
        const uint32_t n = SlotLimit(ins, region);
        for (uint32_t i = 0; i < n; ++i) {
            const tDimRegionRecord* dim = region->Slots[i].pKernel;
            if (!dim || !dim->pParamsK)
                continue;
            auto* block = reinterpret_cast<uint8_t*>(dim->pParamsK);
            for (int w = 0; w < 8; ++w)
                Put32(block + kPreviewOffsets[w], values[w]);
        }
        break;
    }
    case kCtlNotifyWindow:
        if (open) {
            ins->hNotifyWnd = reinterpret_cast<HWND>(arg(2));
            ins->dwNotifyValue = uint32_t(arg(1));
        }
        if (result)
            Put32(result, open ? 1 : 0);
        break;
    case kCtlPreviewSounding:
    case kCtlPreviewTrigger: {
        if (!open || !Processor())
            break;
        const uint32_t code = opcode == kCtlPreviewSounding ? kTriggerSounding : kTriggerNothing;
        const int32_t answer = Processor()->TriggerCommand(code, a0, nullptr, nullptr);
        if (result)
            Put32(result, uint32_t(answer));
        break;
    }
    case kCtlTriggerCommand: {
        // The instrument is the second argument here; the answers go to the words the
        // caller gives.
        void* target = reinterpret_cast<void*>(arg(1));
        if (Processor() && IsOpenInstrument(target))
            Processor()->TriggerCommand(uint32_t(arg(0)), target, reinterpret_cast<uint32_t*>(arg(2)),
                                        reinterpret_cast<uint32_t*>(arg(3)));
        if (result)
            Put32(result, 0);
        break;
    }
    case kCtlInstrumentRecord: {
        if (!result)
            break;
        const bool head = a0 && IsStackHead(a0);
        if (!open && !head)
            break;
        memset(result, 0, sizeof(tInstrumentRecord));
        if (open) {
            memcpy(result, a0, sizeof(tInstrumentRecord));
        } else {
            auto* rec = static_cast<tInstrumentRecord*>(result);
            rec->wFlags = 0x800;
            rec->dwProgram = static_cast<tStackHead*>(a0)->dwNumber;
            rec->dwBank = e->dwStackedBank;
        }
        break;
    }
    case kCtlListCount: {
        if (!result)
            break;
        uint32_t n = e->wInstrumentCount;
        for (const tStackHead& h : StackHeads)
            n += h.pFirst ? 1 : 0;
        Put32(result, n);
        break;
    }
    case kCtlList: {
        if (!result)
            break;
        // The caller sized the array from the count opcode: never write more entries
        // than that count allows.
        auto* out = static_cast<uint8_t*>(result);
        uint32_t written = 0, guard = 0;
        for (void* r = e->pFirstInstrumentK; r && written < e->wInstrumentCount && guard < 0x10000;
             r = InstrumentNextKernel(r), ++guard)
            PutPointer(out + sizeof(void*) * written++, r);
        for (const tStackHead& h : StackHeads)
            if (h.pFirst)
                PutPointer(out + sizeof(void*) * written++, &h);
        break;
    }
    case kCtlStackMembers: {
        if (!result || !a0 || !IsStackHead(a0))
            break;
        auto* out = static_cast<uint8_t*>(result);
        uint32_t written = 0;
        for (tStackMember* m = static_cast<tStackHead*>(a0)->pFirst; m && written < 0x10000; m = m->pNext)
            PutPointer(out + sizeof(void*) * written++, m->pInstrument);
        break;
    }
    case kCtlDimensionDefs: {
        auto* dst = reinterpret_cast<uint8_t*>(arg(1));
        if (!open || !dst || arg(2) != 0)
            break;
        memset(dst, 0, kKeyRegions * kDimDefBytes);
        for (uint32_t k = 0; k < kKeyRegions; ++k)
            if (const tRegionRecord* region = ins->pKeyRegionsK[k])
                memcpy(dst + k * kDimDefBytes, region->Dims, kDimDefBytes);
        break;
    }
    case kCtlZoneLimits: {
        auto* dst = reinterpret_cast<uint8_t*>(arg(2));
        const uint32_t d = uint32_t(arg(1));
        if (!open || !dst || d >= uint32_t(kRegionDims))
            break;
        const tRegionRecord* region = FirstRegion(ins);
        if (!region)
            break;
        const tDimDef& def = region->Dims[d];
        const uint32_t bits = def.bBits > 8 ? 8 : def.bBits;
        const uint32_t shift = def.bKept[0] & 7;
        const uint32_t n = SlotLimit(ins, region);
        for (uint32_t z = 0; z < (1u << bits); ++z) {
            const uint32_t index = z << shift;
            const tDimRegionRecord* dim = index < n ? region->Slots[index].pKernel : nullptr;
            if (dim && dim->pParamsK)
                dst[z] = reinterpret_cast<const uint8_t*>(dim->pParamsK)[184 + d];
        }
        break;
    }
    case kCtlKeyMap: {
        auto* keys = reinterpret_cast<uint8_t*>(arg(1));
        auto* controllers = reinterpret_cast<uint8_t*>(arg(2));
        if (!open || !keys || !controllers || arg(3) != 0)
            break;
        memset(keys, 0, 128);
        memset(controllers, 0, 128);
        const uint16_t word = uint16_t(ins->Params[10] | ins->Params[11] << 8);
        const uint32_t low = (word >> 1) & 0x7F, high = (word >> 8) & 0x7F;
        const uint32_t dims = (ins->wFlags & kInstrCurrentFormat) ? 8 : 5;
        bool keyswitch = false;
        for (uint32_t k = 0; k < kKeyRegions; ++k) {
            if (k >= low && k <= high && k != 0)
                keys[k] = 0x40;
            const tRegionRecord* region = ins->pKeyRegionsK[k];
            if (!region)
                continue;
            keys[k] |= 0x1;
            for (uint32_t i = 0; i < dims; ++i) {
                const uint8_t type = region->Dims[i].bType;
                switch (type) {
                case kDimStereo:
                    keys[k] |= 0x2;
                    break;
                case kDimLayer:
                    keys[k] |= 0x4;
                    break;
                case kDimVelocity:
                    keys[k] |= 0x20;
                    break;
                case kDimReleaseTrigger:
                    keys[k] |= 0x8;
                    break;
                case kDimKeyboard:
                    keys[k] |= 0x10;
                    keyswitch = true;
                    break;
                default:
                    if (type >= 1 && type <= 126)
                        controllers[type] = 1;
                    break;
                }
            }
        }
        if (!keyswitch)
            for (uint32_t k = 0; k < 128; ++k)
                keys[k] &= uint8_t(~0x40);
        break;
    }
    case kCtlSetProgram:
        if (open) {
            ins->dwBank = uint32_t(arg(1));
            ins->dwProgram = uint32_t(arg(2));
        }
        break;
    case kCtlSetName: {
        const auto* name = reinterpret_cast<const char*>(arg(1));
        if (open && name) {
            memcpy(ins->szName, name, sizeof(ins->szName));
            ins->szName[sizeof(ins->szName) - 1] = 0;
        }
        break;
    }
    case kCtlLoopRecord: {
        auto* loop = reinterpret_cast<tLoopRecord*>(arg(1));
        if (!result || !loop || !IsOpenDimRegion(a0))
            break;
        Put32(result, 0);
        auto* dim = static_cast<tDimRegionRecord*>(a0);
        tParamBlock* block = dim->pParamsK;
        if (!block)
            break;
        const bool present = block->dwLoopCount != 0 && block->pLoopsK;
        if (!arg(2)) {
            if (present) {
                *loop = *block->pLoopsK;
                Put32(result, 1);
            } else {
                memset(loop, 0, sizeof(*loop));
            }
            break;
        }
        tWaveRecord* wave = dim->pWaveK;
        if (!present || !wave)
            break;
        // A loop from outside must lie inside the wave: a loop past its end would
        // have the voices read past the sample data.
        const uint64_t end = uint64_t(loop->dwStart) + loop->dwLength;
        if (loop->dwLength == 0 || end > WaveFramesPerChannel(*wave))
            break;
        if (end < wave->dwHeadBytes / 2) {
            wave->wFlags |= kWaveInHead;
            dim->wFlags = uint16_t((dim->wFlags | kDimLoopInHead) & ~kDimShortLoop);
        } else {
            wave->wFlags &= uint16_t(~kWaveInHead);
            if (loop->dwLength < e->dwStreamRingBytes / 4)
                dim->wFlags |= kDimShortLoop;
            else
                dim->wFlags &= uint16_t(~kDimShortLoop);
        }
        *block->pLoopsK = *loop;
        Put32(result, 1);
        break;
    }
    case kCtlSaveInstrumentState: {
        // a1 the cursor (or null for a size query), a2 the size in and out.
        auto* cursor = reinterpret_cast<CMemoryReader*>(arg(1));
        auto* size = reinterpret_cast<uint32_t*>(arg(2));
        const uint32_t written = open ? InstrumentStateBlob::Save(ins, cursor, size) : 0;
        if (result)
            Put32(result, written);
        break;
    }
    case kCtlRestoreInstrumentState: {
        // Nothing changes unless the whole blob fits the instrument's own regions.
        const auto* blob = reinterpret_cast<const uint8_t*>(arg(1));
        const uint32_t consumed = open ? InstrumentStateBlob::Restore(ins, blob, uint32_t(arg(2))) : 0;
        if (result)
            Put32(result, consumed);
        if (open && arg(3))
            memcpy(reinterpret_cast<void*>(arg(3)), ins, sizeof(tInstrumentRecord));
        break;
    }
    default:
        return false;
    }
    return true;
}
