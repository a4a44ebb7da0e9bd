// The convolution engine's block processing and command entry.
#include "fx/convolution/engine/VpEngDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngTables.h"

namespace {

int ClipDsp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int LowestBit(unsigned v)
{
    int i = 0;
    while (!(v & 1u)) {
        v >>= 1;
        ++i;
    }
    return i;
}

} // namespace

int32_t VpParamWord(const tVpEngState& s, int offset)
{
    int32_t v = 0;
    std::memcpy(&v, s.params + offset, sizeof v);
    return v;
}

void VpSetParamWord(tVpEngState& s, int offset, int32_t value)
{
    std::memcpy(s.params + offset, &value, sizeof value);
}

void CVpEngDsp::ProcessBlock(float* bus, int count)
{
    if (bus == nullptr || count != kVpBlock)
        return;
    const int stride = m_s.channelStride;
    for (int k = 0; k < kVpMaxMics; ++k)
        m_s.out[k] = k < m_s.channelCount ? bus + k * stride : m_s.spareChannel;
    m_s.inLeft = bus;
    // With one channel the effect has no right input of its own: it hears the left.
    m_s.inRight = m_s.channelCount > 1 ? bus + stride : bus;
    RenderBlock(count);
}

void CVpEngDsp::RenderBlock(int count)
{
    if (count != kVpBlock || m_s.tailFft == nullptr || m_s.headFft == nullptr)
        return;
    const int n = kVpBlock;
    uint32_t flags = m_s.flags.load(std::memory_order_acquire);

    if (flags & kVpFlagTailExtension) {
        DspAddI(m_s.antiDenormal, m_s.inLeft, n);
        if (m_s.inRight != m_s.inLeft)
            DspAddI(m_s.antiDenormal, m_s.inRight, n);
    }
    // The effect works in place: keep the dry input before the channels are rewritten.
    DspCopy(m_s.inLeft, m_s.localLeft, n);
    DspCopy(m_s.inRight, m_s.localRight, n);

    for (int m = 0; m < kVpMaxMics; ++m)
        TakeLoadedMic(m);
    for (int m = 0; m < kVpMaxMics; ++m)
        if ((flags & VpMicFlag(m)) && m_s.mic[m] != nullptr)
            UpdateRamps(m);

    if (flags & kVpFlagReconfigure) {
        Reconfigure();
        m_s.flags.fetch_and(~uint32_t(kVpFlagReconfigure), std::memory_order_acq_rel);
        flags &= ~uint32_t(kVpFlagReconfigure);
    }
    const bool turbo = (flags & kVpFlagTurbo) != 0;

    const float gainLeft = VpLevelGain(VpParamWord(m_s, vpparam::InputLevelDspOffset(0)));
    const float gainRight = VpLevelGain(VpParamWord(m_s, vpparam::InputLevelDspOffset(1)));
    DspMulC(m_s.localLeft, gainLeft, m_s.out[0], n);
    DspMulC(m_s.localRight, gainRight, m_s.out[1], n);

    FeedSource(kVpSourceLeft, m_s.out[0], turbo);
    FeedSource(kVpSourceRight, m_s.out[1], turbo);

    bool centre = false;
    for (int m = 0; m < kVpMaxMics; ++m)
        if ((flags & VpMicFlag(m)) && TakesCentre(m))
            centre = true;
    if (centre) {
        DspCopy(m_s.localLeft, m_s.centre, n);
        DspAddI(m_s.localRight, m_s.centre, n);
        DspMulC(m_s.centre, 0.65f, m_s.centre, n);
        DspCopy(m_s.out[0], m_s.mix[0], n);
        DspAddI(m_s.out[1], m_s.mix[0], n);
        FeedSource(kVpSourceCentre, m_s.mix[0], turbo);
    }
    if (LongPartitionsOn(turbo))
        FeedLong(centre);

    // Without simulated stereo the first two channels carry only wet signals.
    if (!(flags & kVpFlagSimStereo)) {
        DspZero(m_s.out[0], n);
        DspZero(m_s.out[1], n);
    }
    m_s.previousOut = m_s.out[0];
    for (int m = 0; m < kVpMaxMics; ++m)
        if ((flags & VpMicFlag(m)) && m_s.mic[m] != nullptr)
            ConvolveMics(m, n);
    ApplyMasterMute();
    m_s.alternation = ~m_s.alternation;
}

void CVpEngDsp::ApplyMasterMute()
{
    const float target = VpParamByte(m_s, vpparam::kMasterMute) == 127 ? 1.0f : 0.0f;
    float cut = m_s.masterCut;
    if (cut == 0.0f && target == 0.0f)
        return;
    const int channels = ClipDsp(m_s.channelCount, 0, kVpMaxMics);
    if (cut == 1.0f && target == 1.0f) {
        for (int k = 0; k < channels; ++k)
            DspZero(m_s.out[k], kVpBlock);
        return;
    }
    const float step = 1.0f / float(kVpMasterFadeSamples);
    float gain[kVpBlock];
    for (float& g : gain) {
        cut = target > cut ? std::min(cut + step, target) : std::max(cut - step, target);
        g = 1.0f - cut;
    }
    for (int k = 0; k < channels; ++k)
        DspMulI(gain, m_s.out[k], kVpBlock);
    m_s.masterCut = cut;
}

void CVpEngDsp::FeedSource(int source, const float* block, bool turbo)
{
    const int n = kVpBlock;
    float* ring = m_s.tailIn[source];
    int& tailPos = m_s.tailWritePos[source];
    DspCopy(block, ring + tailPos, n);
    if (turbo) {
        // 16 half-rate samples from the 64 samples ending with this block.
        float window[2 * kVpBlock];
        for (int i = 0; i < 2 * n; ++i)
            window[i] = ring[(tailPos - n + i) & m_s.ringMask];
        VpDecimate(window, m_s.halfIn[source] + tailPos / 2);
    }
    tailPos += n;
    if (tailPos >= m_s.c) {
        const float* segment = turbo ? m_s.halfIn[source] : ring;
        if (m_s.history != nullptr)
            StoreTailSpectrum(source, segment);
        else
            TransformTailSegment(source, segment);
        tailPos = 0;
    }
    int& headPos = m_s.headWritePos[source];
    DspCopy(block, m_s.headIn[source] + headPos, n);
    headPos += n;
    if (headPos >= m_s.h) {
        if (m_s.history != nullptr)
            StoreHeadSpectrum(source);
        else
            DspFftFwdPerm(m_s.headIn[source], m_s.headSpectrum[source], m_s.headFft,
                          reinterpret_cast<uint8_t*>(m_s.fftWork));
        headPos = 0;
    }
}

// The first segment after a reconfiguration is heard one tail period late, together
// with the second, as in the accumulated form: its spectrum waits and the second's is
// added to it, and the tail's first period moves on without output. Run in that period,
// its last partitions would land up to L + 2c past the block read, further than the
// output ring holds: at the longest impulse they would wrap round and be heard a ring
// early.
void CVpEngDsp::TransformTailSegment(int source, const float* segment)
{
    auto* work = reinterpret_cast<uint8_t*>(m_s.fftWork);
    int& count = m_s.tailSegments[source];
    if (count == 1) {
        DspFftFwdPerm(segment, m_s.product, m_s.tailFft, work);
        DspAddI(m_s.product, m_s.tailSpectrum[source], m_s.tailSpectrumSize);
    } else {
        DspFftFwdPerm(segment, m_s.tailSpectrum[source], m_s.tailFft, work);
    }
    if (count < 2)
        ++count;
}

void CVpEngDsp::StoreTailSpectrum(int source, const float* segment)
{
    tVpSpectraHistory& history = *m_s.history;
    auto* work = reinterpret_cast<uint8_t*>(m_s.fftWork);
    const int mask = kVpTailSlots - 1;
    int& latest = history.tailLatest[source];
    int& count = history.tailSegments[source];
    const int size = m_s.tailSpectrumSize;
    if (count == 0) {
        // The first segment after a reconfiguration is heard one tail period late,
        // together with the second: it waits in the second one's slot.
        float* slot = history.tail[source][(latest + 2) & mask];
        DspFftFwdPerm(segment, slot, m_s.tailFft, work);
        DspPermToBlocks(slot, slot, size);
        latest = (latest + 1) & mask;
    } else if (count == 1) {
        DspFftFwdPerm(segment, m_s.product, m_s.tailFft, work);
        DspPermToBlocks(m_s.product, m_s.product, size);
        latest = (latest + 1) & mask;
        DspAddI(m_s.product, history.tail[source][latest], size);
    } else {
        latest = (latest + 1) & mask;
        DspFftFwdPerm(segment, history.tail[source][latest], m_s.tailFft, work);
        DspPermToBlocks(history.tail[source][latest], history.tail[source][latest], size);
    }
    if (count < 0x40000000)
        ++count;
}

void CVpEngDsp::StoreHeadSpectrum(int source)
{
    tVpSpectraHistory& history = *m_s.history;
    int& latest = history.headLatest[source];
    latest = (latest + 1) & (kVpHeadPartitions - 1);
    DspFftFwdPerm(m_s.headIn[source], history.head[source][latest], m_s.headFft,
                  reinterpret_cast<uint8_t*>(m_s.fftWork));
    DspPermToBlocks(history.head[source][latest], history.head[source][latest], m_s.twoH);
    if (history.headSegments[source] < 0x40000000)
        ++history.headSegments[source];
}

bool CVpEngDsp::LongPartitionsOn(bool turbo) const
{
    return !turbo && m_s.history != nullptr && m_s.history->longParts.size > 0;
}

// The long segments: every source's block goes into the filling half (the centre's is
// silence while no microphone hears it); when a half is full it is complete, and its
// transforms run one source per block in the blocks that follow.
void CVpEngDsp::FeedLong(bool centre)
{
    tVpLongPartitions& lp = m_s.history->longParts;
    const int n = kVpBlock;
    const float* blocks[kVpSources] = {m_s.out[0], m_s.out[1], centre ? m_s.mix[0] : nullptr};
    for (int s = 0; s < kVpSources; ++s) {
        float* to = lp.input[s] + lp.half * kVpLongPartition + lp.writePos;
        if (blocks[s] != nullptr)
            DspCopy(blocks[s], to, n);
        else
            DspZero(to, n);
    }
    lp.writePos += n;
    ++lp.phase;
    if (lp.writePos >= lp.size) {
        lp.writePos = 0;
        lp.half ^= 1;
        lp.phase = 0;
        lp.latest = (lp.latest + 1) & (kVpLongSlots - 1);
        // Segment j's products land from (j + 1) P + c on.
        lp.base = (lp.base + lp.size) & kVpRingMask;
        if (lp.segments < 0x40000000)
            ++lp.segments;
    }
    const int source = lp.phase - 1;
    if (source >= 0 && source < kVpSources && lp.segments > 0) {
        DspCopy(lp.input[source] + (lp.half ^ 1) * kVpLongPartition, lp.work, lp.size);
        DspZero(lp.work + lp.size, lp.size);
        float* spectrum = lp.spectra[source][lp.latest];
        DspFftFwdPerm(lp.work, spectrum, lp.current, reinterpret_cast<uint8_t*>(lp.fftWork));
        DspPermToBlocks(spectrum, spectrum, 2 * lp.size);
    }
}

namespace {
// The long period's schedule, in blocks after the one that completed a segment: the
// forward transforms in blocks 1 to 3, the products from block 4 on, spread evenly, and
// microphone m's inverse transform in block P/32 - 9 + m (one transform per block; the
// output is due a little over P samples after the segment).
constexpr int kLongFirstProduct = 1 + kVpSources;
constexpr int kLongInverseLead = 9;
} // namespace

void CVpEngDsp::LongAccumulated(int mic, int source)
{
    tVpLongPartitions& lp = m_s.history->longParts;
    tVpMicBuffer* buffer = m_s.mic[mic];
    const int size = 2 * lp.size;
    float* sum = lp.sum[mic];
    const int span = lp.blocks - kLongFirstProduct - kLongInverseLead - 1;
    const int index = lp.segments - 1;
    const float* spectra = buffer->spectra + 2 * kVpLongFrom * m_s.c;
    for (int k = 0; k < lp.partitions && k <= index; ++k) {
        if (kLongFirstProduct + k * span / lp.partitions != lp.phase)
            continue;
        const int slot = (lp.latest - k) & (kVpLongSlots - 1);
        DspMulBlocksAdd(spectra + k * size, lp.spectra[source][slot], sum, size);
    }
    if (lp.phase == lp.blocks - kLongInverseLead + mic && index >= 0) {
        DspBlocksToPerm(sum, sum, size);
        DspFftInvPerm(sum, lp.work, lp.current, reinterpret_cast<uint8_t*>(lp.fftWork));
        SubtractIntoRing(lp.work, buffer->r0, lp.base, lp.size);
        SubtractIntoRing(lp.work + lp.size, buffer->r0, (lp.base + lp.size) & kVpRingMask, lp.size);
        DspZero(sum, size);
    }
}

void CVpEngDsp::SubtractIntoRing(const float* src, float* ring, int pos, int len)
{
    const int first = std::min(len, kVpRingLength - pos);
    DspSubI(src, ring + pos, first);
    if (first < len)
        DspSubI(src + first, ring, len - first);
}

// Transforms a finished sum (in blocks of four) back, subtracts it from the ring at base
// (the second half a partition further on; half-rate rings at half the position) and
// clears the sum.
void CVpEngDsp::FlushSum(float* sum, int size, const tSigFftSpec* fft, float* ring, int base, int partition,
                         int shift)
{
    const int half = size / 2;
    DspBlocksToPerm(sum, sum, size);
    DspFftInvPerm(sum, m_s.inverse, fft, reinterpret_cast<uint8_t*>(m_s.fftWork));
    DspSubI(m_s.inverse, ring + (base >> shift), half);
    DspSubI(m_s.inverse + half, ring + (((base + partition) & kVpRingMask) >> shift), half);
    DspZero(sum, size);
}

// Head: the products of the eight partitions with the segments that put them at one
// output position are summed, and the sum is transformed back once per head period, in
// the block in which the newest segment arrives (its product with partition 0 is due
// at once); the other seven products of the next sum are spread over the period.
void CVpEngDsp::HeadAccumulated(int mic, int source)
{
    tVpSpectraHistory& history = *m_s.history;
    tVpMicBuffer* buffer = m_s.mic[mic];
    tVpMicControl& ctl = buffer->control;
    float* sum = history.headSum[mic];
    const int size = m_s.twoH;
    const int h = m_s.h;
    const int blocksPerPeriod = h / kVpBlock;
    const int mask = kVpHeadPartitions - 1;
    if (ctl.headPhase == 0) {
        const int latest = history.headLatest[source];
        const int index = history.headSegments[source] - 1;
        if (index >= 0)
            DspMulBlocksAdd(buffer->spectra, history.head[source][latest], sum, size);
        FlushSum(sum, size, m_s.headFft, buffer->r0, ctl.head.base, h, 0);
        ctl.head.base = (ctl.head.base + h) & kVpRingMask;
        ctl.headSlot = latest;
        ctl.headIndex = index;
        ctl.headNext = 1;
    }
    const int perBlock = (kVpHeadPartitions - 1 + blocksPerPeriod - 1) / blocksPerPeriod;
    for (int i = 0; i < perBlock && ctl.headNext < kVpHeadPartitions; ++i, ++ctl.headNext) {
        if (ctl.headIndex + 1 - ctl.headNext < 0)
            continue;
        const int slot = (ctl.headSlot + 1 - ctl.headNext) & mask;
        DspMulBlocksAdd(buffer->spectra + size * ctl.headNext, history.head[source][slot], sum, size);
    }
    ctl.headPhase = (ctl.headPhase + 1) % blocksPerPeriod;
}

// Tail: as the head, with the tail partitions 1 to L/c - 1; the sum is transformed back
// in the first block of the period in which the microphone's tail runs.
void CVpEngDsp::TailAccumulated(int mic, int source, bool turbo)
{
    tVpSpectraHistory& history = *m_s.history;
    tVpMicBuffer* buffer = m_s.mic[mic];
    tVpMicControl& ctl = buffer->control;
    float* sum = history.tailSum[mic];
    const int size = m_s.tailSpectrumSize;
    const int c = m_s.c;
    // With the long partitions on, the tail stops where they start.
    const int partitions = (LongPartitionsOn(turbo) ? kVpLongFrom : m_s.impulseLength / c) - 1;
    const int activeBlocks = m_s.tailSteps > 0 ? (m_s.impulseLength / c) / m_s.tailSteps : 1;
    const int shift = turbo ? 1 : 0;
    float* ring = turbo ? buffer->r1 : buffer->r0;
    const int mask = kVpTailSlots - 1;
    const bool extension = turbo && (m_s.flags.load(std::memory_order_relaxed) & kVpFlagTailExtension);
    float* late = history.lateSum[mic];
    if (ctl.tailPhase == 0) {
        const int latest = history.tailLatest[source];
        const int index = history.tailSegments[source] - 1;
        // Segment 0 waits in segment 1's slot.
        if (index >= 1)
            DspMulBlocksAdd(buffer->spectra + m_s.twoC, history.tail[source][latest], sum, size);
        if (extension)
            FlushSum(late, size, m_s.tailFft, buffer->r2, ctl.tail.base, c, shift);
        else
            DspZero(late, size); // nothing half-summed waits for the next time it is on
        FlushSum(sum, size, m_s.tailFft, ring, ctl.tail.base, c, shift);
        ctl.tail.base = (ctl.tail.base + c) & kVpRingMask;
        ctl.tailSlot = latest;
        ctl.tailIndex = index;
        ctl.tailNext = 2;
    }
    const int perBlock = (partitions - 1 + activeBlocks - 1) / activeBlocks;
    for (int i = 0; i < perBlock && ctl.tailNext <= partitions; ++i, ++ctl.tailNext) {
        if (ctl.tailIndex + 2 - ctl.tailNext < 1)
            continue;
        const int slot = (ctl.tailSlot + 2 - ctl.tailNext) & mask;
        const int offset = m_s.twoC + (ctl.tailNext - 1) * size;
        DspMulBlocksAdd(buffer->spectra + offset, history.tail[source][slot], sum, size);
        if (extension && IsLateTail(offset))
            DspMulBlocksAdd(buffer->spectra + offset, history.tail[source][slot], late, size);
    }
    ctl.tailPhase = (ctl.tailPhase + 1) % activeBlocks;
}

void CVpEngDsp::RunPass(tVpPassState& pass, int steps, const float* spectra, const float* input,
                        int spectrumSize, int spectraEnd, int partition, const tSigFftSpec* fft, float* ring,
                        int shift, float* late)
{
    const int half = spectrumSize / 2;
    for (int i = 0; i < steps; ++i) {
        if (pass.spectrumOffset == spectraEnd) {
            // The idle step that completes the period.
            pass.spectrumOffset += spectrumSize;
            pass.outputPos = (pass.outputPos + partition) & kVpRingMask;
            continue;
        }
        if (pass.spectrumOffset < 0 || pass.spectrumOffset + spectrumSize > kVpSpectraFloats)
            return;
        if (input == nullptr) {
            pass.outputPos = (pass.outputPos + partition) & kVpRingMask;
            pass.spectrumOffset += spectrumSize;
            continue;
        }
        DspMulPerm(spectra + pass.spectrumOffset, input, m_s.product, spectrumSize);
        DspFftInvPerm(m_s.product, m_s.inverse, fft, reinterpret_cast<uint8_t*>(m_s.fftWork));
        DspSubI(m_s.inverse, ring + (pass.outputPos >> shift), half);
        if (late != nullptr)
            DspSubI(m_s.inverse, late + (pass.outputPos >> shift), half);
        pass.outputPos = (pass.outputPos + partition) & kVpRingMask;
        DspSubI(m_s.inverse + half, ring + (pass.outputPos >> shift), half);
        if (late != nullptr)
            DspSubI(m_s.inverse + half, late + (pass.outputPos >> shift), half);
        pass.spectrumOffset += spectrumSize;
    }
}

// The per-partition form: each step multiplies one partition by the current input
// spectrum and transforms the product back on its own.
void CVpEngDsp::PerPartition(int mic, int spectra, bool tail, bool turbo)
{
    tVpMicBuffer* buffer = m_s.mic[mic];
    tVpMicControl& ctl = buffer->control;
    RunPass(ctl.head, m_s.headSteps, buffer->spectra, m_s.headSpectrum[spectra], m_s.twoH, m_s.headSpectraEnd,
            m_s.h, m_s.headFft, buffer->r0, 0);
    if (ctl.head.spectrumOffset >= m_s.headSpectraEnd) {
        ctl.head.base = (ctl.head.base + m_s.h) & kVpRingMask;
        ctl.head.outputPos = ctl.head.base;
        ctl.head.spectrumOffset = 0;
    }
    if (!tail)
        return;
    // In the Turbo layout with the tail extension on, the late partitions also go to R2.
    const bool late = turbo && (m_s.flags.load(std::memory_order_relaxed) & kVpFlagTailExtension) &&
                      IsLateTail(ctl.tail.spectrumOffset);
    const float* input = m_s.tailSegments[spectra] >= 2 ? m_s.tailSpectrum[spectra] : nullptr;
    RunPass(ctl.tail, m_s.tailSteps, buffer->spectra, input, m_s.tailSpectrumSize, m_s.tailSpectraEnd, m_s.c,
            m_s.tailFft, turbo ? buffer->r1 : buffer->r0, turbo ? 1 : 0, late ? buffer->r2 : nullptr);
    if (ctl.tail.spectrumOffset >= m_s.tailSpectraEnd + m_s.tailSpectrumSize) {
        ctl.tail.base = (ctl.tail.base + m_s.c) & kVpRingMask;
        ctl.tail.outputPos = ctl.tail.base;
        ctl.tail.spectrumOffset = m_s.twoC;
    }
}

bool CVpEngDsp::IsLateTail(int spectrumOffset) const
{
    const int length = m_s.impulseLength;
    return spectrumOffset > length / 2 + length / 16;
}

// The tail extension network. The late tail (half rate, in R2) is brought to the full
// rate and fed through a comb whose loop holds a one-pole low-pass (the cutoff value
// sets its coefficient) and the damping, so the comb's loop gain stays below its
// feedback; a first difference of the low-passed signal with a little
// of the signal itself feeds two delay lines read 2,000 and 1,980 samples back. Each
// line's output is smoothed by a one-pole low-pass, scaled by 0.98 and mixed with the
// other line's through a rotation by the coupling coefficient, which keeps the loop's
// gain below one whatever the coupling: the network always decays. The lines' sum,
// scaled by the output gain, is added to R0, which holds the negated wet signal as the
// late tail does. R3 holds the comb ring (first half) and the two delay lines.
void CVpEngDsp::TailExtension(int mic)
{
    constexpr int kCombMask = kVpRingLength / 2 - 1;
    constexpr int kLineLength = 2048;
    constexpr int kLineMask = kLineLength - 1;
    constexpr float kLoopGain = 0.98f;
    constexpr float kSmoothA = 0.3f, kSmoothB = 0.55f;
    constexpr float kDifferenceMix = 0.025f;
    tVpMicBuffer* buffer = m_s.mic[mic];
    tVpMicControl& ctl = buffer->control;
    const tVpTailNetwork& net = m_s.tailNetwork;
    float* comb = buffer->r3;
    float* lineA = buffer->r3 + kVpRingLength / 2;
    float* lineB = lineA + kLineLength;
    const int readPos = ctl.readPos;

    // The late tail of this block at the full rate.
    DspCopy(buffer->r2, buffer->r2 + kVpHalfRing, kVpGuard);
    float* late = m_s.mix[1];
    DspZero(late, kVpBlock);
    VpInterpolateAdd(buffer->r2 + readPos / 2, late);

    const int combDelay = net.combDelay < 1 ? 1 : (net.combDelay > kCombMask ? kCombMask : net.combDelay);
    const int delayA =
        ctl.extensionSetup[0] > 0 && ctl.extensionSetup[0] < kLineLength ? ctl.extensionSetup[0] : 1;
    const int delayB =
        ctl.extensionSetup[1] > 0 && ctl.extensionSetup[1] < kLineLength ? ctl.extensionSetup[1] : 1;
    const float rotateCos = std::cos(net.coupling), rotateSin = std::sin(net.coupling);
    float* state = ctl.extensionState;
    float lowPass = state[0], previousLowPass = state[1], previousFeed = state[2];
    float smoothA = state[3], smoothB = state[4];
    int combPos = ctl.extensionPos[0] & kCombMask;
    int linePos = ctl.extensionPos[1] & kLineMask;
    float* out = buffer->r0 + readPos;
    for (int i = 0; i < kVpBlock; ++i) {
        // Comb with a damped low-pass in its loop.
        const float delayed = comb[(combPos - combDelay) & kCombMask];
        lowPass += net.inputCoeff * (delayed - lowPass);
        comb[combPos] = late[i] + net.combFeedback * net.damping * lowPass;
        combPos = (combPos + 1) & kCombMask;
        const float feed = (lowPass - previousLowPass) + kDifferenceMix * lowPass;
        previousLowPass = lowPass;
        const float input = 0.8f * feed + 0.7f * previousFeed;
        previousFeed = feed;
        // Two coupled, smoothed delay lines.
        smoothA += kSmoothA * (lineA[(linePos - delayA) & kLineMask] - smoothA);
        smoothB += kSmoothB * (lineB[(linePos - delayB) & kLineMask] - smoothB);
        lineA[linePos] = input + kLoopGain * (rotateCos * smoothA + rotateSin * smoothB);
        lineB[linePos] = input + kLoopGain * (rotateCos * smoothB - rotateSin * smoothA);
        linePos = (linePos + 1) & kLineMask;
        out[i] += net.outputGain * 0.5f * (smoothA + smoothB);
    }
    state[0] = lowPass;
    state[1] = previousLowPass;
    state[2] = previousFeed;
    state[3] = smoothA;
    state[4] = smoothB;
    ctl.extensionPos[0] = combPos;
    ctl.extensionPos[1] = linePos;
}

float* CVpEngDsp::SourceCopy(int mic)
{
    const int source = m_s.source[mic] & 3;
    if (TakesCentre(mic) || source == kVpSourceCentre)
        return m_s.centre;
    return source == kVpSourceRight ? m_s.localRight : m_s.localLeft;
}

int CVpEngDsp::ConvolveMics(int mic, int count)
{
    if (mic < 0 || mic >= kVpMaxMics)
        return kVpInvalidParameter;
    tVpMicBuffer* buffer = m_s.mic[mic];
    if (buffer == nullptr || count != kVpBlock)
        return 0;
    const int n = kVpBlock;
    tVpMicControl& ctl = buffer->control;
    const uint32_t flags = m_s.flags.load(std::memory_order_acquire);
    const bool turbo = (flags & kVpFlagTurbo) != 0;

    // Input spectra: by parity, unless the source takes the centre input.
    int spectra = (mic & 1) ? kVpSourceRight : kVpSourceLeft;
    if (TakesCentre(mic))
        spectra = kVpSourceCentre;
    const uint32_t alternation = spectra == kVpSourceRight ? m_s.alternation : ~m_s.alternation;
    const bool linked = mic > 0 && (mic & 1) && (flags & VpMicFlag(mic - 1)) &&
                        VpParamByte(m_s, vpparam::kMidSide + 8 * ((mic - 1) / 2)) >= 64;

    // The block read last is consumed: clear it for the partitions still to come.
    DspZero(buffer->r0 + ctl.readPos, n);
    DspZero(buffer->r1 + ctl.readPos / 2, n / 2);
    DspZero(buffer->r2 + ctl.readPos / 2, n / 2);
    ctl.readPos = (ctl.readPos + n) & kVpRingMask;
    const int readPos = ctl.readPos;

    if (m_s.history != nullptr) {
        HeadAccumulated(mic, spectra);
        if (alternation != 0)
            TailAccumulated(mic, spectra, turbo);
        if (LongPartitionsOn(turbo))
            LongAccumulated(mic, spectra);
    } else {
        PerPartition(mic, spectra, alternation != 0, turbo);
    }
    if (turbo) {
        DspCopy(buffer->r1, buffer->r1 + kVpHalfRing, kVpGuard);
        VpInterpolateAdd(buffer->r1 + readPos / 2, buffer->r0 + readPos);
        if (flags & kVpFlagTailExtension)
            TailExtension(mic);
    }

    float* own = m_s.out[m_s.outputChannel[mic] % kVpMaxMics];
    bool mix = true;
    if (flags & kVpFlagSimStereo) {
        SimulatedStereo(mic, m_s.outputChannel[mic]);
        const uint8_t routing = VpParamByte(m_s, vpparam::kRouting + 8 * mic);
        mix = routing != 0 && routing != 2;
    }
    if (mix) {
        // R0 holds the negated wet signal: the level ramp is applied with its sign inverted.
        DspRamp(m_s.mix[0], n, -ctl.level.current, -ctl.level.step);
        DspMul(buffer->r0 + readPos, m_s.mix[0], m_s.mix[1], n);
        if (linked) {
            // Mid/side decoding: the pair's channels carry mid + side and mid - side.
            // The even microphone's channel has had its wet/dry mix already: this
            // microphone's part joins it at that microphone's wet share of the block, so
            // that the pair's first channel is as wet as its second (and dry is dry).
            const tVpRamp& even = m_s.mic[mic - 1]->control.wetDry;
            DspRamp(m_s.mix[0], n, even.current - float(n) * even.step, even.step);
            DspMulI(m_s.mix[1], m_s.mix[0], n);
            DspAddI(m_s.mix[0], m_s.previousOut, n);
            DspAddI(m_s.previousWet, own, n);
            DspSubI(m_s.mix[1], own, n);
        } else {
            DspAddI(m_s.mix[1], own, n);
        }
        DspCopy(m_s.mix[1], m_s.previousWet, n);
    }
    ctl.level.current += float(n) * ctl.level.step;

    // Wet/dry: the dry part comes from the source copy, which keeps only its dry share,
    // so later microphones on the same source hear what is left of it.
    float* dry = SourceCopy(mic);
    DspRamp(m_s.mix[0], n, ctl.wetDry.current, ctl.wetDry.step);
    DspMulI(m_s.mix[0], own, n);
    DspRamp(m_s.mix[1], n, 1.0f - ctl.wetDry.current, -ctl.wetDry.step);
    DspMulI(m_s.mix[1], dry, n);
    DspAddI(dry, own, n);
    ctl.wetDry.current += float(n) * ctl.wetDry.step;

    m_s.previousOut = own;
    return 0;
}

void CVpEngDsp::UpdateRamps(int mic)
{
    tVpMicControl& ctl = m_s.mic[mic]->control;
    const bool mic1 = mic == 1;
    const int level = ClipDsp(VpParamWord(m_s, vpparam::GroupDspOffset(kVpKindLevel, mic)), 0, 127);
    const float gain = VpLevelGain(level);
    ctl.level.target = gain * m_s.perspectiveGain[mic];
    ctl.level.step = VpRampStep(ctl.level.current, ctl.level.target, mic1);
    const int wetDry = ClipDsp(VpParamWord(m_s, vpparam::GroupDspOffset(kVpKindWetDry, mic)), 0, 16383);
    ctl.wetDry.target = float(wetDry + 1) / 16384.0f;
    ctl.wetDry.step = VpRampStep(ctl.wetDry.current, ctl.wetDry.target, mic1);
    if (!(m_s.flags.load(std::memory_order_relaxed) & kVpFlagSimStereo))
        return;
    ctl.stereoGainTarget = 1.25f * gain;
    ctl.stereoGainStep = VpRampStep(ctl.stereoGain, ctl.stereoGainTarget, mic1);
    ctl.widthStep = VpRampStep(ctl.width, ctl.widthTarget, mic1);
    // Line 1's delay follows the delay target by one sample per block: a longer delay
    // repeats the sample written last, a shorter one drops one.
    const int target = ClipDsp(ctl.delayTarget, 1, kVpDelayLine - 1);
    const int mask = kVpDelayLine - 1;
    if (target > ctl.line1Offset) {
        ctl.line1[(ctl.lineIndex + ctl.line1Offset) & mask] =
            ctl.line1[(ctl.lineIndex + ctl.line1Offset - 1) & mask];
        ++ctl.line1Offset;
    } else if (target < ctl.line1Offset) {
        --ctl.line1Offset;
    }
}

void CVpEngDsp::SimulatedStereo(int mic, int channel)
{
    tVpMicBuffer* buffer = m_s.mic[mic];
    tVpMicControl& ctl = buffer->control;
    const int k = channel % kVpMaxMics;
    const int partnerIndex = (k & 1) ? k - 1 : k + 1;
    float* own = m_s.out[k];
    float* partner = partnerIndex < kVpMaxMics ? m_s.out[partnerIndex] : m_s.spareChannel;
    const float* wet = buffer->r0 + ctl.readPos;
    const int mask = kVpDelayLine - 1;
    const int o = ctl.line1Offset;
    const int u = ctl.line2Delay;
    int index = ctl.lineIndex & mask;
    for (int i = 0; i < kVpBlock; ++i) {
        const float fi = float(i);
        const float x = wet[i] * -(ctl.level.current + fi * ctl.level.step) / 32.0f;
        const float h1 = ctl.line1[index];
        const float h2 = ctl.line2[index];
        const int old = index;
        index = (index + 1) & mask;
        ctl.line1[(old + o) & mask] = x;
        const float q = partner[i];
        const float d = ctl.width + fi * ctl.widthStep;
        const float f = ctl.stereoGain + fi * ctl.stereoGainStep;
        partner[i] = 2.0f * x - d * h1 + f * h2;
        own[i] = 0.25f * (x + 0.25f * d * h1);
        ctl.line2[(old + u) & mask] = q;
    }
    ctl.lineIndex = index;
    ctl.width += float(kVpBlock) * ctl.widthStep;
    ctl.stereoGain += float(kVpBlock) * ctl.stereoGainStep;
}

void CVpEngDsp::Reconfigure()
{
    const int order = m_s.order;
    const int c = 1 << (order - 1);
    const int h = c / 8;
    const int length = m_s.impulseLength;
    m_s.c = c;
    m_s.twoC = 2 * c;
    m_s.h = h;
    m_s.twoH = 2 * h;
    m_s.tailSpectraEnd = 2 * length;
    m_s.headSpectraEnd = 2 * c;
    m_s.tailSpectrumSize = 2 * c;
    m_s.alternation = length == 65536 ? 0u : 0x55555555u;
    // A tail period (c samples) performs L/c steps: every tail partition and one idle
    // step; a head period (h samples) the eight head partitions.
    m_s.tailSteps = int(32LL * length / (int64_t(c) * c));
    if (m_s.tailSteps == 0 && length == 65536)
        m_s.tailSteps = 1;
    m_s.headSteps = 2048 / c;

    int extensionStart = length / 4;
    if (m_s.sampleRate == 44100)
        extensionStart = length / 4 - length / 32 - length / 16;
    const uint32_t flags = m_s.flags.load(std::memory_order_relaxed);
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (!(flags & VpMicFlag(m)) || m_s.mic[m] == nullptr)
            continue;
        tVpMicControl& ctl = m_s.mic[m]->control;
        ctl.readPos = c - h - kVpBlock;
        ctl.tail = {2 * c, 2 * c, c};
        ctl.head = {0, c - h, c - h};
        ctl.extensionPos[0] = ctl.extensionPos[1] = extensionStart;
        std::memset(ctl.extensionState, 0, sizeof ctl.extensionState);
        ctl.line2Delay = 2 * h;
        ctl.headPhase = ctl.tailPhase = 0;
        ctl.headNext = kVpHeadPartitions;
        ctl.tailNext = kVpTailSlots;
        if (m_s.history != nullptr) {
            DspZero(m_s.history->headSum[m], kVpHeadSegment);
            DspZero(m_s.history->tailSum[m], kVpSegment);
            DspZero(m_s.history->lateSum[m], kVpSegment);
        }
    }
    if (m_s.history != nullptr) {
        // Segments from before are never read: the sums count segments from here on.
        for (int s = 0; s < kVpSources; ++s) {
            m_s.history->tailLatest[s] = m_s.history->headLatest[s] = 0;
            m_s.history->tailSegments[s] = m_s.history->headSegments[s] = 0;
        }
        ReconfigureLong(c, order, length, (flags & kVpFlagTurbo) != 0);
    }
    // The first segments after a reconfiguration are completed by its first block: what
    // they held of the input before is cleared with their padding, so that the new
    // impulse hears nothing from before it (the half-rate and head segments included).
    for (int s = 0; s < kVpSources; ++s) {
        m_s.tailWritePos[s] = c - kVpBlock;
        m_s.tailSegments[s] = 0;
        m_s.headWritePos[s] = h - kVpBlock;
        DspZero(m_s.tailIn[s], 2048);
        DspZero(m_s.halfIn[s], c);
        DspZero(m_s.headIn[s], 2 * h);
    }
    m_s.tailFftOrder = order;
    m_s.headFftOrder = order - 3;
    m_s.ringMask = c - 1;
    if (flags & kVpFlagTurbo) {
        m_s.tailSpectraEnd = length + c;
        m_s.tailFftOrder = order - 1;
        m_s.tailSpectrumSize = c;
    }
    m_s.tailFft = m_s.fft[kVpMaxOrder - m_s.tailFftOrder];
    m_s.headFft = m_s.fft[kVpMaxOrder - m_s.headFftOrder];
}

void CVpEngDsp::ReconfigureLong(int c, int order, int length, bool turbo)
{
    tVpLongPartitions& lp = m_s.history->longParts;
    const int size = kVpLongFactor * c;
    // The long transform is 8c points: order O + 2.
    const int orderIndex = kVpLongMaxOrder - (order + 2);
    lp.current = orderIndex >= 0 && orderIndex < kVpLongOrders ? lp.fft[orderIndex] : nullptr;
    lp.partitions = VpLongPartitionCount(length, c);
    const bool on = !turbo && lp.current != nullptr && lp.partitions > 0 && size <= kVpLongPartition;
    lp.size = on ? size : 0;
    lp.blocks = size / kVpBlock;
    lp.writePos = size - kVpBlock;
    lp.half = 0;
    lp.phase = lp.blocks;
    lp.latest = 0;
    lp.segments = 0;
    lp.base = c;
    if (!on)
        return;
    for (int s = 0; s < kVpSources; ++s)
        DspZero(lp.input[s], 2 * kVpLongPartition);
    for (int m = 0; m < kVpMaxMics; ++m)
        DspZero(lp.sum[m], kVpLongSegment);
}

void CVpEngDsp::FillRings(tVpMicBuffer* buffer)
{
    float* rings[] = {buffer->r0, buffer->r1, buffer->r2, buffer->r3};
    const int lengths[] = {kVpRingLength, kVpHalfRing + kVpGuard, kVpHalfRing + kVpGuard, kVpRingLength};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < lengths[r]; i += kVpBlock)
            DspCopy(m_s.antiDenormal, rings[r] + i, kVpBlock);
}

void CVpEngDsp::WaitOutBlock()
{
    if (m_s.fenceWait != nullptr)
        m_s.fenceWait(m_s.fenceContext);
}

namespace {
enum : int32_t
{
    kLoadNone,
    kLoadWaiting,
    kLoadTaken,
};
} // namespace

void CVpEngDsp::TakeLoadedMic(int mic)
{
    std::atomic<int32_t>& state = m_s.pendingState[mic];
    int32_t waiting = kLoadWaiting;
    if (state.load(std::memory_order_acquire) != kLoadWaiting ||
        !state.compare_exchange_strong(waiting, kLoadTaken, std::memory_order_acq_rel))
        return;
    tVpMicBuffer* loaded = m_s.pendingMic[mic];
    tVpMicBuffer* old = m_s.mic[mic];
    if (old != nullptr)
        std::memcpy(loaded->controlArea, old->controlArea, sizeof loaded->controlArea);
    m_s.retiredMic[mic] = old;
    m_s.mic[mic] = loaded;
}

int CVpEngDsp::PostLoadedMic(int mic, const float* spectra)
{
    SettleLoadedMic(mic);
    if (m_s.mic[mic] == nullptr)
        return 0;
    tVpMicBuffer* loaded = m_s.spareMic;
    m_s.spareMic = nullptr;
    if (loaded == nullptr)
        loaded = static_cast<tVpMicBuffer*>(DspMalloc(int(sizeof(tVpMicBuffer))));
    if (loaded == nullptr)
        return 8;
    DspCopy(spectra, loaded->spectra, kVpSpectraFloats);
    FillRings(loaded);
    std::memset(loaded->controlArea, 0, sizeof loaded->controlArea);
    m_s.pendingMic[mic] = loaded;
    m_s.pendingState[mic].store(kLoadWaiting, std::memory_order_release);
    // Nothing renders on another thread: the buffer goes in place now.
    if (m_s.fenceWait == nullptr) {
        TakeLoadedMic(mic);
        SettleLoadedMic(mic);
    }
    return 0;
}

int CVpEngDsp::RepostMic(int mic)
{
    if (mic < 0 || mic >= kVpMaxMics)
        return 0;
    std::atomic<int32_t>& state = m_s.pendingState[mic];
    int32_t waiting = kLoadWaiting;
    if (state.load(std::memory_order_acquire) == kLoadWaiting &&
        state.compare_exchange_strong(waiting, kLoadNone, std::memory_order_acq_rel)) {
        // Handed and never seen by the audio thread: it is such a buffer already (its
        // rings still silent, its control area clear) and goes out again.
        state.store(kLoadWaiting, std::memory_order_release);
        if (m_s.fenceWait == nullptr) {
            TakeLoadedMic(mic);
            SettleLoadedMic(mic);
        }
        return 0;
    }
    // The audio thread only reads the spectra of the buffer in place.
    return m_s.mic[mic] != nullptr ? PostLoadedMic(mic, m_s.mic[mic]->spectra) : 0;
}

void CVpEngDsp::KeepOrFree(tVpMicBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (m_s.spareMic == nullptr)
        m_s.spareMic = buffer;
    else
        DspFree(buffer);
}

void CVpEngDsp::SettleLoadedMic(int mic)
{
    std::atomic<int32_t>& state = m_s.pendingState[mic];
    int32_t waiting = kLoadWaiting;
    const int32_t now = state.load(std::memory_order_acquire);
    if (now == kLoadNone)
        return;
    if (now == kLoadWaiting && state.compare_exchange_strong(waiting, kLoadNone, std::memory_order_acq_rel)) {
        // Never seen by the audio thread.
        KeepOrFree(m_s.pendingMic[mic]);
    } else {
        // The block that put it in place may still be reading the buffer it replaced.
        WaitOutBlock();
        KeepOrFree(m_s.retiredMic[mic]);
        m_s.retiredMic[mic] = nullptr;
        state.store(kLoadNone, std::memory_order_release);
    }
    m_s.pendingMic[mic] = nullptr;
}

int CVpEngDsp::CreateMic(int mic)
{
    SettleLoadedMic(mic);
    tVpMicBuffer* buffer = m_s.mic[mic];
    if (buffer == nullptr)
        buffer = static_cast<tVpMicBuffer*>(DspMalloc(int(sizeof(tVpMicBuffer))));
    if (buffer == nullptr)
        return 0;
    // A microphone runs from the moment it is enabled: until its impulse is loaded its
    // spectra are silence, not whatever the allocator left.
    DspZero(buffer->spectra, kVpSpectraFloats);
    FillRings(buffer);
    std::memset(buffer->controlArea, 0, sizeof buffer->controlArea);
    m_s.mic[mic] = buffer;
    m_s.flags.fetch_or(VpMicFlag(mic), std::memory_order_acq_rel);
    return int(sizeof(tVpMicBuffer));
}

void CVpEngDsp::RemoveMic(int mic, bool freeBuffer)
{
    SettleLoadedMic(mic);
    tVpMicBuffer* buffer = m_s.mic[mic];
    const uint32_t before = m_s.flags.fetch_and(~VpMicFlag(mic), std::memory_order_acq_rel);
    m_s.mic[mic] = nullptr;
    if (buffer != nullptr && freeBuffer) {
        // A block that began before the bit was cleared may still be reading it.
        if (before & VpMicFlag(mic))
            WaitOutBlock();
        DspFree(buffer);
    }
}

int CVpEngDsp::Command(int code, void* arg, int* result)
{
    int r = 0;
    const auto* words = static_cast<const int32_t*>(arg);
    int created = -1;
    for (int m = 0; m < kVpMaxMics; ++m)
        if (code == (kVpCmdCreateMic0 << m))
            created = m;
    if (created >= 0) {
        r = CreateMic(created);
    } else if (code >= kVpCmdLoadMic0 && code < kVpCmdLoadMic0 + kVpMaxMics) {
        if (arg != nullptr)
            r = PostLoadedMic(code - kVpCmdLoadMic0, static_cast<const float*>(arg));
    } else if (code == kVpCmdShutdown) {
        for (int m = 0; m < kVpMaxMics; ++m)
            SettleLoadedMic(m);
        DspFree(m_s.spareMic);
        m_s.spareMic = nullptr;
        const uint32_t before = m_s.flags.exchange(0, std::memory_order_acq_rel);
        if (arg == nullptr) {
            if (before & (VpMicFlag(kVpMaxMics) - VpMicFlag(0)))
                WaitOutBlock();
            for (int m = 0; m < kVpMaxMics; ++m) {
                if ((before & VpMicFlag(m)) && m_s.mic[m] != nullptr) {
                    DspFree(m_s.mic[m]);
                    m_s.mic[m] = nullptr;
                }
            }
        }
        m_s.tailFft = m_s.headFft = nullptr;
        // The descriptions are shared by every engine of the process and stay.
        for (const tSigFftSpec*& spec : m_s.fft)
            spec = nullptr;
    } else if (code >= kVpCmdRemoveMic0 && code < kVpCmdRemoveMic0 + kVpMaxMics) {
        RemoveMic(code - kVpCmdRemoveMic0, arg == nullptr);
    } else if (code == kVpCmdRoute) {
        const bool simStereo = m_s.flags.load(std::memory_order_relaxed) & kVpFlagSimStereo;
        const int channels = m_s.channelCount > 0 ? m_s.channelCount : 1;
        for (int m = 0; m < kVpMaxMics; ++m) {
            const uint8_t routing = VpParamByte(m_s, vpparam::kRouting + 8 * m);
            int channel = routing ? LowestBit(routing) % channels : (m & 1);
            if (simStereo)
                channel = m & 1;
            m_s.outputChannel[m] = channel;
        }
    } else if (code == kVpCmdClearTails) {
        const uint32_t flags = m_s.flags.load(std::memory_order_relaxed);
        for (int m = 0; m < kVpMaxMics; ++m)
            if ((flags & VpMicFlag(m)) && m_s.mic[m] != nullptr)
                FillRings(m_s.mic[m]);
    } else if (code >= kVpCmdLoadSpectraStart0 && code < kVpCmdLoadSpectraStart0 + kVpMaxMics) {
        tVpMicBuffer* buffer = m_s.mic[code - kVpCmdLoadSpectraStart0];
        const int count = result != nullptr ? *result : 0;
        if (buffer != nullptr && arg != nullptr && count > 0 && 2 * count <= kVpSpectraFloats) {
            DspCopy(static_cast<const float*>(arg), buffer->spectra, 2 * count);
            r = count;
        }
    } else if (code >= kVpCmdPublishLevel0 && code < kVpCmdPublishLevel0 + kVpMaxMics) {
        if (tVpMicBuffer* buffer = m_s.mic[code - kVpCmdPublishLevel0])
            m_s.sharedLevel = buffer->control.level.target;
    } else if (code >= kVpCmdTailExtension0 && code < kVpCmdTailExtension0 + kVpMaxMics) {
        tVpMicBuffer* buffer = m_s.mic[code - kVpCmdTailExtension0];
        if (buffer != nullptr && words != nullptr) {
            buffer->control.extensionSetup[0] = words[0];
            buffer->control.extensionSetup[1] = words[1];
            buffer->control.extensionState[0] = buffer->control.extensionState[1] = 0;
        }
    } else if (code >= kVpCmdSimStereo0 && code < kVpCmdSimStereo0 + kVpMaxMics) {
        tVpMicBuffer* buffer = m_s.mic[code - kVpCmdSimStereo0];
        if (buffer != nullptr && words != nullptr) {
            buffer->control.delayTarget = words[0];
            std::memcpy(&buffer->control.widthTarget, &words[1], sizeof(float));
        }
    }
    if (result != nullptr)
        *result = r;
    return 0;
}
