#include "engine/services/client/VexaUserInterface.h"

#include <cstring>

#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/base/RenderFence.h"
#include "engine/services/access/HostPortTable.h"
#include "platform/vst2/VstAbi.h"
#include "utils/Settings.h"

namespace {

volatile LONG s_pluginCount = 0;

constexpr uint8_t kActiveSensing = 0xFE;
constexpr uint32_t kMinRingBytes = 4 * 2 * kRenderChunk;
constexpr uint32_t kMaxRingBytes = 1u << 28;

bool IsPowerOfTwo(uint32_t v)
{
    return v && (v & (v - 1)) == 0;
}

// A host MIDI record: status and masked data bytes, port 0, due at `time` on the
// engine's sample clock.
tMidiEventRecord HostRecord(uint8_t status, uint8_t d1, uint8_t d2, uint32_t time)
{
    tMidiEventRecord rec{};
    rec.bStatus = status;
    rec.bData1 = uint8_t(d1 & 0x7F);
    rec.bData2 = uint8_t(d2 & 0x7F);
    rec.bPort = 0;
    rec.dwTime = time;
    rec.dwTimeHigh = 0;
    rec.dwFlags = 0;
    return rec;
}

} // namespace

CVexaUserInterface::CVexaUserInterface(uint32_t type, tLumoraEngine* engine)
    : CXSEngine(type, engine), m_portTable(nullptr), m_startError(0), m_outputCount(2), m_remainder(0),
      m_readPos(0), m_sampleRate(-1), m_blockSize(-1), m_ringBytes(-1), m_countedPlugin(false),
      m_hostRingTurn(0)
{
    m_portTable = new CHostPortTable(m_engine);
    const DWORD outputs = ReadSettingDword(SettingId::NActiveOuts50, 2);
    m_outputCount = outputs < DWORD(kMaxOutputs) ? int32_t(outputs) : kMaxOutputs;
    if (m_engine && !(m_engine->dwHostOptions & kHostOptInProcess)) {
        if (s_pluginCount == 0)
            SetAudioActive(false);
        InterlockedIncrement(&s_pluginCount);
        m_countedPlugin = true;
    }
    for (int i = 0; i < kMaxOutputs; ++i) {
        m_outputPort[i] = -1;
        m_outputRing[i] = nullptr;
        m_holdValue[i] = 0.0f;
    }
}

CVexaUserInterface::~CVexaUserInterface()
{
    // Ports of a client that goes while audio runs are given back to the engine.
    if (IsAudioActive())
        StopAudio();
    delete m_portTable;
    m_portTable = nullptr;
    if (m_countedPlugin)
        InterlockedDecrement(&s_pluginCount);
    if (s_pluginCount == 0)
        SetAudioActive(false);
}

LONG CVexaUserInterface::PluginCount()
{
    return s_pluginCount;
}

void CVexaUserInterface::Reset(uint32_t flags)
{
    if ((flags & 0x40) && m_outputPort[0] >= 0)
        m_readPos = uint32_t(m_portTable->GetValue(m_outputPort[0], kPortQueryPosition));
    CXSEngine::Reset(flags);
}

void CVexaUserInterface::SetOutputCount(int n)
{
    if (n < 0 || n > kMaxOutputs)
        return;
    if (IsAudioActive() && n != m_outputCount) {
        // The render never sees the new count with the old outputs: they go first.
        StopAudio();
        m_outputCount = n;
        StartAudio(m_ringBytes, m_sampleRate, -1);
        RouteOutputs();
    } else {
        m_outputCount = n;
    }
    WriteSettingDword(SettingId::NActiveOuts50, DWORD(m_outputCount));
}

void CVexaUserInterface::SetSampleRate(int rate)
{
    // A rate of no samples would leave the engine dividing by it.
    if (rate <= 0)
        return;
    WriteSettingDword(SettingId::OutputSampleRate51, DWORD(rate));
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    if (m_engine && (m_engine->dwHostOptions & kHostOptInProcess))
        SetSampleRateFields(uint32_t(rate));
    else
        RestartAudio();
}

int32_t CVexaUserInterface::MaxBlock() const
{
    return m_ringBytes > 0 ? m_ringBytes / 4 - int32_t(kRenderChunk - 1) : 0;
}

bool CVexaUserInterface::SetBlockSize(int n)
{
    if (n <= 0 || (m_ringBytes > 0 && n > MaxBlock()))
        return false;
    m_blockSize = n;
    return true;
}

int32_t CVexaUserInterface::CreateOutputPort(int channel)
{
    if (m_portTable->IsChannelOwned(channel))
        return -1;
    const int32_t index = m_portTable->ClaimPort(kPortKindOutput);
    if (index >= 0) {
        tHostPortProps props{};
        props.dwRingMask = uint32_t(m_ringBytes) - 1;
        props.lOwner = channel;
        m_portTable->SetProperties(index, kPropRingMask | kPropOwner, &props);
    }
    return index;
}

bool CVexaUserInterface::StartAudio(int ringBytes, int rate, int outputs)
{
    if (outputs != -1)
        SetOutputCount(outputs);
    m_startError = 0;
    // Rings are whole powers of two that hold at least two chunks.
    if (!m_engine || IsAudioActive() || ringBytes < int(kMinRingBytes) ||
        uint32_t(ringBytes) > kMaxRingBytes || !IsPowerOfTwo(uint32_t(ringBytes))) {
        m_startError = -1;
        return false;
    }
    SetSampleRate(rate);
    SetRewireMode(1);
    SetMidiInputsOpen(false);

    m_remainder = 0;
    m_readPos = 0;
    m_ringBytes = ringBytes;
    if (m_blockSize == -1 || m_blockSize > MaxBlock())
        m_blockSize = MaxBlock();

    // The render finds channel 0's port last: by then every ring it may read is in place.
    int32_t ports[kMaxOutputs] = {};
    for (int i = 0; i < m_outputCount; ++i) {
        ports[i] = CreateOutputPort(i);
        m_portTable->Control(ports[i], kPortOpOpen, nullptr);
        m_outputRing[i] = ports[i] < 0
                              ? nullptr
                              : reinterpret_cast<float*>(m_portTable->GetValue(ports[i], kPortQueryBuffer));
    }
    for (int i = m_outputCount - 1; i >= 0; --i) {
        MemoryBarrier();
        m_outputPort[i] = ports[i];
    }
    SetAudioActive(true);
    if (!IsEngineRunning() && !StartDiskEngine()) {
        // The disk engine's failure is reported even when the engine has no error word
        // of its own for it.
        m_startError = int32_t(GetEngineError());
        if (m_startError == 0)
            m_startError = -1;
    }
    return m_startError == 0;
}

bool CVexaUserInterface::StopAudio()
{
    m_startError = 0;
    if (!m_engine)
        return true;
    const int ports = m_portTable->CountPorts(1);
    if (ports == 0 && !IsAudioActive())
        return true;
    if (!StopDiskEngine()) {
        m_startError = int32_t(GetEngineError());
        if (m_startError == 0)
            m_startError = -1;
    }
    // The render loses the outputs first (channel 0's port ends every host block at
    // once), and a host block still running ends before a ring goes.
    int32_t held[kMaxOutputs];
    for (int i = 0; i < kMaxOutputs; ++i) {
        held[i] = m_outputPort[i];
        m_outputPort[i] = -1;
        MemoryBarrier();
    }
    WaitForRenderFence(m_engine);
    // Every output that holds a port gives it back; outputs without one are skipped.
    for (int i = 0; i < kMaxOutputs; ++i) {
        if (held[i] >= 0) {
            m_portTable->Control(held[i], kPortOpClose, nullptr);
            m_portTable->ReleasePort(held[i]);
        }
        m_holdValue[i] = 0.0f;
        m_outputRing[i] = nullptr;
    }
    SetAudioActive(false);
    SetRewireMode(0);
    return m_startError == 0;
}

void CVexaUserInterface::RestartAudio()
{
    if (!IsAudioActive())
        return;
    StopAudio();
    StartAudio(m_ringBytes, m_sampleRate, m_outputCount);
}

void CVexaUserInterface::RouteOutputs()
{
    if (!m_engine || !(m_engine->dwHostOptions & kHostOptInProcess))
        return;
    // The engine's mixer reset feeds each active output pair from its own strip pair.
    Reset(0x4000000u);
}

float* CVexaUserInterface::GetOutputBuffer(int channel) const
{
    const int32_t port = GetOutputPort(channel);
    if (port < 0)
        return nullptr;
    return reinterpret_cast<float*>(m_portTable->GetValue(port, kPortQueryBuffer));
}

int32_t CVexaUserInterface::GetOutputPort(int channel) const
{
    return (channel >= 0 && channel < kMaxOutputs) ? m_outputPort[channel] : -1;
}

// ---------------------------------------------------------------------------------
// Render

int32_t CVexaUserInterface::RenderBlock(int nframes)
{
    tLumoraEngine* e = m_engine;
    if (!e || nframes < 0)
        return -1;
    // The rings and hold values are the render's: output changes wait for this to end.
    CRenderScope scope(e);
    // The host's block starts with the samples rendered ahead for it.
    e->dwBlockStartClock = NextHostSampleClock();
    const int32_t port0 = m_outputPort[0];
    if (port0 < 0)
        return -1;
    const uint32_t ringSize = uint32_t(m_portTable->GetValue(port0, kPortQueryRingBytes));
    // Without a ring of the size audio started with, or for a block the rings cannot
    // hold with the chunk rendered ahead, nothing is delivered.
    if (ringSize == 0 || ringSize != uint32_t(m_ringBytes) || nframes > MaxBlock())
        return -1;
    const uint32_t ringMask = ringSize - 1;
    const uint32_t n = uint32_t(nframes);
    const uint32_t old = m_readPos & ringMask;
    const int32_t rem = m_remainder;
    int32_t left;
    uint32_t chunks;
    if (n >= kRenderChunk) {
        const uint32_t d = n - uint32_t(rem);
        chunks = d / kRenderChunk;
        const uint32_t r = d % kRenderChunk;
        if (r == 0) {
            left = 0;
        } else {
            ++chunks;
            left = int32_t(kRenderChunk - r);
        }
    } else if (uint32_t(rem) >= n) {
        m_remainder = rem - int32_t(n);
        m_readPos = (old + n * 4) & ringMask;
        return int32_t(old);
    } else {
        chunks = 1;
        left = rem + int32_t(kRenderChunk) - int32_t(n);
    }

    if (RenderHeld(e)) {
        // Held: each output repeats its last sample; nothing is taken from the rings.
        const uint32_t samples = ringSize / 4;
        for (int i = 0; i < m_outputCount; ++i) {
            float* ring = m_outputRing[i];
            if (!ring)
                continue;
            uint32_t at = old / 4;
            for (uint32_t k = 0; k < n; ++k, at = (at + 1) & (samples - 1))
                ring[at] = m_holdValue[i];
        }
    } else {
        m_remainder = left;
        Render(chunks * kRenderChunk);
        if (e->dwStateFlags & kStateMixerEndSeen)
            m_readPos = uint32_t(m_portTable->GetValue(port0, kPortQueryPosition)) & ringMask;
        else
            m_readPos = (old + n * 4) & ringMask;
        const uint32_t last = ((m_readPos + ringSize - 4) & ringMask) / 4;
        for (int i = 0; i < m_outputCount; ++i)
            if (m_outputRing[i])
                m_holdValue[i] = m_outputRing[i][last];
    }
    e->dwBlockOffset = 0;
    return int32_t(old);
}

int32_t CVexaUserInterface::RenderOutputs(float** outputs, int nframes)
{
    if (!m_engine)
        return -1;
    // The copy out of the rings is part of the render: a ring is freed only after it.
    CRenderScope scope(m_engine);
    const int32_t pos = RenderBlock(nframes);
    if (!outputs || nframes <= 0)
        return pos;
    const uint32_t bytes = uint32_t(nframes) * 4;
    for (int i = 0; i < m_outputCount && outputs[i]; ++i) {
        float* dst = outputs[i];
        const float* ring = m_outputRing[i];
        if (pos < 0 || !ring) {
            memset(dst, 0, bytes);
            continue;
        }
        const uint32_t first = uint32_t(m_ringBytes) - uint32_t(pos);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(ring);
        if (bytes <= first) {
            memcpy(dst, src + pos, bytes);
        } else {
            // The block passes the ring's end: the rest comes from its start.
            memcpy(dst, src + pos, first);
            memcpy(reinterpret_cast<uint8_t*>(dst) + first, src, bytes - first);
        }
    }
    return pos;
}

// ---------------------------------------------------------------------------------
// Host MIDI

bool CVexaUserInterface::WriteMidi(tMidiRing& ring, const tMidiEventRecord& rec)
{
    const uint32_t write = ring.dwWrite & kRingMask;
    const uint32_t next = (write + 1) & kRingMask;
    if (next == (ring.dwRead & kRingMask)) {
        InterlockedIncrement(&m_engine->lMidiRingDropped);
        CountDroppedNoteOn(m_engine, rec);
        return false;
    }
    ring.Records[write] = rec;
    // The record is complete before the audio thread can see it.
    MemoryBarrier();
    ring.dwWrite = next;
    return true;
}

uint32_t CVexaUserInterface::NextHostSampleClock() const
{
    // Every sample rendered advanced the clock, and the rings hand them out in order.
    return m_engine ? m_engine->dwSampleClock - uint32_t(m_remainder) : 0;
}

int CVexaUserInterface::QueueMidiEvents(const void* events, int format, int count)
{
    tLumoraEngine* e = m_engine;
    if (!e || !events)
        return 0;
    // The host hands the events of a block before it asks for the block's samples, so
    // the block starts at the sample after the last one delivered.
    const uint32_t base = NextHostSampleClock() + kHostMidiLatency;
    // An offset outside the block plays at its start; an unbounded one would hold up
    // every later event in the ring.
    const auto dueAt = [&](int64_t offset) {
        return base + ((offset >= 0 && offset < int64_t(m_blockSize)) ? uint32_t(offset) : 0u);
    };
    // The host's MIDI reaches the ring from the audio thread (process events) and from
    // the dispatcher (vendor packets): the writers take turns. A turn lasts as long as
    // copying one event list, so the audio thread spins for it rather than sleep.
    while (InterlockedCompareExchange(&m_hostRingTurn, 1, 0) != 0)
        YieldProcessor();
    int queued = 0;
    if (format == kMidiFormatVst) {
        const VstEvents* list = static_cast<const VstEvents*>(events);
        for (VstInt32 i = 0; i < list->numEvents; ++i) {
            const VstEvent* ev = list->events[i];
            if (!ev || ev->type != kVstMidiType)
                continue;
            const VstMidiEvent* midi = reinterpret_cast<const VstMidiEvent*>(ev);
            const uint8_t status = uint8_t(midi->midiData[0]);
            if (status == kActiveSensing || status < 0x80)
                continue;
            if (WriteMidi(e->HostMidiRing, HostRecord(status, uint8_t(midi->midiData[1]),
                                                      uint8_t(midi->midiData[2]), dueAt(midi->deltaFrames))))
                ++queued;
        }
    } else if (format == kMidiFormatRtas) {
        const uint8_t* bytes = static_cast<const uint8_t*>(events);
        for (int i = 0; i < count; ++i) {
            tRtasMidiPacket packet;
            memcpy(&packet, bytes + size_t(i) * sizeof(packet), sizeof(packet));
            const uint8_t status = packet.bMidi[0];
            if (status == kActiveSensing || status < 0x80)
                continue;
            if (WriteMidi(e->HostMidiRing, HostRecord(status, packet.bMidi[1], packet.bMidi[2],
                                                      dueAt(int64_t(packet.dwSampleOffset)))))
                ++queued;
        }
    }
    InterlockedExchange(&m_hostRingTurn, 0);
    return queued;
}

bool CVexaUserInterface::QueueMidiMessage(const tMidiEventRecord& record)
{
    tLumoraEngine* e = m_engine;
    if (!e || record.bStatus == kActiveSensing || record.bStatus < 0x80 || record.bPort >= kEnginePorts)
        return false;
    tMidiEventRecord rec = record;
    rec.bData1 &= 0x7F;
    rec.bData2 &= 0x7F;
    // The message ring has writers in the engine too: all of them take the engine's turn.
    return QueueUntimedMidi(e, rec);
}
