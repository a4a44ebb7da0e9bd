/*
 * Connects the convolution effect to the engine's effect type table and to the effect host.
 * RegisterVPulseEffect builds a table entry from the effect's own descriptor and adds it or
 * rewrites the one with the same type id. The builtin record offers registration, removal,
 * creation and release to the host. Create builds an instance on the host's state block and then
 * gives it the render fence, the instrument path and the Host functions. Those functions get the
 * host back as a plain pointer and cast it to CEffectsPlugin, so no other kind of object may be
 * passed to them.
 */
#include "engine/services/fxhost/VPulseRegistration.h"

#include <cstdio>
#include <cstring>

#include "engine/core/base/RenderFence.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/mixer/InputSource.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "fx/convolution/engine/VPulseInterface.h"

namespace {

void TableInit(void* unused, void* state, const tEffectInit* init)
{
    VPulseTableInit(unused, state, init);
}

int Register(tLumoraEngine* engine, FXDescriptor* descriptor)
{
    return RegisterVPulseEffect(engine, descriptor) ? 1 : 0;
}

// The pointer here is the engine that Create hands over with this function, not the host pointer
// the Host functions take.
void WaitForFence(void* engine)
{
    WaitForRenderFence(static_cast<tLumoraEngine*>(engine));
}

uint32_t HostIsBypassed(void* host)
{
    return static_cast<CEffectsPlugin*>(host)->IsBypassed(nullptr);
}

void HostSetBypass(void* host, int on)
{
    static_cast<CEffectsPlugin*>(host)->SetBypass(on);
}

// Packs both numbers into one: port 1 and channel 5 give 261. They can be told apart again only
// while the channel is below 256.
uint32_t HostPortChannel(void* host)
{
    const auto* effect = static_cast<const CEffectsPlugin*>(host);
    return effect->GetPort() * 256 + effect->GetChannel();
}

void HostSetName(void* host, const char* name)
{
    static_cast<CEffectsPlugin*>(host)->SetName(name);
}

void HostUnbind(void* host, void* record)
{
    static_cast<CEffectsPlugin*>(host)->UnbindParameter(record);
}

void HostBind(void* host, void* record)
{
    // The record carries its binding already: a copy of it is the source.
    constexpr uint8_t kFullRecord = 0x40;
    uint8_t source[32] = {};
    // Bit 0x40 in the record's second byte marks a 32-byte record; without it only 8 bytes are
    // read, since a short record may end there. The rest of the source stays zero.
    std::memcpy(source, record, (static_cast<const uint8_t*>(record)[1] & kFullRecord) ? 32 : 8);
    static_cast<CEffectsPlugin*>(host)->RebindParameter(record, source, 1);
}

// A name or path too long for its field is cut and still ends in a zero.
void FillEntry(tVpInstrumentEntry& entry, const CLXInstrument& instrument, int channel)
{
    std::snprintf(entry.name, sizeof entry.name, "%s", instrument.GetName());
    std::snprintf(entry.path, sizeof entry.path, "%s", instrument.GetFilePath());
    entry.channel = int32_t(channel);
}

// An effect on an instrument serves its users; an effect on an input or insert strip the
// instruments whose channels play into that strip (other strips take no channels).
int HostInstruments(void* host, tVpInstrumentEntry* out, int capacity)
{
    const auto* effect = static_cast<const CEffectsPlugin*>(host);
    int n = 0;
    if (effect->IsStripEffect()) {
        const CMixerStrip* strip = effect->GetStrip();
        if (strip == nullptr || (strip->GetKind() != kMixStripInput && strip->GetKind() != kMixStripFxInsert))
            return 0;
        int channel = 0;
        // The body has already raised n when the next lookup runs, so the lookups ask for 0, 1, 2
        // and so on, and each one sets the channel for its entry. With capacity 2 and three
        // instruments the third is looked up but not stored.
        for (const CLXInstrument* instrument = strip->FindRoutedInstrument(0, &channel);
             instrument != nullptr && n < capacity; instrument = strip->FindRoutedInstrument(n, &channel))
            FillEntry(out[n++], *instrument, channel);
        return n;
    }
    // Users without an instrument are skipped, so n can fall behind u and the entries stay without
    // gaps. They all carry the effect's own channel.
    for (int u = 0; u < effect->GetUserCount() && n < capacity; ++u) {
        if (const CLXInstrument* instrument = effect->GetUserInstrument(u))
            FillEntry(out[n++], *instrument, int(effect->GetChannel()));
    }
    return n;
}

// Input, group and effect-insert strips share the fader, pan and pan-link mode.
bool IsInputKind(uint32_t kind)
{
    return kind == kMixStripInput || kind == kMixStripGroup || kind == kMixStripFxInsert;
}

// Fills the whole record with defaults first, by position, so the list must keep the member order
// of tVpStripMix. What a strip's kind does not offer keeps its default: without a partner, the
// second pan and level stay -1.
void ReadStrip(CMixerStrip& strip, tVpStripMix* out)
{
    *out = {int32_t(strip.GetKind()),
            strip.IsLinked() ? 1 : 0,
            -1,
            strip.GetOutputRouting(),
            0,
            0,
            {-1, -1},
            {-1, -1}};
    const CInputSource* source = strip.GetInputSource();
    // Only a hardware source has its first channel reported; a strip with another source or none
    // keeps the default.
    if (source != nullptr && source->GetKind() == kInputSourceHardware)
        out->inputChannel = int32_t(source->GetFirstChannel());
    if (IsInputKind(strip.GetKind())) {
        // The cast is unchecked and rests on the kind alone, as do the two below; a kind added to
        // IsInputKind must belong to a CInputChannel.
        auto& channel = static_cast<CInputChannel&>(strip);
        out->mode = channel.GetChannelMode();
        out->pan[0] = channel.GetPanValue();
        out->level[0] = channel.GetGain();
        if (CInputChannel* partner = channel.GetPairedStrip()) {
            out->pan[1] = partner->GetPanValue();
            out->level[1] = partner->GetGain();
        }
    } else if (strip.GetKind() == kMixStripAux) {
        // An aux strip fills both levels from one bus, not from a partner strip, and leaves the
        // pans at -1.
        const auto& bus = static_cast<const CAuxBus&>(strip);
        out->level[0] = bus.GetLevel(false);
        out->level[1] = bus.GetLevel(true);
    } else if (strip.GetKind() == kMixStripHwOut) {
        const auto& output = static_cast<const CHwOutChannel&>(strip);
        out->deviceChannel = output.GetDeviceChannel();
        out->level[0] = output.GetLevel();
        if (const CHwOutChannel* partner = output.GetPartner())
            out->level[1] = partner->GetLevel();
    }
}

// Answers 1 with the strip's values, or 0 with the output untouched when the effect has no strip
// or mixer, the selector is unknown or the strip does not exist.
int HostStrip(void* host, int which, int index, tVpStripMix* out)
{
    CMixerStrip* own = static_cast<const CEffectsPlugin*>(host)->GetStrip();
    CMixer* mixer = own != nullptr ? own->GetMixer() : nullptr;
    if (mixer == nullptr || out == nullptr)
        return 0;
    CMixerStrip* strip = nullptr;
    switch (which) {
    case kVpStripOwn:
        // Index 0 means the effect's own strip, wherever it sits. Another index is a strip
        // position turned into a distance: from own strip 3, index 5 asks for the linked strip at
        // 2.
        strip = index == 0 ? own : own->GetLinkedStrip(index - own->GetIndex());
        break;
    case kVpStripMixer:
        strip = mixer->GetInputStrip(index);
        break;
    case kVpStripOutput:
        strip = mixer->GetHwOutput(index);
        break;
    default:
        break;
    }
    if (strip == nullptr)
        return 0;
    ReadStrip(*strip, out);
    return 1;
}

// Without a host the instance is still made, but with no state block, fence, path or services. The
// caller gives it back through Release.
CQFXInterface* Create(void* effect, QFXHostCallback callback)
{
    auto* host = static_cast<CEffectsPlugin*>(effect);
    auto* state = host != nullptr ? static_cast<tVpEngState*>(host->GetStateBlock()) : nullptr;
    CVPulseInterface* instance = CreateVPulseInterface(effect, callback, state);
    if (instance == nullptr || host == nullptr)
        return instance;
    if (host->GetEngine() != nullptr)
        instance->SetRenderFence(&WaitForFence, host->GetEngine());
    // The instrument the effect is inserted on is its first user; a strip effect has none.
    if (const CLXInstrument* instrument = host->GetUserInstrument(0))
        instance->SetInstrumentPath(instrument->GetFilePath());
    // The list is positional: the host pointer comes first, then the functions in the order of the
    // services' members.
    instance->SetHostServices({host, &HostIsBypassed, &HostSetBypass, &HostPortChannel, &HostSetName,
                               &HostUnbind, &HostBind, &HostInstruments, &HostStrip});
    return instance;
}

void Release(CQFXInterface* instance)
{
    // The cast holds only for instances made by Create. The interface has no public destructor, so
    // the effect's own release function has to free them.
    QFXReleaseInterface(static_cast<CVPulseInterface*>(instance));
}

const tFxBuiltinEffect kVPulseBuiltin = {&Register, &RemoveLastFxTableEntry, &Create, &Release};

} // namespace

bool RegisterVPulseEffect(tLumoraEngine* engine, FXDescriptor* descriptor)
{
    if (engine == nullptr || descriptor == nullptr)
        return false;
    // A temporary effect without host or callback, needed only to fill the descriptor. The
    // caller's descriptor is therefore filled even when the table turns out to be full.
    CVPulseInterface describer(nullptr, nullptr);
    describer.GetDescriptor(descriptor);

    tEffectType entry{};
    // The sixteen words from the descriptor's kind on are the entry's first sixteen.
    static_assert(offsetof(tEffectType, pfnInit) == 64);
    // The 64 bytes run from offset 524 up to 588, so outputs is the last field copied and
    // hasEditor stays out. The type id at 572 lands 48 bytes into the entry.
    std::memcpy(&entry, &descriptor->kind, 64);
    entry.pfnInit = &TableInit;
    entry.pfnSpare = reinterpret_cast<void*>(&VPulseTableSpare);
    entry.pfnProcess = &VPulseTableProcess;

    // The limit keeps the search inside the table even if the stored count is too large.
    const uint32_t count =
        engine->dwEffectTypeCount < uint32_t(kEffectTypes) ? engine->dwEffectTypeCount : kEffectTypes;
    for (uint32_t t = 0; t < count; ++t) {
        if (engine->EffectTypes[t].dwTypeId == entry.dwTypeId) {
            // Rewriting in place keeps the entry's position and the count, so registering twice
            // adds no duplicate.
            engine->EffectTypes[t] = entry;
            return true;
        }
    }
    // Tested after the search, so a full table still allows an existing entry to be rewritten.
    if (count >= uint32_t(kEffectTypes))
        return false;
    engine->EffectTypes[count] = entry;
    engine->dwEffectTypeCount = count + 1;
    return true;
}

void RemoveLastFxTableEntry(tLumoraEngine* engine)
{
    // A count of 0 or one beyond the table would make the index below point outside it.
    if (engine == nullptr || engine->dwEffectTypeCount == 0 ||
        engine->dwEffectTypeCount > uint32_t(kEffectTypes))
        return;
    // Only the convolution entry goes: when registration rewrote it in place, or another
    // type was added after it, the last entry is another type, and instances of types
    // behind it name their type by its position, so it stays where it is.
    if (engine->EffectTypes[engine->dwEffectTypeCount - 1].dwTypeId == kVPulseUniqueId)
        --engine->dwEffectTypeCount;
}

// The record is static and constant: the caller must not free it, and it stays valid while this
// module is loaded.
const tFxBuiltinEffect* VPulseBuiltinEffect()
{
    return &kVPulseBuiltin;
}
