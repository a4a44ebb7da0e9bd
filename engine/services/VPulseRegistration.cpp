/*
 * Builds an effect-type entry from the convolution effect's descriptor and its callbacks, and
 * keeps it in the engine's table. Registration searches by type id, so a second call rewrites the
 * entry in place and the count stays the same. Removal goes by position: it drops whichever entry
 * is last.
 */
#include "engine/services/VPulseRegistration.h"

#include <cstring>

#include "fx/convolution/engine/VPulseInterface.h"

namespace {

void TableInit(void* unused, void* state, const tEffectInit* init)
{
    VPulseTableInit(unused, state, init);
}

} // namespace

bool RegisterVPulseEffect(tLumoraEngine* engine, FXDescriptor* descriptor)
{
    if (engine == nullptr || descriptor == nullptr)
        return false;
    CVPulseInterface describer(nullptr, nullptr);
    describer.GetDescriptor(descriptor);

    tEffectType entry{};
    // The sixteen words from the descriptor's kind on are the entry's first sixteen.
    static_assert(offsetof(tEffectType, pfnInit) == 64);
    std::memcpy(&entry, &descriptor->kind, 64);
    entry.pfnInit = &TableInit;
    entry.pfnSpare = reinterpret_cast<void*>(&VPulseTableSpare);
    entry.pfnProcess = &VPulseTableProcess;

    // A stored count above kEffectTypes is cut to the table size, so the search stays inside the
    // array.
    const uint32_t count =
        engine->dwEffectTypeCount < uint32_t(kEffectTypes) ? engine->dwEffectTypeCount : kEffectTypes;
    for (uint32_t t = 0; t < count; ++t) {
        if (engine->EffectTypes[t].dwTypeId == entry.dwTypeId) {
            engine->EffectTypes[t] = entry;
            return true;
        }
    }
    if (count >= uint32_t(kEffectTypes))
        return false;
    engine->EffectTypes[count] = entry;
    engine->dwEffectTypeCount = count + 1;
    return true;
}

void RemoveLastFxTableEntry(tLumoraEngine* engine)
{
    if (engine != nullptr && engine->dwEffectTypeCount > 0)
        --engine->dwEffectTypeCount;
}
