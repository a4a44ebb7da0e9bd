// The convolution engine's audio-thread side: the block processing over a state block
// and the engine command entry. It allocates nothing while processing; the commands
// that create and free microphone buffers run on the UI thread.
#pragma once

#include "fx/convolution/engine/VpEngState.h"

// Command codes.
enum : int
{
    kVpCmdCreateMic0 = 8, // 8 << m creates microphone m
    kVpCmdLoadMic0 = 257,
    kVpCmdShutdown = 264,
    kVpCmdRemoveMic0 = 265,
    kVpCmdRoute = 272,
    kVpCmdClearTails = 273,
    kVpCmdLoadSpectraStart0 = 274,
    kVpCmdPublishLevel0 = 281,
    kVpCmdTailExtension0 = 288,
    kVpCmdSimStereo0 = 295,
};

constexpr int kVpInvalidParameter = 87;

class CVpEngDsp
{
public:
    explicit CVpEngDsp(tVpEngState& state) : m_s(state) {}

    // Points output channel k at bus + k x stride and the inputs at the first two
    // channels, then renders the block in place. Only 32-sample blocks are processed.
    void ProcessBlock(float* bus, int count);
    void RenderBlock(int count);
    // One microphone's convolution and output mix; 87 for an index above 6.
    int ConvolveMics(int mic, int count);
    // Resets every position for the stored order and length (clears every tail).
    void Reconfigure();
    // The engine command entry: always 0; the command's own result goes to *result.
    int Command(int code, void* arg, int* result);
    // Hands microphone `mic` again the spectra it plays next (a buffer handed and not
    // yet taken, else the one in place), as the load command would hand the same
    // spectra: a fresh buffer with silent rings. UI thread, like the load command.
    int RepostMic(int mic);

    // Aims the microphone's ramps at the targets its parameters give.
    void UpdateRamps(int mic);
    // Makes a stereo pair out of the microphone's wet signal on its channel and the
    // partner channel (simulated stereo input mode).
    void SimulatedStereo(int mic, int channel);

private:
    // Whether the microphone's group is summed to mono (it hears the centre input).
    bool TakesCentre(int mic) const { return m_s.centreFlag[m_s.micGroup[mic] & 3] != 0; }
    void FeedSource(int source, const float* block, bool turbo);
    // The per-partition form's tail spectrum of a complete segment.
    void TransformTailSegment(int source, const float* segment);
    void PerPartition(int mic, int spectra, bool tail, bool turbo);
    // `late`, when given, receives the same output as `ring` (the late tail). Without
    // `input` the steps only move on: nothing is heard yet.
    void RunPass(tVpPassState& pass, int steps, const float* spectra, const float* input, int spectrumSize,
                 int spectraEnd, int partition, const tSigFftSpec* fft, float* ring, int shift,
                 float* late = nullptr);
    // Whether a tail partition at this spectrum offset belongs to the late tail that
    // feeds the tail extension.
    bool IsLateTail(int spectrumOffset) const;
    // The tail extension network of one microphone for the block: the late tail in R2
    // through a damped comb and two coupled delay lines (kept in R3), added into R0.
    void TailExtension(int mic);
    // The accumulated form (state's spectra history present).
    void StoreTailSpectrum(int source, const float* segment);
    void StoreHeadSpectrum(int source);
    void FlushSum(float* sum, int size, const tSigFftSpec* fft, float* ring, int base, int partition,
                  int shift);
    void HeadAccumulated(int mic, int source);
    void TailAccumulated(int mic, int source, bool turbo);
    // The long partitions (accumulated form at the full rate): whether they run, the
    // block's input and forward transforms, a microphone's products and inverse
    // transform, and their set-up for the stored order and length.
    bool LongPartitionsOn(bool turbo) const;
    void FeedLong(bool centre);
    void LongAccumulated(int mic, int source);
    void ReconfigureLong(int c, int order, int length, bool turbo);
    // ring[pos ...] -= src over len samples, wrapping at the ring's end.
    static void SubtractIntoRing(const float* src, float* ring, int pos, int len);
    // The audio thread's side of a load: a waiting buffer replaces the microphone's
    // and carries on from its control area.
    void TakeLoadedMic(int mic);
    // The master mute on the channels the effect writes, faded so that it never clicks.
    void ApplyMasterMute();
    // The loading side: a buffer with the spectra waits for the audio thread (or is put
    // in place at once when nothing renders on another thread). 0, or 8 without memory.
    int PostLoadedMic(int mic, const float* spectra);
    // Frees what an earlier load left: a buffer still waiting, or the one replaced.
    void SettleLoadedMic(int mic);
    // Keeps a buffer no block reads any more as the spare, or frees it.
    void KeepOrFree(tVpMicBuffer* buffer);
    int CreateMic(int mic);
    void RemoveMic(int mic, bool freeBuffer);
    void FillRings(tVpMicBuffer* buffer);
    void WaitOutBlock();
    float* SourceCopy(int mic);

    tVpEngState& m_s;
};
