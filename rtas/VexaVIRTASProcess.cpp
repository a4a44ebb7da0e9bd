/*
 * Collects the MIDI packets of the first node in a fixed array through ClearPackets and AddPacket,
 * then has RenderAudio pass them to the instrument wrapper together with the audio buffers. The
 * finished output is scanned for peaks, which GetMeterValue later reads and resets. EffectInit
 * makes the MIDI nodes, so until it succeeds a render carries no packets.
 */
#include "rtas/VexaVIRTASProcess.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/rtas/EffectGroup.h"
#include "rtas/VstPlugin.h"

namespace {

constexpr size_t kMaxNodeName = 63;

} // namespace

CVexaVIRTASProcess::CVexaVIRTASProcess(bool multiOutput)
    : CVexaVIProcess(multiOutput), m_mainNode(nullptr), m_otherNode(nullptr),
      m_packets(size_t(kMidiNodeEvents)), m_packetCount(0), m_peak(), m_hold(), m_gain(1.0), m_discrete(0)
{
    for (double& factor : m_outputFactor)
        factor = 1.0;
}

CVexaVIRTASProcess::~CVexaVIRTASProcess()
{
    // The nodes hold this object as their packet sink, so they are removed before the base
    // destructor deletes the wrapper.
    RemoveMidiNode(m_mainNode);
    RemoveMidiNode(m_otherNode);
}

ComponentResult CVexaVIRTASProcess::EffectInit()
{
    CreateControlsAndStems();
    SetProcessingMode(GetMainOutputChannels() == 2 ? kStereoProcessingMode : kOtherProcessingMode);
    // A failure here returns before any node is made; m_mainNode stays null and RenderAudio counts
    // no packets.
    const ComponentResult result = CVexaVIProcess::EffectInit();
    if (result != kPlugInNoErr)
        return result;

    // The first node carries the type's name (its longest variant).
    std::string name = GetType() ? GetType()->GetNames() : std::string();
    // Without a "\n" the find gives npos and the whole name is kept; "Synth One\nSynOne" gives
    // "Synth One". The result is then cut to 63 characters.
    name = name.substr(0, name.find('\n')).substr(0, kMaxNodeName);
    m_mainNode = new CBufferedMidiNode(this, name.c_str(), kMidiNodeEvents, false);
    AddMidiNode(m_mainNode);
    m_mainNode->Enable(kMainNodeChannels);
    m_otherNode = new CBufferedMidiNode(this, "", kMidiNodeEvents, true);
    AddMidiNode(m_otherNode);
    m_otherNode->Enable(kOtherNodeChannels);
    return kPlugInNoErr;
}

void CVexaVIRTASProcess::RenderAudio(float** inputs, float** outputs, int32_t frames)
{
    int32_t count = m_mainNode ? m_mainNode->UpdateToWindow(GetWindowStart(), frames) : 0;
    // Never more than the packets actually kept.
    if (count > m_packetCount)
        count = m_packetCount;
    const int32_t outputCount = GetTotalOutputCount();
    if (CVstPlugin* plugin = GetPlugin()) {
        plugin->Process(inputs, outputs, frames, count, m_packets.data());
    } else {
        for (int32_t c = 0; c < outputCount; ++c)
            if (outputs[c] != nullptr)
                memset(outputs[c], 0, sizeof(float) * size_t(frames));
    }
    // Peaks of what the outputs carry, for the meters.
    for (int32_t c = 0; c < outputCount && c < kMeterCount; ++c) {
        const float* out = outputs[c];
        if (out == nullptr)
            continue;
        // Starts from the kept peak, so the loudest sample of several blocks survives until the
        // meter is read.
        float peak = m_peak[c];
        for (int32_t i = 0; i < frames; ++i) {
            const float v = std::fabs(out[i]);
            if (v > peak)
                peak = v;
        }
        m_peak[c] = peak;
    }
}

void CVexaVIRTASProcess::UpdateControlValue(int32_t index, double value)
{
    if (index == kGainControl)
        m_gain = value;
    else if (index == kDiscreteControl)
        m_discrete = int32_t(value);
}

int32_t CVexaVIRTASProcess::GetMeterValue(int32_t index)
{
    if (index < 1 || index > kMeterCount)
        return 0;
    const int32_t c = index - 1;
    // The louder of new peak and decayed hold is shown. A single peak of 0.5 answers 1073741824
    // and leaves a hold of 0.35; the next read, with no new peak, shows 0.35 and leaves 0.245.
    double v = m_peak[c] > m_hold[c] ? m_peak[c] : m_hold[c];
    m_hold[c] = float(v * kMeterHoldDecay);
    m_peak[c] = 0.0f;
    // Values from 1.0 up would overflow int32_t in the scaling below.
    if (!(v < 1.0))
        return kMeterFullScale;
    return int32_t(v * 2147483648.0);
}

int32_t CVexaVIRTASProcess::ClearPackets(int32_t* outFlag)
{
    m_packetCount = 0;
    if (outFlag)
        *outFlag = 1;
    return 0;
}

int32_t CVexaVIRTASProcess::AddPacket(const tPlugInMidiPacket* packet, bool drop, int32_t* outFlag)
{
    // A full array refuses the packet rather than grow on the render thread.
    if (drop || packet == nullptr || m_packetCount >= int32_t(m_packets.size())) {
        // The flag alone tells a refused packet from a stored one; the return value is 0 for both.
        if (outFlag)
            *outFlag = 0;
        return 0;
    }
    m_packets[size_t(m_packetCount++)] = *packet;
    if (outFlag)
        *outFlag = 1;
    return 0;
}

CEffectProcess* CreateVexaVIRTASProcess()
{
    return new CVexaVIRTASProcess(false);
}

CEffectProcess* CreateVexaVIRTASProcessMulti()
{
    return new CVexaVIRTASProcess(true);
}
