// The built-in effects' host operations over the effect host's inserted effect
// (CEffectsPlugin), which is the host context the effect host gives the library's
// create exports: the effect's live block in engine memory, and the engine's
// controller links of the parameter records inside it.
#pragma once

#include "fx/qfx/QfxHostEffect.h"

// The table over inserted effects; the effects library installs it when it is loaded.
const tQfxHostOps& QfxEffectsPluginOps();
