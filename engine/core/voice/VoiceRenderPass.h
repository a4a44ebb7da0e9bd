// The voice render pass: what moves each voice on before its kernel renders a block.
// Once per render chunk PrepareVoiceBlock steps the three triangle LFOs (pitch, filter,
// amplitude) and sets the pitch rate, cutoff target and volume target. Per block
// StepVoiceControls smooths volume, pan, cutoff and damping, runs the amplitude envelope
// (EG1, which also ends the voice) and the filter envelope (EG2, which drives the
// cutoff), wraps the loop and hands the start offset and phase to the kernel.
//
// Envelope levels run from 0 to 0x7FFF0000; a rate is the per-sample decrement
// (negative rises) applied 32 times per block. Stages: -1 attack, 0 first decay,
// 1 second decay (sustain), 2 release, 3 finished.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/VoiceRegionView.h"

constexpr int kEnvCurveEntries = 33;
// Curve of the first decay and release near the bottom of the envelope.
extern const uint16_t kEnvCurve[kEnvCurveEntries];

constexpr int32_t kEgLevelMax = 0x7FFF0000;
constexpr int32_t kForcedReleaseRate = 0x60000;

// Once per chunk of `blocks` blocks, for the first `count` records of `table`.
void PrepareVoiceBlock(uint32_t blocks, tVoiceRecord* table, uint32_t count);
// The same for one record (the engine's stage runs it on the sounding records).
void PrepareVoice(uint32_t blocks, tVoiceRecord* voice);

// One block of one voice; returns the byte offset of the block's first window and
// writes its phase. A voice that ends here is left free (wState 3) and must not be
// rendered. `view`, when given, receives the voice's region view as the step read it.
uint32_t StepVoiceControls(tVoiceRecord* voice, uint32_t* phase, tVoiceRegionView* view = nullptr);

void UpdateEg1GainStep(tVoiceRecord* voice, int32_t rate);
void UpdateEg2GainStep(tVoiceRecord* voice, int32_t rate);
int32_t ScaleEg1Rate(const tVoiceRecord* voice, int32_t rate);
int32_t ScaleEg2Rate(const tVoiceRecord* voice, int32_t rate);

// Puts the render pass and the kernels into the render tick's stages.
struct tVoiceStages;
void InstallVoiceRenderStages(tVoiceStages* stages);
