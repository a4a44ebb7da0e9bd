// The convolution engine's memory: the state block that the host effect hands to the
// effect (parameter block first, then the input areas, spectra, work buffers and the
// control words), and the buffer of each microphone (its impulse spectra, output rings
// and control area).
//
// The convolution is a non-uniformly partitioned overlap-add. The impulse is cut into a
// head of eight partitions of h = c/8 samples and a tail of partitions of c samples.
// Each source channel is transformed once every h samples (head, FFT size 2h) and once
// every c samples (tail, FFT size 2c); each block multiplies a fixed number of
// partitions by the current input spectra and subtracts the inverse transforms into the
// microphone's output ring R0, which therefore holds the negated wet signal at absolute
// positions (mask 0x1ffff). Output latency is h - 32 samples. In the accumulated form
// at the full rate, from 16k taps on, the tail stops at 8c: from there on the impulse
// is cut into long partitions of 4c samples (FFT size 8c), whose work is spread over
// the blocks of a long period (see tVpLongPartitions).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sigproc/SigLib.h"

constexpr int kVpBlock = 32; // samples per processing block
constexpr int kVpMaxMics = 7;
// The master channel: the effect's summed output, addressed as the channel after the
// microphones.
constexpr int kVpMasterOutput = 7;
// A master mute takes the summed output down (or back up) along a straight line over
// this many samples.
constexpr int kVpMasterFadeSamples = 1024;
constexpr int kVpSources = 3;            // left, right, centre
constexpr int kVpMaxImpulse = 131072;    // longest padded impulse L
constexpr int kVpMinImpulse = 8192;      // shortest padded impulse L
constexpr int kVpSpectraFloats = 262144; // spectra of the longest impulse, 2L
constexpr int kVpRingLength = 131072;    // output ring R0
constexpr int kVpRingMask = kVpRingLength - 1;
constexpr int kVpHalfRing = 65536; // half-rate rings R1 and R2 (plus a guard)
constexpr int kVpGuard = 32;
constexpr int kVpSegment = 4096;    // tail input areas: ring of c, c of padding
constexpr int kVpHeadSegment = 512; // head input areas: ring of h, h of padding
constexpr int kVpPerspectiveRegion = 8192;
constexpr int kVpFftCount = 6; // descriptions of orders 12 down to 7
constexpr int kVpMaxOrder = 12;
constexpr int kVpParamBlockSize = 2864;

enum eVpSource
{
    kVpSourceLeft,
    kVpSourceRight,
    kVpSourceCentre,
};

// Flags word bits.
enum : uint32_t
{
    kVpFlagReconfigure = 1,
    kVpFlagTurbo = 2,
    kVpFlagTailExtension = 4,
    kVpFlagMic0 = 8, // microphone m enabled: kVpFlagMic0 << m
    kVpFlagSimStereo = 0x400000,
};

constexpr uint32_t VpMicFlag(int mic)
{
    return kVpFlagMic0 << mic;
}

// The five words the host passes when the effect is inserted into a slot.
struct tVpEffectSetup
{
    int32_t mode; // 1 input strip, 4 bus strip; + 8 for a channel-aware effect
    int32_t sampleRate;
    int32_t strideBytes; // of the bus buffer's channels
    int32_t channelCount;
    int32_t firstChannel;
};
static_assert(sizeof(tVpEffectSetup) == 20);

// The state of one partition walk (head or tail) of a microphone.
struct tVpPassState
{
    int32_t spectrumOffset; // next partition's spectrum, floats from the spectra start
    int32_t outputPos;      // R0 position of its output
    int32_t base;           // R0 position of the current segment's first partition
};

// A ramp: the consumer uses current + i * step for sample i of a block and then adds
// 32 steps; the per-block update aims the step at the target.
struct tVpRamp
{
    float target;
    float current;
    float step;
};

constexpr int kVpDelayLine = 1024;

// The control area at the end of a microphone's buffer: 6,192 floats, zero when the
// microphone is created.
struct tVpMicControl
{
    tVpPassState tail;
    int32_t readPos; // R0 read position of the current block
    tVpPassState head;
    int32_t extensionPos[2];
    float extensionState[7];
    tVpRamp level;
    tVpRamp wetDry;
    float stereoGain; // current
    float stereoGainStep;
    float stereoGainTarget; // 1.25 x the level gain
    // Simulated stereo: two delay lines sharing one index.
    float line1[kVpDelayLine];
    float line2[kVpDelayLine];
    int32_t lineIndex;
    int32_t extensionSetup[2];
    int32_t delayTarget;
    float widthTarget;
    float width;
    float widthStep;
    int32_t line1Offset;
    int32_t line2Delay; // 2h
    // Accumulated form (tVpSpectraHistory): the block within the head period, the
    // active block within the tail period, the next partition to accumulate and the
    // history slot of the segment the accumulation counts from.
    int32_t headPhase;
    int32_t headNext;
    int32_t headSlot;
    int32_t headIndex; // segment number of headSlot since the reconfiguration
    int32_t tailPhase;
    int32_t tailNext;
    int32_t tailSlot;
    int32_t tailIndex;
};

constexpr int kVpControlFloats = 6192;

// One microphone's buffer, allocated with the signal layer's aligned allocator.
struct tVpMicBuffer
{
    float spectra[kVpSpectraFloats];  // 8 head partitions of 2h, then the tail partitions
    float r0[kVpRingLength];          // negated wet output
    float r1[kVpHalfRing + kVpGuard]; // half-rate tail output (Turbo)
    float r2[kVpHalfRing + kVpGuard]; // late half-rate tail (tail extension feed)
    float r3[kVpRingLength];          // tail extension ring
    union
    {
        tVpMicControl control;
        float controlArea[kVpControlFloats];
    };
};
static_assert(sizeof(tVpMicControl) <= sizeof(float) * kVpControlFloats);
static_assert(sizeof(tVpMicBuffer) == 2646464);

// The accumulated form of the convolution. Every partition product that lands at one
// output position is summed in the frequency domain first, so that each microphone
// makes one inverse transform per head period and one per tail period instead of one
// per partition; the sums are spread over the blocks of the period before they are
// due. This needs the recent input spectra of each source: the last eight head
// segments and the last 64 tail segments. The output is the same as the per-partition
// form's up to rounding: the same positions, the same latency.
constexpr int kVpHeadPartitions = 8;
constexpr int kVpTailSlots = 64; // at least the largest tail partition count, 63
// The long partitions: from 8c on (kVpLongFrom partitions of c), the impulse is cut
// into partitions of P = 4c samples. A long segment of input is transformed once every
// P samples, and its products with the long partitions land no earlier than P samples
// after it is complete (the first long partition starts at 2P), so the forward
// transforms, the products and each microphone's inverse transform are spread over the
// blocks of the long period that follows: no block carries more than one long
// transform. The spectra of a long partition are 2P floats in the microphone's spectra,
// after the head and the seven tail partitions: the same two floats per impulse sample.
constexpr int kVpLongFrom = 8;         // the long partitions start at kVpLongFrom x c
constexpr int kVpLongFactor = 4;       // a long partition is kVpLongFactor x c samples
constexpr int kVpLongPartition = 8192; // the longest long partition, 4 x 2048
constexpr int kVpLongSegment = 16384;  // its spectrum (and transform size)
constexpr int kVpLongSlots = 16;       // at least the largest long partition count, 14
constexpr int kVpLongOrders = 3;       // long transform orders 12 to 14
constexpr int kVpLongMaxOrder = 14;
// Fewer long partitions than this do not pay for their transforms: the tail then runs
// to the end of the impulse.
constexpr int kVpLongMinPartitions = 4;
// The long partitions of an impulse of padded length L with tail partitions of c.
constexpr int VpLongPartitionCount(int length, int c)
{
    const int n = (length - kVpLongFrom * c) / (kVpLongFactor * c);
    return n >= kVpLongMinPartitions && n <= kVpLongSlots ? n : 0;
}
struct tVpLongPartitions
{
    float spectra[kVpSources][kVpLongSlots][kVpLongSegment]; // recent long segments
    float input[kVpSources][2 * kVpLongPartition];           // two halves: filling and complete
    float sum[kVpMaxMics][kVpLongSegment];
    float work[kVpLongSegment];            // a segment padded with zeros; an inverse transform
    float fftWork[kVpLongSegment];         // the long transforms' work buffer
    const tSigFftSpec* fft[kVpLongOrders]; // orders 14 down to 12 (shared, see VpSharedFft.h)
    const tSigFftSpec* current;            // the one for the present configuration
    int32_t size;                          // P samples; 0 while the long partitions are off
    int32_t partitions;                    // how many long partitions the impulse has
    int32_t blocks;                        // blocks per long period, P / 32
    int32_t writePos;                      // where the next block goes in the filling half
    int32_t half;                          // the filling half, 0 or 1
    int32_t phase;                         // blocks since the last segment was complete
    int32_t latest;                        // slot of the newest long segment's spectra
    int32_t segments;                      // long segments complete since the reconfiguration
    int32_t base;                          // R0 position of the newest segment's output
};

struct tVpSpectraHistory
{
    float tail[kVpSources][kVpTailSlots][kVpSegment];
    float head[kVpSources][kVpHeadPartitions][kVpHeadSegment];
    float tailSum[kVpMaxMics][kVpSegment];
    float headSum[kVpMaxMics][kVpHeadSegment];
    // The late tail partitions' share of tailSum, for the tail extension.
    float lateSum[kVpMaxMics][kVpSegment];
    int32_t tailLatest[kVpSources]; // slot of the newest tail segment
    int32_t headLatest[kVpSources];
    int32_t tailSegments[kVpSources]; // segments since the reconfiguration
    int32_t headSegments[kVpSources];
    tVpLongPartitions longParts;
};

// The constants of the tail extension network: a comb with a damped low-pass on the
// late tail, then a coupled pair of long delay lines whose output extends the tail.
struct tVpTailNetwork
{
    int32_t combDelay; // samples
    float combFeedback;
    float damping;
    float inputCoeff; // the comb's low-pass input coefficient
    float outputGain;
    float coupling; // between the two delay lines
};

// The convolution state block. The parameter block at its start is the only part that
// is saved; the rest is rebuilt by the engine.
struct tVpEngState
{
    uint8_t params[kVpParamBlockSize];
    float tailIn[kVpSources][kVpSegment];
    float halfIn[kVpSources][kVpSegment];
    float tailSpectrum[kVpSources][kVpSegment];
    float headIn[kVpSources][kVpHeadSegment];
    float headSpectrum[kVpSources][kVpHeadSegment];
    float product[kVpSegment];
    float inverse[kVpSegment];
    float fftWork[kVpSegment]; // the transforms' work buffer (N floats at most)
    float perspective[kVpMaxMics][kVpPerspectiveRegion];

    // Control words.
    std::atomic<uint32_t> flags;
    int32_t channelStride; // in samples
    int32_t channelCount;  // 1 to 7
    int32_t sampleRate;
    int32_t order;         // tail FFT order O
    int32_t impulseLength; // padded impulse length L
    int32_t c, twoC, h, twoH;
    int32_t tailSpectraEnd;
    int32_t headSpectraEnd;
    int32_t tailSpectrumSize;
    int32_t tailWritePos[kVpSources];
    int32_t headWritePos[kVpSources];
    // Tail segments complete since the reconfiguration, counted to 2 (per-partition form).
    int32_t tailSegments[kVpSources];
    int32_t ringMask;
    int32_t tailSteps;
    int32_t headSteps;
    uint32_t alternation;
    const tSigFftSpec* fft[kVpFftCount]; // orders 12 down to 7 (shared, see VpSharedFft.h)
    const tSigFftSpec* tailFft;
    const tSigFftSpec* headFft;
    int32_t tailFftOrder;
    int32_t headFftOrder;
    // The engine's spectra history (owned by the engine object); null for the
    // per-partition form.
    tVpSpectraHistory* history;

    // Per microphone.
    tVpMicBuffer* mic[kVpMaxMics];
    // A newly loaded microphone buffer waits here until the audio thread puts it in
    // place at the start of a block (state: 0 none, 1 waiting, 2 taken, the buffer it
    // replaced then in retiredMic until the loading thread frees it after the fence).
    tVpMicBuffer* pendingMic[kVpMaxMics];
    tVpMicBuffer* retiredMic[kVpMaxMics];
    std::atomic<int32_t> pendingState[kVpMaxMics];
    // A replaced buffer kept for the next load, whose pages are then already there.
    tVpMicBuffer* spareMic;
    float perspectiveGain[kVpMaxMics];
    int32_t outputChannel[kVpMaxMics];
    int32_t source[kVpMaxMics];
    // Per group (front, wide, surround, centre): its microphones take the centre input.
    uint8_t centreFlag[4];
    int32_t micGroup[kVpMaxMics]; // each microphone's group, 0 to 3
    float sharedLevel;
    tVpTailNetwork tailNetwork;
    // How far the master mute has taken the summed output down: 0 plays, 1 silent.
    float masterCut;

    // The current block.
    float* out[kVpMaxMics];
    float* inLeft;
    float* inRight;
    float* previousOut; // output channel of the microphone mixed last (mid/side pairs)
    float localLeft[kVpBlock];
    float localRight[kVpBlock];
    float centre[kVpBlock];
    float mix[2][kVpBlock];
    float previousWet[kVpBlock];  // wet block of the microphone mixed last
    float spareChannel[kVpBlock]; // stands in for bus channels the effect does not have
    float antiDenormal[kVpBlock];
    uint32_t denormalSeed;
    // Returns once no block that could have seen a microphone buffer before it was
    // unlinked is still running: the host's render fence. Null while nothing renders
    // on another thread (a buffer is then freed at once).
    void (*fenceWait)(void* context);
    void* fenceContext;
    // The setup of the slot the block was inserted into, kept with the block so that the
    // effect opened for that slot finds its own (setupValid 1 once given).
    tVpEffectSetup setup;
    int32_t setupValid;
    // Set once the engine on the block has installed an impulse set: the render
    // processes only then (before, the audio passes as it is).
    std::atomic<int32_t> ready;
    // Every tenth processed block the render asks for the parameter model's poll of the
    // engine, which loads files and changes the model and so runs on the UI thread: the
    // render counts blocks and raises the request, the UI thread takes it.
    int32_t idleCounter;
    std::atomic<int32_t> idleDue;
};
static_assert(sizeof(tVpEngState) <= 492496, "the host allots 492,496 bytes");
static_assert(offsetof(tVpEngState, tailIn) % 16 == 0);

// The values of the parameter block that the processing reads. Group values are 64-byte
// records (a 32-byte value record and a 32-byte DSP record) in four kinds of seven
// microphones; the DSP value is the 32-bit word at byte 8 of the DSP record.
enum eVpGroupKind
{
    kVpKindLevel,
    kVpKindPerspective,
    kVpKindPreDelay,
    kVpKindWetDry,
};

namespace vpparam {
constexpr int kPresence = 0; // byte per microphone: 0 off, 127 on, 128 not in the set
constexpr int kMute = 56;
constexpr int kSelectedKind = 112;
constexpr int kGroupValues = 120;
constexpr int kInputLevels = 1912;
constexpr int kAllMics = 2040;
constexpr int kMicPlacement = 2232; // byte per microphone, 1-based
constexpr int kCurrentPlacement = 2288;
constexpr int kInputMode = 2304; // three one-hot bytes
constexpr int kStereoWidth = 2328;
constexpr int kStereoImage = 2336;
constexpr int kRouting = 2344;
constexpr int kFaderSwitches = 2200; // the last (2224) is the all-microphones switch
constexpr int kMasterMute = 2200;    // the first fader switch: 127 mutes the summed output
constexpr int kAllMicsSwitch = 2224;
constexpr int kTailSwitch = 2400;
constexpr int kCascade = 2432;
constexpr int kBypass = 2448;
constexpr int kMidSide = 2784;

// Records are 8 bytes apart; the value of a 32-byte record is its word at byte 8.
constexpr int MicRecord(int base, int mic)
{
    return base + 8 * mic;
}
constexpr int GroupValueOffset(int kind, int mic)
{
    return kGroupValues + (kind * kVpMaxMics + mic) * 64 + 8;
}
constexpr int InputLevelValueOffset(int side)
{
    return kInputLevels + side * 64 + 8;
}
constexpr int AllMicsValueOffset(int kind)
{
    return kAllMics + kind * 32 + 8;
}

constexpr int GroupDspOffset(int kind, int mic)
{
    return kGroupValues + (kind * kVpMaxMics + mic) * 64 + 32 + 8;
}
constexpr int InputLevelDspOffset(int side)
{
    return kInputLevels + side * 64 + 32 + 8;
}
} // namespace vpparam

int32_t VpParamWord(const tVpEngState& s, int offset);
// Sets the 32-byte flag of the parameter block's 32-byte records.
void VpMarkFullRecords(tVpEngState& state);
void VpSetParamWord(tVpEngState& s, int offset, int32_t value);
inline uint8_t VpParamByte(const tVpEngState& s, int offset)
{
    return s.params[offset];
}
