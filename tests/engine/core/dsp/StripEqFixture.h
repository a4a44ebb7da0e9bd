// A started engine at 44100 Hz whose voice mixer is driven block by block with float
// samples written straight into the strip buses (the strips count as not played
// into, so the buses reach the strip DSP as written), and whose strip buses are read
// back after the block: what the strip DSP made of them.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/dsp/StripDsp.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/voice/VoiceMixer.h"
#include "tests/engine/core/EngineBlockFixture.h"

class CStripEqTest : public CEngineBlockTest
{
protected:
    static constexpr double kRate = 44100.0;
    static constexpr double kPi = 3.14159265358979323846;
    // With 64 strips the updater visits 16 groups per block, two band positions each:
    // a sweep over all 160 strips' 640 band positions takes 20 blocks.
    static constexpr uint32_t kSweepBlocks = 20;

    CStripEqTest() { stage = EStage::Created; }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        m = e->pVoiceMixer;
        e->dwSampleRate = uint32_t(kRate);
        EngineControl(e, kCtlInitialise, nullptr);
        e->wEngineFlags |= kEngineFlagNoDither;
        // What the engine start-up's processor probe sets when no setting masks it.
        e->dwStateFlags |= kStateSse;
    }

    tStripDspBlock& Dsp() { return *static_cast<tStripDspBlock*>(m->pStripDsp); }

    // Band `band` of strip `s`: type byte, gain in tenths of a dB, frequency note,
    // bandwidth in sixths of an octave.
    void SetBand(uint32_t s, uint32_t band, uint8_t type, int32_t gainTenths, uint32_t note,
                 uint32_t bandwidth)
    {
        tStripRecord& r = e->Strips[s];
        r.bEqBandType[band] = type;
        r.EqParams[band].dwValue = uint32_t(int32_t(kEqGainZero) + gainTenths);
        r.EqParams[4 + band].dwValue = note;
        r.EqParams[8 + band].dwValue = bandwidth;
    }

    // One block: strip bus s gets in(s, n) for the block's samples n (absolute sample
    // numbers); out receives the strip buses 0..count-1 after the block.
    void Block(const std::function<float(uint32_t, uint64_t)>& in, std::vector<std::vector<float>>& out,
               uint32_t count = 4)
    {
        m->BeginBlock();
        const uint32_t p = m->dwRingPos;
        std::vector<float*> bus(count);
        for (uint32_t s = 0; s < count; ++s) {
            bus[s] = reinterpret_cast<float*>(m->StripBus(s) + p);
            for (uint32_t i = 0; i < kBlockSamples; ++i)
                bus[s][i] = in(s, clock + i);
        }
        m->EndBlock(0);
        out.resize(count);
        for (uint32_t s = 0; s < count; ++s)
            out[s].insert(out[s].end(), bus[s], bus[s] + kBlockSamples);
        clock += kBlockSamples;
    }

    // Runs `blocks` blocks and returns each strip's whole output.
    std::vector<std::vector<float>> Run(uint32_t blocks, const std::function<float(uint32_t, uint64_t)>& in,
                                        uint32_t count = 4)
    {
        std::vector<std::vector<float>> out(count);
        for (uint32_t b = 0; b < blocks; ++b)
            Block(in, out, count);
        return out;
    }

    static float Sine(double amplitude, double hz, uint64_t n)
    {
        return float(amplitude * std::sin(2.0 * kPi * hz * double(n) / kRate));
    }

    // Amplitude of the component at `hz` in y[from..to), by a least-squares fit of a
    // sine and a cosine of that frequency (exact for a steady sine of any phase).
    static double Amplitude(const std::vector<float>& y, double hz, size_t from, size_t to,
                            uint64_t firstSample)
    {
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (size_t i = from; i < to; ++i) {
            const double ph = 2.0 * kPi * hz * double(firstSample + i) / kRate;
            const double s = std::sin(ph), c = std::cos(ph);
            ss += s * s;
            sc += s * c;
            cc += c * c;
            ys += y[i] * s;
            yc += y[i] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        return std::sqrt(a * a + b * b);
    }

    static double Db(double x) { return 20.0 * std::log10(x); }

    CVoiceMixer* m = nullptr;
    uint64_t clock = 0;
};
