/*
 * Copies the leading saved bytes of a built-in effect's state out of a slot's instance and back
 * in. FindTarget resolves a slot to its state, layout and size, and a null pState from it means
 * there is nothing to work on. Incoming bytes pass through Prepare, which runs Check first, on a
 * stack copy, so a refusal touches neither the caller's buffer nor the instance. A restore then
 * unbinds the live records, overwrites the state with the render held, and rebinds, in that order.
 */
#include "engine/core/effects/BuiltinEffectState.h"

#include <cstring>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/core/voice/VoiceMixer.h"

namespace {

constexpr uint32_t kMaxSavedBytes = kTapSavedBytes; // the largest saved part

struct tTarget
{
    uint8_t* pState = nullptr;
    const tQfxLayout* pLayout = nullptr;
    uint32_t dwSaved = 0;
};

// The instance and layout of a built-in effect in `slot`.
tTarget FindTarget(tLumoraEngine* e, tEffectSlot* slot)
{
    tTarget t;
    CVoiceMixer* m = GetVoiceMixer(e);
    const tEffectType* type = m ? m->SlotType(slot) : nullptr;
    const int32_t index = type ? BuiltinQfxIndex(type->dwTypeId) : -1;
    if (index < 0)
        return t;
    t.pLayout = BuiltinQfxLayout(uint32_t(index));
    t.pState = static_cast<uint8_t*>(m->SlotInstance(slot));
    t.dwSaved = t.pLayout->dwSavedSize;
    // The callers copy dwSaved bytes through kMaxSavedBytes stack buffers and to or from the
    // instance, so a size above either limit counts as no instance.
    if (!t.pState || t.dwSaved > kMaxSavedBytes || t.dwSaved > type->dwStateSize)
        t.pState = nullptr;
    return t;
}

EFxStateResult Check(const uint8_t* saved, const tQfxLayout& l)
{
    uint32_t flags;
    memcpy(&flags, saved, 4);
    // The patch number is an index: a count of 10 would allow 0 to 9.
    if (((flags & kFxPatchMask) >> kFxPatchShift) >= l.dwPatchCount)
        return EFxStateResult::BadPatch;
    const auto* params = reinterpret_cast<const tEffectParam*>(saved + l.dwParamOffset);
    for (uint32_t r = 0; r < l.dwParamCount; ++r) {
        const tEffectParam& p = params[r];
        if (p.bValue > 127)
            return EFxStateResult::BadValue;
        // Bit 7 marks a bound record. Without it the port, channel and controller are not looked
        // at, though the value above still is.
        if (!(p.bBinding & 0x80))
            continue;
        // Bits 0 to 5 hold the port and bit 6 must be clear: 0x82 names port 2, while 0xC2 is
        // refused whatever its port.
        if ((p.bBinding & 0x40) || (p.bBinding & 0x3F) >= uint32_t(kEnginePorts) ||
            p.bChannel >= uint32_t(kMidiChannels) || p.bController >= uint32_t(kBoundControllers))
            return EFxStateResult::BadBinding;
    }
    return EFxStateResult::Restored;
}

// Checks, then drops the write-back request and the chain links.
EFxStateResult Prepare(uint8_t* saved, const tQfxLayout& l)
{
    const EFxStateResult check = Check(saved, l);
    if (check != EFxStateResult::Restored)
        return check;
    uint32_t flags;
    memcpy(&flags, saved, 4);
    flags &= ~uint32_t(kFxWriteBack);
    memcpy(saved, &flags, 4);
    auto* params = reinterpret_cast<tEffectParam*>(saved + l.dwParamOffset);
    for (uint32_t r = 0; r < l.dwParamCount; ++r)
        params[r].dwNext = 0;
    return EFxStateResult::Restored;
}

} // namespace

EFxStateResult PrepareBuiltinEffectState(uint32_t typeId, uint8_t* saved, uint32_t length)
{
    const int32_t index = BuiltinQfxIndex(typeId);
    const tQfxLayout* layout = index < 0 ? nullptr : BuiltinQfxLayout(uint32_t(index));
    if (!layout)
        return EFxStateResult::NoInstance;
    if (!saved || length < layout->dwSavedSize || layout->dwSavedSize > kMaxSavedBytes)
        return EFxStateResult::Short;
    // Checked and prepared on a copy, so that a refused state is left as it came.
    uint8_t copy[kMaxSavedBytes];
    memcpy(copy, saved, layout->dwSavedSize);
    const EFxStateResult result = Prepare(copy, *layout);
    if (result == EFxStateResult::Restored)
        memcpy(saved, copy, layout->dwSavedSize);
    return result;
}

uint32_t SaveBuiltinEffectState(tLumoraEngine* e, tEffectSlot* slot, void* dst, uint32_t length)
{
    const tTarget t = FindTarget(e, slot);
    if (!t.pState || !dst)
        return 0;
    const uint32_t n = length < t.dwSaved ? length : t.dwSaved;
    uint8_t copy[kMaxSavedBytes];
    // The links are cleared in a full copy first, so a short `length` can cut through a record
    // without letting a live link out.
    memcpy(copy, t.pState, t.dwSaved);
    auto* params = reinterpret_cast<tEffectParam*>(copy + t.pLayout->dwParamOffset);
    for (uint32_t r = 0; r < t.pLayout->dwParamCount; ++r)
        params[r].dwNext = 0;
    memcpy(dst, copy, n);
    return n;
}

EFxStateResult RestoreBuiltinEffectState(tLumoraEngine* e, tEffectSlot* slot, const void* src,
                                         uint32_t length)
{
    const tTarget t = FindTarget(e, slot);
    if (!t.pState)
        return EFxStateResult::NoInstance;
    if (!src || length < t.dwSaved)
        return EFxStateResult::Short;
    uint8_t saved[kMaxSavedBytes];
    memcpy(saved, src, t.dwSaved);
    const EFxStateResult check = Prepare(saved, *t.pLayout);
    if (check != EFxStateResult::Restored)
        return check;

    auto* live = reinterpret_cast<tEffectParam*>(t.pState + t.pLayout->dwParamOffset);
    // Bindings come off while the live records still hold their old bytes, since the copy below
    // overwrites the binding fields.
    for (uint32_t r = 0; r < t.pLayout->dwParamCount; ++r) {
        uint32_t bound = 0;
        EngineControl(e, kCtlEffectParamBound, &bound, slot, &live[r]);
        if (bound == 1) {
            uint32_t ignored = 0;
            EngineControl(e, kCtlUnbindEffectParam, &ignored, slot, &live[r]);
        }
    }
    {
        // The kernel takes the state whole at its next block.
        CRenderHold hold(e);
        memcpy(t.pState, saved, t.dwSaved);
    }
    // `live` now reads the restored bytes, so this must follow the copy. It runs after the hold
    // has ended.
    for (uint32_t r = 0; r < t.pLayout->dwParamCount; ++r) {
        uint32_t ignored = 0;
        EngineControl(e, kCtlRebindEffectParam, &ignored, slot, &live[r]);
    }
    return EFxStateResult::Restored;
}
