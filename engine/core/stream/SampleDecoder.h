// Sample decoding: 16-bit and 24-bit PCM and packed waves into the engine's two memory
// formats (16-bit integers, and floats with full scale 1.0 for waves of more than 16
// bits), the reading of a wave's sample head, and the reads that refill a voice's
// stream ring. Stereo data is interleaved in files and always split into a left and a
// right buffer.
//
// Packed data is a series of blocks; a block holds one frame per channel (left first)
// and then the type byte(s) of the next block. Every reader checks a block against
// the bytes it has before decoding it.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/LittleEndian.h"

// Flags of DecodeSamples.
enum : uint32_t
{
    kDecodeStereo = 0x1,
    kDecodeHeaders = 0x4,
    kDecodeLast = 0x8,   // no type bytes follow; the block may end short of them
    kDecodeTrial = 0x10, // the low-bit states are left as they were
};

// Largest frame a packed wave may use, so that a block always fits the work buffer.
constexpr uint32_t kMaxPackedFrameSamples = 8192;

// Bytes of one frame of a type; 0 for an unknown type.
uint32_t FrameTypeBytes(uint8_t type, uint32_t samples);
// Bytes of one block: the frames and the next block's type bytes.
uint32_t FrameBytes(uint8_t leftType, uint8_t rightType, uint32_t samples, bool stereo);
uint32_t PcmSamplesFromBytes(bool is24Bit, uint32_t bytes);
// A packed layout the decoder handles: an even frame length within bounds and a fill
// shift of 0, 4, 6 or 8.
bool IsValidPackedLayout(uint32_t samplesPerFrame, uint32_t fillShift);

void Convert24ToFloat(const uint8_t*& source, float*& left, float*& right, uint32_t count, bool stereo);
float ReconstructLowBits(int32_t x, int32_t& low, int32_t& previous, uint32_t mask, uint32_t lowMask,
                         uint32_t shift, uint32_t addMode);
// Decodes one block; returns the output bytes (0 when the block is unknown or longer
// than the bytes available). The cursors advance past what was written.
uint32_t DecodeSamples(tDecoderState& state, const uint8_t* input, uint8_t*& left, uint8_t*& right,
                       uint32_t samplesPerFrame, uint32_t bytesAvailable, uint32_t flags);
// Memory bytes one full block of a wave produces per channel.
uint32_t BlockOutputBytes(const tWaveRecord& wave);
// A packed wave's blocks: every one but the final one holds the wave's frame length,
// the final one what is left (from none to a whole frame length).
uint32_t PackedBlockCount(const tWaveRecord& wave);
// The frames of the block that is `blocksLeft` from the wave's end (1: the final one).
uint32_t PackedBlockFrames(const tWaveRecord& wave, uint32_t blocksLeft);
// The frames of a final block of the types given whose frames take `bytes` bytes (no
// type bytes follow it); false when no count from 0 to `maxFrames` gives that size.
bool LastBlockFrames(uint8_t leftType, uint8_t rightType, uint32_t bytes, bool stereo, uint32_t maxFrames,
                     uint32_t& frames);

// Reads for one engine block, through its 512 KB work buffer.
class CStreamReader
{
public:
    explicit CStreamReader(tLumoraEngine* engine);

    // Fills a wave's head buffers from the wave's file position; returns the file bytes
    // taken (per channel for stereo PCM), or -1.
    int32_t ReadHead(tWaveRecord* wave, uint8_t* left, uint8_t* right, uint32_t bytesPerChannel);
    // Produces `bytesWanted` memory bytes per channel at the cursors, looping the sample
    // as its stream flags say and filling past its end with zeros. Returns the file
    // bytes read, or -1 on a failed read. A stereo stream's right channel goes to its
    // partner record's ring at the partner's write offset. `dataBytes`, when given,
    // receives the bytes per channel that hold the wave's samples (the rest is silence
    // past its end).
    int32_t ReadStream(tStreamRecord* stream, uint8_t* left, uint8_t* right, uint32_t bytesWanted,
                       uint32_t* dataBytes = nullptr);
    // Copies of the loop at p follow it until at least 256 samples are repeated, then
    // 256 samples from the loop start; returns the loop length.
    static uint32_t UnrollLoop(uint8_t* p, uint32_t loopLength, bool isFloat);

    // Keeps a short loop of a 16/24-bit wave in the voice's ring so that the file is
    // not read again: the first pass of the loop is read into the ring, the rest of the
    // ring area continues it from memory, and the voice is told where to loop (at once,
    // or through a pending mark that FinishLoopCapture applies). The cursors must lie
    // in the stream's ring (and the partner's for stereo). Consumes `bytesWanted` (it
    // becomes 0); returns the file bytes read, or -1 when a read failed. A packed wave
    // is not captured: 0 at once.
    int32_t CaptureShortLoop(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t& bytesWanted,
                             bool stereo, bool isFloat);
    // Applies a pending loop mark of a captured loop to the stream's voice (and the
    // partner's): loop length and loop end in the ring; the voices' empty segments
    // become 0.
    void FinishLoopCapture(tStreamRecord* s, tStreamRecord* partner);

private:
    int32_t ReadPcm(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples);
    int32_t ReadLoopPcm(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples);
    // Reads across the loop end as often as needed, seeking back to the loop start.
    int32_t ReadLoopPlain(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples);
    bool CanCapture(const tStreamRecord* s, const uint8_t* left, const uint8_t* right, uint32_t bytes) const;
    void PlaceCapturedLoop(tStreamRecord* s, uint32_t areaEnd);
    tVoiceRecord* VoiceOf(const tStreamRecord* s) const;

    int32_t ReadPacked(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t bytesWanted,
                       uint32_t& produced);
    // The loop of a packed stream in samples per channel; false when the stream does
    // not loop or its loop does not lie inside the wave.
    bool PackedLoop(const tStreamRecord* s, uint32_t& start, uint32_t& end) const;
    // Finds the block that holds the loop start by decoding from the first block, for a
    // stream that began past it; fills the stream's loop-block fields.
    bool LocatePackedLoopBlock(tStreamRecord* s, uint32_t loopStart);

    tLumoraEngine* m_engine;
    uint8_t* m_work;
};
