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

constexpr uint32_t kParamImageBytes = 148;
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
        kNoField,         // ids 6, 13, 53-57, 81, 83, 86, 87 and unknown ids
        kImageField,      // the parameter image
        kSampleInfoField, // ids 51, 52, 82, 88
        kLoopField,       // ids 84, 85
        kInstrumentField, // ids 89, 90
    };
    static tFieldKind FieldOf(int id);

    // Image parameters; 0 for other ids.
    static double ReadImage(const uint8_t* image, int id);
    static void WriteImage(uint8_t* image, int id, double value);

    static double ReadSampleInfo(const tSampleInfoFields& info, int id);
    static void WriteSampleInfo(const tSampleInfoFields& info, int id, double value);

    // Loop start (84) and end (85): the end is start + length, one past the last frame.
    static double ReadLoop(const tLoopFields& loop, int id);
    static void WriteLoop(tLoopFields* loop, int id, double value);

    // The instrument header: pitch bend range at byte 8, the flag word at byte 10 (bit 0
    // piano release, bits 1-7 and 8-14 the keyboard dimension's low and high key).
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
