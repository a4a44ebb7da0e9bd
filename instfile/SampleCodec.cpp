/*
 * Turns interleaved samples into self-contained predicted blocks and back, and builds and reads
 * the record that describes such a stream. Encoding runs each channel's predictor over a block,
 * picks the frame type from the range of the residuals and appends type bytes and frames to a
 * tCodedStream, whose counts then feed MakeLxav24. The encoder's predictor state runs on from
 * block to block, while a decoder starts each predicted frame from the seeds stored in it. A
 * decoder must be given the frame count, which PackedFrames or Stream16Frames can supply.
 */
#include "instfile/SampleCodec.h"

#include <cstring>

namespace {

// Seeds and values are stored in 24 bits: a state beyond them cannot seed a block.
constexpr int32_t kMax24 = 8388607;
constexpr int32_t kMin24 = -8388608;

// Stores the low three bytes, lowest first, and drops the top one, so a signed value outside
// kMin24 to kMax24 would come back changed.
void Put24(std::vector<uint8_t>& out, int32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(uint32_t(v) >> 8));
    out.push_back(uint8_t(uint32_t(v) >> 16));
}
void Put16(std::vector<uint8_t>& out, int32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(uint32_t(v) >> 8));
}
// Moves the 24 bits to the top of the word and shifts them back down, which copies the sign: FF FF
// FF gives -1, not 16777215.
int32_t Get24(const uint8_t* p)
{
    return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8) >> 8;
}
int16_t Get16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}
int32_t Signed8(uint8_t b)
{
    return int32_t(b) - int32_t((b & 0x80u) << 1);
}

// A block: the channels' type bytes, then their frames.
void AppendBlock(tCodedStream& out, const uint8_t types[2], const std::vector<uint8_t> frame[2],
                 uint32_t channels)
{
    for (uint32_t c = 0; c < channels; ++c)
        out.bytes.push_back(types[c]);
    out.typeBytes += channels;
    for (uint32_t c = 0; c < channels; ++c)
        out.bytes.insert(out.bytes.end(), frame[c].begin(), frame[c].end());
}

// State of one channel's predictor. Encode and Decode have to leave the same state after the same
// sample. Both calculate in unsigned arithmetic, where an overflow wraps instead of being
// undefined.
struct tPredictor24
{
    int32_t x1 = 0, x2 = 0, e1 = 0, e2 = 0;

    // The new e2 equals the old e1 less the new e1, so r is how far e2 falls. From a zero state, w
    // = 100 gives r = -100, e1 = -100 and e2 = 100; a second 100 gives r = 100 + 100 - 100 + 0 =
    // 100.
    int32_t Encode(int32_t w)
    {
        const int32_t r = int32_t(uint32_t(e2) - uint32_t(e1) - uint32_t(w) + uint32_t(x2));
        e1 = int32_t(uint32_t(x2) - uint32_t(w));
        e2 = int32_t(uint32_t(e2) - uint32_t(r));
        x2 = x1;
        x1 = w;
        return r;
    }
    // Solves the formula of Encode for w, then updates the state in the same order: e1 needs the
    // old x2, so x2 is replaced after it.
    int32_t Decode(int32_t r)
    {
        const int32_t w = int32_t(uint32_t(e2) - uint32_t(e1) + uint32_t(x2) - uint32_t(r));
        e1 = int32_t(uint32_t(x2) - uint32_t(w));
        e2 = int32_t(uint32_t(e2) - uint32_t(r));
        x2 = x1;
        x1 = w;
        return w;
    }
    bool Fits24() const
    {
        for (int32_t v : {x1, x2, e1, e2})
            if (v < kMin24 || v > kMax24)
                return false;
        return true;
    }
};

// Low-bit fill of a sample shifted back to 24 bits, per channel.
struct tLowBits
{
    int32_t previous = 0;

    // Derives the lost low bits from the change in the bits just above them since the channel's
    // previous sample, so samples must come in order. With shift 4, a = 0x1C0 and previous 0, b =
    // 0xC0 >> 6 = 3 and d = -3: undithered, -3 & 3 = 1 is set and gives 0x1C1; dithered, d is
    // added and gives 0x1BD.
    int32_t Fill(int32_t a, uint32_t shift, bool dithered)
    {
        uint32_t mask = 0, fill = 0;
        switch (shift) {
        case 4:
            mask = 0xF0;
            fill = 3;
            break;
        case 6:
            mask = 0xFC0;
            fill = 15;
            break;
        case 8:
            mask = 0xFF00;
            fill = 63;
            break;
        default:
            return a;
        }
        const int32_t b = int32_t((uint32_t(a) & mask) >> (shift + 2));
        const int32_t d = previous - b;
        previous = b;
        return dithered ? int32_t(uint32_t(a) + uint32_t(d)) : int32_t(uint32_t(a) | (uint32_t(d) & fill));
    }
};

} // namespace

// The limits are symmetric, so -128 already needs a larger type. An empty frame has low = high = 0
// and gets type 5.
uint8_t Codec24FrameType(int32_t low, int32_t high, uint32_t frames)
{
    if (low >= -127 && high <= 127)
        return 5;
    // Residual pairs: a frame of an odd count is not split into pairs.
    if (low >= -2047 && high <= 2047 && frames % 2 == 0)
        return 4;
    if (low >= -32767 && high <= 32767)
        return 3;
    return 2;
}

// The 12 is four seeds of 3 bytes. A full block of 256 frames takes 768, 524, 396 or 268 bytes for
// types 2 to 5. An unknown type gives 0, but so does type 2 with no frames.
uint32_t Codec24FrameBytes(uint8_t type, uint32_t a)
{
    switch (type) {
    case 2:
        return 3 * a;
    case 3:
        return 2 * a + 12;
    case 4:
        return 3 * ((a + 1) / 2) + 12;
    case 5:
        return a + 12;
    default:
        return 0;
    }
}

int EncodeStream24(const int32_t* samples, uint32_t frames, uint32_t channels, uint32_t shift,
                   tCodedStream& out)
{
    out = tCodedStream();
    if (channels != 1 && channels != 2)
        return kCodecChannels;
    if (shift != 0 && shift != 4 && shift != 6)
        return kCodecShift;
    // One block more than the full ones: 600 frames give two full blocks and one of 88, and 512
    // frames give two full blocks and an empty third. DecodeStream24 counts the same way.
    const uint32_t blocks = frames / kCodec24BlockFrames + 1;
    out.fullBlocks = frames / kCodec24BlockFrames;
    out.lastFrames = frames % kCodec24BlockFrames;
    tPredictor24 state[2];
    std::vector<int32_t> coded(kCodec24BlockFrames), residuals(kCodec24BlockFrames);
    std::vector<uint8_t> frame[2];
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        const uint32_t first = blk * kCodec24BlockFrames;
        const uint32_t a = blk + 1 < blocks ? kCodec24BlockFrames : out.lastFrames;
        uint8_t types[2] = {};
        for (uint32_t c = 0; c < channels; ++c) {
            // Copied before the samples change the state, since a decoder has to start from the
            // state ahead of the frame's first sample.
            const tPredictor24 seeds = state[c];
            int32_t low = 0, high = 0;
            for (uint32_t i = 0; i < a; ++i) {
                coded[i] = samples[size_t(first + i) * channels + c] >> shift;
                residuals[i] = state[c].Encode(coded[i]);
                // For 24-bit samples e1 stays within 2^24 and e2 within 2^25, so a residual can
                // come close to 2^26. The limit lies 8 below that, so only swings near full scale
                // meet it. The stream is cleared before the bad value is recorded, so no partial
                // blocks remain.
                if (residuals[i] < -kCodec24ResidualLimit || residuals[i] > kCodec24ResidualLimit) {
                    out = tCodedStream();
                    out.badResidual = residuals[i];
                    out.badChannel = c;
                    return kCodecResidualRange;
                }
                low = residuals[i] < low ? residuals[i] : low;
                high = residuals[i] > high ? residuals[i] : high;
            }
            uint8_t type = Codec24FrameType(low, high, a);
            // Put24 would cut a larger seed, so the frame falls back to plain values, which need
            // none. The predictor has still run over the frame, so the next block can be predicted
            // again.
            if (type != 2 && !seeds.Fits24())
                type = 2;
            types[c] = type;
            std::vector<uint8_t>& f = frame[c];
            f.clear();
            if (type == 2) {
                for (uint32_t i = 0; i < a; ++i)
                    Put24(f, coded[i]);
                out.twoByteUnits += a;
                continue;
            }
            for (int32_t v : {seeds.x1, seeds.x2, seeds.e1, seeds.e2})
                Put24(f, v);
            for (uint32_t i = 0; i < a; ++i) {
                if (type == 3) {
                    Put16(f, residuals[i]);
                } else if (type == 5) {
                    f.push_back(uint8_t(int8_t(residuals[i])));
                } else if (i % 2 == 0) {
                    // The first residual takes the low 12 bits, the second the high 12: 5 and -3
                    // become 0x005 | 0xFFD << 12 = 0xFFD005, stored as 05 D0 FF.
                    const uint32_t second = i + 1 < a ? uint32_t(residuals[i + 1]) & 0xFFF : 0;
                    const uint32_t pair = (uint32_t(residuals[i]) & 0xFFF) | second << 12;
                    Put24(f, int32_t(pair));
                }
            }
            if (type == 5)
                out.oneByteUnits += a;
            else
                out.twoByteUnits += a;
        }
        AppendBlock(out, types, frame, channels);
    }
    return kCodecOk;
}

namespace {

// Reports each whole tenth of the blocks once, as the decode passes it.
class CProgressTenths
{
public:
    CProgressTenths(const tCodecProgress* progress, uint32_t blocks)
        : m_progress(progress != nullptr && progress->fn != nullptr ? progress : nullptr),
          m_blocks(blocks > 0 ? blocks : 1)
    {}
    // Tenths that a block jumps over are not reported: with 3 blocks the calls give 30, 60 and
    // 100. Since m_tenth starts at 0, no 0 is reported.
    void Done(uint32_t blocksDone)
    {
        if (m_progress == nullptr)
            return;
        const int tenth = int(uint64_t(blocksDone) * 10 / m_blocks);
        if (tenth <= m_tenth)
            return;
        m_tenth = tenth;
        m_progress->fn(m_progress->context, tenth * 10);
    }

private:
    const tCodecProgress* m_progress;
    uint32_t m_blocks;
    int m_tenth = 0;
};

} // namespace

bool DecodeStream24(const uint8_t* stream, size_t bytes, uint32_t frames, uint32_t channels, uint32_t shift,
                    bool dithered, std::vector<int32_t>& samples, const tCodecProgress* progress)
{
    samples.clear();
    if ((channels != 1 && channels != 2) || (shift != 0 && shift != 4 && shift != 6 && shift != 8))
        return false;
    // Takes its full size before the stream is looked at, so the frame count alone decides the
    // memory used; DecodeAccelerated24 first checks it against the data size.
    samples.assign(size_t(frames) * channels, 0);
    // Carried across blocks, unlike the predictor state, because a fill depends on the channel's
    // previous sample even when that lies in the block before.
    tLowBits low[2];
    size_t at = 0;
    const uint32_t blocks = frames / kCodec24BlockFrames + 1;
    CProgressTenths told(progress, blocks);
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        const uint32_t first = blk * kCodec24BlockFrames;
        const uint32_t a = blk + 1 < blocks ? kCodec24BlockFrames : frames % kCodec24BlockFrames;
        if (at + channels > bytes)
            return false;
        const uint8_t types[2] = {stream[at], channels == 2 ? stream[at + 1] : uint8_t(0)};
        at += channels;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t type = types[c];
            const uint32_t size = Codec24FrameBytes(type, a);
            // Size 0 means an unknown type only when frames are due: an empty last block may hold
            // a type 2 frame of no bytes.
            if (!size && a)
                return false;
            if (at + size > bytes)
                return false;
            const uint8_t* p = stream + at;
            at += size;
            auto put = [&](uint32_t i, int32_t w) {
                samples[size_t(first + i) * channels + c] =
                    low[c].Fill(int32_t(uint32_t(w) << shift), shift, dithered);
            };
            if (type == 2) {
                for (uint32_t i = 0; i < a; ++i)
                    put(i, Get24(p + 3 * i));
                continue;
            }
            if (!a)
                continue;
            tPredictor24 s;
            s.x1 = Get24(p);
            s.x2 = Get24(p + 3);
            s.e1 = Get24(p + 6);
            s.e2 = Get24(p + 9);
            const uint8_t* r = p + 12;
            for (uint32_t i = 0; i < a; ++i) {
                int32_t residual;
                if (type == 3) {
                    residual = Get16(r + 2 * i);
                } else if (type == 5) {
                    residual = Signed8(r[i]);
                } else {
                    const uint8_t* g = r + 3 * (i / 2);
                    const uint32_t pair = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16;
                    residual = int32_t(((i % 2 ? pair >> 12 : pair) & 0xFFF) << 20) >> 20;
                }
                put(i, s.Decode(residual));
            }
        }
        told.Done(blk + 1);
    }
    return true;
}

// Residuals are taken modulo 65536, so no sample value has to be refused: a frame whose residuals
// do not fit is stored plain. Zero frames give an empty stream.
int EncodeStream16(const int16_t* samples, uint32_t frames, uint32_t channels, tCodedStream& out)
{
    out = tCodedStream();
    if (channels != 1 && channels != 2)
        return kCodecChannels;
    const uint32_t blocks = (frames + kCodec16BlockFrames - 1) / kCodec16BlockFrames;
    out.fullBlocks = frames / kCodec16BlockFrames;
    out.lastFrames = frames % kCodec16BlockFrames;
    int16_t x1[2] = {}, d1[2] = {};
    std::vector<uint8_t> frame[2];
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        const uint32_t first = blk * kCodec16BlockFrames;
        const uint32_t a = frames - first < kCodec16BlockFrames ? frames - first : kCodec16BlockFrames;
        uint8_t types[2] = {};
        for (uint32_t c = 0; c < channels; ++c) {
            const int16_t seedX = x1[c], seedD = d1[c];
            std::vector<int8_t> residuals(a);
            bool small = true;
            for (uint32_t i = 0; i < a; ++i) {
                const int16_t s = samples[size_t(first + i) * channels + c];
                const int16_t r = int16_t(uint16_t(d1[c] + s - x1[c]));
                // After one residual out of range the frame will be stored plain and the rest
                // become zeros, but the loop goes on because x1 and d1 must be right for the next
                // block's seeds.
                small = small && r >= -127 && r <= 127;
                residuals[i] = int8_t(small ? r : 0);
                d1[c] = int16_t(uint16_t(x1[c] - s));
                x1[c] = s;
            }
            types[c] = small ? 1 : 0;
            std::vector<uint8_t>& f = frame[c];
            f.clear();
            if (small) {
                Put16(f, seedX);
                Put16(f, seedD);
                for (int8_t r : residuals)
                    f.push_back(uint8_t(r));
                out.oneByteUnits += a;
            } else {
                for (uint32_t i = 0; i < a; ++i)
                    Put16(f, samples[size_t(first + i) * channels + c]);
                out.twoByteUnits += a;
            }
        }
        AppendBlock(out, types, frame, channels);
    }
    return kCodecOk;
}

bool DecodeStream16(const uint8_t* stream, size_t bytes, uint32_t frames, uint32_t channels,
                    std::vector<int16_t>& samples, const tCodecProgress* progress)
{
    samples.clear();
    if (channels != 1 && channels != 2)
        return false;
    samples.assign(size_t(frames) * channels, 0);
    size_t at = 0;
    CProgressTenths told(progress, (frames + kCodec16BlockFrames - 1) / kCodec16BlockFrames);
    for (uint32_t first = 0; first < frames; first += kCodec16BlockFrames) {
        told.Done(first / kCodec16BlockFrames);
        const uint32_t a = frames - first < kCodec16BlockFrames ? frames - first : kCodec16BlockFrames;
        if (at + channels > bytes)
            return false;
        const uint8_t types[2] = {stream[at], channels == 2 ? stream[at + 1] : uint8_t(0)};
        at += channels;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t size = types[c] == 0 ? 2 * a : types[c] == 1 ? a + 4 : 0;
            if (!size || at + size > bytes)
                return false;
            const uint8_t* p = stream + at;
            at += size;
            if (types[c] == 0) {
                for (uint32_t i = 0; i < a; ++i)
                    samples[size_t(first + i) * channels + c] = Get16(p + 2 * i);
                continue;
            }
            // Undoes the encoder's step: d less the residual is the new d1, and x less that is the
            // sample. With x = 100, d = -10 and a residual of 2, d becomes -12 and x 112. Over
            // 2048 frames neither sum can leave 32 bits, and cutting x to 16 bits gives the
            // encoder's wrap.
            int32_t x = Get16(p), d = Get16(p + 2);
            for (uint32_t i = 0; i < a; ++i) {
                d -= Signed8(p[4 + i]);
                x -= d;
                samples[size_t(first + i) * channels + c] = int16_t(uint16_t(x));
            }
        }
    }
    told.Done((frames + kCodec16BlockFrames - 1) / kCodec16BlockFrames);
    return true;
}

bool Stream16Frames(const uint8_t* stream, size_t bytes, uint32_t channels, uint32_t& frames,
                    uint32_t* expanded, uint32_t* plain)
{
    frames = 0;
    uint32_t one = 0, two = 0;
    if (channels != 1 && channels != 2)
        return false;
    size_t at = 0;
    while (at < bytes) {
        if (at + channels > bytes)
            return false;
        const uint8_t types[2] = {stream[at], channels == 2 ? stream[at + 1] : uint8_t(0)};
        at += channels;
        // A frame of a samples: 2a bytes plain, a + 4 with residuals.
        uint32_t n = 0, c = 0;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            if (types[ch] > 1)
                return false;
            n += types[ch] ? 1 : 2;
            c += types[ch] ? 4 : 0;
        }
        // With a residual left frame and a plain right one, n = 3 and c = 4, so a full block has 3
        // * 2048 + 4 = 6148 bytes after its type bytes. If only 304 are left, this is the last
        // block, with (304 - 4) / 3 = 100 frames.
        const size_t full = size_t(n) * kCodec16BlockFrames + c;
        const size_t left = bytes - at;
        uint32_t a = kCodec16BlockFrames;
        if (left < full) {
            // The final, shorter block (never empty).
            if (left <= c || (left - c) % n)
                return false;
            a = uint32_t((left - c) / n);
        }
        at += size_t(n) * a + c;
        frames += a;
        for (uint32_t ch = 0; ch < channels; ++ch)
            (types[ch] ? one : two) += a;
    }
    if (expanded)
        *expanded = one;
    if (plain)
        *plain = two;
    return true;
}

// For 24 bits only the record is read, so the count is not compared with the stream here: 3 full
// blocks and 40 last frames give 808 whatever the data holds.
bool PackedFrames(const std::vector<uint8_t>& lxav, bool wide, const uint8_t* stream, size_t bytes,
                  uint32_t channels, uint32_t& frames)
{
    frames = 0;
    if (channels != 1 && channels != 2)
        return false;
    if (!wide)
        return stream != nullptr && Stream16Frames(stream, bytes, channels, frames);
    // After the shared fields and each channel's predictor state: full blocks, last frames.
    const size_t at = channels == 2 ? 76 : 56;
    const auto field = [&](size_t offset) {
        return uint32_t(lxav[offset]) | uint32_t(lxav[offset + 1]) << 8 | uint32_t(lxav[offset + 2]) << 16 |
               uint32_t(lxav[offset + 3]) << 24;
    };
    if (lxav.size() < at + 8 || field(8) != kCodec24BlockFrames)
        return false;
    const uint64_t count = uint64_t(field(at)) * kCodec24BlockFrames + field(at + 4);
    if (field(at + 4) >= kCodec24BlockFrames || count > 0xFFFFFFFFu)
        return false;
    frames = uint32_t(count);
    return true;
}

namespace {

void PutField(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The fields both records share: kind, add mode, frames per block, type bytes, the
// first type byte's offset, and the loop fields of a loop at frame 0.
std::vector<uint8_t> LxavHead(const tCodedStream& stream, uint32_t channels, uint32_t kind, uint32_t addMode,
                              uint32_t blockFrames)
{
    std::vector<uint8_t> out;
    PutField(out, kind);
    PutField(out, addMode);
    PutField(out, blockFrames);
    PutField(out, stream.typeBytes);
    PutField(out, 0); // the stream starts with the first block's type bytes
    for (int i = 0; i < 4; ++i)
        PutField(out, 0); // loop start and end: frame 0 of block 0
    // One field per channel with its type in the first block, taken from the stream's first bytes;
    // an empty 16-bit stream has none and gets 0.
    for (uint32_t c = 0; c < channels; ++c)
        PutField(out, c < stream.bytes.size() ? stream.bytes[c] : 0);
    return out;
}

} // namespace

// After 36 bytes of shared fields come 4 bytes of type and 16 of state per channel, so the block
// counts start at byte 56 or 76. PackedFrames and DecodeAccelerated24 rely on those offsets.
std::vector<uint8_t> MakeLxav24(const tCodedStream& stream, uint32_t channels, uint32_t shift, bool dithered)
{
    std::vector<uint8_t> out = LxavHead(stream, channels, 3, dithered ? 1 : 0, kCodec24BlockFrames);
    for (uint32_t c = 0; c < channels * 4; ++c)
        PutField(out, 0); // the predictors' state at frame 0
    PutField(out, stream.fullBlocks);
    PutField(out, stream.lastFrames);
    PutField(out, shift);
    return out;
}

// Two state fields per channel, for x1 and d1. The block counts are not stored, so Stream16Frames
// has to walk the stream for them.
std::vector<uint8_t> MakeLxav16(const tCodedStream& stream, uint32_t channels)
{
    std::vector<uint8_t> out = LxavHead(stream, channels, 1, 0, kCodec16BlockFrames);
    for (uint32_t c = 0; c < channels * 2; ++c)
        PutField(out, 0);
    return out;
}
