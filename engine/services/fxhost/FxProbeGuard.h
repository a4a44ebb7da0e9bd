// Runs the probe of a foreign effect library so that a library that crashes or never
// returns cannot take the scan with it. The probe runs on a thread of its own: a fault
// on that thread (access violation, illegal instruction, division by zero, stack
// overflow) ends only that thread, and a probe that does not finish in time is left
// behind. What a library breaks beyond its own thread (a fault inside its load
// notification while the loader lock is held, a damaged heap) is not contained; the
// breadcrumb of the library being probed covers those at the next start.
#pragma once

#include <windows.h>

enum eFxProbeOutcome
{
    kFxProbeFinished = 0,
    kFxProbeCrashed = 1,
    kFxProbeHung = 2,
    kFxProbeNotRun = 3, // no thread could be made; nothing was called
};

typedef void (*PFN_FX_PROBE)(void* context);

// Long enough for a library that checks its licence on first load.
constexpr DWORD kFxProbeTimeoutDefault = 30000;

// Runs probe(context) and waits up to timeoutMs. After kFxProbeHung the thread may
// still run and write to the context, so the caller must never free it.
eFxProbeOutcome RunGuardedProbe(PFN_FX_PROBE probe, void* context, DWORD timeoutMs);
