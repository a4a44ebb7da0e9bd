/*
 * Ties one loaded effect to the engine slot it occupies, the mixer strip it sits on and the
 * instruments that use it. Parameter, bypass and activation calls go to the engine with the slot
 * pointer, while state, editor and rate calls are passed to the module together with the instance
 * pointer. Whether the module is a library effect or a VST decides where bypass is kept and what
 * happens when the last user leaves. Calls tolerate a missing engine or module and then give zero,
 * null or do nothing.
 */
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/MemMgr.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"

namespace {
// A full parameter slot is 32 bytes; its binding byte has this bit set.
constexpr uint8_t kBindingFullSlot = 0x40;
constexpr uint32_t kSlotBypassBit = 0x400000;

// The manager's own engine wins; the mixer's engine is the fallback. Null comes back when the
// module, the manager or both sources are missing, which is why later methods test m_engine.
tLumoraEngine* EngineOf(const CFxPluginModule* module)
{
    CFxPluginManager* manager = module ? module->GetManager() : nullptr;
    if (!manager)
        return nullptr;
    if (manager->GetEngine())
        return manager->GetEngine();
    return manager->GetMixer() ? manager->GetMixer()->GetEngine() : nullptr;
}

// One offset serves both records, so a field always lands at the position it was read from.
void CopyBytes(void* to, const void* from, size_t at, size_t count)
{
    memcpy(static_cast<uint8_t*>(to) + at, static_cast<const uint8_t*>(from) + at, count);
}
} // namespace

CEffectsPlugin::CEffectsPlugin(CFxPluginModule* module, tEffectSlot* engineEffect, CMixerStrip* strip,
                               uint32_t port, uint32_t channel, uint32_t key3, uint8_t stripEffect)
    : m_engine(EngineOf(module)), m_instance(nullptr), m_module(module), m_ring(-1), m_strip(strip),
      m_editorOpen(0), m_editorParent(nullptr), m_engineEffect(engineEffect), m_bypass(0), m_port(port),
      m_channel(channel), m_stripEffect(stripEffect), m_key3(key3), m_name{}
{}

void* CEffectsPlugin::GetStateBlock() const
{
    return m_engine && m_engineEffect ? EngineCtl::EffectInstance(m_engine, m_engineEffect) : nullptr;
}

CEffectsPlugin::~CEffectsPlugin() = default;

// An effect without a module counts as not VST, so its bypass follows the engine's slot flag.
bool CEffectsPlugin::IsVst() const
{
    return m_module && m_module->GetKind() != kFxModuleLibrary;
}

uint32_t CEffectsPlugin::HasEditor() const
{
    return m_module ? m_module->HasEditor() : 0;
}

int CEffectsPlugin::GetEditorSize(int& width, int& height) const
{
    return m_module ? m_module->GetEditorSize(width, height) : 0;
}

uint32_t CEffectsPlugin::GetTypeId() const
{
    return m_module ? m_module->GetTypeId() : 0;
}

void CEffectsPlugin::AddUserInstrument(CLXInstrument* instrument, void*)
{
    if (!instrument)
        return;
    m_users.push_back(instrument);
    // Only the first user takes the effect into its own list; later users are just recorded here,
    // though the strip is told each time.
    if (m_users.size() == 1)
        instrument->AddEffect(this);
    if (m_strip)
        m_strip->AddEffectUser(this);
}

int CEffectsPlugin::RemoveUserInstrument(CLXInstrument* instrument)
{
    if (!instrument || m_users.empty())
        return int(m_users.size());
    m_users.erase(std::remove(m_users.begin(), m_users.end(), instrument), m_users.end());
    if (m_strip)
        m_strip->RemoveEffectUser(this);
    // Reached only when this call emptied the list, since an already empty list returns early.
    // SendMessageA waits for the editor's holder window to handle the message, so that is finished
    // before the instance is told it is orphaned.
    if (m_users.empty() && m_module && !IsVst()) {
        if (m_editorOpen && m_editorParent) {
            HWND holder = GetParent(m_editorParent);
            if (holder)
                SendMessageA(holder, kMsgFxEditorOrphaned, 0, 0);
        }
        if (m_instance)
            m_instance->Orphaned();
    }
    return int(m_users.size());
}

// For a strip effect the users are whatever is routed to the linked strip that `offset` selects.
// Otherwise `n` indexes the recorded users and `offset` is ignored.
CLXInstrument* CEffectsPlugin::GetUserInstrument(int n, int offset) const
{
    if (m_stripEffect) {
        const CMixerStrip* strip = m_strip ? m_strip->GetLinkedStrip(offset) : nullptr;
        return strip ? strip->FindRoutedInstrument(n) : nullptr;
    }
    if (n < 0 || size_t(n) >= m_users.size())
        return nullptr;
    return m_users[size_t(n)];
}

// Returns 1 only for a strip effect whose linked strip exists. There, `count` is the number of
// strips of that kind after this one: index 2 of 8 gives 5. For other effects the record is still
// filled, but the result is 0.
int CEffectsPlugin::GetLocation(tFxLocation* record, int offset) const
{
    if (!record)
        return 0;
    if (m_stripEffect) {
        const CMixerStrip* strip = m_strip ? m_strip->GetLinkedStrip(offset) : nullptr;
        if (!strip)
            return 0;
        record->stripKind = strip->GetKind();
        record->stripIndex = uint32_t(strip->GetIndex());
        record->count = uint32_t(strip->GetKindStripCount() - strip->GetIndex() - 1);
        record->users = uint32_t(strip->CountRoutedInstruments());
        return 1;
    }
    const uint32_t users = uint32_t(m_users.size());
    if (m_strip)
        *record = {m_strip->GetKind(), uint32_t(m_strip->GetIndex()), uint32_t(32 - m_strip->GetIndex()),
                   users};
    else
        *record = {kStripKindInput, 0, 32, users};
    return 0;
}

void* CEffectsPlugin::AllocEngineMemory(uint32_t size, uint32_t tag)
{
    return m_engine ? CMemMgr(m_engine).AllocTagged(size, tag) : nullptr;
}

void CEffectsPlugin::FreeEngineMemory(void* block)
{
    if (m_engine && block)
        CMemMgr(m_engine).FreeTagged(block);
}

void* CEffectsPlugin::GetEngineAddress(void* block)
{
    return m_engine && block ? CMemMgr(m_engine).TranslateAddress(block) : nullptr;
}

uint32_t CEffectsPlugin::UnbindParameter(void* record)
{
    uint32_t result = 0;
    if (m_engine)
        EngineControl(m_engine, kCtlUnbindEffectParam, &result, m_engineEffect, record);
    return result;
}

uint32_t CEffectsPlugin::IsParameterBound(void* record)
{
    uint32_t result = 0;
    if (m_engine)
        EngineControl(m_engine, kCtlEffectParamBound, &result, m_engineEffect, record);
    return result;
}

// The old binding is removed while the record still describes it, then the fields are copied and
// the record is bound again. The layout is chosen by the flag in the destination's byte 1, read
// before the copy overwrites that byte.
uint32_t CEffectsPlugin::RebindParameter(void* record, const void* source, int withValue)
{
    if (!record || !source)
        return 0;
    UnbindParameter(record);
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (bytes[1] & kBindingFullSlot) {
        // Every copied field lies inside the 32-byte slot.
        CopyBytes(record, source, 0, 4);
        // Bytes 4-7 and 24-27 keep the destination's contents; bytes 8-11 hold the value and
        // change only with `withValue`.
        CopyBytes(record, source, 12, 4);
        CopyBytes(record, source, 16, 4);
        CopyBytes(record, source, 20, 4);
        CopyBytes(record, source, 28, 4);
        if (withValue)
            CopyBytes(record, source, 8, 4);
    } else {
        // In the short form byte 0 is the value and bytes 1-3 the binding, so a rebind can keep
        // the current value.
        CopyBytes(record, source, 1, 3);
        if (withValue)
            CopyBytes(record, source, 0, 1);
    }
    return PutParameterRecord(record);
}

uint32_t CEffectsPlugin::PutParameterRecord(void* record)
{
    uint32_t result = 0;
    if (m_engine && record)
        EngineControl(m_engine, kCtlRebindEffectParam, &result, m_engineEffect, record);
    return result;
}

void CEffectsPlugin::SetName(const char* text)
{
    if (!text)
        return;
    // Longer names are cut to leave room for the terminating zero, which the memset supplies.
    size_t n = strnlen(text, sizeof(m_name) - 1);
    memset(m_name, 0, sizeof(m_name));
    memcpy(m_name, text, n);
}

int CEffectsPlugin::GetProgramName(char* buffer, uint32_t& size) const
{
    if (!m_name[0])
        return m_module ? m_module->GetProgramName(buffer, size) : 0;
    const uint32_t length = uint32_t(strlen(m_name));
    // `size` must cover the terminator: a name of 6 characters needs 7. With less, or without a
    // buffer, `size` receives the needed length and the result is 0, so a caller can ask first and
    // then allocate.
    if (!buffer || size <= length) {
        size = length + 1;
        return 0;
    }
    memcpy(buffer, m_name, length + 1);
    return 1;
}

// `stateOut` receives the engine's slot flags even for a VST, whose result comes from m_bypass
// instead.
uint32_t CEffectsPlugin::IsBypassed(uint32_t* stateOut)
{
    const uint32_t state = m_engine ? EngineCtl::GetSlotFlags(m_engine, m_engineEffect) : 0;
    if (stateOut)
        *stateOut = state;
    if (IsVst())
        return m_bypass;
    return (state & kSlotBypassBit) ? 1 : 0;
}

void CEffectsPlugin::SetBypass(int on)
{
    uint32_t state = m_engine ? EngineCtl::GetSlotFlags(m_engine, m_engineEffect) : 0;
    // Switching off clears the engine bit for both kinds, but switching on sets it only for
    // non-VST effects. The other flag bits are written back as read.
    if (!on)
        state &= ~kSlotBypassBit;
    else if (!IsVst())
        state |= kSlotBypassBit;
    m_bypass = on ? 1 : 0;
    if (m_engine)
        EngineCtl::SetSlotFlags(m_engine, m_engineEffect, state);
}

uint32_t CEffectsPlugin::Activate(int32_t ring)
{
    if (!m_engineEffect || !m_engine) {
        // The ring is remembered even when nothing can be enabled, because Deactivate passes it
        // back to the engine.
        m_ring = ring;
        return 0;
    }
    const uint32_t result = EngineCtl::EnableEffect(m_engine, m_engineEffect, true, ring);
    m_ring = ring;
    return result;
}

uint32_t CEffectsPlugin::Deactivate()
{
    if (!m_engineEffect || !m_engine)
        return 0;
    return EngineCtl::EnableEffect(m_engine, m_engineEffect, false, m_ring);
}

void CEffectsPlugin::SetSampleRate(uint32_t rate)
{
    if (m_module)
        m_module->Dispatch(m_instance, effSetSampleRate, 0, 0, nullptr, float(rate));
}

void CEffectsPlugin::SetBlockSize(uint32_t frames)
{
    // VST takes the block size in the integer value argument, whereas the sample rate travels in
    // the float one.
    if (m_module)
        m_module->Dispatch(m_instance, effSetBlockSize, 0, VstIntPtr(frames), nullptr, 0.0f);
}

uint32_t CEffectsPlugin::GetChunkSize()
{
    return m_module ? m_module->GetChunkSize(m_instance) : 0;
}

uint8_t* CEffectsPlugin::GetState(uint8_t* destination, uint32_t capacity)
{
    return m_module ? m_module->GetState(m_instance, destination, capacity) : nullptr;
}

const uint8_t* CEffectsPlugin::SetState(const uint8_t* source, uint32_t size, int isPreset)
{
    return m_module ? m_module->SetState(m_instance, source, size, isPreset) : nullptr;
}

int CEffectsPlugin::OpenEditor(HWND parent)
{
    // An editor already open stays with its first parent, and the call still returns 1.
    if (!m_editorOpen && m_module && m_module->OpenEditor(parent, m_instance)) {
        m_editorOpen = 1;
        m_editorParent = parent;
    }
    return int(m_editorOpen);
}

void CEffectsPlugin::CloseEditor()
{
    // The open state is cleared before the module closes its window, so a notification raised
    // meanwhile finds no parent and is dropped.
    m_editorOpen = 0;
    m_editorParent = nullptr;
    if (m_module)
        m_module->CloseEditor(m_instance);
}

void CEffectsPlugin::EditorIdle()
{
    if (m_module)
        m_module->EditorIdle(m_instance);
}

void CEffectsPlugin::NotifyEditorChanged() const
{
    HWND holder = m_editorParent ? GetParent(m_editorParent) : nullptr;
    // Posted rather than sent, so the caller does not wait for the holder window.
    if (holder)
        PostMessageA(holder, kMsgFxEditorChanged, 0, 0);
}
