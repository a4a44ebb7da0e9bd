// The plug-in's engine client. On top of CXSEngine it owns the audio side of the
// plug-in: up to 64 output channels, each backed by an output ring in a host port of
// the engine block; the host-block render that runs the engine in whole 128-sample
// chunks into those rings and hands the host exactly the samples it asked for; and the
// queueing of the host's MIDI into the engine's rings.
//
// RenderBlock, RenderOutputs and QueueMidiEvents run on the host's audio thread and
// allocate nothing; StartAudio, StopAudio, SetOutputCount and SetSampleRate run on host
// or UI threads while the host is not rendering.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/services/access/XSEngine.h"

class CHostPortTable;

constexpr int kMaxOutputs = 64;
constexpr uint32_t kRenderChunk = 128; // the engine renders whole chunks of this
// Host MIDI sounds this many samples after its place in the host's block. Up to a chunk
// less one sample is rendered ahead of the host, so with this delay every event falls
// in samples not yet rendered and keeps its exact place whatever the host's block size.
// The plug-in reports it to its host as its latency.
constexpr uint32_t kHostMidiLatency = kRenderChunk;

// Formats of QueueMidiEvents.
enum : int
{
    kMidiFormatVst = 0,  // a VstEvents list
    kMidiFormatRtas = 1, // `count` packed 14-byte packets
};

#pragma pack(push, 1)
// The MIDI packet the RTAS shell hands over.
struct tRtasMidiPacket
{
    uint32_t dwSampleOffset; // from the start of the host block
    uint8_t bReserved[4];
    uint8_t bMidi[3];
    uint8_t bRest[3];
};
#pragma pack(pop)
static_assert(sizeof(tRtasMidiPacket) == 14);
static_assert(offsetof(tRtasMidiPacket, bMidi) == 8);

class CVexaUserInterface : public CXSEngine
{
public:
    CVexaUserInterface(uint32_t type, tLumoraEngine* engine);
    ~CVexaUserInterface() override;

    // With bit 0x40 takes the read position from output 0's port, then the base reset.
    void Reset(uint32_t flags) override;

    static int GetMaxOutputs() { return kMaxOutputs; }
    int GetOutputCount() const { return m_outputCount; }
    void SetOutputCount(int n);
    void SetSampleRate(int rate);
    // The largest host block in samples; refused when the rings could not serve it.
    bool SetBlockSize(int n);
    int GetBlockSize() const { return m_blockSize; }
    int GetStartError() const { return m_startError; }

    // Claims and opens one output port per output with rings of `ringBytes` (a power of
    // two), marks audio active and starts the disk engine. `outputs` -1 keeps the
    // count. True when audio started without error.
    bool StartAudio(int ringBytes, int rate, int outputs);
    bool StopAudio();
    void RestartAudio();
    void RouteOutputs();

    // Ring of an output channel (32-bit float samples), null when it has none.
    float* GetOutputBuffer(int channel) const;
    int32_t GetOutputPort(int channel) const;
    int32_t GetRemainder() const { return m_remainder; }
    uint32_t GetReadPos() const { return m_readPos; }

    // Audio thread. Renders what a host block of `nframes` needs and returns the byte
    // offset in the rings where its samples start, or -1 when nothing can be delivered.
    int32_t RenderBlock(int nframes);
    // RenderBlock, then copies the block into the host's buffers (up to the first null
    // destination). A block that cannot be delivered is handed out as silence.
    int32_t RenderOutputs(float** outputs, int nframes);

    // Audio thread (the host MIDI ring's only writer), before the render of the block the
    // events belong to: the host's MIDI into the engine's host MIDI ring on port 0, each
    // due on the engine's sample clock at the block's first sample + its offset +
    // kHostMidiLatency. Offsets outside 0 .. block size - 1 play at the block's start;
    // data bytes are masked to 7 bits; active sensing and bytes that are no status are
    // left out; a full ring refuses (and counts) the rest. Returns the records queued.
    int QueueMidiEvents(const void* events, int format, int count);
    // Engine sample clock of the next sample the host receives: the clock of the
    // rendering less the samples rendered ahead that wait in the rings.
    uint32_t NextHostSampleClock() const;
    // Any thread but the audio thread: one 16-byte message record into the engine's
    // untimed message ring. Active sensing, records without a status byte and ports
    // outside 0..7 are refused; the data bytes are masked to 7 bits.
    bool QueueMidiMessage(const tMidiEventRecord& record);

    CHostPortTable* GetPortTable() const { return m_portTable; }

    // Process-wide count of plug-in clients on engines that do not run in-process.
    static LONG PluginCount();

private:
    int32_t CreateOutputPort(int channel);
    // Largest host block the rings serve: the block plus the chunk it may have to
    // render ahead must fit in a ring.
    int32_t MaxBlock() const;
    // Writes one record into a MIDI ring, record first and index last; a full ring
    // refuses it (and counts it) rather than overwrite a record not yet read.
    bool WriteMidi(tMidiRing& ring, const tMidiEventRecord& rec);

    CHostPortTable* m_portTable;
    int32_t m_startError;
    int32_t m_outputCount;
    int32_t m_outputPort[kMaxOutputs];
    float* m_outputRing[kMaxOutputs];
    float m_holdValue[kMaxOutputs];
    int32_t m_remainder;
    uint32_t m_readPos;
    int32_t m_sampleRate;
    int32_t m_blockSize;
    int32_t m_ringBytes;
    bool m_countedPlugin;
    // Writers of the message ring on several threads take turns through this word.
    volatile LONG m_hostRingTurn; // writers of the host MIDI ring take turns
};
