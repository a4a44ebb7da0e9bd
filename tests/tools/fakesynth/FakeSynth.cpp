/*
 * Acts as a VST 2 instrument whose output can be predicted from the events it gets, and keeps a
 * tally of how its host drove it. The entry call clears the shared state and hands out the one
 * static effect; the host then sends opcodes to the dispatcher and pulls audio block by block.
 * Events are only queued when they arrive, and the next process call plays them at their sample
 * offsets. The sample rate has to be set before voices sound, since each voice's phase is divided
 * by it. All state is global, so a second entry call takes over from the first instance.
 */
#include "tests/tools/fakesynth/FakeSynth.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/vst2/VstAbi.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct tVoice
{
    bool on;
    double frequency;
    float amplitude;
    uint64_t age; // samples since the onset
};

tFakeSynthRecord g_record;
std::vector<uint8_t> g_chunk;
AEffect g_effect;
audioMasterCallback g_host;
// Indexed by key, so a repeated note-on restarts that key's voice instead of adding another.
tVoice g_voices[128];
// Events waiting for the next process call, at their offsets.
VstMidiEvent g_pending[1024];
int g_pendingCount;
// The latency the next instance reports, and the delay lines of outputs 1 and 2 that
// make its output lag by that much (kept across instances, set by the test).
int32_t g_latency = 0;
std::vector<float> g_delayLine[2];
size_t g_delayPos;

void Note(const VstMidiEvent& e)
{
    // Masking off the channel makes all channels share the same voices.
    const uint8_t status = uint8_t(e.midiData[0]) & 0xF0;
    const uint8_t key = uint8_t(e.midiData[1]) & 0x7F;
    const uint8_t velocity = uint8_t(e.midiData[2]) & 0x7F;
    tVoice& v = g_voices[key];
    // A note-on with velocity 0 falls through to the branch below and ends the note, as MIDI
    // defines it.
    if (status == 0x90 && velocity > 0) {
        v.on = true;
        // Key 69 gives 440 Hz and key 81, twelve semitones up, gives 880 Hz.
        v.frequency = 440.0 * std::pow(2.0, (int(key) - 69) / 12.0);
        v.amplitude = float(velocity) / 127.0f;
        v.age = 0;
    } else if (status == 0x80 || status == 0x90)
        v.on = false;
}

VstIntPtr VSTCALLBACK Dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt)
{
    if (opcode != effProcessEvents) {
        if (g_record.opcodeCount < 64)
            g_record.opcodes[g_record.opcodeCount] = uint32_t(opcode);
        ++g_record.opcodeCount;
    }
    switch (opcode) {
    case effSetSampleRate:
        g_record.sampleRate = opt;
        return 0;
    case effSetBlockSize:
        g_record.blockSize = int32_t(value);
        return 0;
    case effMainsChanged:
        g_record.mains = int32_t(value);
        // The host is questioned only on switching on, from inside its own dispatcher call, so its
        // callback must cope with being re-entered here.
        if (value) {
            g_record.hostSampleRate = g_host(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
            g_record.hostBlockSize = g_host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
            g_record.hostCanDo =
                g_host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("sendVstTimeInfo"), 0.0f);
            g_record.hostVendorSpecific =
                g_host(effect, audioMasterVendorSpecific, 0, 0, const_cast<char*>("AreYouStandAlone"), 0.0f);
            g_record.hostCurrentId = g_host(effect, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
            g_host(effect, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
        }
        return 0;
    case effSetChunk:
        ++g_record.chunkCalls;
        g_record.chunkIsPreset = index;
        // The length in bytes comes in value; the copy lets the host free its buffer after the
        // call.
        g_chunk.assign(static_cast<const uint8_t*>(ptr), static_cast<const uint8_t*>(ptr) + value);
        return 1;
    case effProcessEvents: {
        // Events still queued here mean no process call came since the last list; the new list
        // replaces them.
        if (g_pendingCount > 0)
            ++g_record.eventsWithoutProcess;
        const VstEvents* events = static_cast<const VstEvents*>(ptr);
        g_pendingCount = 0;
        for (int i = 0; i < events->numEvents && g_pendingCount < 1024; ++i) {
            // Other event types are skipped without using a slot; the cast below relies on this
            // check.
            if (events->events[i]->type != kVstMidiType)
                continue;
            g_pending[g_pendingCount++] = *reinterpret_cast<const VstMidiEvent*>(events->events[i]);
            ++g_record.events;
        }
        return 1;
    }
    case effCanDo:
        return ptr && strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
    default:
        return 0;
    }
}

void VSTCALLBACK ProcessReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    if (++g_record.processCalls == 1)
        g_record.hostProcessLevel = g_host(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    if (frames > g_record.blockSize)
        ++g_record.framesAboveBlockSize;
    if (!g_record.mains)
        ++g_record.processWhileOff;
    int next = 0;
    int32_t lastOffset = 0;
    // Each event counts at most once, but a bad offset still becomes the one to compare with: in a
    // block of 64, offsets 0, 100, 20 count two bad events.
    for (int i = 0; i < g_pendingCount; ++i) {
        const int32_t offset = g_pending[i].deltaFrames;
        if (offset < 0 || offset >= frames || offset < lastOffset)
            ++g_record.badEvents;
        lastOffset = offset;
    }
    for (int32_t s = 0; s < frames; ++s) {
        float left = 0.0f, right = 0.0f;
        // An event that is out of order plays late: with offsets 10 then 5, both start at sample
        // 10. One at or past the block's end is never reached, holds back those behind it, and is
        // dropped when the queue is cleared.
        while (next < g_pendingCount && g_pending[next].deltaFrames <= s) {
            const VstMidiEvent& e = g_pending[next++];
            const uint8_t status = uint8_t(e.midiData[0]) & 0xF0;
            if (status == 0x90 && (e.midiData[1] & 0x7F) == 0 && e.midiData[2] != 0)
                left = std::nanf("");
            else if (status == 0x90 && e.midiData[2] != 0)
                right += float(uint8_t(e.midiData[2]) & 0x7F) / 127.0f;
            // Key 1 stands for a plug-in that dies in its process call: an integer
            // division by zero, as a damaged instrument once caused.
            volatile int divisor =
                (status == 0x90 && (e.midiData[1] & 0x7F) == 1 && e.midiData[2] != 0) ? 0 : 1;
            // For other events this adds 1000 / 1 / 1000 - 1 = 0 to the output. The volatile
            // operands keep the division at run time.
            volatile int dividend = 1000;
            // NOLINTNEXTLINE(bugprone-integer-division): the integer division is the trap
            left += float(dividend / divisor) / 1000.0f - 1.0f;
            // Runs before the voices are summed, so the sine's first sample (zero, at age 0) falls
            // on the same sample as the marker.
            Note(e);
        }
        for (tVoice& v : g_voices) {
            if (!v.on)
                continue;
            // Phase from the voice's own sample count, so the wave does not depend on
            // how the host cuts the blocks.
            const double phase = kTwoPi * v.frequency * double(v.age) / g_record.sampleRate;
            left += 0.5f * v.amplitude * float(std::sin(phase));
            ++v.age;
        }
        // Each swap stores the new sample and takes out the one stored a full line length ago:
        // with a latency of 3, sample 0 comes out at sample 3. The position carries over between
        // blocks.
        if (!g_delayLine[0].empty()) {
            std::swap(left, g_delayLine[0][g_delayPos]);
            std::swap(right, g_delayLine[1][g_delayPos]);
            g_delayPos = (g_delayPos + 1) % g_delayLine[0].size();
        }
        outputs[0][s] = left;
        outputs[1][s] = right;
        for (int c = 2; c < kFakeSynthOutputs; ++c)
            outputs[c][s] = 0.25f; // outputs the renderer should leave out
    }
    g_pendingCount = 0;
}

AEffect* Entry(audioMasterCallback host)
{
    memset(&g_record, 0, sizeof g_record);
    memset(g_voices, 0, sizeof g_voices);
    g_chunk.clear();
    g_pendingCount = 0;
    // A latency of zero, below zero or above the limit leaves the lines empty, which the process
    // call takes as no delay.
    for (std::vector<float>& line : g_delayLine)
        line.assign(g_latency > 0 && g_latency <= (1 << 20) ? size_t(g_latency) : 0, 0.0f);
    g_delayPos = 0;
    if (host == nullptr)
        return nullptr;
    // No effect exists yet, hence the null; a host that answers 0 gets no instance.
    g_record.hostVersion = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (g_record.hostVersion == 0)
        return nullptr;
    g_host = host;
    memset(&g_effect, 0, sizeof g_effect);
    g_effect.magic = kEffectMagic;
    g_effect.dispatcher = Dispatcher;
    g_effect.processReplacing = ProcessReplacing;
    g_effect.numPrograms = 1;
    g_effect.numOutputs = kFakeSynthOutputs;
    g_effect.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    g_effect.uniqueID = VstFourCC('F', 'a', 'k', 'e');
    g_effect.initialDelay = g_latency;
    // Points at static storage, so the host must not free it.
    return &g_effect;
}

} // namespace

extern "C" {

AEffect* VSTCALLBACK FakeSynthEntry(audioMasterCallback host)
{
    return Entry(host);
}

int __cdecl FakeSynthProductInfo(void* block)
{
    // The block must have room for 4096 bytes.
    if (block == nullptr)
        return 0;
    for (uint32_t i = 0; i < 4096; ++i)
        static_cast<uint8_t*>(block)[i] = FakeSynthProductByte(i);
    return 1;
}

const tFakeSynthRecord* FakeSynthGetRecord()
{
    return &g_record;
}

void FakeSynthSetLatency(int32_t samples)
{
    // Takes hold at the next entry call, which sizes the delay lines; a running instance keeps its
    // own.
    g_latency = samples;
}

uint32_t FakeSynthGetChunk(uint8_t* out, uint32_t capacity)
{
    // Returning the full size lets a caller ask with a null buffer first, then fetch the bytes.
    const uint32_t n = uint32_t(g_chunk.size()) < capacity ? uint32_t(g_chunk.size()) : capacity;
    if (out != nullptr && n > 0)
        memcpy(out, g_chunk.data(), n);
    return uint32_t(g_chunk.size());
}

} // extern "C"
