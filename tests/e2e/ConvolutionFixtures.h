// What the convolution render tests play, written by our own writers: an instrument
// whose note is a single click, and an impulse-set file of one placement whose two
// microphones hold impulses of a few taps at the engine's rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The set's rate and length: recorded at the rate the renders run at, so the effect
// takes its impulses as they are.
constexpr uint32_t kClickSetRate = 44100;
constexpr uint32_t kClickSetSamples = 8192;
// The key that plays the click at its own speed.
constexpr uint8_t kClickKey = 60;

// The impulse microphone `mic` (0 or 1) of the set holds: a few taps, all well before
// the fade the effect puts on an impulse's last samples, so the effect plays them as
// they are.
std::vector<float> ClickSetImpulse(uint32_t mic);

// Writes the set at `path` as an IIS file: one placement, both microphones in the first
// group (microphone 0 hears the left input, 1 the right), wet/dry 100 %. False when it
// cannot be written.
bool WriteClickImpulseSet(const std::string& path);

// Writes an instrument of one region whose wave of 128 frames is silent but for one
// sample at kClickFrame (half full scale; a voice fades its first samples in), with a
// flat envelope, as <folder>\<base>.vxi; its path.
constexpr uint32_t kClickFrame = 32;
std::string WriteClickInstrument(const std::string& folder, const std::string& base);
