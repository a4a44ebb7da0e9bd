// A test effect library of the built-in library form: four effects behind the indexed
// exports (and the single-effect pair for effect 0). It records the last Dispatch call
// and counts live objects, so that tests can see what the host sent.
#include <windows.h>
#include <cstring>

#include "engine/services/fxhost/QfxInterface.h"

namespace {
// The library keeps one such record for all its effects. The buffer and the float argument of
// Dispatch are not kept. calls only grows, so a test reads it before and after an action to see
// whether a new call came.
struct tFakeFxCall
{
    int32_t opcode;
    int32_t index;
    int32_t value;
    int32_t calls;
};

tFakeFxCall g_lastDispatch = {};
LONG g_liveObjects = 0;
LONG g_reservedCalls = 0; // the effects' reserved operation, called when their last user goes
// Legacy presets the effects offer after their editor opened.
const char* const kLegacyNames[2] = {"Legacy One", "Legacy/Two"};

class CFakeFx final : public CQFXInterface
{
public:
    CFakeFx(void* host, QFXHostCallback callback, uint32_t index)
        : m_host(host), m_callback(callback), m_index(index)
    {
        memset(m_state, 0, sizeof(m_state));
        // Marks the state with its effect: index 2 starts with 0x42, and the other 23 bytes stay
        // zero.
        m_state[0] = uint8_t(0x40 + index);
        InterlockedIncrement(&g_liveObjects);
    }
    // The destructor is private, so both release exports end an effect here, which keeps the
    // decrement paired with the constructor's increment.
    void Free()
    {
        InterlockedDecrement(&g_liveObjects);
        delete this;
    }

    HWND OpenEditor(HWND parent) override { return parent; }
    void CloseEditor() override {}
    int32_t ShowEditor(int32_t) override { return 1; }
    void EditorIdle() override {}
    int32_t GetDescriptor(FXDescriptor* d) override
    {
        static const char* const names[4] = {"Fake Verb", "Fake Chorus", "Fake Delay", "Fake EQ"};
        strcpy(d->companion, "fakecomp.sys");
        d->version = 0x30000000;
        d->kind = 3;
        d->engineStateSize = 4096;
        d->stateSize = sizeof(m_state);
        // m_index must be below 4 here. FakeGetEx refuses larger values before an object exists,
        // and FakeGet passes 0.
        strcpy(d->name, names[m_index]);
        d->typeId = 0x7100 + m_index;
        d->inputs = 2;
        d->outputs = 2;
        d->hasEditor = 1;
        d->editorWidth = 300 + int32_t(m_index);
        d->editorHeight = 200;
        return 1;
    }
    void AttachInstrument(void*, void*) override {}
    void Reserved() override { InterlockedIncrement(&g_reservedCalls); }
    uint32_t GetInfoValue() override { return 32; }
    int32_t GetParameterCount() override { return 3; }
    // Indexes 0, 1 and 2 give 0, 0.25 and 0.5. SetParameter drops its value, so these readings
    // stay the same whatever the host sets.
    float GetParameter(int32_t index) override { return float(index) / 4.0f; }
    void SetParameter(int32_t, float) override {}
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float) override
    {
        // Recorded ahead of the switch, so opcodes that it does not handle are counted too.
        g_lastDispatch.opcode = opcode;
        g_lastDispatch.index = index;
        g_lastDispatch.value = value;
        ++g_lastDispatch.calls;
        switch (opcode) {
        case kQfxOpLegacyPresetCount:
            return 2;
        case kQfxOpLegacyPresetName:
            if (index >= 0 && index < 2 && buffer)
                strcpy(static_cast<char*>(buffer), kLegacyNames[index]);
            return 0;
        case kQfxOpLegacyPresetState:
            // Index 1 fills 24 bytes with 0x11, a pattern that differs from the state set by the
            // constructor.
            if (buffer)
                memset(buffer, 0x10 + index, sizeof(m_state));
            return 0;
        default:
            return opcode == kQfxOpCanBeAutomated ? 1 : 0;
        }
    }
    uint8_t* SaveState(uint8_t* destination, uint32_t length) override
    {
        // At most 24 bytes are copied, but the returned pointer moves by the whole length: with
        // length 32 the last 8 bytes keep their old content.
        memcpy(destination, m_state, length < sizeof(m_state) ? length : sizeof(m_state));
        return destination + length;
    }
    const uint8_t* RestoreState(const uint8_t* source, uint32_t length) override
    {
        // A short source replaces just the front: length 4 leaves bytes 4 to 23 as they were.
        memcpy(m_state, source, length < sizeof(m_state) ? length : sizeof(m_state));
        return source + length;
    }
    uint32_t CallHost(void* context, uint32_t code, uint32_t a, uint32_t b) override
    {
        return m_callback ? m_callback(context, code, a, b) : 0;
    }

private:
    ~CFakeFx() = default;

    void* m_host;
    QFXHostCallback m_callback;
    uint32_t m_index;
    uint8_t m_state[24];
};
} // namespace

extern "C" {
CQFXInterface* FakeGetEx(void* host, QFXHostCallback callback, uint32_t index)
{
    // The index is unsigned, so -1 from a caller becomes a huge value and also gets null.
    return index < 4 ? new CFakeFx(host, callback, index) : nullptr;
}
// Effect 1 of this form faults when it is made.
CQFXInterface* FakeGetExCrash(void* host, QFXHostCallback callback, uint32_t index)
{
    // The fault comes before FakeGetEx runs, so g_liveObjects does not count an object for it.
    if (index == 1) {
        volatile int* nowhere = nullptr;
        *nowhere = 3;
    }
    return FakeGetEx(host, callback, index);
}
void FakeReleaseEx(CQFXInterface* effect, uint32_t index)
{
    if (effect && index < 4)
        static_cast<CFakeFx*>(effect)->Free();
}
CQFXInterface* FakeGet(void* host, QFXHostCallback callback)
{
    return new CFakeFx(host, callback, 0);
}
void FakeRelease(CQFXInterface* effect)
{
    if (effect)
        static_cast<CFakeFx*>(effect)->Free();
}
const tFakeFxCall* FakeFxLastDispatch()
{
    // This points at the live record, so a later Dispatch changes what the caller sees; copy it to
    // compare two calls.
    return &g_lastDispatch;
}
LONG FakeFxLiveObjects()
{
    return g_liveObjects;
}
LONG FakeFxReservedCalls()
{
    return g_reservedCalls;
}
}
