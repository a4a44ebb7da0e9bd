// Impulse-set files of decaying-noise rooms for the tests that load impulses into a
// running engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTempDir;

// A room: noise decaying slowly enough that the fade at the end of the impulse matters.
std::vector<float> RoomImpulse(int samples, unsigned seed);

// A set of two microphones at 48 kHz, one placement per entry of `samples`, whose
// impulses are rooms of that many samples (placement p, microphone m from seed
// 10 p + m); both microphones are the first group's. Written as `name` in `dir`.
// `inputDefaults` gives each placement's input-mode word of its header (0 when missing).
std::string WriteRoomSet(const CTempDir& dir, const char* name, const std::vector<uint32_t>& samples,
                         const std::vector<uint32_t>& inputDefaults = {});
