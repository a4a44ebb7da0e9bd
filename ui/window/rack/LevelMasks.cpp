/*
 * Walks the sixteen channels and gathers, as bits, the output pair or bus each held instrument is
 * routed to; a stack counts through its members, not by itself.
 */
#include "ui/window/rack/LevelMasks.h"

#include "ui/window/rack/RackEngine.h"

namespace {

void AddOutput(IRackEngine& engine, int channel, tRackItem* member, tLevelMasks& masks)
{
    // Preset so that an engine that fills in nothing leads to no bit.
    int index = -1;
    int kind = kRackOutputPair;
    engine.GetChannelOutput(channel, member, &index, &kind);
    // A mask holds 32 pairs; anything past them (or a channel routed nowhere) adds no bit.
    if (index < 0 || index >= 32)
        return;
    (kind == kRackOutputBus ? masks.buses : masks.outputs) |= 1u << index;
}

} // namespace

tLevelMasks ComputeLevelMasks(IRackEngine& engine)
{
    tLevelMasks masks;
    // Without a ready engine or a port both masks stay 0.
    if (!engine.IsReady() || !engine.HasPort())
        return masks;
    for (int channel = 0; channel < 16; ++channel) {
        tRackItem* item = engine.GetChannelItem(channel);
        if (item == nullptr)
            continue;
        if (engine.GetType(item) == kRackItemStack) {
            for (tRackItem* member : engine.GetMembers(item))
                AddOutput(engine, channel, member, masks);
        } else {
            AddOutput(engine, channel, nullptr, masks);
        }
    }
    return masks;
}
