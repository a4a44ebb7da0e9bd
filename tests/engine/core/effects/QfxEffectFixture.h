// A built-in effect instance driven directly through its init and process callbacks,
// block by block, as the render drives an insert, with helpers to feed it signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/effects/QfxFrame.h"
#include "engine/core/base/EngineRecords.h"

class CQfxEffectFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t kBlock = 32;
    static constexpr double kRate = 44100.0;

    using PFN_INIT = void (*)(void*, void*, const tEffectInit*);
    using PFN_PROCESS = void (*)(void*, void*, float*, float*, uint32_t);

    // A new instance as a strip insert (or an aux-bus insert) makes it.
    void Start(PFN_INIT init, PFN_PROCESS process, uint32_t stateBytes, const tQfxLayout& layout,
               bool onAux = false)
    {
        pfnProcess = process;
        pLayout = &layout;
        state.assign(stateBytes, 0xCD);
        const tEffectInit rec{onAux ? 4u : 1u, 44100, kBusChannelBytes, 2, 0};
        init(nullptr, state.data(), &rec);
    }
    uint8_t* S() { return state.data(); }
    tEffectParam* P() { return FxParams(S(), *pLayout); }
    uint32_t& Flags() { return FxFlags(S()); }
    int32_t W(uint32_t word) { return reinterpret_cast<int32_t*>(S())[word]; }

    // Selects `patch` and runs silence until the patch, its fade and the glides it
    // starts have run their course. The first blocks of a new instance apply patch 0
    // (twice) and clear the patch select: they run first.
    void SelectAndSettle(uint32_t patch, uint32_t samples)
    {
        Silence(4 * kBlock);
        P()[pLayout->dwInputRecord + kFxPatchSelect].bValue = uint8_t(patch);
        Silence(samples);
    }

    void Silence(size_t samples)
    {
        std::vector<float> l(samples), r(samples);
        Run(l, r);
    }

    // Runs `left` and `right` through the effect in blocks of 32, in place.
    void Run(std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t at = 0; at + kBlock <= left.size(); at += kBlock) {
            memcpy(bus.data(), &left[at], kBlock * 4);
            memcpy(bus.data() + kBusChannelSlots, &right[at], kBlock * 4);
            pfnProcess(nullptr, S(), bus.data(), bus.data(), kBlock);
            memcpy(&left[at], bus.data(), kBlock * 4);
            memcpy(&right[at], bus.data() + kBusChannelSlots, kBlock * 4);
        }
    }

    static std::vector<float> Sine(double hz, size_t n, double amplitude)
    {
        std::vector<float> s(n);
        for (size_t i = 0; i < n; ++i)
            s[i] = float(amplitude * std::sin(2 * M_PI * hz / kRate * double(i)));
        return s;
    }

    static std::vector<float> Noise(size_t n, double amplitude, uint32_t seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(-amplitude, amplitude);
        std::vector<float> s(n);
        for (auto& x : s)
            x = float(d(gen));
        return s;
    }

    // Full-scale noise for `heard` samples and then silence for `tail`, run through the
    // effect; each output sample must be finite and within the fixed-point range (the
    // bus carries 2^31 / 2^28 at most). False (with a failure) when one is not.
    bool NoiseThenSilence(size_t heard, size_t tail, uint32_t seed, std::vector<float>& l,
                          std::vector<float>& r, const std::string& what)
    {
        l = Noise(heard + tail, 1.0, seed);
        r = Noise(heard + tail, 1.0, seed + 100);
        std::fill(l.begin() + ptrdiff_t(heard), l.end(), 0.0f);
        std::fill(r.begin() + ptrdiff_t(heard), r.end(), 0.0f);
        Run(l, r);
        for (size_t i = 0; i < l.size(); ++i) {
            if (!std::isfinite(l[i]) || !std::isfinite(r[i]) || std::fabs(l[i]) > 8.0f ||
                std::fabs(r[i]) > 8.0f) {
                ADD_FAILURE() << what << ": sample " << i << " is " << l[i] << ", " << r[i];
                return false;
            }
        }
        return true;
    }

    // MIDI-control mode on `rows` as port 0's channel-state block, every factor byte
    // (controllers 91-95, first three channels) at 64, taken in one block.
    void MidiControl(tChannelRows& rows)
    {
        FxRuntime(S()).pChannelState = reinterpret_cast<const uint8_t*>(&rows);
        Flags() |= kFxMidiControl;
        for (auto& row : rows.bEffectDepth)
            row[0] = row[1] = row[2] = 64;
        Silence(kBlock);
    }
    // Every byte of rows 0-22 of the first three channels at 127, but not bypassed.
    static void EveryByteAtTop(tChannelRows& rows)
    {
        for (uint32_t row = 0; row < 23; ++row)
            for (uint32_t ch = 0; ch < 3; ++ch)
                reinterpret_cast<uint8_t*>(&rows)[row * 16 + ch] = 127;
        rows.bGeneral1[0][3] = 0;
    }

    // The common block at its loudest: input level, wet level and input EQ bands at 127.
    void Loudest()
    {
        const uint32_t r = pLayout->dwInputRecord;
        P()[r + kFxInputLevel].bValue = 127;
        P()[r + kFxWetLevel].bValue = 127;
        for (uint32_t band = 0; band < 3; ++band)
            P()[r + kFxEqHigh + band].bValue = 127;
    }

    // The tail after `heard` samples, both channels, measured every second over half a
    // second: each figure at most the one before. The last over the first.
    static double TailFallsSteadily(const std::vector<float>& l, const std::vector<float>& r, size_t heard,
                                    const std::string& what)
    {
        const size_t half = 22050;
        const double first = Rms(l, heard, heard + half) + Rms(r, heard, heard + half);
        double previous = first;
        for (size_t at = heard + 2 * half; at + half <= l.size(); at += 2 * half) {
            const double now = Rms(l, at, at + half) + Rms(r, at, at + half);
            EXPECT_LE(now, previous * 1.01 + 1e-9) << what << " at " << at;
            previous = now;
        }
        return first > 0 ? previous / first : 0.0;
    }

    static double Rms(const std::vector<float>& y, size_t from, size_t to)
    {
        double acc = 0;
        for (size_t i = from; i < to; ++i)
            acc += double(y[i]) * y[i];
        return to > from ? std::sqrt(acc / double(to - from)) : 0.0;
    }

    static double Peak(const std::vector<float>& y, size_t from, size_t to)
    {
        double p = 0;
        for (size_t i = from; i < to; ++i)
            p = std::fmax(p, std::fabs(double(y[i])));
        return p;
    }

    PFN_PROCESS pfnProcess = nullptr;
    const tQfxLayout* pLayout = nullptr;
    std::vector<uint8_t> state;
    std::vector<float> bus = std::vector<float>(2 * kBusChannelSlots, 0.0f);
};
