// The engine blocks alive in this process. The kernel's start-up and shut-down keep
// the list; any folder of the engine may walk it.
#pragma once

struct tLumoraEngine;

// Calls `visit` for each live engine block until it answers true (and answers whether
// one did). Blocks are neither made nor destroyed meanwhile.
typedef bool (*PFN_VISIT_ENGINE)(tLumoraEngine* engine, void* context);
bool VisitLiveEngines(PFN_VISIT_ENGINE visit, void* context);
