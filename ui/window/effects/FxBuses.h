// The effects buses as the instrument strips' output menus offer them: a bus is the pair
// of effect-insert strips 2k and 2k + 1, and it plays to the output pair its first strip
// is routed to. The menus offer the buses the effects window shows, and any further bus
// the mixer already uses (a restored performance may use a bus the window has not shown).
#pragma once

#include "ui/window/effects/FxEngine.h"

class CFxWnd;

// Insert strips the output menus offer: twice the buses of the effects window (one bus
// without a window), raised to one past the highest insert strip in use.
int CountOfferedBusStrips(IFxEngine* engine, const CFxWnd* window);

// The output pair bus `bus` plays to; -1 without a mixer or for a bus the mixer lacks.
int GetBusOutputPair(IFxEngine* engine, int bus);
