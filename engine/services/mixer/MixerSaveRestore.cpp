// Saving and restoring the whole mixer as one block (layout in MixerState.h).
#include <cstring>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/effects/BuiltinEffectState.h"
#include "engine/services/mixer/FaderPositionTable.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/MixerState.h"
#include "engine/services/access/XSEngine.h"
#include "utils/MessageBox.h"

namespace {

const char* const kDamagedText = "The mixer configuration is damaged and was not loaded.";

// Copied bytewise because the block has words at odd addresses: the port table follows a single
// count byte, which shifts whatever comes after it. Values are stored in the byte order of the
// host.
void Put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}

uint32_t Get32(const uint8_t* p)
{
    uint32_t v = 0;
    memcpy(&v, p, 4);
    return v;
}

// Controller chain links are engine offsets that mean nothing in another engine: they
// are cleared in every saved and restored parameter slot.
void ClearLinks(const CMixerStrip* strip)
{
    // Works on the live records through the strip's own slot list, while ClearEntryLinks does the
    // same on the bytes of an entry in a block.
    tParamSlot* slots[32];
    const int n = strip->GetParamSlots(slots, 32);
    for (int i = 0; i < n; ++i) {
        slots[i]->dwLink = 0;
        slots[i]->dwLink2 = 0;
    }
}

// The offset counts from the start of the entry. Fields of the head have the same offset in record
// and entry; those of the tail must be passed through TailAt first.
void ClearEntryLinks(uint8_t* entry, uint32_t recordOffset, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* slot = entry + recordOffset + i * sizeof(tParamSlot);
        memset(slot + offsetof(tParamSlot, dwLink), 0, 4);
        memset(slot + offsetof(tParamSlot, dwLink2), 0, 4);
    }
}

// Entry offset of a record offset in the tail (401..1075).
constexpr uint32_t TailAt(uint32_t recordOffset)
{
    // An entry leaves out the record bytes between head and tail, so tail fields sit at another
    // distance from its start. Record byte 1067, for example, lies 666 bytes into the tail.
    return recordOffset - kMixStripTailRecord + kMixEntryTail;
}
// The source word falls inside the copied tail, so it has to be written after the tail copy or the
// copy would replace it.
static_assert(TailAt(1067) == kMixEntrySource);

void SaveStripEntry(const tStripRecord& rec, uint8_t* dst, bool input)
{
    const auto* r = reinterpret_cast<const uint8_t*>(&rec);
    memcpy(dst, r, kMixStripHeadBytes);
    // Zero marks a slot without a saved effect; SaveSlotWords fills in the others afterwards.
    for (uint32_t k = 0; k < 4; ++k)
        Put32(dst + kMixEntrySlots + 4 * k, 0);
    Put32(dst + kMixEntryDestination, rec.dwDestination);
    memcpy(dst + kMixEntryTail, r + kMixStripTailRecord, kMixStripTailBytes);
    if (input)
        Put32(dst + kMixEntrySource, rec.dwInputSource);
    // The chain head only means something inside the running engine.
    Put32(dst + TailAt(offsetof(tStripRecord, dwChainHead)), 0);
    // Links are cleared in runs of consecutive slots: ten from Fader, five from DynamicsParams and
    // twelve from EqParams. The engine's own records are not touched, only the copies in the
    // block.
    ClearEntryLinks(dst, offsetof(tStripRecord, Fader), 10);
    ClearEntryLinks(dst, TailAt(offsetof(tStripRecord, DynamicsParams)), 5);
    ClearEntryLinks(dst, TailAt(offsetof(tStripRecord, EqParams)), 12);
}

// The slot words of the saved entry: those of the slots whose effects are saved.
void SaveSlotWords(tLumoraEngine* e, const CMixerStrip* strip, uint8_t* words)
{
    tEffectSlot* slots = strip->GetSlots();
    for (uint32_t k = 0; slots && k < 4; ++k) {
        const uint32_t f = EngineCtl::GetSlotFlags(e, &slots[k]);
        // A slot whose effect is not saved must read as 0, since the effect data that follows the
        // entries holds nothing for it. A strip without slots leaves the words as they were.
        Put32(words + 4 * k, strip->SavesEffect(k) ? f : 0);
    }
}

// A parameter slot's first 8 bytes from an old entry, with the value the position
// stands for.
void ReadOldSlotHead(tParamSlot& slot, const uint8_t* head, uint32_t value)
{
    // The value is set after the copy, so the one computed from the position holds whatever the
    // stored bytes contained.
    memcpy(&slot, head, kMixOldSlotHeadBytes);
    slot.dwValue = value;
}

// The oldest layout's 32 strips and 8 aux buses; everything else in the records stays.
void ReadOldRecords(tLumoraEngine* e, const uint8_t* buffer, const tMixStateLayout& layout)
{
    for (uint32_t n = 0; n < kMixOldStrips; ++n) {
        const uint8_t* entry = buffer + layout.stripsAt + n * kMixOldStripEntryBytes;
        tStripRecord& rec = e->Strips[n];
        // A slot head begins with its position byte, so entry[1] is both the first byte copied and
        // the position converted. Pan follows 8 bytes on: position 64 becomes 64 * 128 = 8192, and
        // the mask keeps the top bit out of the value.
        ReadOldSlotHead(rec.Fader, entry + 1, FaderPositionValue(entry[1]));
        // Pan positions 0..127 span the pan range.
        ReadOldSlotHead(rec.Pan, entry + 9, (entry[9] & 0x7Fu) * 128);
        // A send position of 255 takes the value 0xFFFF directly; the others go through the fader
        // position table.
        for (uint32_t k = 0; k < 8; ++k) {
            const uint8_t* send = entry + kMixOldStripSends + 8 * k;
            ReadOldSlotHead(rec.Sends[k], send, send[0] == 255 ? 0xFFFFu : FaderPositionValue(send[0]));
        }
        memcpy(rec.bSendFlags, entry + kMixOldStripSendFlags, sizeof(rec.bSendFlags));
        rec.dwDestination = Get32(entry + kMixOldStripDestination);
    }
    for (uint32_t n = 0; n < kMixAux; ++n) {
        const uint8_t* entry = buffer + layout.auxAt + n * kMixOldAuxEntryBytes;
        tAuxBusRecord& rec = e->AuxBuses[n];
        ReadOldSlotHead(rec.Left, entry, FaderPositionValue(entry[0]));
        ReadOldSlotHead(rec.Right, entry + 8, FaderPositionValue(entry[8]));
        rec.dwDestination = Get32(entry + kMixOldAuxDestination);
    }
}

} // namespace

int CMixer::SaveState(uint8_t* buffer, uint32_t* size) const
{
    if (!size)
        return 0;
    if (!m_constructed) {
        *size = 0;
        return 0;
    }
    // The order of this list is the numbering that a saved effect's position uses in RestoreState:
    // strip records first, with the effect-insert strips standing for records 32 to 63, then
    // groups, then aux buses. Both lists must change together, or effects would come back on other
    // strips.
    const CMixerStrip* strips[kMixStrips + kMixGroups + kMixAux];
    for (uint32_t n = 0; n < kMixStrips; ++n)
        strips[n] = (n >= uint32_t(kMixFxInsertBase) && n < uint32_t(kMixFxInsertBase + kMixFxInsertStrips))
                        ? static_cast<const CMixerStrip*>(m_fxInserts[n - kMixFxInsertBase])
                        : m_inputs[n];
    for (uint32_t n = 0; n < kMixGroups; ++n)
        strips[kMixStrips + n] = m_groups[n];
    for (uint32_t n = 0; n < kMixAux; ++n)
        strips[kMixStrips + kMixGroups + n] = m_aux[n];
    // Summed in 64 bits so that large plug-in states cannot wrap the total and pass the size check
    // below.
    uint64_t needed = kMixStateFixedBytes;
    for (const CMixerStrip* s : strips)
        needed += s->GetEffectsStateSize();
    // A null buffer is a size query and returns 0 like a buffer that is too small; the caller
    // reads the needed size from *size. On success *size keeps the value it came with.
    if (!buffer || *size < needed) {
        *size = uint32_t(needed);
        return 0;
    }
    tLumoraEngine* e = m_engine;
    Put32(buffer, kMixStateVersion);
    Put32(buffer + 4, 32);
    Put32(buffer + 8, 32);
    Put32(buffer + 12, e->dwStripCount);
    Put32(buffer + 16, e->dwAuxCount);
    // SaveStripEntry zeroes the slot words, so SaveSlotWords has to come second.
    for (uint32_t n = 0; n < kMixStrips; ++n) {
        uint8_t* entry = buffer + kMixOffStrips + n * kMixStripEntryBytes;
        SaveStripEntry(e->Strips[n], entry, true);
        SaveSlotWords(e, strips[n], entry + kMixEntrySlots);
    }
    // An aux entry is the record's head with two parameter slots, then four slot words of 4 bytes
    // each, which puts the destination 16 bytes after the head.
    for (uint32_t n = 0; n < kMixAux; ++n) {
        uint8_t* entry = buffer + kMixOffAux + n * kMixAuxEntryBytes;
        memcpy(entry, &e->AuxBuses[n], kMixAuxHeadBytes);
        ClearEntryLinks(entry, 0, 2);
        SaveSlotWords(e, m_aux[n], entry + kMixAuxHeadBytes);
        Put32(entry + kMixAuxHeadBytes + 16, e->AuxBuses[n].dwDestination);
    }
    for (uint32_t n = 0; n < kMixGroups; ++n) {
        uint8_t* entry = buffer + kMixOffGroups + n * kMixStripEntryBytes;
        // Group strips have their records after the 128 input strips in the same array. They take
        // no input source, so the source word is left as the tail copy wrote it.
        SaveStripEntry(e->Strips[kMixInputStrips + n], entry, false);
        SaveSlotWords(e, m_groups[n], entry + kMixEntrySlots);
    }
    // From here on the positions depend on the effects, so a cursor replaces the fixed offsets.
    // Each strip must write exactly the bytes GetEffectsStateSize announced, or the port and
    // output tables would run past the size checked above.
    uint8_t* p = buffer + kMixOffEffects;
    for (const CMixerStrip* s : strips)
        p = s->SaveEffectsState(p);
    // The reserved bytes are skipped, not written, and rely on the caller's buffer being
    // zero-filled.
    p += kMixReservedBytes;
    *p++ = uint8_t(kMixPortRows);
    for (uint32_t port = 0; port < kMixPortRows; ++port) {
        memcpy(p, e->Ports[port].bChannelStrip, 16);
        p += 16;
    }
    Put32(p, kMixOutputs);
    p += 4;
    for (uint32_t n = 0; n < kMixOutputs; ++n) {
        memcpy(p, &e->HwOutputs[n], kMixOutputRecordBytes);
        ClearEntryLinks(p, offsetof(tHwOutputRecord, Fader), 1);
        p += kMixOutputRecordBytes;
    }
    return 1;
}

void CMixer::RestoreModuleEffect(CMixerStrip* strip, CFxPluginModule* module, const tMixSavedEffect& fx,
                                 const uint8_t* buffer)
{
    CEffectsPlugin* effect = module && strip ? strip->InsertEffect(module, fx.slot) : nullptr;
    if (!effect)
        return;
    // With no saved state bytes the effect stays as inserted, apart from its bypass.
    effect->SetBypass(fx.bypass ? 1 : 0);
    // A state the plug-in refuses is a failed restore: the effect does not stay with
    // some other state than the one saved.
    if (fx.stateBytes && !effect->SetState(buffer + fx.stateOffset, fx.stateBytes, 0))
        strip->RemoveEffect(fx.slot);
}

const char* CMixer::ReadStateLayout(const uint8_t* buffer, uint32_t size, tMixStateLayout* layout) const
{
    const tLumoraEngine* e = m_engine;
    // The parser needs the id and saved state size of the types this engine knows. The count is
    // held at kEffectTypes so that filling the table cannot run past its end.
    tMixTypeInfo types[kEffectTypes];
    const uint32_t typeCount =
        e->dwEffectTypeCount < uint32_t(kEffectTypes) ? e->dwEffectTypeCount : uint32_t(kEffectTypes);
    for (uint32_t t = 0; t < typeCount; ++t)
        types[t] = {e->EffectTypes[t].dwTypeId, e->EffectTypes[t].dwSavedStateSize};
    const EMixStateResult parsed = ParseMixerState(buffer, size, layout, types, typeCount);
    if (parsed == EMixStateResult::Damaged)
        return kDamagedText;
    if (parsed == EMixStateResult::Refused) {
        // The version word picks the text, so it is read only when the block has at least 4 bytes;
        // a version without a text of its own gets the general one.
        const char* refusal = buffer && size >= 4 ? MixerStateRefusal(Get32(buffer), nullptr) : kDamagedText;
        return refusal ? refusal
                       : "The mixer configuration is incompatible with current version of the software.";
    }
    // Every saved effect must name a strip and, for a built-in type, carry the state
    // size that type saves; hosted effects and unknown types are skipped at restore.
    for (const tMixSavedEffect& fx : layout->effects) {
        if (fx.moduleKind != kMixModuleLibrary)
            continue;
        // An example: a type that saves 40 bytes but has 36 in the block makes the whole block
        // count as damaged. A type id this engine does not know matches nothing here and passes.
        for (uint32_t t = 0; t < typeCount; ++t)
            if (types[t].typeId == fx.typeId && types[t].savedBytes != fx.stateBytes)
                return kDamagedText;
    }
    return nullptr;
}

bool CMixer::CanRestoreState(const uint8_t* buffer, uint32_t size) const
{
    tMixStateLayout layout;
    // The constructed test must come first because ReadStateLayout uses the engine struct without
    // checking it.
    return m_constructed && ReadStateLayout(buffer, size, &layout) == nullptr;
}

int CMixer::RestoreState(const uint8_t* buffer, uint32_t size)
{
    if (!m_constructed)
        return 0;
    tLumoraEngine* e = m_engine;
    tMixStateLayout layout;
    const char* refusal = ReadStateLayout(buffer, size, &layout);
    if (refusal) {
        ShowMessageBox(refusal, kMixStateCaption, MB_OK);
        return 0;
    }

    // The checks that can refuse the block are done by now. There is no return between this pause
    // and ResumeEngine below; one added in between would leave the engine paused.
    const uint32_t paused = m_client ? m_client->PauseEngine() : 0;
    (void)paused;
    CMixerStrip* strips[kMixStrips + kMixGroups + kMixAux];
    for (uint32_t n = 0; n < kMixStrips; ++n) {
        // Blocks before major version 5 have no effect-insert strips: records 32 to 63 are plain
        // input strips there, and their effects go back to those.
        const bool fx = layout.major >= 5 && n >= uint32_t(kMixFxInsertBase) &&
                        n < uint32_t(kMixFxInsertBase + kMixFxInsertStrips);
        strips[n] = fx ? static_cast<CMixerStrip*>(m_fxInserts[n - kMixFxInsertBase]) : m_inputs[n];
    }
    for (uint32_t n = 0; n < kMixGroups; ++n)
        strips[kMixStrips + n] = m_groups[n];
    for (uint32_t n = 0; n < kMixAux; ++n)
        strips[kMixStrips + kMixGroups + n] = m_aux[n];

    // Out with the old effects and bindings before the records are written.
    auto unbindAll = [](CMixerStrip* s) {
        tParamSlot* slots[32];
        const int n = s->GetParamSlots(slots, 32);
        for (int i = 0; i < n; ++i)
            if (s->IsControllerBound(slots[i]))
                s->UnbindController(slots[i]);
    };
    // The chain head and the controller links lie in the records that the copies below overwrite,
    // so effects and bindings have to be taken apart while those values are still the engine's
    // own.
    for (CMixerStrip* s : strips) {
        s->RemoveAllEffects();
        unbindAll(s);
    }
    // The output bindings are dropped only when the block brings output records to replace them;
    // otherwise the outputs keep theirs.
    if (!layout.beta && layout.outputsAt)
        for (CHwOutChannel* o : m_outputs)
            unbindAll(o);

    for (uint32_t n = 0; !layout.old && n < kMixStrips + kMixGroups; ++n) {
        const bool group = n >= kMixStrips;
        tStripRecord& rec = e->Strips[n];
        const uint8_t* entry = group ? buffer + layout.groupsAt + (n - kMixStrips) * layout.groupEntryBytes
                                     : buffer + layout.stripsAt + n * kMixStripEntryBytes;
        auto* r = reinterpret_cast<uint8_t*>(&rec);
        // A saved entry has 0 in this place, so the running engine's chain head is carried across
        // the tail copy.
        const uint32_t chainHead = rec.dwChainHead;
        memcpy(r, entry, kMixStripHeadBytes);
        rec.dwDestination = Get32(entry + kMixEntryDestination);
        // Some layouts have shorter group entries without a tail; the dynamics, equalizer and
        // other tail fields of the group then stay as they are.
        const bool tail = !group || layout.groupEntryBytes == kMixStripEntryBytes;
        if (tail) {
            memcpy(r + kMixStripTailRecord, entry + kMixEntryTail, kMixStripTailBytes);
            rec.dwChainHead = chainHead;
        }
        if (!group) {
            // The tail copy leaves the saved source in dwSavedSource, where SaveStripEntry placed
            // it; it is moved to the live field and its carrier cleared.
            rec.dwInputSource = rec.dwSavedSource;
            rec.dwSavedSource = 0;
            // Each hardware input pair has two channels. With 2 pairs the channels are 0 to 3, so
            // a strip saved with source 4 loses kStripHasInput, is marked kStripInputMissing and
            // falls back to source 0.
            const uint32_t channels = 2 * m_hardwareInputs;
            if ((rec.dwFlags & kStripHasInput) && (channels == 0 || rec.dwInputSource >= channels)) {
                rec.dwFlags = (rec.dwFlags & ~kStripHasInput) | kStripInputMissing;
                rec.dwInputSource = 0;
            }
        }
    }
    for (uint32_t n = 0; !layout.old && n < kMixAux; ++n) {
        const uint8_t* entry = buffer + layout.auxAt + n * kMixAuxEntryBytes;
        memcpy(&e->AuxBuses[n], entry, kMixAuxHeadBytes);
        // The four slot words before the destination are not copied: the slots are filled when the
        // effects are inserted below.
        e->AuxBuses[n].dwDestination = Get32(entry + kMixAuxHeadBytes + 16);
    }
    if (layout.old)
        ReadOldRecords(e, buffer, layout);
    // Runs after either way of filling the records and before RebindController, so no link from
    // the block is left when the bindings are made again.
    for (CMixerStrip* s : strips)
        ClearLinks(s);

    // The effects: through their modules where the mixer hosts effects.
    for (const tMixSavedEffect& fx : layout.effects) {
        if (fx.moduleKind == kMixModuleVst) {
            // A hosted effect comes back only when its plug-in is in the catalogue;
            // else its state is skipped and the slot stays empty.
            RestoreModuleEffect(strips[fx.position],
                                m_manager ? m_manager->FindModuleByTypeId(fx.typeId, kFxListVst) : nullptr,
                                fx, buffer);
            continue;
        }
        if (fx.moduleKind != kMixModuleLibrary)
            continue;
        // A library effect the catalogue lists comes back through its module, as an
        // inserted effect the strip and the manager know.
        if (CFxPluginModule* module =
                m_manager ? m_manager->FindModuleByTypeId(fx.typeId, kFxListLibraries) : nullptr) {
            RestoreModuleEffect(strips[fx.position], module, fx, buffer);
            continue;
        }
        // Without it (no effect hosting, or the library not installed) the engine's own
        // effect of the type takes the slot.
        CMixerStrip* s = strips[fx.position];
        const uint32_t index = uint32_t(s->GetIndex());
        tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, fx.typeId, s->GetKind(), index, fx.slot);
        if (!slot)
            continue;
        // ReadStateLayout compared only the size of the state, so its content can still be refused
        // here; the effect is then taken out and the slot stays empty.
        if (RestoreBuiltinEffectState(e, slot, buffer + fx.stateOffset, fx.stateBytes) !=
            EFxStateResult::Restored) {
            EngineCtl::RemoveEffect(e, slot);
            continue;
        }
        EngineCtl::EnableEffect(e, slot, fx.bypass == 0);
    }
    auto rebindAll = [](CMixerStrip* s) {
        tParamSlot* slots[32];
        const int n = s->GetParamSlots(slots, 32);
        for (int i = 0; i < n; ++i)
            s->RebindController(slots[i]);
    };
    for (CMixerStrip* s : strips)
        rebindAll(s);

    if (!layout.beta) {
        const uint32_t half = e->dwStripCount / 2;
        // Rows beyond kMixPortRows are ignored, and ports without a row keep their pairs. The
        // limit for a pair comes from this engine, not from the strip count in the block: with 64
        // strips a stored 40 becomes 0.
        const uint32_t rows = layout.portCount < kMixPortRows ? layout.portCount : kMixPortRows;
        for (uint32_t port = 0; port < rows; ++port)
            for (uint32_t c = 0; c < 16; ++c) {
                const uint8_t v = buffer[layout.portsAt + port * 16 + c];
                e->Ports[port].bChannelStrip[c] = v >= half ? 0 : v;
            }
        // These layouts store one position byte per output fader; the rest of the output record
        // stays, and the value is worked out again from the position.
        for (uint32_t n = 0; layout.fadersAt && n < kMixOldFaders; ++n) {
            tParamSlot& fader = e->HwOutputs[n].Fader;
            fader.bValue = uint8_t(buffer[layout.fadersAt + n] & 0x7F);
            fader.dwValue = FaderPositionValue(fader.bValue);
        }
        if (layout.outputsAt) {
            for (uint32_t n = 0; n < kMixOutputs; ++n) {
                memcpy(&e->HwOutputs[n], buffer + layout.outputEntries[n], kMixOutputRestoredBytes);
                // The hardware outputs are not in the strip list, so the clearing and rebinding
                // done above for the strips is repeated here, in the same order after the copy.
                ClearLinks(m_outputs[n]);
                rebindAll(m_outputs[n]);
            }
        }
    }
    // The strips are updated once records, effects and bindings are in place, and before the
    // engine runs again.
    for (CMixerStrip* s : strips)
        s->Update();
    if (m_client)
        m_client->ResumeEngine();
    // Destinations were copied as saved, possibly from an engine with more outputs: destination 3
    // with 2 output pairs and no group flag goes back to 0.
    ValidateRouting();
    // A beta block counts as applied although its channel pairs and outputs were not taken over,
    // so the user is told and the result is still 1.
    if (layout.beta)
        ShowMessageBox(kMixStateBetaText, kMixStateCaption, MB_OK);
    return 1;
}
