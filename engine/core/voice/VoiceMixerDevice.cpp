// Device audio of the voice mixer: outside the host mode the engine writes its outputs
// into the device layer's buffer in the device's integer format at a position it
// advances itself, copies chosen output pairs into tap port rings, and takes the
// device's input channels into input strips. At half or a quarter of the device rate
// the outputs are upsampled by 2 or 4 and the inputs decimated by 2 or 4.
//
// Every sample goes through one address rule (DeviceSample) that checks it against the
// buffer the device layer gave, so offsets and positions from records cannot make the
// render write or read outside it.
#include "engine/core/voice/VoiceMixer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Upsampling rows: the first reproduces the window's fourth sample, the others lie
// between it and the fifth.
const float kUp2[2][8] = {
    {0, 0, 0, 0.999644f, 0, 0, 0, 0},
    {-0.008406f, 0.04643f, -0.152775f, 0.614562f, 0.614562f, -0.152775f, 0.04643f, -0.008406f},
};
const float kUp4[4][8] = {
    {0, 0, 0, 0.999644f, 0, 0, 0, 0},
    {-0.009917f, 0.045332f, -0.143814f, 0.892206f, 0.277194f, -0.081545f, 0.023051f, -0.003378f},
    {-0.008406f, 0.04643f, -0.152775f, 0.614562f, 0.614562f, -0.152775f, 0.04643f, -0.008406f},
    {-0.003378f, 0.023051f, -0.081545f, 0.277194f, 0.892206f, -0.143814f, 0.045332f, -0.009917f},
};
constexpr uint32_t kDecimateTaps = 28;
const float kDecimate2[kDecimateTaps] = {
    -0.001541f, -0.003727f, 0.001237f,  0.012822f,  0.010741f,  -0.013606f, -0.025027f,
    0.008113f,  0.041189f,  0.001735f,  -0.072172f, -0.032066f, 0.178934f,  0.39492f,
    0.395959f,  0.180357f,  -0.032392f, -0.073204f, 0.002172f,  0.042394f,  0.007711f,
    -0.026641f, -0.013447f, 0.013235f,  0.014334f,  -0.000516f, -0.006777f, -0.003095f,
};
const float kDecimate4[kDecimateTaps] = {
    -0.000152f, -0.00031f,  0.00085f,  0.004198f, 0.007342f, 0.00484f,   -0.007253f,
    -0.025256f, -0.035668f, -0.02078f, 0.029755f, 0.108757f, 0.190758f,  0.243096f,
    0.243096f,  0.190758f,  0.108757f, 0.029755f, -0.02078f, -0.035668f, -0.025256f,
    -0.007253f, 0.00484f,   0.007342f, 0.004198f, 0.00085f,  -0.00031f,  -0.000152f,
};

constexpr uint32_t kMaxBlockShift = 2;
constexpr uint32_t kRingBlockBytesIn = kBlockSamples * 4; // the history before a block
constexpr uint32_t kBusSlots = kBusRingMask / 4 + 1;      // 512 samples in a bus ring

// Fixed point to the device: 0x20000000 (2.0 at 2^28) is the device's full scale.
int32_t DeviceWord(int32_t v)
{
    if (v > 0x1FFFFFFF)
        return INT32_MAX;
    if (v <= -0x20000000)
        return INT32_MIN;
    return v * 4;
}

int32_t RoundSaturated(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(std::lrintf(v));
}

void WriteDeviceWord(uint8_t* dst, int32_t v, bool sixteen)
{
    if (sixteen) {
        const int16_t h = int16_t(v >> 16);
        memcpy(dst, &h, 2);
    } else {
        memcpy(dst, &v, 4);
    }
}

int32_t ReadDeviceWord(const uint8_t* src, bool sixteen)
{
    if (sixteen) {
        int16_t h;
        memcpy(&h, src, 2);
        return int32_t(uint32_t(uint16_t(h)) << 16);
    }
    int32_t v;
    memcpy(&v, src, 4);
    return v;
}

} // namespace

void CVoiceMixer::SetDeviceBuffers(uint8_t* output, uint32_t outputBytes, const uint8_t* input,
                                   uint32_t inputBytes)
{
    m_pDeviceOut = output;
    m_dwDeviceOutBytes = output ? outputBytes : 0;
    m_pDeviceIn = input;
    m_dwDeviceInBytes = input ? inputBytes : 0;
}

uint32_t CVoiceMixer::DeviceStride() const
{
    const bool sixteen = pEngine->dwOutputBits == 16;
    if (pEngine->dwOutputLayout == 2)
        return sixteen ? 4 : 8;
    return sixteen ? 2 : 4;
}

uint8_t* CVoiceMixer::DeviceSample(uint8_t* base, uint32_t bytes, uint32_t a, uint32_t offset,
                                   uint32_t channel, uint32_t index, uint32_t count) const
{
    if (!base)
        return nullptr;
    const uint32_t s = DeviceStride();
    const uint32_t width = pEngine->dwOutputBits == 16 ? 2 : 4;
    // In the interleaved layout a pair's record holds the frame offset; the odd channel
    // is the second half of each frame.
    const uint64_t first = uint64_t(a) + offset +
                           (pEngine->dwOutputLayout == 2 ? (channel & 1) * (s / 2) : 0) + uint64_t(index) * s;
    const uint64_t last = first + uint64_t(count ? count - 1 : 0) * s + width;
    if (last > bytes)
        return nullptr;
    return base + first;
}

uint32_t CVoiceMixer::OutputOffset(uint32_t k) const
{
    const uint32_t record = pEngine->dwOutputLayout == 2 ? k / 2 : k;
    return pEngine->HwOutputs[record].dwDeviceOffset;
}

uint32_t CVoiceMixer::InputOffset(uint32_t c) const
{
    const uint32_t record = pEngine->dwOutputLayout == 2 ? c / 2 : c;
    return record < uint32_t(kHwInputs) ? pEngine->HwInputs[record].dwDeviceOffset : 0;
}

// ---------------------------------------------------------------------------------
// Output

uint32_t CVoiceMixer::WriteDeviceOutputs(uint32_t a, uint32_t b)
{
    tLumoraEngine* e = pEngine;
    const uint32_t shift = e->dwBlockShift;
    // Without a device layer, or at a shift the device cannot take, nothing is written
    // and the position stays.
    if (shift > kMaxBlockShift || !m_pDeviceOut)
        return 0;
    const uint32_t channels = OutputChannelLimit();
    for (uint32_t k = 0; k + 1 < channels; k += 2)
        BusToFixed(OutBus(k) + b, kBlockSamples);
    const bool sixteen = e->dwOutputBits == 16;
    const uint32_t s = DeviceStride();
    const uint32_t n = kBlockSamples << shift;
    for (uint32_t k = 0; k < channels; ++k) {
        uint8_t* dst = DeviceSample(m_pDeviceOut, m_dwDeviceOutBytes, a, OutputOffset(k), k, 0, n);
        if (!dst)
            continue;
        if (shift == 0) {
            const int32_t* v = reinterpret_cast<const int32_t*>(OutBus(k) + b);
            for (uint32_t i = 0; i < kBlockSamples; ++i, dst += s)
                WriteDeviceWord(dst, DeviceWord(v[i]), sixteen);
        } else if (shift == 1) {
            UpsampleOutput2(OutBus(k), b, dst, s, e->dwOutputBits, kBlockSamples);
        } else {
            UpsampleOutput4(OutBus(k), b, dst, s, e->dwOutputBits, kBlockSamples);
        }
    }
    const uint32_t g = n * s;
    WriteOutputTaps(a, g);
    return g;
}

namespace {

template <int Rows>
void Upsample(const float (&table)[Rows][8], uint8_t* bus, uint32_t p, uint8_t* dst, uint32_t s,
              uint32_t bits, uint32_t n)
{
    const int32_t* ring = reinterpret_cast<const int32_t*>(bus);
    // The window ends at the sample being written, so the first row, which reproduces
    // the window's fourth sample, puts the output four samples behind the bus.
    uint32_t start = (p / 4 + kBusSlots - 7) % kBusSlots;
    for (uint32_t i = 0; i < n; ++i) {
        float w[8];
        for (uint32_t t = 0; t < 8; ++t)
            w[t] = float(ring[(start + t) % kBusSlots]);
        for (int r = 0; r < Rows; ++r) {
            float sum = 0;
            for (uint32_t t = 0; t < 8; ++t)
                sum += w[t] * table[r][t];
            WriteDeviceWord(dst, DeviceWord(RoundSaturated(sum)), bits == 16);
            dst += s;
        }
        start = (start + 1) % kBusSlots;
    }
}

} // namespace

void UpsampleOutput2(uint8_t* bus, uint32_t p, uint8_t* dst, uint32_t s, uint32_t bits, uint32_t n)
{
    Upsample(kUp2, bus, p, dst, s, bits, n);
}

void UpsampleOutput4(uint8_t* bus, uint32_t p, uint8_t* dst, uint32_t s, uint32_t bits, uint32_t n)
{
    Upsample(kUp4, bus, p, dst, s, bits, n);
}

void CVoiceMixer::WriteOutputTaps(uint32_t base, uint32_t bytes)
{
    tLumoraEngine* e = pEngine;
    if (e->dwStateFlags & kStateDiskWorker)
        return;
    const bool sixteen = e->dwOutputBits == 16;
    const uint32_t channels = OutputChannelLimit();
    int visits = 0;
    for (tHostPortRecord* port = e->pTapList; port && visits < kHostPorts; port = port->pNextPort, ++visits) {
        if ((port->dwFlags & (kPortInUse | kPortOpen)) != (kPortInUse | kPortOpen) ||
            (port->dwFlags & kPortEffectRing))
            continue;
        const int32_t owner = port->lOwner;
        uint8_t* ring = port->pBufferMapped[0];
        const uint64_t ringBytes = uint64_t(port->dwRingMask) + 1;
        const bool raw = (port->dwFlags & kPortFloat) != 0;
        // The two-channel formats read the owner and the channel after it.
        if (owner < 0 || uint32_t(owner) + (raw ? 0u : 1u) >= channels || !ring)
            continue;
        uint32_t written = 0;
        if (raw) {
            const uint8_t* src = DeviceSample(m_pDeviceOut, m_dwDeviceOutBytes, base,
                                              OutputOffset(uint32_t(owner)), uint32_t(owner), 0, 1);
            if (!src || uint64_t(src - m_pDeviceOut) + bytes > m_dwDeviceOutBytes || bytes > ringBytes)
                continue;
            if (uint64_t(port->dwPosition) + bytes > ringBytes)
                port->dwPosition = 0;
            memcpy(ring + port->dwPosition, src, bytes);
            written = bytes;
        } else {
            const uint32_t frameBytes = (port->dwFlags & 0x800) ? 8 : (port->dwFlags & 0x400) ? 6 : 4;
            if (!(port->dwFlags & (0x200 | 0x400 | 0x800)))
                continue;
            written = kBlockSamples * frameBytes;
            const uint8_t* l = DeviceSample(m_pDeviceOut, m_dwDeviceOutBytes, base,
                                            OutputOffset(uint32_t(owner)), uint32_t(owner), 0, kBlockSamples);
            const uint8_t* r =
                DeviceSample(m_pDeviceOut, m_dwDeviceOutBytes, base, OutputOffset(uint32_t(owner) + 1),
                             uint32_t(owner) + 1, 0, kBlockSamples);
            if (!l || !r || written > ringBytes)
                continue;
            if (uint64_t(port->dwPosition) + written > ringBytes)
                port->dwPosition = 0;
            uint8_t* dst = ring + port->dwPosition;
            const uint32_t s = DeviceStride();
            for (uint32_t i = 0; i < kBlockSamples; ++i) {
                for (const uint8_t* src : {l + i * s, r + i * s}) {
                    const int32_t v = ReadDeviceWord(src, sixteen);
                    if (frameBytes == 8) {
                        memcpy(dst, &v, 4);
                    } else if (frameBytes == 6) {
                        const uint32_t u = uint32_t(v) >> 8;
                        dst[0] = uint8_t(u);
                        dst[1] = uint8_t(u >> 8);
                        dst[2] = uint8_t(u >> 16);
                    } else {
                        const int16_t h = int16_t(v >> 16);
                        memcpy(dst, &h, 2);
                    }
                    dst += frameBytes / 2;
                }
            }
        }
        port->dwPosition += written;
        port->dwValue52 += written;
        if (port->dwPosition > port->dwRingMask)
            port->dwPosition = 0;
    }
}

// ---------------------------------------------------------------------------------
// Input

void FixedToFloat(const int32_t* src, float* dst, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        dst[i] = float(src[i]) * (1.0f / 2147483648.0f);
}

void DecimateInput(const float* src, float* dst, uint32_t n, uint32_t shift)
{
    const float* taps = shift == 1 ? kDecimate2 : kDecimate4;
    const uint32_t step = 1u << shift;
    for (uint32_t j = 0; j < n / step; ++j) {
        float sum = 0;
        for (uint32_t t = 0; t < kDecimateTaps; ++t)
            sum += src[j * step + t] * taps[t];
        dst[j] = sum;
    }
}

void CVoiceMixer::ReadInputs(uint32_t a, uint32_t b)
{
    tLumoraEngine* e = pEngine;
    const uint32_t shift = e->dwBlockShift;
    // The input buffers hold blocks of up to 128 samples: a larger shift reads nothing.
    if (shift > kMaxBlockShift)
        return;
    const uint32_t n = kBlockSamples << shift;
    // Without a device layer (the plug-in) no strip takes device input.
    if (!m_pDeviceIn) {
        dwInputToggle = dwInputToggle ? 0 : 4 * n;
        return;
    }
    const uint32_t pairs = e->dwInputPairs < kInputBuffers / 2 ? e->dwInputPairs : kInputBuffers / 2;
    const uint32_t strips = StripLimit();
    for (uint32_t i = 0; i + 1 < strips; i += 2) {
        tStripRecord& rec = e->Strips[i];
        if (!(rec.dwFlags & kStripHasInput))
            continue;
        const bool mono = (rec.dwFlags & kStripMonoSource) != 0;
        const uint32_t c = rec.dwInputSource;
        // A source read from saved state is checked like one set through control.
        if (c >= 2 * pairs || (!mono && c + 1 >= 2 * pairs))
            continue;
        rec.bActive = e->Strips[i + 1].bActive = 1;
        // A mono source fills the left buffer only and the right strip copies it.
        const uint32_t sides = mono ? 1 : 2;
        for (uint32_t side = 0; side < sides; ++side) {
            const uint32_t ch = c + side;
            int32_t* buf = reinterpret_cast<int32_t*>(pInputBuf[ch] + kRingBlockBytesIn + dwInputToggle);
            const uint8_t* src = DeviceSample(const_cast<uint8_t*>(m_pDeviceIn), m_dwDeviceInBytes, a,
                                              InputOffset(ch), ch, 0, n);
            if (src) {
                const uint32_t s = DeviceStride();
                for (uint32_t k = 0; k < n; ++k)
                    buf[k] = ReadDeviceWord(src + k * s, e->dwOutputBits == 16);
            } else {
                memset(buf, 0, n * 4);
            }
            float* bus = reinterpret_cast<float*>(StripBus(i + side) + b);
            if (shift == 0) {
                FixedToFloat(buf, bus, kBlockSamples);
            } else {
                float* f = reinterpret_cast<float*>(buf);
                FixedToFloat(buf, f, n);
                DecimateInput(reinterpret_cast<const float*>(pInputBuf[ch] + dwInputToggle), bus, n, shift);
                if (dwInputToggle)
                    memcpy(pInputBuf[ch], pInputBuf[ch] + dwInputToggle + 4 * n, kRingBlockBytesIn);
            }
        }
        if (mono)
            memcpy(StripBus(i + 1) + b, StripBus(i) + b, kBlockSamples * 4);
    }
    dwInputToggle = dwInputToggle ? 0 : 4 * n;
}
