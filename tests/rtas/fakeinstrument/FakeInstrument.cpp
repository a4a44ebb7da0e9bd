/*
 * Plays an instrument that tests steer and read through one global log. The entry questions the
 * host and returns a new effect with as many outputs as the host answered. From then on the
 * dispatcher and the render note what reaches them in the log, and take the chunk and the level
 * from it, until effClose deletes the effect.
 */
#include "tests/rtas/fakeinstrument/FakeInstrument.h"

#include <cstring>

namespace {

tFakeLog g_log;

// The effect must stay the first member: effClose casts the AEffect pointer back to this type to
// delete it.
struct tFakeEffect
{
    AEffect effect;
    audioMasterCallback host;
};

// Calls beyond kFakeMaxCalls are dropped, and callCount stays at that limit.
void Record(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (g_log.callCount < kFakeMaxCalls)
        g_log.calls[g_log.callCount++] = tFakeCall{opcode, index, value, opt, ptr != nullptr};
}

VstIntPtr VSTCALLBACK Dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt)
{
    Record(opcode, index, value, ptr, opt);
    switch (opcode) {
    case effClose:
        delete reinterpret_cast<tFakeEffect*>(effect);
        --g_log.liveEffects;
        return 1;
    // Hands out a pointer into the log, not a copy.
    case effGetChunk:
        *static_cast<void**>(ptr) = g_log.chunk;
        return g_log.chunkSize;
    case effSetChunk:
        // Keeps the full size even when the copy is cut: 600 bytes give 600 here and 512 copied.
        g_log.restoredSize = int(value);
        memcpy(g_log.restored, ptr, size_t(value < kFakeMaxBytes ? value : kFakeMaxBytes));
        return 1;
    case effVendorSpecific:
        if (index == 4100 && ptr != nullptr) {
            ++g_log.packetCalls;
            // The packet count travels in the float argument.
            g_log.lastPacketCount = int(opt);
            memcpy(g_log.firstPacket, ptr, sizeof(g_log.firstPacket));
        } else if (index == 4099 && ptr != nullptr) {
            ++g_log.shortCalls;
            memcpy(g_log.lastShort, ptr, sizeof(g_log.lastShort));
        } else if (index == 4101) {
            return g_log.chunkSize;
        }
        return 1;
    default:
        return 0;
    }
}

void VSTCALLBACK ProcessReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    ++g_log.processCount;
    g_log.lastFrames = frames;
    // The output count is tested first, so outputs[1] is not read for a single output.
    g_log.secondOutputGiven = effect->numOutputs > 1 && outputs[1] != nullptr;
    for (int c = 0; c < effect->numOutputs && outputs[c] != nullptr; ++c)
        for (int i = 0; i < frames; ++i)
            outputs[c][i] = g_log.level;
}

} // namespace

extern "C" tFakeLog* __cdecl FakeInstrumentLog()
{
    return &g_log;
}

extern "C" AEffect* __cdecl FakeInstrumentMain(audioMasterCallback host)
{
    g_log.versionAnswer = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    // Zeroed, so resvd1 is still null while the host answers the questions below.
    tFakeEffect* fake = new tFakeEffect{};
    fake->host = host;
    AEffect& e = fake->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &Dispatcher;
    e.processReplacing = &ProcessReplacing;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    // Asked before the host has seen the record, as the real instrument does.
    g_log.rtasAnswer = host(&e, audioMasterVendorSpecific, 0, 0, const_cast<char*>("AreYouRTASShell"), 0.0f);
    g_log.channelAnswer =
        host(&e, audioMasterVendorSpecific, 0, 0, const_cast<char*>("VexaRackHowManyChannels"), 0.0f);
    e.numOutputs = int32_t(g_log.channelAnswer);
    ++g_log.liveEffects;
    return &e;
}
