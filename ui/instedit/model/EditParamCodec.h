// Editor values of the instrument parameters (ids of CInstrParamTable) and the engine
// fields that hold them: the 148-byte parameter image of a dimension region, its tuning
// and attenuation, its loop, and the instrument header. Pure functions over those bytes;
// the edit model finds the records and calls these.
//
// Encodings of the image words:
// - times and LFO frequencies: 1200 x log2(seconds or hertz) x 65536, truncated;
//   0x80000000 below a microsecond (read as 0);
// - levels: tenths of a percent x 65536 (attenuation likewise in tenths of a dB),
//   read back to three decimals;
// - depths: cents x 65536, read back rounded to whole cents;
// - everything else an integer (rounded half away from zero) in its bits, with a
//   "present" bit for controllers that may be absent (-1).
//
// Writes change only the bits of their field with plain stores: the audio thread may
// read a record between two stores, so a write of several fields stores them in an
// order in which every step is a valid combination.
#pragma once

#include <cstdint>

#include "engine/core/base/DimRegionLayout.h"
#include "instfile/InstrParamIds.h"

constexpr uint32_t kParamImageBytes = DimRegionLayout::kRecordBytes;
constexpr int32_t kNoTimeField = int32_t(0x80000000u);

// Tuning and attenuation of a dimension region as the engine keeps them.
struct tSampleInfoFields
{
    int16_t* fineTune;    // cents
    int32_t* attenuation; // 1/655360 dB; positive attenuates
};

// A loop as the engine keeps it: first frame and length.
struct tLoopFields
{
    uint32_t start;
    uint32_t length;
};

class CEditParamCodec
{
public:
    // Where an id's value lives.
    enum tFieldKind
    {
        kNoField,         // the sustain switches, the reserved half, the crossfades, the
                          // unity note, loop on and length, the split point, unknown ids
        kImageField,      // the parameter image
        kSampleInfoField, // attenuation, 6 dB boost, fine tuning, volume
        kLoopField,       // loop start and end
        kInstrumentField, // pitch bend range, piano release mode
    };
    static tFieldKind FieldOf(int id);

    // Image parameters; 0 for other ids.
    static double ReadImage(const uint8_t* image, int id);
    static void WriteImage(uint8_t* image, int id, double value);

    static double ReadSampleInfo(const tSampleInfoFields& info, int id);
    static void WriteSampleInfo(const tSampleInfoFields& info, int id, double value);

    // Loop start and end: the end is start + length, one past the last frame.
    static double ReadLoop(const tLoopFields& loop, int id);
    static void WriteLoop(tLoopFields* loop, int id, double value);

    // The instrument header (InstrParams): the pitch bend range and the key-range word
    // (the piano release bit, the keyboard dimension's low and high key).
    static double ReadInstrument(const uint8_t* header, int id);
    static void WriteInstrument(uint8_t* header, int id, double value);
    static int KeyDimLow(const uint8_t* header);
    static int KeyDimHigh(const uint8_t* header);

    // The word encodings.
    static double ReadTime(int32_t field);
    static int32_t WriteTime(double seconds);
    static double ReadPercent(int32_t field);
    static int32_t WritePercent(double percent);
    static double ReadCents(int32_t field);
    static int32_t WriteCents(double cents);
    static int32_t RoundHalfAway(double value);
};
