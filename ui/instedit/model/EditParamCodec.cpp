#include "ui/instedit/model/EditParamCodec.h"

#include <cmath>
#include <cstring>

namespace {

enum tRule : uint8_t
{
    kTime,        // log-cents word
    kDecay2,      // log-cents word; above 60 s is infinite, kept as 61 s
    kPercent,     // tenths of a percent x 65536
    kCents,       // cents x 65536
    kBits,        // an unsigned number in `width` bits at `shift`
    kFlag,        // one bit, set for a nonzero value
    kFlagOff,     // one bit, set for a zero value
    kPresent,     // a number in `width` bits at `shift`, or absent (-1): bit `present` clear
    kCurve,       // curve x 5 + range in `width` bits at `shift`: the curve
    kCurveRange,  // ... the range
    kSigned12,    // 12-bit two's complement
    kPan,         // pan byte: 0..63 as is, -1..-64 as 64..127
    kUnsigned32,  // the whole word, unsigned
    kFilterType,  // filter on (132 bit 7) with the type in byte 139, or none (-1)
    kTurboLowPass // 112 bit 6; turning it on also turns the filter on as a low-pass
};

struct tImageField
{
    int8_t id;
    uint8_t offset; // of the 32-bit word
    tRule rule;
    uint8_t shift;
    uint8_t width;
    uint8_t present;
};

const tImageField kImageFields[] = {
    {0, 84, kPercent, 0, 0, 0},     {1, 28, kTime, 0, 0, 0},          {2, 32, kTime, 0, 0, 0},
    {3, 128, kFlag, 31, 1, 0},      {4, 36, kPercent, 0, 0, 0},       {5, 80, kDecay2, 0, 0, 0},
    {7, 40, kTime, 0, 0, 0},        {8, 92, kPercent, 0, 0, 0},       {9, 52, kTime, 0, 0, 0},
    {10, 56, kTime, 0, 0, 0},       {11, 60, kPercent, 0, 0, 0},      {12, 88, kDecay2, 0, 0, 0},
    {14, 64, kTime, 0, 0, 0},       {15, 116, kSigned12, 0, 12, 0},   {16, 8, kTime, 0, 0, 0},
    {17, 48, kTime, 0, 0, 0},       {18, 12, kCents, 0, 0, 0},        {19, 20, kCents, 0, 0, 0},
    {20, 112, kBits, 24, 4, 0},     {21, 112, kFlag, 31, 1, 0},       {22, 112, kFlag, 30, 1, 0},
    {23, 72, kTime, 0, 0, 0},       {24, 76, kCents, 0, 0, 0},        {25, 68, kCents, 0, 0, 0},
    {26, 112, kBits, 16, 4, 0},     {27, 112, kFlag, 23, 1, 0},       {28, 112, kFlag, 21, 1, 0},
    {29, 4, kTime, 0, 0, 0},        {30, 16, kCents, 0, 0, 0},        {31, 24, kCents, 0, 0, 0},
    {32, 112, kBits, 0, 4, 0},      {33, 112, kFlag, 5, 1, 0},        {34, 96, kCurve, 0, 8, 0},
    {35, 96, kCurveRange, 0, 8, 0}, {36, 96, kBits, 16, 8, 0},        {37, 96, kCurve, 8, 8, 0},
    {38, 96, kCurveRange, 8, 8, 0}, {39, 128, kBits, 0, 4, 0},        {40, 108, kPan, 8, 8, 0},
    {41, 120, kBits, 2, 6, 0},      {42, 104, kUnsigned32, 0, 32, 0}, {43, 108, kBits, 0, 4, 0},
    {44, 108, kBits, 4, 4, 0},      {45, 112, kPresent, 9, 7, 8},     {46, 112, kFlag, 7, 1, 0},
    {47, 96, kBits, 24, 7, 0},      {48, 108, kFlag, 16, 1, 0},       {49, 120, kFlag, 9, 1, 0},
    {50, 120, kFlag, 8, 1, 0},      {58, 132, kFilterType, 0, 0, 0},  {59, 132, kPresent, 8, 7, 15},
    {60, 136, kCurve, 16, 4, 0},    {61, 136, kCurveRange, 16, 4, 0}, {62, 132, kBits, 0, 7, 0},
    {63, 132, kBits, 16, 7, 0},     {64, 136, kBits, 0, 7, 0},        {65, 136, kFlagOff, 7, 1, 0},
    {66, 136, kFlag, 15, 1, 0},     {67, 136, kBits, 8, 7, 0},        {68, 112, kTurboLowPass, 6, 1, 0},
    {69, 112, kPresent, 28, 2, 22}, {70, 132, kFlag, 23, 1, 0},       {71, 44, kPresent, 1, 7, 0},
    {72, 44, kFlag, 8, 1, 0},       {73, 44, kBits, 9, 2, 0},         {74, 44, kBits, 11, 2, 0},
    {75, 44, kBits, 13, 2, 0},      {76, 44, kPresent, 17, 7, 16},    {77, 44, kFlag, 24, 1, 0},
    {78, 44, kBits, 25, 2, 0},      {79, 44, kBits, 27, 2, 0},        {80, 44, kBits, 29, 2, 0},
};

// The filter's enable bit in word 132 and the type byte.
constexpr uint32_t kFilterWord = 132;
constexpr uint32_t kFilterOn = 0x80;
constexpr uint32_t kFilterTypeByte = 139;
constexpr uint32_t kLongestSustain = 60; // seconds; longer is infinite
constexpr double kInfiniteSustain = 61;

const tImageField* FindImageField(int id)
{
    for (const tImageField& f : kImageFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

uint32_t Word(const uint8_t* image, uint32_t offset)
{
    uint32_t v;
    memcpy(&v, image + offset, 4);
    return v;
}

void PutWord(uint8_t* image, uint32_t offset, uint32_t v)
{
    memcpy(image + offset, &v, 4);
}

uint32_t Mask(uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

uint32_t GetBits(const uint8_t* image, const tImageField& f, uint32_t shift, uint32_t width)
{
    return (Word(image, f.offset) >> shift) & Mask(width);
}

// Changes only the field's bits of the word.
void PutBits(uint8_t* image, uint32_t offset, uint32_t shift, uint32_t width, uint32_t value)
{
    const uint32_t mask = Mask(width) << shift;
    PutWord(image, offset, (Word(image, offset) & ~mask) | ((value << shift) & mask));
}

} // namespace

int32_t CEditParamCodec::RoundHalfAway(double value)
{
    const double r = std::round(value);
    if (!(r > -2147483648.0))
        return INT32_MIN;
    return r > 2147483647.0 ? INT32_MAX : int32_t(r);
}

double CEditParamCodec::ReadTime(int32_t field)
{
    return field == kNoTimeField ? 0 : std::exp2(double(field) / 65536.0 / 1200.0);
}

int32_t CEditParamCodec::WriteTime(double seconds)
{
    if (!(seconds >= 0.000001))
        return kNoTimeField;
    const double v = std::trunc(std::log2(seconds) * 1200.0 * 65536.0);
    return v > 2147483647.0 ? INT32_MAX : int32_t(v);
}

double CEditParamCodec::ReadPercent(int32_t field)
{
    return std::floor((double(field) / 10.0 / 65536.0 + 0.0005) * 1000.0) / 1000.0;
}

int32_t CEditParamCodec::WritePercent(double percent)
{
    const double v = std::trunc(percent * 10.0 * 65536.0);
    if (!(v > -2147483648.0))
        return INT32_MIN;
    return v > 2147483647.0 ? INT32_MAX : int32_t(v);
}

double CEditParamCodec::ReadCents(int32_t field)
{
    return std::round(double(field) / 65536.0);
}

int32_t CEditParamCodec::WriteCents(double cents)
{
    const double v = std::trunc(cents * 65536.0);
    if (!(v > -2147483648.0))
        return INT32_MIN;
    return v > 2147483647.0 ? INT32_MAX : int32_t(v);
}

CEditParamCodec::tFieldKind CEditParamCodec::FieldOf(int id)
{
    if (id == 51 || id == 52 || id == 82 || id == 88)
        return kSampleInfoField;
    if (id == 84 || id == 85)
        return kLoopField;
    if (id == 89 || id == 90)
        return kInstrumentField;
    return FindImageField(id) ? kImageField : kNoField;
}

double CEditParamCodec::ReadImage(const uint8_t* image, int id)
{
    const tImageField* f = FindImageField(id);
    if (!f || !image)
        return 0;
    const int32_t word = int32_t(Word(image, f->offset));
    switch (f->rule) {
    case kTime:
        return ReadTime(word);
    case kDecay2: {
        const double t = ReadTime(word);
        return t > kLongestSustain ? kInfiniteSustain : t;
    }
    case kPercent:
        return ReadPercent(word);
    case kCents:
        return ReadCents(word);
    case kBits:
        return GetBits(image, *f, f->shift, f->width);
    case kFlag:
    case kTurboLowPass:
        return GetBits(image, *f, f->shift, 1);
    case kFlagOff:
        return GetBits(image, *f, f->shift, 1) ? 0 : 1;
    case kPresent:
        if (!GetBits(image, *f, f->present, 1))
            return -1;
        return GetBits(image, *f, f->shift, f->width);
    case kCurve: {
        const uint32_t curve = GetBits(image, *f, f->shift, f->width) / 5; // of curve x 5 + range
        return curve;
    }
    case kCurveRange:
        return GetBits(image, *f, f->shift, f->width) % 5;
    case kSigned12: {
        const int32_t v = int32_t(GetBits(image, *f, 0, 12));
        return v > 2048 ? v - 4096 : v;
    }
    case kPan: {
        const uint32_t b = GetBits(image, *f, f->shift, 8);
        return b < 64 ? double(b) : b < 128 ? 63.0 - b : -64.0;
    }
    case kUnsigned32:
        return uint32_t(word);
    case kFilterType:
        return (Word(image, kFilterWord) & kFilterOn) ? image[kFilterTypeByte] : -1;
    }
    return 0;
}

void CEditParamCodec::WriteImage(uint8_t* image, int id, double value)
{
    const tImageField* f = FindImageField(id);
    if (!f || !image)
        return;
    const int32_t n = RoundHalfAway(value);
    switch (f->rule) {
    case kTime:
        PutWord(image, f->offset, uint32_t(WriteTime(value)));
        return;
    case kDecay2:
        PutWord(image, f->offset, uint32_t(WriteTime(value > kLongestSustain ? kInfiniteSustain : value)));
        return;
    case kPercent:
        PutWord(image, f->offset, uint32_t(WritePercent(value)));
        return;
    case kCents:
        PutWord(image, f->offset, uint32_t(WriteCents(value)));
        return;
    case kBits:
    case kSigned12:
        PutBits(image, f->offset, f->shift, f->width, uint32_t(n));
        return;
    case kFlag:
        PutBits(image, f->offset, f->shift, 1, n != 0);
        return;
    case kFlagOff:
        PutBits(image, f->offset, f->shift, 1, n == 0);
        return;
    case kPresent:
        if (n < 0) {
            PutBits(image, f->offset, f->present, 1, 0);
            return;
        }
        // The value first, so the controller never reads as present with an old number.
        PutBits(image, f->offset, f->shift, f->width, uint32_t(n));
        PutBits(image, f->offset, f->present, 1, 1);
        return;
    case kCurve: {
        const uint32_t old = GetBits(image, *f, f->shift, f->width);
        PutBits(image, f->offset, f->shift, f->width, uint32_t(n) * 5 + old % 5);
        return;
    }
    case kCurveRange: {
        // A stored curve too large for the new range to fit beside it (a damaged record)
        // gives way to the largest that does.
        const uint32_t range = uint32_t(n), top = Mask(f->width);
        uint32_t curve = GetBits(image, *f, f->shift, f->width) / 5;
        if (curve * 5 + range > top)
            curve = range <= top ? (top - range) / 5 : 0;
        PutBits(image, f->offset, f->shift, f->width, curve * 5 + range);
        return;
    }
    case kPan: {
        const int32_t b = n >= 64 ? 63 : n >= 0 ? n : n >= -64 ? 63 - n : 127;
        PutBits(image, f->offset, f->shift, 8, uint32_t(b));
        return;
    }
    case kUnsigned32:
        PutWord(image, f->offset, uint32_t(n < 0 ? 0 : n));
        return;
    case kFilterType:
        if (n < 0) {
            PutBits(image, kFilterWord, 7, 1, 0);
            return;
        }
        image[kFilterTypeByte] = uint8_t(n);
        PutBits(image, kFilterWord, 7, 1, 1);
        return;
    case kTurboLowPass:
        if (n != 0) {
            // Low-pass first, then the filter on, then the second stage: each store
            // leaves a filter the engine can play.
            image[kFilterTypeByte] = 0;
            PutBits(image, kFilterWord, 7, 1, 1);
        }
        PutBits(image, f->offset, f->shift, 1, n != 0);
        return;
    }
}

double CEditParamCodec::ReadSampleInfo(const tSampleInfoFields& info, int id)
{
    switch (id) {
    case 51:
        return info.attenuation ? ReadPercent(*info.attenuation) : 0;
    case 52:
        return info.attenuation && *info.attenuation < 0 ? 1 : 0;
    case 82:
        return info.fineTune ? *info.fineTune : 0;
    case 88: {
        const double v = info.attenuation ? -ReadPercent(*info.attenuation) : 0;
        return v == 0 ? 0 : v;
    }
    default:
        return 0;
    }
}

void CEditParamCodec::WriteSampleInfo(const tSampleInfoFields& info, int id, double value)
{
    switch (id) {
    case 51:
        if (info.attenuation)
            *info.attenuation = WritePercent(value);
        return;
    case 52:
        if (info.attenuation)
            *info.attenuation = RoundHalfAway(value) != 0 ? WritePercent(-6) : 0;
        return;
    case 82:
        if (info.fineTune)
            *info.fineTune = int16_t(RoundHalfAway(value));
        return;
    case 88:
        if (info.attenuation)
            *info.attenuation = WritePercent(-value);
        return;
    default:
        return;
    }
}

double CEditParamCodec::ReadLoop(const tLoopFields& loop, int id)
{
    if (id == 84)
        return loop.start;
    if (id == 85)
        return double(loop.start) + loop.length;
    return 0;
}

void CEditParamCodec::WriteLoop(tLoopFields* loop, int id, double value)
{
    const double v = std::trunc(value);
    const uint32_t frame = v <= 0 ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
    if (id == 84)
        loop->start = frame;
    else if (id == 85) // an end before the start leaves an empty loop, not a wrapped length
        loop->length = frame > loop->start ? frame - loop->start : 0;
}

double CEditParamCodec::ReadInstrument(const uint8_t* header, int id)
{
    if (!header)
        return 0;
    uint16_t w;
    if (id == 89) {
        memcpy(&w, header + 8, 2);
        return w;
    }
    if (id == 90) {
        memcpy(&w, header + 10, 2);
        return w & 1;
    }
    return 0;
}

void CEditParamCodec::WriteInstrument(uint8_t* header, int id, double value)
{
    if (!header)
        return;
    if (id == 89) {
        const auto w = uint16_t(int16_t(std::trunc(value)));
        memcpy(header + 8, &w, 2);
    } else if (id == 90) {
        uint16_t w;
        memcpy(&w, header + 10, 2);
        w = uint16_t(RoundHalfAway(value) != 0 ? (w | 1) : (w & ~1u));
        memcpy(header + 10, &w, 2);
    }
}

int CEditParamCodec::KeyDimLow(const uint8_t* header)
{
    uint16_t w = 0;
    if (header)
        memcpy(&w, header + 10, 2);
    return (w >> 1) & 0x7F;
}

int CEditParamCodec::KeyDimHigh(const uint8_t* header)
{
    uint16_t w = 0;
    if (header)
        memcpy(&w, header + 10, 2);
    return (w >> 8) & 0x7F;
}
