// What the wave views' tests share: a wave-file instrument held in memory whose one
// region plays a WAVE file written for the test, an edit model on it, and a window that
// stands for the editor window and records what the views tell it.
#pragma once

#include "tests/support/TempDir.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/WaveFiles.h"
#include "tests/ui/instedit/model/FakeEditInstrument.h"
#include "tests/ui/toolkit/ControlHost.h"
#include "ui/instedit/model/EditModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wavetest {

// Records the instrument editor's messages it is sent or posted.
class CEditorStandIn : public CWnd
{
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_PARAM_VALUE_CHANGED || message == UWM_LOOP_CHANGED)
            seen.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    size_t Count(UINT message) const
    {
        size_t n = 0;
        for (const auto& s : seen)
            n += s.message == message ? 1 : 0;
        return n;
    }
    struct tSeen
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<tSeen> seen;
};

// A mono 16-bit wave of `frames` frames at 44100 Hz: a ramp from -30000 to 30000, or
// silence.
inline std::vector<uint8_t> RampWave(int frames, bool silent = false)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] =
            silent ? int16_t{0} : static_cast<int16_t>(-30000 + 60000LL * i / std::max(frames - 1, 1));
    tTestWave wave;
    wave.data = Pcm16(samples);
    wave.name = silent ? "Silence" : "Ramp";
    return BuildWaveFile(wave);
}

// Refuses a loop that reaches past the end of the wave, as the engine does.
class CWaveFakeInstrument : public CFakeEditInstrument
{
public:
    explicit CWaveFakeInstrument(uint32_t frames) : CFakeEditInstrument(kEditKindWaveFiles), m_frames(frames)
    {}
    bool SetLoop(tDimRegionRecord* dimRegion, const tLoopFields& loop) override
    {
        if (static_cast<uint64_t>(loop.start) + loop.length > m_frames)
            return false;
        return CFakeEditInstrument::SetLoop(dimRegion, loop);
    }

private:
    uint32_t m_frames;
};

// One wave-file instrument over the keyboard playing a file of the test's folder.
struct tWaveInstrument
{
    tWaveInstrument(const CTempDir& dir, const std::string& name, int frames, bool silent = false)
        : instrument(static_cast<uint32_t>(frames))
    {
        const std::vector<uint8_t> bytes = RampWave(frames, silent);
        instrument.AddRegion(0, 127, {});
        instrument.sampleNames[0] = dir.File(name);
        written = WriteBytesToFile(dir.File(name), bytes);
    }
    // The loop the engine holds: start and length; 0, 0 for none.
    void SetLoop(uint32_t start, uint32_t length) { instrument.Loop(0, 0) = tLoopFields{start, length}; }
    tLoopFields Loop() { return instrument.Loop(0, 0); }

    CWaveFakeInstrument instrument;
    bool written = false;
};

} // namespace wavetest
