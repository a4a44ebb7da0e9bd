/*
 * Works out from the effects window and the mixer how many insert strips to offer, and where a bus
 * plays.
 */
#include "ui/window/effects/FxBuses.h"

#include <algorithm>

#include "ui/window/effects/FxWnd.h"

int CountOfferedBusStrips(IFxEngine* engine, const CFxWnd* window)
{
    const int buses = window != nullptr && window->m_hWnd != nullptr ? window->GetStripCount() : 1;
    int strips = 2 * buses;
    if (engine == nullptr || !engine->HasMixer())
        return strips;
    // Searches down from the last strip, so the first active one found is the highest. With two
    // buses shown (4 strips) and strip 6 active, the result is 7.
    for (int i = engine->GetInsertStripCount() - 1; i >= strips; --i) {
        tFxStripItem* strip = engine->GetInsertStrip(i);
        if (strip != nullptr && engine->IsStripActive(strip)) {
            strips = i + 1;
            break;
        }
    }
    // The window may show more buses than the mixer has strips for.
    return std::min(strips, engine->GetInsertStripCount());
}

int GetBusOutputPair(IFxEngine* engine, int bus)
{
    if (engine == nullptr || !engine->HasMixer() || bus < 0 || 2 * bus >= engine->GetInsertStripCount())
        return -1;
    tFxStripItem* strip = engine->GetInsertStrip(2 * bus);
    return strip != nullptr ? engine->GetOutputRouting(strip) : -1;
}
