// The samples of a WAV file the renderer wrote, for the end-to-end tests that listen to
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/KeptSetting.h"

class CTempDir;
struct tRenderOptions;

// The left channel of a 16-bit stereo file as the renderer writes it (44-byte header).
std::vector<float> Left16(const std::vector<uint8_t>& file);
// The two channels of a float stereo file as the renderer writes it; false when the file
// is no WAVE file or has no 'data' chunk.
bool ReadFloatStereo(const std::vector<uint8_t>& file, std::vector<float>& left, std::vector<float>& right);

// Renders with `options` into `output`; false with the renderer's reason.
bool RenderInto(tRenderOptions options, const std::string& output, std::string& error);

// The gain of the effects library's contour EQ (its effect 3) in its starting patch
// (flat bands, input level 64).
constexpr double kEqStartGain = 0.2808;

// Copies the built effects library into the effect folder of an installation at
// `folder` (<folder>\qfxplugins); the copy's path, "" when it cannot be made.
std::string InstallEffectsLibrary(const std::string& folder);

// The demo instrument and a song of one A3 held for a second (ticks 100 to 1060 at 120
// beats a minute), and render options that play it through the built plug-in.
bool PrepareHeldNote(CTempDir& dir, tRenderOptions& options, std::string& error);
