/*
 * Every entry leads into Create, which questions the host and returns an effect wired to
 * Dispatcher and ProcessReplacing. These callbacks share one g_log: they take their answers and
 * output samples from it and write into it what the host asked for. The product block is separate,
 * filled on first use and handed out by address or as a copy. Nothing here locks or resets this
 * state, so it builds up over the effects a process creates.
 */
#include "tests/host/fakeinstrument/FakeHostInstrument.h"

#include <windows.h>

#include <cstring>

#include "plugin/VendorProtocol.h"

namespace {

tFakeHostLog g_log = {true, effFlagsCanReplacing | effFlagsIsSynth, 2, {0, 0, 603, 850}, 1, {}};
tProductInfo g_block = {};
bool g_blockFilled = false;

void FillBlock()
{
    // Filled only once, so what a test changes through FakeHostProductBlock's pointer survives
    // later requests.
    if (g_blockFilled)
        return;
    memcpy(g_block.szProductName, kFakeProductName, sizeof(kFakeProductName));
    // Seven bytes are the six letters and the terminating zero.
    memcpy(g_block.szManufacturer, "Korvel", 7);
    memcpy(g_block.szShortName, kFakeShortName, sizeof(kFakeShortName));
    g_blockFilled = true;
}

void Record(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Once 256 calls are stored, later ones are dropped and callCount stays at 256; the other
    // counters still move.
    if (g_log.callCount >= kFakeHostMaxCalls)
        return;
    g_log.calls[g_log.callCount++] = {opcode, index, value, opt, ptr != nullptr};
}

VstIntPtr VSTCALLBACK Dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt)
{
    Record(opcode, index, value, ptr, opt);
    switch (opcode) {
    case effClose:
        --g_log.liveEffects;
        // The effect frees itself here, so the host must not touch the pointer after effClose.
        delete effect;
        return 0;
    case effEditGetRect:
        if (ptr != nullptr)
            *static_cast<ERect**>(ptr) = &g_log.editorRect;
        return 1;
    case effSetChunk: {
        const size_t n =
            value > 0 && size_t(value) < sizeof(g_log.chunk) ? size_t(value) : sizeof(g_log.chunk);
        if (ptr != nullptr)
            memcpy(g_log.chunk, ptr, n);
        g_log.chunkSize = int(value);
        return 0;
    }
    case effVendorSpecific:
        if (index == kVendorGetProductInfo && ptr != nullptr && g_log.answerProductInfo) {
            FillBlock();
            // The host gets the address of the shared block, not its contents, so only a pointer's
            // worth of bytes is written to ptr.
            const void* block = &g_block;
            memcpy(ptr, &block, sizeof(block));
        }
        if (index == kVendorMidiShortMessage && ptr != nullptr) {
            ++g_log.shortCalls;
            memcpy(g_log.lastShort, ptr, 3);
        }
        if (index == kVendorGetMemoryStats && ptr != nullptr)
            memcpy(ptr, g_log.memoryStats, sizeof(g_log.memoryStats));
        if (index == kVendorQueryCloseEditor)
            return g_log.closeAnswer;
        return 1;
    default:
        return 0;
    }
}

void VSTCALLBACK ProcessReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    ++g_log.processCount;
    g_log.lastFrames = frames;
    for (int c = 0; c < effect->numOutputs; ++c) {
        // With three outputs, output 2 repeats row 0, and frame 64 starts the row again at index
        // 0.
        for (int i = 0; i < frames; ++i)
            outputs[c][i] = g_log.pattern[c & 1][i % kFakePatternFrames];
    }
}

AEffect* Create(audioMasterCallback master, int entry)
{
    // Noted before the null check, so even a refused start shows which entry was called.
    g_log.entryUsed = entry;
    if (master == nullptr)
        return nullptr;
    // The questions go out with a null effect, since none exists until the host has answered.
    g_log.versionAnswer = master(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    g_log.standAloneAnswer =
        master(nullptr, audioMasterVendorSpecific, 0, 0, const_cast<char*>(kAskStandAlone), 0.0f);
    g_log.channelAnswer =
        master(nullptr, audioMasterVendorSpecific, 0, 0, const_cast<char*>(kAskChannelCount), 0.0f);
    auto* effect = new AEffect();
    effect->magic = kEffectMagic;
    effect->dispatcher = &Dispatcher;
    effect->processReplacing = &ProcessReplacing;
    effect->numOutputs = g_log.numOutputs;
    effect->flags = g_log.flags;
    ++g_log.liveEffects;
    return effect;
}

} // namespace

extern "C" {

__declspec(dllexport) tFakeHostLog* __cdecl FakeHostInstrumentLog()
{
    return &g_log;
}

__declspec(dllexport) tProductInfo* __cdecl FakeHostProductBlock()
{
    FillBlock();
    return &g_block;
}

AEffect* VSTCALLBACK FakePluginMain(audioMasterCallback master)
{
    return Create(master, kFakeEntryPluginMain);
}

AEffect* VSTCALLBACK FakeMain(audioMasterCallback master)
{
    return Create(master, kFakeEntryMain);
}

int __cdecl FakeProductInfo(void* block)
{
    if (block == nullptr)
        return 0;
    FillBlock();
    // Copies the whole block into the caller's memory, whereas the dispatcher's request yields
    // only its address.
    memcpy(block, &g_block, sizeof(g_block));
    return 1;
}
}
