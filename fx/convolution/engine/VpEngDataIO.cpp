// Set-up of the convolution engine and the preparation of impulse spectra.
#include "fx/convolution/engine/VpEngDataIO.h"

#include <algorithm>
#include <cstring>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpSharedFft.h"
#include "fx/convolution/engine/VpEngTables.h"

namespace {

// The memory comes from DspMalloc and goes back through DspFree. A failed allocation is passed on
// as null, so the caller has to test the pointer before use.
float* ZeroedFloats(int count)
{
    auto* p = static_cast<float*>(DspMalloc(int(sizeof(float)) * count));
    if (p != nullptr)
        DspZero(p, count);
    return p;
}

} // namespace

// The bit test accepts powers of two alone: 4096 & 4095 is 0, while 5000 & 4999 leaves bits set.
// The partition arithmetic below relies on this to divide a length without remainder.
bool VpValidImpulseLength(int length)
{
    return length >= kVpMinImpulse && length <= kVpMaxImpulse && (length & (length - 1)) == 0;
}

// The first number is the partition size c, the second the transform order, with 2^order = 2c:
// 2048 goes with order 12, 4096 points. The double size leaves room for the zero padding of each
// partition. Lengths under 32768 all share 512 and 10.
tVpPartitioning VpPartitioningFor(int length)
{
    if (length >= 65536)
        return {2048, 12};
    if (length == 32768)
        return {1024, 11};
    return {512, 10};
}

CVpEngDataIO::CVpEngDataIO()
    : m_state(nullptr), m_headWork(static_cast<float*>(DspMalloc(int(sizeof(float)) * kVpHeadSegment))),
      m_tailWork(static_cast<float*>(DspMalloc(int(sizeof(float)) * kVpSegment))),
      m_fftWork(static_cast<float*>(DspMalloc(int(sizeof(float)) * kVpLongSegment))),
      m_longWork(static_cast<float*>(DspMalloc(int(sizeof(float)) * kVpLongSegment))), m_history(nullptr),
      m_firstPrepare(true), m_denormalSeed(1), m_files(nullptr, &VpDeleteFileLayer),
      m_coeffs(VpLoadCoeffs()), m_work{ZeroedFloats(kVpWorkFloats), ZeroedFloats(kVpWorkFloats),
                                       ZeroedFloats(kVpWorkFloats)},
      m_spectra(ZeroedFloats(kVpSpectraFloats)), m_modelFilters(ZeroedFloats(2 * kVpMaxMics * kVpModelTaps)),
      m_header(), m_cacheFolder(VpModuleFolder())
{
    // Every byte becomes 255, so a signed integer entry reads as -1, while the pattern and filter
    // tables start from zero.
    std::memset(m_model, 255, sizeof m_model);
    std::memset(m_modelPattern, 0, sizeof m_modelPattern);
    std::memset(m_modelFilter, 0, sizeof m_modelFilter);
}

// The order matters: controllers are detached first, then the engine gets its shutdown command
// while its buffers still exist. The state block is not freed here, so its history pointer is
// cleared before that memory goes.
CVpEngDataIO::~CVpEngDataIO()
{
    DetachControllers();
    if (m_state != nullptr) {
        int result = 0;
        Command(m_state, kVpCmdShutdown, nullptr, &result);
        m_state->history = nullptr;
    }
    DspFree(m_history);
    for (float* w : m_work)
        DspFree(w);
    DspFree(m_spectra);
    DspFree(m_modelFilters);
    DspFree(m_headWork);
    DspFree(m_tailWork);
    DspFree(m_fftWork);
    DspFree(m_longWork);
}

// Ties this object to the state block and fills in defaults; SetImpulseLength and SetRenderFence
// need it to have run. A missing transform gives kDspFailed, but the block stays attached and the
// rest of the set-up is still done.
int CVpEngDataIO::Init(const tVpEffectSetup& setup, tVpEngState* state)
{
    if (state == nullptr)
        return kVpInvalidParameter;
    m_state = state;
    tVpEngState& s = *state;
    // The setup gives the stride in bytes, the engine counts in floats: 4096 bytes become 1024.
    s.channelStride = setup.strideBytes / int(sizeof(float));
    s.channelCount =
        setup.channelCount < 1 ? 1 : (setup.channelCount > kVpMaxMics ? kVpMaxMics : setup.channelCount);
    // Channels closer than a block would overlap: the effect then keeps to the first.
    if (s.channelStride < kVpBlock)
        s.channelCount = 1;
    s.sampleRate = setup.sampleRate;
    s.order = kVpMaxOrder;
    s.impulseLength = kVpMaxImpulse;
    SelectIppVariant();
    int status = 0;
    for (int i = 0; i < kVpFftCount; ++i) {
        s.fft[i] = VpSharedFftSpec(kVpMaxOrder - i);
        if (s.fft[i] == nullptr)
            status = kDspFailed;
    }
    // Microphone channels are paired: channel 5 takes source 1 of group 2, channel 4 source 0 of
    // the same group.
    for (int m = 0; m < kVpMaxMics; ++m) {
        s.source[m] = m & 1;
        s.micGroup[m] = m / 2;
    }
    VpMarkFullRecords(s);
    // No group is summed to mono until the set's configuration or the user says so.
    std::memset(s.centreFlag, 0, sizeof s.centreFlag);
    SetTailNetworkDefaults(false);
    // Without memory for the spectra history the engine convolves partition by
    // partition: the same output at a higher cost.
    if (m_history == nullptr) {
        // Allocated on the first Init and kept for later ones. Its presence also decides the
        // spectrum layout PrepareImpulse writes.
        m_history = static_cast<tVpSpectraHistory*>(DspMalloc(int(sizeof(tVpSpectraHistory))));
        if (m_history != nullptr)
            std::memset(static_cast<void*>(m_history), 0, sizeof(tVpSpectraHistory));
    }
    // The long partitions' transforms; without them the tail runs to the end.
    if (m_history != nullptr) {
        for (int i = 0; i < kVpLongOrders; ++i)
            m_history->longParts.fft[i] = VpSharedFftSpec(kVpLongMaxOrder - i);
    }
    // The history must be in place before Reconfigure runs on the block.
    s.history = m_history;
    CVpEngDsp(s).Reconfigure();
    // This comes after Reconfigure so that the cleared pointers are what remains when a transform
    // is missing.
    if (status != 0)
        s.tailFft = s.headFft = nullptr;
    VpMakeAntiDenormal(&m_denormalSeed, s.antiDenormal);
    return status;
}

// The engine object is built anew for each call around the state block, so whatever must last
// between blocks has to live in that block. With a null state the bus is left untouched.
void CVpEngDataIO::ProcessBlock(tVpEngState* state, float* bus, void* unused, int count)
{
    (void)unused;
    if (state != nullptr)
        CVpEngDsp(*state).ProcessBlock(bus, count);
}

int CVpEngDataIO::Command(tVpEngState* state, int code, void* arg, int* result)
{
    if (state == nullptr) {
        if (result != nullptr)
            *result = 0;
        return 0;
    }
    return CVpEngDsp(*state).Command(code, arg, result);
}

// Order and length are stored first and the flag is raised last with release ordering, so a thread
// that acquires the flag also sees both new values. The change itself is left to whoever handles
// the flag. A refused length changes nothing.
int CVpEngDataIO::SetImpulseLength(int length)
{
    if (m_state == nullptr || !VpValidImpulseLength(length))
        return kVpInvalidParameter;
    m_state->order = VpPartitioningFor(length).order;
    m_state->impulseLength = length;
    m_state->flags.fetch_or(kVpFlagReconfigure, std::memory_order_acq_rel);
    return 0;
}

void CVpEngDataIO::SetRenderFence(void (*wait)(void* context), void* context)
{
    if (m_state == nullptr)
        return;
    m_state->fenceWait = wait;
    m_state->fenceContext = context;
}

// Turns an impulse into the spectra the engine multiplies with, using the work buffers of this
// object, so two calls must not overlap. Call it after Init: without a state or its history there
// are no long partitions and the spectra stay in Perm order.
int CVpEngDataIO::PrepareImpulse(float* spectra, const float* impulse, int length, bool turbo)
{
    if (spectra == nullptr || impulse == nullptr || !VpValidImpulseLength(length))
        return kVpInvalidParameter;
    const tVpPartitioning p = VpPartitioningFor(length);
    int tailPartition = p.c;
    int tailOrder = p.order;
    int total = length;
    // Without long partitions the tail limit equals the length, which leaves the long loop in
    // PrepareImpulsePartitions nothing to do.
    const int longFrom = LongPartitionsFor(length, turbo) ? kVpLongFrom * p.c : length;
    // In Turbo the tail holds half as many samples, cut into partitions of c/2 with a transform
    // one order lower. For 65536 with c = 2048 the total is 2048 + 63488 / 2 = 33792 samples. The
    // second half of each c-point input is zeroed here, because the shared routine only clears
    // from c upwards.
    if (turbo) {
        tailPartition = p.c / 2;
        tailOrder = p.order - 1;
        total = p.c + (length - p.c) / 2;
        DspZero(m_tailWork + p.c / 2, p.c / 2);
    }
    const int status = PrepareImpulsePartitions(m_headWork, m_tailWork, p.c, tailPartition,
                                                turbo ? total : longFrom, tailOrder, p.order, impulse,
                                                spectra, reinterpret_cast<uint8_t*>(m_fftWork), false, total);
    // The accumulated form multiplies spectra in blocks of four.
    if (status == 0 && m_state != nullptr && m_state->history != nullptr)
        DspPermToBlocks(spectra, spectra, 2 * total);
    return status;
}

// Fills the object's own spectra buffer. Stale floats are cleared before m_spectraUsed takes the
// new size, since ClearSpectra needs the old one to know how far they reach.
int CVpEngDataIO::PrepareSpectra(const float* impulse, int length, bool turbo)
{
    if (!VpValidImpulseLength(length))
        return kVpInvalidParameter;
    // The preparation writes every float below 2 x its total length (Turbo: the head
    // and the half-rate tail); only what a longer impulse left beyond that is cleared.
    const int c = VpPartitioningFor(length).c;
    const int written = 2 * (turbo ? c + (length - c) / 2 : length);
    ClearSpectra(written);
    m_spectraUsed = written;
    return PrepareImpulse(m_spectra, impulse, length, turbo);
}

// m_spectraUsed marks the end of the floats in use. If it is 131072 and `from` is 65536, the upper
// 65536 floats are zeroed and the mark drops to 65536; a mark at or below `from` means no work.
void CVpEngDataIO::ClearSpectra(int from)
{
    if (m_spectraUsed > from)
        DspZero(m_spectra + from, m_spectraUsed - from);
    m_spectraUsed = std::min(m_spectraUsed, from);
}

// PrepareImpulse and WholePartitions both ask here, so they agree on where long partitions begin.
// Turbo never has them, and the transform two orders above the tail's must exist: order 12 needs
// order 14.
bool CVpEngDataIO::LongPartitionsFor(int length, bool turbo) const
{
    if (turbo || m_state == nullptr || m_state->history == nullptr || m_longWork == nullptr)
        return false;
    const tVpPartitioning p = VpPartitioningFor(length);
    if (VpLongPartitionCount(length, p.c) == 0)
        return false;
    const int index = kVpLongMaxOrder - (p.order + 2);
    return index >= 0 && index < kVpLongOrders && m_state->history->longParts.fft[index] != nullptr;
}

// Rounds a sample count down to a partition boundary in the layout PrepareImpulse uses. For length
// 65536, c is 2048 and h is 256: 1000 samples give 768, and 5000 give 4096. Past the start of the
// long partitions the steps are counted from that start, not from zero.
int CVpEngDataIO::WholePartitions(int samples, int length, bool turbo) const
{
    const tVpPartitioning p = VpPartitioningFor(length);
    const int h = p.c / 8;
    if (samples < p.c)
        return samples / h * h;
    const int longFrom = kVpLongFrom * p.c;
    if (samples < longFrom || !LongPartitionsFor(length, turbo))
        return samples / p.c * p.c;
    const int size = kVpLongFactor * p.c;
    return longFrom + (samples - longFrom) / size * size;
}

// Cuts the impulse into a head of eight partitions of c/8, a tail up to `total` and long
// partitions up to `length`. Each piece is zero-padded to twice its size and transformed to as
// many floats, which is why the spectrum of sample `start` lies at 2 * start.
int CVpEngDataIO::PrepareImpulsePartitions(float* headWork, float* tailWork, int c, int tailPartition,
                                           int total, int tailOrder, int order, const float* impulse,
                                           float* spectra, uint8_t* fftWork, bool accurate, int length)
{
    // The accurate hint asks nothing the descriptions hold: every order has one.
    (void)accurate;
    const tSigFftSpec* tailFft = VpSharedFftSpec(tailOrder);
    const tSigFftSpec* headFft = VpSharedFftSpec(order - 3);
    if (tailFft == nullptr || headFft == nullptr)
        return kDspFailed;
    const int h = c / 8;
    // The padding is cleared once, because the loops copy new samples into the lower half only.
    DspZero(headWork + h, h);
    DspZero(tailWork + c, c);
    SigStatus status = kSigOk;
    for (int start = 0; start < c; start += h) {
        DspCopy(impulse + start, headWork, h);
        status = DspFftFwdPerm(headWork, spectra + 2 * start, headFft, fftWork);
        if (start == 0 && m_firstPrepare) {
            // The very first transform runs twice.
            status = DspFftFwdPerm(headWork, spectra, headFft, fftWork);
            // The second run writes to the same place, so the result is a single spectrum; the
            // flag keeps later calls to one run.
            m_firstPrepare = false;
        }
    }
    for (int start = c; start < total; start += tailPartition) {
        DspCopy(impulse + start, tailWork, tailPartition);
        status = DspFftFwdPerm(tailWork, spectra + 2 * start, tailFft, fftWork);
    }
    if (status != kSigOk)
        return kDspFailed;
    // The long partitions from where the tail stopped: 4c samples each, padded to 8c.
    if (total < length) {
        const tSigFftSpec* longFft = VpSharedFftSpec(order + 2);
        if (longFft == nullptr)
            return kDspFailed;
        const int size = kVpLongFactor * c;
        DspZero(m_longWork + size, size);
        for (int start = total; start < length && status == kSigOk; start += size) {
            DspCopy(impulse + start, m_longWork, size);
            status = DspFftFwdPerm(m_longWork, spectra + 2 * start, longFft, fftWork);
        }
    }
    return status != kSigOk ? kDspFailed : 0;
}
