// An instrument file written from a few lines of a test, through our instrument writer:
// zones of keys and velocities, each playing a synthesized wave, e.g.
//
//   const std::vector<uint8_t> bytes = CTestInstrument()
//       .Region(36, 59).Velocity(0, 63).Sine(440.0, 4410)
//       .Region(36, 59).Velocity(64, 127).Ramp(2000)
//       .Region(60, 96).Sine(880.0, 4410).Unity(72)
//       .Build();
//
// Each Region() starts a zone; the calls after it until the next Region() describe it
// (calls before any Region() describe one zone over every key).
// Zones over the same keys are combined into one region split by velocity (each zone
// up to its highest velocity), the way the model combines imported regions; zones whose
// key ranges cross are cut at every edge. Every zone plays its own wave, a 16-bit mono
// wave at 44100 Hz, from its unity key (60 unless set), with the writer's default
// envelope: full level from the first sample while the key is held, a 0.3 s release.
// Build() answers the bytes of the whole file (waves inside it), ready for a fixture to
// open; empty when something could not be written, with the reason in LastError().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTestInstrument
{
public:
    static constexpr uint32_t kSampleRate = 44100;

    // The instrument's name, bank and program.
    CTestInstrument& Name(const std::string& name);
    CTestInstrument& Program(uint32_t bank, uint32_t program);

    // A new zone over keys low..high (all velocities until Velocity()).
    CTestInstrument& Region(int keyLow, int keyHigh);
    CTestInstrument& Velocity(int low, int high);
    // The zone's wave: `frames` frames of a sine of `hz` with peak `amplitude` (full
    // scale 1.0), starting at phase 0 ...
    CTestInstrument& Sine(double hz, uint32_t frames, double amplitude = 0.5);
    // ... or the ramp 0, step, 2 x step, ... (as 16-bit samples; wraps past 32767) ...
    CTestInstrument& Ramp(uint32_t frames, int16_t step = 1);
    // ... or any samples.
    CTestInstrument& Samples(const std::vector<int16_t>& samples);
    // The key the wave plays at its own pitch.
    CTestInstrument& Unity(int key);
    // A forward loop of the wave (first frame and length).
    CTestInstrument& Loop(uint32_t firstFrame, uint32_t length);
    // Release time of the zone's amplitude envelope, seconds.
    CTestInstrument& Release(double seconds);
    // The zone's wave stored packed: coded by our sample codec into the accelerated
    // 16-bit format (a wave of at least one codec block, without a loop).
    CTestInstrument& Packed();

    std::vector<uint8_t> Build() const;
    const std::string& LastError() const { return m_error; }

    // The samples Sine() and Ramp() write.
    static std::vector<int16_t> SineSamples(double hz, uint32_t frames, double amplitude);
    static std::vector<int16_t> RampSamples(uint32_t frames, int16_t step);

private:
    struct tZone
    {
        int keyLow = 0, keyHigh = 127;
        int velocityLow = 0, velocityHigh = 127;
        std::vector<int16_t> samples;
        int unityKey = 60;
        uint32_t loopStart = 0, loopLength = 0;
        double release = -1; // < 0: the writer's default
        bool packed = false;
    };
    tZone& Current();

    std::string m_name = "Inline";
    uint32_t m_bank = 0, m_program = 0;
    std::vector<tZone> m_zones;
    mutable std::string m_error;
};
