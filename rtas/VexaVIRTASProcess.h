// The shell's process as the host's real-time audio path runs it: two buffered MIDI
// input nodes, the render callback that hands the node's packets and the audio block to
// the instrument, and the output meters.
//
// RenderAudio and the packet callbacks run on the host's render thread: the packet
// array is sized when the process is made and nothing is allocated there.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/VendorProtocol.h"
#include "rtas/VexaVIProcess.h"

constexpr int32_t kMidiNodeEvents = 8192;
constexpr uint16_t kMainNodeChannels = 0xFFFF;
constexpr uint16_t kOtherNodeChannels = 4;
constexpr int32_t kMeterCount = 48;
constexpr double kMeterHoldDecay = 0.7;
// A meter at or above full scale answers the largest value there is.
constexpr int32_t kMeterFullScale = INT32_MAX;
// The processing mode value given for a stereo main output, and for any other.
constexpr int32_t kStereoProcessingMode = 2;
constexpr int32_t kOtherProcessingMode = 128;

static_assert(sizeof(RtasMidiPacket) == sizeof(tPlugInMidiPacket) &&
              offsetof(RtasMidiPacket, bMidi) == offsetof(tPlugInMidiPacket, fData));

class CVexaVIRTASProcess : public CVexaVIProcess, public CEffectProcessRTAS, public IMidiPacketSink
{
public:
    explicit CVexaVIRTASProcess(bool multiOutput);
    ~CVexaVIRTASProcess() override;

    ComponentResult EffectInit() override;
    void RenderAudio(float** inputs, float** outputs, int32_t frames) override;
    void UpdateControlValue(int32_t index, double value) override;
    int32_t GetMeterValue(int32_t index) override;

    // ---- Packet callbacks of the first MIDI node ------------------------------------
    int32_t ClearPackets(int32_t* outFlag) override;
    int32_t AddPacket(const tPlugInMidiPacket* packet, bool drop, int32_t* outFlag) override;

    int32_t GetPacketCount() const { return m_packetCount; }
    const tPlugInMidiPacket* GetPackets() const { return m_packets.data(); }
    double GetGain() const { return m_gain; }

private:
    CBufferedMidiNode* m_mainNode;
    CBufferedMidiNode* m_otherNode;
    std::vector<tPlugInMidiPacket> m_packets; // kMidiNodeEvents, fixed
    int32_t m_packetCount;
    float m_peak[kMeterCount];
    float m_hold[kMeterCount];
    double m_outputFactor[kMeterCount];
    double m_gain;
    int32_t m_discrete;
};

// The factories of the two plug-in types.
CEffectProcess* CreateVexaVIRTASProcess();
CEffectProcess* CreateVexaVIRTASProcessMulti();
