// The demo room instrument: the demo instrument (tools/demo/DemoInstrument.h), named
// "Demo Room", that brings the convolution effect with it. Its effect record names the convolution effect, and the
// file carries one impulse set of the effect, a room synthesized here: so a user who loads
// it meets the effect (the editor's "VexaPulse" item opens the effect's editor) without any
// impulse set from elsewhere.
//
// The room: one source placement ("Stage") heard by two microphones ("Left", "Right") a few
// metres apart, each impulse a handful of early reflections and a diffuse tail that decays
// by 60 dB over kRoomDecaySeconds and darkens as it decays; the two tails are made from
// different noise, so the room sounds wide. The set's preset is the state the effect
// takes right after loading the set's impulses, as the effect itself saves a preset.
#pragma once

#include <cstdint>
#include <vector>

namespace demoroom {

constexpr uint32_t kRoomRate = 48000;
constexpr double kRoomDecaySeconds = 1.2;
// The effect partitions impulses of a power of two samples: 1.37 s at 48 kHz, the tail
// 68 dB down at the end.
constexpr uint32_t kRoomSamples = 65536;
constexpr int kRoomMics = 2;
// The instrument's name, told apart from the plain demo instrument's in the rack and the
// Unload menu.
constexpr const char* kRoomInstrumentName = "Demo Room";
// The names the set and the instrument's effect record carry.
constexpr const char* kRoomSetName = "Demo Room";
constexpr const char* kRoomEffectName = "Demo Room";

// The impulse microphone `mic` (0 left, 1 right) hears: kRoomSamples samples at kRoomRate.
std::vector<float> RoomImpulse(int mic);

} // namespace demoroom

// Writes the demo room instrument at `path` (replacing a file there): the demo instrument,
// its effect record and the room's impulse set. False, with a message on the error
// stream of the process's message boxes, when any part cannot be made or written.
bool MakeDemoRoomInstrument(const char* path);
