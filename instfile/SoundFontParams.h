// Generator sets of SoundFont 2 zones and their translation into the synthesis
// parameters of a dimension region. Pure functions: no file, no model beyond the one
// dimension region they fill.
#pragma once

#include "instfile/SoundFontFormat.h"

class CDimRegion;

// The values an instrument zone starts from: the bank format's defaults (filter cutoff
// 13500, envelope and LFO times -12000, full key and velocity ranges, key number,
// velocity and root key -1, scale tuning 100, the rest 0).
void SetSoundFontInstrumentDefaults(tSfGeneratorSet& set);
// A preset zone starts from all zeros.
void SetSoundFontPresetDefaults(tSfGeneratorSet& set);

// Merges a preset zone's set into an instrument zone's: the key and velocity ranges are
// intersected (a preset range whose high value is 0 leaves the instrument's high value),
// the sample, address, key number, velocity and root-key generators keep the
// instrument's value and every other generator adds the preset's (held to 16 bits).
void MergeSoundFontSets(tSfGeneratorSet& instrumentSet, const tSfGeneratorSet& presetSet);

// Fills the dimension region's envelopes, filter, vibrato, tuning, pan, attenuation,
// sample start and sample mode from a merged set. The unity note is the root key
// generator, or -1 when the set names none (the sample's then applies).
void TranslateSoundFontSet(const tSfGeneratorSet& set, CDimRegion& dimRegion);
