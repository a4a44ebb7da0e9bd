// Signals and references shared by the convolution engine tests: noise, blocks rendered
// through an engine on a bus or through a running effect, and the direct convolution the
// engine's output is held to.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "fx/convolution/engine/VpEngDataIO.h"

class CVPulseInterface;

std::vector<float> Noise(size_t n, unsigned seed);

// Renders `blocks` blocks through the engine on a bus of seven channels `stride` samples
// apart, the two inputs (zero beyond their ends) on the first two; returns each channel.
std::vector<std::vector<float>> RunEngineBlocks(CVpEngDataIO& engine, tVpEngState* state,
                                                std::vector<float>& bus, int stride,
                                                const std::vector<float>& left,
                                                const std::vector<float>& right, int blocks);

// A click through a running effect as it plays now: `quietBlocks` blocks of silence (what
// played before dies away), then a click of 0.5 on the left input and `clickBlocks`
// blocks; the left output of the click's blocks.
std::vector<float> RenderEffectClick(CVPulseInterface& fx, const tVpEngState& state, int quietBlocks,
                                     int clickBlocks);

// Energy (root mean square) of each 1,024-sample window of a channel from `from` on.
std::vector<double> WindowRms(const std::vector<float>& channel, size_t from, size_t windows);

// Direct convolution in double precision, delayed by latency and scaled by gain.
std::vector<double> DirectConvolution(const std::vector<float>& x, const std::vector<float>& h, int latency,
                                      double gain, size_t outLength);

// An engine set up on a zeroed state block, with a bus of seven channels `stride`
// samples apart.
struct tEngineOnBus
{
    tEngineOnBus(int channels, int rate, int stride);
    ~tEngineOnBus();
    tEngineOnBus(const tEngineOnBus&) = delete;
    tEngineOnBus& operator=(const tEngineOnBus&) = delete;

    // Renders blocks from the two inputs (zero beyond their ends); returns each channel.
    std::vector<std::vector<float>> Run(const std::vector<float>& left, const std::vector<float>& right,
                                        int blocks)
    {
        return RunEngineBlocks(*engine, state, bus, stride, left, right, blocks);
    }

    int stride;
    tVpEngState* state;
    std::unique_ptr<CVpEngDataIO> engine;
    std::vector<float> bus;
};

// Whether a byte of the engine's parameter block belongs to the group values or the
// routing of a microphone from `firstMic` on (the microphones a set lacks, for which a
// restore keeps no values).
bool AbsentMicRecord(int offset, int firstMic);
