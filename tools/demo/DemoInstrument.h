// The demo instrument: an instrument file made from waves synthesized here, so that
// developers and the tests have something to play without any sample library.
//
// Layout of the file it writes:
//   keys 0-62:   "Demo Tone A3" (looped, 220 Hz at its unity key);
//   keys 63-95:  "Demo Tone A4" (looped, 440 Hz at its unity key);
//   keys 96-127: "Demo Ping", a short stereo one-shot (880 Hz at its unity key) in a
//                region whose stereo dimension plays its two channels as a voice pair.
// The tones are 16-bit mono, a sine with weak second and third harmonics whose loops
// hold whole periods, so they loop without a click.
#pragma once

#include <cstdint>

namespace demo {

constexpr uint32_t kSampleRate = 44100;
// Unity keys and the pitches the tones sound at on them.
constexpr int kLowUnityNote = 57;
constexpr int kHighUnityNote = 69;
constexpr int kPingUnityNote = 105;
constexpr double kLowHz = 220.0;
constexpr double kHighHz = 440.0;
constexpr double kPingHz = 880.0;
// Highest keys of the low and the high tone region; each next region starts one above.
constexpr int kLowTopKey = 62;
constexpr int kHighTopKey = 95;

// Frames of the tones and their loop: 2205 frames hold exactly 11 periods at 220 Hz and
// 22 at 440 Hz.
constexpr uint32_t kToneFrames = 22050;
constexpr uint32_t kToneLoopStart = 2205;
constexpr uint32_t kToneLoopLength = kToneFrames - kToneLoopStart;
constexpr uint32_t kPingFrames = 11025;
// Tones of three seconds: longer than a sample head, so their voices stream from the
// file (the loop too). A multiple of 2205 frames, like every tone length.
constexpr uint32_t kStreamedToneFrames = 60 * kToneLoopStart;

// The instrument's name, as the rack and the Unload menu show it.
constexpr const char* kInstrumentName = "Demo Tone";

// Wave pool order of the written file.
enum
{
    kWaveLowTone = 0,
    kWaveHighTone = 1,
    kWavePing = 2,
    kWaveCount = 3,
};

} // namespace demo

// Synthesizes the waves and writes the demo instrument file at `path` (replacing a file
// there). The loading requirements the file carries come from the engine: this installs
// the engine's provider for the whole process, so the caller need not. False when a wave
// or the file cannot be written; nothing is left in the temporary folder either way.
// `toneFrames` sets the tones' length (a multiple of 2205 frames above 2205; the
// loop runs from frame 2205 to the end); other lengths are refused. With `filtered` the
// tones play through the voice filter, wide open (the render benchmark compares the
// renderer with a sampler that always filters). `name` names the instrument (the demo room
// instrument names its own).
bool MakeDemoInstrument(const char* path, uint32_t toneFrames = demo::kToneFrames, bool filtered = false,
                        const char* name = demo::kInstrumentName);
