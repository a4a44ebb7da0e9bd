// The block coding of the accelerated sample format: plain 24-bit or 16-bit samples
// turned into a stream of blocks, each predicted from the samples before it and stored
// with the smallest residuals that hold it, and back.
//
// A block holds, for each channel, one frame: the block starts with one type byte per
// channel (left first), then the left frame, then the right frame. A frame of a
// predicted type starts with the predictor's state at the block's start, so that every
// block decodes by itself. This is the layout the engine's decoder streams from.
//
// 24-bit frames, over coded values w (the sample shifted right by 0, 4 or 6):
//   type 2  the values, 3 bytes each
//   type 3  seeds x1, x2, e1, e2 (3 bytes each), then 16-bit residuals
//   type 4  seeds, then residuals in pairs of 12 bits, 3 bytes a pair
//   type 5  seeds, then 8-bit residuals
// with r = e2 - e1 - w + x2, then e1 = x2 - w, e2 = e2 - r, x2 = x1, x1 = w.
// 16-bit frames: type 0 the samples; type 1 seeds x1 and d1 (2 bytes each), then 8-bit
// residuals r = d1 + s - x1, then d1 = x1 - s, x1 = s (exact modulo 65536).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kCodec24BlockFrames = 256;
constexpr uint32_t kCodec16BlockFrames = 2048;
// Residuals beyond this cannot be coded (the source is refused).
constexpr int32_t kCodec24ResidualLimit = 0x3FFFFF8;

enum : int
{
    kCodecOk = 0,
    kCodecChannels = 11, // neither one nor two channels
    kCodecShift = -1,    // a shift other than 0, 4 or 6
    kCodecResidualRange = 13,
};

// What an encoder reports besides the stream.
struct tCodedStream
{
    std::vector<uint8_t> bytes; // the blocks, without a pad byte
    uint32_t typeBytes = 0;     // type bytes in the stream (blocks x channels)
    uint32_t fullBlocks = 0;
    uint32_t lastFrames = 0; // frames of the last, shorter block (24-bit: may be 0)
    uint32_t oneByteUnits = 0;
    uint32_t twoByteUnits = 0;
    // A residual out of range (kCodecResidualRange): its value and channel.
    int32_t badResidual = 0;
    uint32_t badChannel = 0;
};

// The type of a 24-bit frame whose residuals lie within [low, high] (`frames` of them):
// 5, 4 or 3 while they fit 8, 12 or 16 bits (4 only for an even count), else 2.
uint8_t Codec24FrameType(int32_t low, int32_t high, uint32_t frames);
uint32_t Codec24FrameBytes(uint8_t type, uint32_t frames);

// Encodes `frames` frames of interleaved 24-bit samples (sign-extended in int32) of
// `channels` (1 or 2) channels, coded with the shift (0, 4 or 6). kCodecOk, or an
// error with the stream left empty.
int EncodeStream24(const int32_t* samples, uint32_t frames, uint32_t channels, uint32_t shift,
                   tCodedStream& out);

// Told how far a decode has come: the percent of its blocks done (0 to 100), each whole
// tenth once, and 100 at the end.
struct tCodecProgress
{
    void (*fn)(void* context, int percent) = nullptr;
    void* context = nullptr;
};
// Decodes a stream of `frames` frames back into 24-bit samples: coded values shifted
// back left, their low bits filled from the bits above them (dithered or not) as the
// engine fills them. False when the stream is short or holds an unknown type.
bool DecodeStream24(const uint8_t* stream, size_t bytes, uint32_t frames, uint32_t channels, uint32_t shift,
                    bool dithered, std::vector<int32_t>& samples, const tCodecProgress* progress = nullptr);

// The 'lxav' record that describes a stream (no loop: the loop fields name frame 0, the
// first block's types and the predictors' starting state). Its field at byte 16, the
// offset of the first type byte in the stream, is 0: the stream starts with it.
// 24-bit: 68 bytes mono, 88 stereo, with the dither flag and the shift; 16-bit: 48 or 60.
std::vector<uint8_t> MakeLxav24(const tCodedStream& stream, uint32_t channels, uint32_t shift, bool dithered);
std::vector<uint8_t> MakeLxav16(const tCodedStream& stream, uint32_t channels);

// 16-bit streams: blocks of 2048 frames, the last shorter and never empty.
int EncodeStream16(const int16_t* samples, uint32_t frames, uint32_t channels, tCodedStream& out);
bool DecodeStream16(const uint8_t* stream, size_t bytes, uint32_t frames, uint32_t channels,
                    std::vector<int16_t>& samples, const tCodecProgress* progress = nullptr);
// The frames of a 16-bit stream that fills `bytes` exactly, found by walking its blocks
// (the final block's size tells its frames); `expanded` and `plain` get the samples of
// residual and of plain frames. False when the stream does not end on a block.
bool Stream16Frames(const uint8_t* stream, size_t bytes, uint32_t channels, uint32_t& frames,
                    uint32_t* expanded = nullptr, uint32_t* plain = nullptr);

// The frames a packed wave decodes to: a 24-bit stream's 'lxav' record names its full
// blocks and the frames of the last; a 16-bit stream (`stream`, `bytes`) is walked
// block by block. False when neither tells (a short record, no stream, a bad stream).
bool PackedFrames(const std::vector<uint8_t>& lxav, bool wide, const uint8_t* stream, size_t bytes,
                  uint32_t channels, uint32_t& frames);
