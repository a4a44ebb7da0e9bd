// A voice record playing from a buffer of our own, a two-channel strip bus and the
// kernel state, for driving the voice kernels and the render pass directly.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/VoiceRegionView.h"
#include "engine/core/dsp/VoiceKernels.h"

struct tVoiceRig
{
    alignas(16) uint8_t bus[2 * kPairChannelBytes];
    tVoiceRecord v;
    tVoiceKernelState ks;
    std::vector<uint8_t> data;
    uint32_t busPos = 0;

    tVoiceRig()
    {
        memset(bus, 0, sizeof(bus));
        memset(&v, 0, sizeof(v));
        InitVoiceKernelState(&ks);
        v.dwPitchRate = kPhaseOne;
        v.dwRateFactor = kRateFactorOne;
        v.dwPhaseMask = 0xFFFFFFFFu;
        v.dwRingMask = 0xFFFFFFFFu;
        v.lEg1Gain = 0x7FFF0000;
        v.lEndOffset = 0x7FFFFFFF;
        v.wState = 1;
        v.fSampleScale = kFloatPanScale;
    }

    // 16-bit samples, with room after them for windows that run past the end.
    void Samples16(const std::vector<int16_t>& s)
    {
        data.assign(s.size() * 2 + 64, 0);
        memcpy(data.data(), s.data(), s.size() * 2);
        v.pSampleBase = data.data();
    }
    void SamplesFloat(const std::vector<float>& s)
    {
        data.assign(s.size() * 4 + 64, 0);
        memcpy(data.data(), s.data(), s.size() * 4);
        v.pSampleBase = data.data();
        v.dwVoiceFlags2 |= kVf2Float;
    }

    int32_t Slot(int channel, uint32_t i) const
    {
        int32_t x;
        memcpy(&x, bus + channel * kPairChannelBytes + ((busPos + 4 * i) & 2047), 4);
        return x;
    }

    // Renders `blocks` blocks and returns each channel's samples in order.
    std::vector<int32_t> Render(uint32_t blocks, uint32_t mode = kRenderModeSingle, bool reference = false,
                                std::vector<int32_t>* right = nullptr)
    {
        std::vector<int32_t> left;
        for (uint32_t b = 0; b < blocks; ++b) {
            uint32_t phase = v.dwPhase;
            const uint32_t start = (v.dwVoiceFlags2 & kVf2Float) ? (phase >> 11) & kOffsetMaskFloat
                                                                 : (phase >> 12) & kOffsetMask16;
            if (reference)
                RenderVoiceReference(&ks, mode, busPos, start, &v, bus, &phase);
            else
                RenderVoice(&ks, mode, busPos, start, &v, bus, &phase);
            for (uint32_t i = 0; i < kKernelBlock; ++i) {
                left.push_back(Slot(0, i));
                if (right)
                    right->push_back(Slot(1, i));
            }
            memset(bus, 0, sizeof(bus));
            busPos = (busPos + 128) & 2047;
        }
        return left;
    }
};

inline std::vector<int16_t> Sine16(size_t n, double period, double amplitude)
{
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * double(i) / period)));
    return s;
}

// Amplitude of the component of `x` at `cycles` per sample (least squares).
inline double ToneAmplitude(const std::vector<int32_t>& x, size_t from, double cycles)
{
    double c = 0, s = 0;
    const size_t n = x.size() - from;
    for (size_t i = from; i < x.size(); ++i) {
        c += x[i] * std::cos(2 * M_PI * cycles * double(i));
        s += x[i] * std::sin(2 * M_PI * cycles * double(i));
    }
    return 2 * std::sqrt(c * c + s * s) / double(n);
}

// A dimension region for the voices of a test: the reader returns this view for every
// voice whose pDimRegion points at it.
struct tRegionStub
{
    tVoiceRegionView view{};

    tRegionStub()
    {
        view.dwFirstLoopStart = kNoLoopStart;
        SetVoiceRegionReader(Read);
    }
    ~tRegionStub() { SetVoiceRegionReader(nullptr); }
    static bool Read(const tVoiceRecord* v, tVoiceRegionView* out)
    {
        *out = static_cast<const tRegionStub*>(v->pDimRegion)->view;
        return true;
    }
};
