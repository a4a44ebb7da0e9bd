// Impulse installation: a placement impulse or a microphone model is read from the file
// layer into the work buffers and, for a placement, shaped (pre-delay, cascade, model
// filters, perspective, fade), resampled to the engine's rate and partitioned into the
// spectra that the microphone then receives. All of it runs on the UI thread; the audio
// thread sees only the finished buffer the load command publishes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "fx/convolution/files/MapsFileIO_Master.h"

namespace {

constexpr uint32_t kOriginalBits[kVpMaxMics] = {0x400, 0x10000, 0x800, 0x20000, 0x1000, 0x40000, 0x1000000};
constexpr uint32_t kReplacementBits[kVpMaxMics] = {0x2000, 0x80000,  0x4000,   0x100000,
                                                   0x8000, 0x200000, 0x2000000};
// Rates an impulse header may give.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

int ClipLoaded(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// An impulse sample beyond this (about +80 dB) is no recorded room or filter but damaged
// data: one such sample, or one that is not a number, would drive the convolution's
// sums to infinity on every channel the microphone serves.
constexpr float kMaxImpulseSample = 10000.0f;

// Whether every sample is a finite number no larger than kMaxImpulseSample.
bool SaneSamples(const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(samples[i]) <= kMaxImpulseSample)) // false for NaN as well
            return false;
    return true;
}

// Writes count floats; false when the file could not be written whole.
bool WriteFloats(const std::string& path, const void* data, size_t bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool whole = std::fwrite(data, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && whole;
}

} // namespace

uint32_t VpOriginalModelBit(int mic)
{
    return mic >= 0 && mic < kVpMaxMics ? kOriginalBits[mic] : 0;
}

uint32_t VpReplacementModelBit(int mic)
{
    return mic >= 0 && mic < kVpMaxMics ? kReplacementBits[mic] : 0;
}

tVpLeadTrim VpLeadAndTrim(int preDelay, int rate)
{
    const int p = ClipLoaded(preDelay, 0, 127);
    tVpLeadTrim r{kVpImpulseLead, 0};
    if (p < 64)
        r.trimBytes = (64 - p) * (rate / 48000) * 4;
    else if (p > 64)
        r.lead += (p - 64) * int(int64_t(rate) * 22 / 48000);
    return r;
}

std::string CVpEngDataIO::CacheFileName(const char* kind, int mic) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%d.pcm", kind, mic);
    return m_cacheFolder + "\\" + name;
}

const float* CVpEngDataIO::ModelFilter(int mic, int side) const
{
    if (m_modelFilters == nullptr || mic < 0 || mic >= kVpMaxMics)
        return nullptr;
    return m_modelFilters + size_t(2 * mic + (side & 1)) * kVpModelTaps;
}

int CVpEngDataIO::LoadImpulses(int group, int kind)
{
    if (m_hold > 0 || m_state == nullptr || m_files == nullptr || m_work[0] == nullptr)
        return 0;
    int mode;
    switch (kind) {
    case 0:
        mode = kVpLoadOriginalModel;
        break;
    case 1:
        mode = kVpLoadReplacementModel;
        break;
    case 2:
        mode = kVpLoadPlacement;
        break;
    default:
        return 0;
    }
    const int mic = m_loadMic;
    if (mic < 0 || mic >= kVpMaxMics)
        return 0;
    const int micGroup = MicGroup(mic);
    if (group != 4 && group != micGroup)
        return 0;
    SyncMicBuffers();
    const uint32_t flags = m_state->flags.load(std::memory_order_acquire);
    const bool turbo = (flags & kVpFlagTurbo) != 0;
    const bool enabled = (flags & VpMicFlag(mic)) && m_state->mic[mic] != nullptr;
    const int rate = m_state->sampleRate;
    float* a = m_work[0];
    float* b = m_work[1];
    CMapsPlacementAccess& sets = m_files->Sets();

    tVpLeadTrim shape{kVpImpulseLead, 0};
    tVpImpulseHeader header = {};
    uint32_t count = 0;
    int placement = 0;
    if (mode == kVpLoadPlacement) {
        placement = Param(vpparam::kCurrentPlacement) - 1;
        if (GetPresence(mic) == 128)
            return 0;
        if (enabled)
            shape = VpLeadAndTrim(VpParamWord(*m_state, vpparam::GroupDspOffset(kVpKindPreDelay, mic)), rate);
        sets.GetImpulseHeader(placement, &header, 32);
        const uint32_t stored = sets.GetImpulseLength(placement, mic, false);
        const uint32_t trimmed = uint32_t(shape.trimBytes) / 4;
        count = stored > trimmed ? stored - trimmed : 0;
        // The impulse's length and rate come from the file: refuse what the engine
        // cannot partition or resample, and leave the microphone silent.
        if (!VpValidImpulseLength(int(header.length)) || header.sampleRate < kMinRate ||
            header.sampleRate > kMaxRate || rate <= 0)
            return RefuseMic(mic, 13);
    } else {
        if (micGroup < 0 || m_model[micGroup][mode - 2] == 255)
            return 0;
        const int side = mode == kVpLoadReplacementModel ? kModelsReplacement : kModelsOriginal;
        const int model = m_model[micGroup][side];
        const int channel = MicAttribute(mic) & 1;
        CMapsMicModelSets& models = m_files->Models();
        models.SelectMicModel(side, model);
        models.GetMicModelInfo(side, model, m_modelPattern[micGroup][side], m_modelFilter[micGroup][side],
                               channel, &header, 32);
        count = models.GetMicModelLength(side, model, m_modelPattern[micGroup][side],
                                         m_modelFilter[micGroup][side], channel);
    }
    // While a cache or render is written the decode flags stay as the playing set has
    // them.
    if (mode == kVpLoadPlacement) {
        const uint32_t midSide = m_header.midSide;
        std::memcpy(&m_header, &header, 32);
        if (m_cacheMode != kVpCacheRead || m_renderMode != kVpRenderNone)
            m_header.midSide = midSide;
    }

    // Buffer B: the lead of silence, then the samples read. Cleared is what the load
    // reads of it: the impulse and the resampler's window past its end, or a model's
    // filter; a read that delivers fewer samples leaves zeros.
    const int lead = shape.lead;
    if (count > uint32_t(kVpWorkFloats - lead))
        count = uint32_t(kVpWorkFloats - lead);
    const int read = mode == kVpLoadPlacement ? int(header.length) + kVpResampleTaps : kVpModelTaps;
    DspZero(b, std::min(kVpWorkFloats, std::max(read, lead + int(count))));
    if (mode == kVpLoadPlacement)
        sets.GetImpulseSamples(placement, mic, uint32_t(shape.trimBytes), b + lead, count);
    else
        m_files->Models().GetMicModelData(
            mode == kVpLoadReplacementModel ? kModelsReplacement : kModelsOriginal,
            m_model[micGroup][mode - 2], m_modelPattern[micGroup][mode - 2],
            m_modelFilter[micGroup][mode - 2], MicAttribute(mic) & 1, b + lead, count);

    // Damaged samples are refused as they come from the file: the microphone (or its
    // model) is not loaded rather than left to play non-finite sound.
    if (!SaneSamples(b + lead, int(count)))
        return mode == kVpLoadPlacement ? RefuseMic(mic, 13) : 13;
    if (mode != kVpLoadPlacement) {
        // A model load only keeps the filter: the placement load that follows uses it.
        StoreModelFilter(micGroup, mic, mode);
        return 0;
    }
    const int length = int(header.length);
    int status = 0;
    if (Param(vpparam::kCascade) > 64 && (m_cacheMode == kVpCacheRead || m_cacheMode == kVpCacheWriteS))
        ReadCascadeCache(mic);
    ApplyModelCascade(mic, mode);
    ApplyPerspectiveAtLoad(mic, lead, length);
    if (m_cacheMode != kVpCacheRead || m_renderMode != kVpRenderNone)
        status = WriteRendered(mic);

    // The fade over the last samples, then silence.
    const int fadeStart = length - kVpFadeSamples;
    for (int i = 0; i < kVpFadeSamples; ++i)
        b[fadeStart + i] *= 1.0f - float(i) / float(kVpFadeSamples);
    DspZero(b + length, std::min(kVpResampleTaps, kVpWorkFloats - length));

    VpResampleImpulse(a, b, length, header.sampleRate, uint32_t(rate), m_coeffs.resampling);
    if (turbo)
        HalveTail(length);
    // What the shaping made of it (cascade caches and model filters included) is
    // checked again before the audio thread can hear it.
    if (!SaneSamples(a, length))
        return RefuseMic(mic, 13);
    if (PrepareSpectra(a, length, turbo) != 0)
        return RefuseMic(mic, kDspFailed);
    ReconfigureForHeader();
    m_failedMics &= ~(1u << mic);
    m_loadedMics |= 1u << mic;
    m_preparedFor = mic;
    return status;
}

void CVpEngDataIO::ReconfigureForHeader()
{
    const int length = int(m_header.length);
    if (m_state->impulseLength != length || m_state->order != VpPartitioningFor(length).order)
        SetImpulseLength(length);
    else
        m_state->flags.fetch_or(kVpFlagReconfigure, std::memory_order_acq_rel);
    for (int pair = 0; pair < 3; ++pair)
        Param(vpparam::kMidSide + 8 * pair) = (m_header.midSide >> pair) & 1 ? 127 : 0;
    Param(vpparam::kMidSide + 24) = 0;
}

void CVpEngDataIO::HalveTail(int length)
{
    // The tail at half rate: low-passed, then every second sample; only the outputs
    // kept (every second one of the whole tail) are filtered. The filter's output lies
    // kVpHalvingDelay samples into its window, so the last windows reach a few samples
    // past the impulse's end: there the impulse is silent, whatever an earlier, longer
    // load left in the buffer.
    float* a = m_work[0];
    float* b = m_work[1];
    const int c = VpPartitioningFor(length).c;
    const int kept = (length - c) / 2;
    const int reach = std::min(kVpWorkFloats, c - kVpHalvingDelay + 2 * (kept - 1) + kVpResampleTaps);
    if (reach > length)
        DspZero(a + length, reach - length);
    VpFilterUnityRate(b + c, a + c - kVpHalvingDelay, 2 * kept, m_coeffs.halving, 2);
    for (int i = 0; i < kept; ++i)
        a[c + i] = b[c + 2 * i];
}

int CVpEngDataIO::RefuseMic(int mic, int code)
{
    m_handedMics &= ~(1u << mic);
    m_failedMics |= 1u << mic;
    m_loadedMics &= ~(1u << mic);
    m_preparedFor = -1;
    return code;
}

int CVpEngDataIO::HandToMic(int mic)
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics || m_spectra == nullptr)
        return kVpInvalidParameter;
    // A microphone whose impulse did not load plays silence, not its previous impulse.
    if (m_preparedFor != mic)
        ClearSpectra(0);
    int result = 0;
    Command(m_state, kVpCmdLoadMic0 + mic, m_spectra, &result);
    m_preparedFor = -1;
    return result;
}

int CVpEngDataIO::ReadCascadeCache(int mic)
{
    const char* kind = m_cacheMode == kVpCacheWriteS ? "cascS" : "cascN";
    int candidates[5] = {mic, MicAttribute(mic) & 1, -1, -1, -1};
    for (int k = 1; k <= 3; ++k)
        candidates[k + 1] = candidates[1] + 2 * k;
    FILE* f = nullptr;
    for (int candidate : candidates) {
        if (candidate < 0 || candidate >= kVpMaxMics)
            continue;
        f = std::fopen(CacheFileName(kind, candidate).c_str(), "rb");
        if (f != nullptr)
            break;
    }
    if (f == nullptr)
        return 0;
    float* a = m_work[0];
    const size_t bytes = std::fread(a, 1, kVpCacheMaxBytes, f);
    std::fclose(f);
    const int n = int(bytes / sizeof(float));
    if (n == 0)
        return 0;
    const int length = int(m_header.length);
    ConvolveSignal(m_work[1], length, a, n, m_work[2]);
    DspCopy(m_work[2], m_work[1], length);
    return n;
}

void CVpEngDataIO::StoreModelFilter(int group, int mic, int mode)
{
    if (mode != kVpLoadOriginalModel && mode != kVpLoadReplacementModel)
        return;
    if (MicGroup(mic) != group || m_modelFilters == nullptr) {
        DspZero(m_work[1], kVpModelTaps);
        return;
    }
    const int side = mode == kVpLoadReplacementModel ? 1 : 0;
    ++m_filterGeneration;
    DspCopy(m_work[1], m_modelFilters + size_t(2 * mic + side) * kVpModelTaps, kVpModelTaps);
    m_state->flags.fetch_or(side ? VpReplacementModelBit(mic) : VpOriginalModelBit(mic),
                            std::memory_order_acq_rel);
}

void CVpEngDataIO::ApplyModelCascade(int mic, int mode)
{
    const uint32_t flags = m_state->flags.load(std::memory_order_acquire);
    const bool original = (flags & VpOriginalModelBit(mic)) && mode != kVpLoadOriginalModel;
    const bool replacement = (flags & VpReplacementModelBit(mic)) && mode != kVpLoadReplacementModel;
    if (!original && !replacement)
        return;
    float* a = m_work[0];
    float* b = m_work[1];
    float* c = m_work[2];
    const int length = int(m_header.length);
    int offset = 0;
    if (original) {
        ConvolveSignal(ModelFilter(mic, 0), kVpModelTaps, b, length, a);
        offset = kVpModelCascadeSkip;
    } else {
        DspCopy(b, a, length);
    }
    if (replacement) {
        ConvolveSignal(ModelFilter(mic, 1), kVpModelTaps, a + offset, length, c);
        DspCopy(c, b, length);
    } else {
        // The original model alone shapes the impulse too (whole: skipping its first
        // samples would move the impulse before its lead).
        DspCopy(a, b, length);
    }
}

void CVpEngDataIO::ApplyPerspectiveAtLoad(int mic, int lead, int length)
{
    const uint32_t flags = m_state->flags.load(std::memory_order_acquire);
    const bool enabled = (flags & VpMicFlag(mic)) && m_state->mic[mic] != nullptr;
    float* region = m_work[1] + lead;
    if (enabled) {
        DspCopy(region, m_state->perspective[mic], kVpPerspectiveRegion);
        m_loadLead[mic] = lead;
        m_loadRate[mic] = m_header.sampleRate;
    }
    const float e = VpShapePerspectiveAtLoad(
        region, VpParamWord(*m_state, vpparam::GroupDspOffset(kVpKindPerspective, mic)));
    DspMulC(region + kVpPerspectiveRegion, 1.0f / 64.0f, region + kVpPerspectiveRegion,
            length - kVpPerspectiveRegion);
    if (enabled) {
        m_state->perspectiveGain[mic] = e;
        int result = 0;
        Command(m_state, kVpCmdPublishLevel0 + mic, nullptr, &result);
    }
}

int CVpEngDataIO::WriteRendered(int mic)
{
    const int length = int(m_header.length);
    const int level = ClipLoaded(VpParamWord(*m_state, vpparam::GroupDspOffset(kVpKindLevel, mic)), 0, 127);
    const float target = VpLevelGain(level) * m_state->perspectiveGain[mic];
    DspMulC(m_work[1], target * kVpRenderScale, m_work[0], length);
    bool written = true;
    if (m_renderMode != kVpRenderHeaderOnly)
        written = WriteFloats(CacheFileName(m_renderMode == kVpRenderFiles ? "enc" : "cascN", mic), m_work[0],
                              sizeof(float) * size_t(length));
    if (m_renderMode != kVpRenderNone) {
        m_header.tailDefaults = uint32_t(Param(vpparam::kTailSwitch)) |
                                uint32_t(Param(vpparam::kTailSwitch + 8)) << 8 |
                                uint32_t(Param(vpparam::kTailSwitch + 16)) << 16 |
                                uint32_t(Param(vpparam::kTailSwitch + 24)) << 24;
        m_header.stereoDefaults = uint32_t(Param(vpparam::kInputMode)) |
                                  uint32_t(Param(vpparam::kStereoWidth)) << 8 |
                                  uint32_t(Param(vpparam::kStereoImage)) << 16;
        m_header.word2840 = uint32_t(VpParamWord(*m_state, 2840));
        if (m_renderMode != kVpRenderHeaderOnly)
            written = WriteFloats(m_cacheFolder + "\\enc.pcm", &m_header, sizeof m_header) && written;
    }
    return written ? 0 : 29;
}

void CVpEngDataIO::SetCascade(int value, bool stereo)
{
    const bool wasOn = Param(vpparam::kCascade) == 127;
    Param(vpparam::kCascade) = uint8_t(ClipLoaded(value, 0, 255));
    if (value == 127) {
        if (stereo)
            DeleteCacheFiles("cascS");
        m_cacheMode = stereo ? kVpCacheWriteS : kVpCacheWriteN;
        ReloadGroup(4, kVpLoadPlacement);
        m_cacheMode = kVpCacheRead;
        if (stereo)
            DeleteCacheFiles("cascS");
    } else if (wasOn) {
        m_cacheMode = kVpCacheRead;
        ReloadGroup(4, kVpLoadPlacement);
        DeleteCacheFiles("cascN");
    }
}

int CVpEngDataIO::GetCascade() const
{
    return m_state != nullptr ? Param(vpparam::kCascade) : 0;
}

void CVpEngDataIO::MoveCacheFiles()
{
    for (int m = 0; m < kVpMaxMics; ++m)
        MoveFileExA(CacheFileName("cascN", m).c_str(), CacheFileName("cascS", m).c_str(),
                    MOVEFILE_REPLACE_EXISTING);
}

void CVpEngDataIO::DeleteCacheFiles(const char* kind)
{
    for (int m = 0; m < kVpMaxMics; ++m)
        DeleteFileA(CacheFileName(kind, m).c_str());
}

int CVpEngDataIO::ApplyPerspectiveAtRunTime(int mic)
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics || !MicLoaded(mic) || m_loadRate[mic] == 0)
        return 0;
    const uint32_t flags = m_state->flags.load(std::memory_order_acquire);
    if (!(flags & VpMicFlag(mic)) || m_state->mic[mic] == nullptr)
        return 0;
    // The spectra change below otherwise than a load would make them.
    m_handedMics &= ~(1u << mic);
    const int length = m_state->impulseLength;
    const int rate = m_state->sampleRate;
    const int lead = m_loadLead[mic];
    float* a = m_work[0];
    float* b = m_work[1];
    // The load's impulse again, silent but for its kept start: cleared is what the
    // resampler reads.
    DspZero(b, std::min(kVpWorkFloats, length + kVpResampleTaps));
    DspCopy(m_state->perspective[mic], b + lead, kVpPerspectiveRegion);
    const float e =
        VpShapePerspective(b + lead, ClipLoaded(GetGroupValue(mic, kVpKindPerspective, false), 0, 2047));
    // The fade of a load, where the kept start reaches it.
    for (int i = 0; i < kVpFadeSamples; ++i)
        b[length - kVpFadeSamples + i] *= 1.0f - float(i) / float(kVpFadeSamples);
    DspZero(b + length, std::min(kVpResampleTaps, kVpWorkFloats - length));
    VpResampleImpulse(a, b, length, m_loadRate[mic], uint32_t(rate), m_coeffs.resampling);
    // Only outputs whose resampling window lies inside the kept start are known; the
    // partitions wholly below that point are replaced.
    const int64_t known = (int64_t(lead) + kVpPerspectiveRegion - kVpResampleTaps) * rate / m_loadRate[mic];
    const tVpPartitioning part = VpPartitioningFor(length);
    const bool turbo = (flags & kVpFlagTurbo) != 0;
    const int samples = known > 0 ? WholePartitions(int(std::min<int64_t>(known, length)), length, turbo) : 0;
    if (turbo)
        HalveTail(length);
    m_state->perspectiveGain[mic] = e;
    int result = 0;
    Command(m_state, kVpCmdPublishLevel0 + mic, nullptr, &result);
    if (samples == 0)
        return 0;
    if (PrepareSpectra(a, length, turbo) != 0)
        return 0;
    // In the Turbo layout the tail's spectra lie at half-rate positions.
    int count = turbo && samples > part.c ? part.c + (samples - part.c) / 2 : samples;
    Command(m_state, kVpCmdLoadSpectraStart0 + mic, m_spectra, &count);
    m_preparedFor = -1;
    return samples;
}
