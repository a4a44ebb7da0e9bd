/*
 * Drives an engine or a whole effect block by block and supplies the signals and measurements to
 * judge its output. The bus is planar: channel k starts at k times the stride, counted in floats,
 * and processing replaces its contents in place, so each block is cleared and refilled before the
 * call. A rig owns the state, the engine on it and a bus, which the block runner can use. The
 * direct convolution gives a reference to compare with the rendered channels.
 */
#include "tests/fx/convolution/engine/EngineTestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <random>

#include <gtest/gtest.h>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VPulseInterface.h"

std::vector<float> Noise(size_t n, unsigned seed)
{
    // The generator is seeded on each call, so equal seeds repeat the same samples.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(gen);
    return v;
}

std::vector<float> RenderEffectClick(CVPulseInterface& fx, const tVpEngState& state, int quietBlocks,
                                     int clickBlocks)
{
    // The setup gives the stride in bytes, while the bus is indexed in floats.
    const int stride = state.setup.strideBytes / int(sizeof(float));
    std::vector<float> bus(size_t(stride) * 2, 0.0f);
    for (int b = 0; b < quietBlocks; ++b) {
        std::fill(bus.begin(), bus.end(), 0.0f);
        EXPECT_EQ(fx.Process(bus.data(), nullptr, kVpBlock), 0);
    }
    std::vector<float> left;
    for (int b = 0; b < clickBlocks; ++b) {
        std::fill(bus.begin(), bus.end(), 0.0f);
        // The click is a single sample on the left channel, so the returned samples start at the
        // click's own block.
        if (b == 0)
            bus[0] = 0.5f;
        fx.Process(bus.data(), nullptr, kVpBlock);
        left.insert(left.end(), bus.begin(), bus.begin() + kVpBlock);
    }
    return left;
}

std::vector<std::vector<float>> RunEngineBlocks(CVpEngDataIO& engine, tVpEngState* state,
                                                std::vector<float>& bus, int stride,
                                                const std::vector<float>& left,
                                                const std::vector<float>& right, int blocks)
{
    std::vector<std::vector<float>> out(kVpMaxMics, std::vector<float>(size_t(blocks) * kVpBlock));
    for (int b = 0; b < blocks; ++b) {
        std::fill(bus.begin(), bus.end(), 0.0f);
        for (int i = 0; i < kVpBlock; ++i) {
            const size_t t = size_t(b) * kVpBlock + size_t(i);
            // Inputs shorter than the run continue as silence, which lets the tail ring out.
            bus[size_t(i)] = t < left.size() ? left[t] : 0.0f;
            bus[size_t(stride + i)] = t < right.size() ? right[t] : 0.0f;
        }
        engine.ProcessBlock(state, bus.data(), nullptr, kVpBlock);
        // Every microphone's channel is read back, so the bus must hold kVpMaxMics strides
        // whatever number of channels is served.
        for (int k = 0; k < kVpMaxMics; ++k)
            std::memcpy(&out[size_t(k)][size_t(b) * kVpBlock], &bus[size_t(k) * size_t(stride)],
                        sizeof(float) * kVpBlock);
    }
    return out;
}

std::vector<double> DirectConvolution(const std::vector<float>& x, const std::vector<float>& h, int latency,
                                      double gain, size_t outLength)
{
    std::vector<double> y(outLength, 0.0);
    for (size_t k = 0; k < x.size(); ++k) {
        if (x[k] == 0.0f)
            continue;
        const double xk = gain * double(x[k]);
        // Output past outLength is cut off. With latency 64, x[3] = 0.5, gain 2 and h[0] = 1,
        // y[67] grows by 1.
        for (size_t j = 0; j < h.size() && k + size_t(latency) + j < outLength; ++j)
            y[k + size_t(latency) + j] += xk * double(h[j]);
    }
    return y;
}

tEngineOnBus::tEngineOnBus(int channels, int rate, int stride_) : stride(stride_)
{
    void* memory = DspMalloc(int(sizeof(tVpEngState)));
    state = new (memory) tVpEngState();
    engine = std::make_unique<CVpEngDataIO>();
    const tVpEffectSetup setup{12, rate, stride * int(sizeof(float)), channels, 0};
    EXPECT_EQ(0, engine->Init(setup, state));
    bus.assign(size_t(stride) * kVpMaxMics, 0.0f);
}

tEngineOnBus::~tEngineOnBus()
{
    // The engine goes first because its end still works on records inside the state. The state was
    // built by placement new, so its destructor is called by hand before the memory is freed.
    engine.reset();
    state->~tVpEngState();
    DspFree(state);
}

bool AbsentMicRecord(int offset, int firstMic)
{
    for (int m = firstMic; m < kVpMaxMics; ++m) {
        for (int kind = 0; kind < 4; ++kind) {
            // A group's record begins 8 bytes before its value and spans 64 bytes, end excluded.
            const int record = vpparam::GroupValueOffset(kind, m) - 8;
            if (offset >= record && offset < record + 64)
                return true;
        }
        const int routing = vpparam::MicRecord(vpparam::kRouting, m);
        if (offset >= routing && offset < routing + 8)
            return true;
    }
    return false;
}

std::vector<double> WindowRms(const std::vector<float>& channel, size_t from, size_t windows)
{
    std::vector<double> rms;
    for (size_t w = 0; w < windows; ++w) {
        double sum = 0;
        for (size_t i = 0; i < 1024; ++i) {
            // The channel must hold from + windows * 1024 samples; nothing here checks it.
            const double v = channel[from + w * 1024 + i];
            sum += v * v;
        }
        rms.push_back(std::sqrt(sum / 1024.0));
    }
    return rms;
}
