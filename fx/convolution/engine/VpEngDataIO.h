// The convolution effect's engine object: it sets up the convolution engine on the
// state block the host allots, prepares impulse spectra on the UI thread, and runs the
// blocks and commands of the engine.
#pragma once

#include <cstdint>

#include "fx/convolution/engine/VpEngDsp.h"

// The five words the host passes when the effect is inserted into a slot.
struct tVpEffectSetup
{
    int32_t mode;
    int32_t sampleRate;
    int32_t strideBytes; // of the bus buffer's channels
    int32_t channelCount;
    int32_t firstChannel;
};

// The partitioning of an impulse of padded length L: tail partition c and tail FFT
// order O (head partitions are c/8 long, transformed with order O - 3).
struct tVpPartitioning
{
    int c;
    int order;
};
// Valid padded lengths are the powers of two from 8,192 to 131,072.
bool VpValidImpulseLength(int length);
tVpPartitioning VpPartitioningFor(int length);

class CVpEngDataIO
{
public:
    CVpEngDataIO();
    ~CVpEngDataIO();
    CVpEngDataIO(const CVpEngDataIO&) = delete;
    CVpEngDataIO& operator=(const CVpEngDataIO&) = delete;

    // Sets the engine up on state (zeroed by the host, sizeof(tVpEngState) bytes at
    // least): selects the signal routines, makes the six transforms (orders 12 to 7),
    // configures for 131,072-sample impulses and makes the anti-denormal block. 0, or
    // 1287 when a transform could not be made (the engine then leaves blocks alone).
    int Init(const tVpEffectSetup& setup, tVpEngState* state);
    tVpEngState* State() const { return m_state; }

    void ProcessBlock(tVpEngState* state, float* bus, void* unused, int count);
    int Command(tVpEngState* state, int code, void* arg, int* result);

    // Takes a new impulse length: stores O and L and asks the next block to
    // reconfigure (which clears every tail). 87 for a length that is no power of two
    // from 8,192 to 131,072.
    int SetImpulseLength(int length);

    // The spectra of every partition of impulse (L samples; in the Turbo layout the
    // c head samples followed by the (L - c) / 2 half-rate tail samples) into spectra
    // (2L floats; Turbo L + c). 0, 87 for a bad length, 1287 when a transform failed.
    int PrepareImpulse(float* spectra, const float* impulse, int length, bool turbo);
    int PrepareImpulsePartitions(float* headWork, float* tailWork, int c, int tailPartition, int total,
                                 int tailOrder, int order, const float* impulse, float* spectra,
                                 uint8_t* fftWork, bool accurate);

    // How the engine waits out a block before it frees a microphone buffer that the
    // audio thread may be reading.
    void SetRenderFence(void (*wait)(void* context), void* context);

private:
    tVpEngState* m_state;
    float* m_headWork;
    float* m_tailWork;
    float* m_fftWork;
    tVpSpectraHistory* m_history;
    bool m_firstPrepare;
    uint32_t m_denormalSeed;
};
