/*
 * Describes the four effects in one constant table and moves their saved state between a caller's
 * buffer and the live engine block. Create and Destroy pair each table row with its own class, and
 * the shared base does the rest from that row. The block is reached only through the host
 * operations table, so without a host or a block the state calls succeed without moving data. A
 * restore checks a private copy first, then unlinks the live records, writes the state and links
 * the records again, in that order.
 */
#include "fx/qfx/QfxEffects.h"

#include <windows.h>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/effects/BuiltinEffectState.h"
#include "engine/core/effects/QfxFrame.h"
#include "fx/qfx/QfxHostEffect.h"

namespace {
// Row order matters: Create's index i builds the object whose row has number i + 1, and Destroy
// chooses the class to delete by that number.
constexpr tQfxEffectInfo kEffects[kQfxEffectCount] = {
    {1, kQfxReverbTypeId, "QFX1 Reverb/Multi (Stereo)", kQfxBigStateBytes, kFxSavedBytes, 409, 32,
     kFxParamOffset, kFxParamCount, "QFX1.INI"},
    {2, kQfxChorusTypeId, "QFX2 Chorus/Mod (Stereo)", kQfxBigStateBytes, kFxSavedBytes, 409, 32,
     kFxParamOffset, kFxParamCount, "QFX2.INI"},
    {3, kQfxTapDelayTypeId, "QFX3 Tap/Delay (Stereo) ", kQfxTapStateBytes, kTapSavedBytes, 409, 32,
     kTapParamOffset, kTapParamCount, "QFX3.INI"},
    {4, kQfxEqTypeId, "QFX4 EQ (Stereo Contour)", kQfxEqStateBytes, kFxSavedBytes, 278, 1, kFxParamOffset,
     kFxParamCount, "QFX4.INI"},
};

// Checks at compile time that each saved state fits RestoreState's stack buffer and that the
// parameter records end inside the state, since both state calls step through the records without
// further bounds checks.
constexpr bool StatesFit()
{
    for (const tQfxEffectInfo& info : kEffects)
        if (info.stateSize > kQfxMaxStateSize ||
            info.recordOffset + info.recordCount * kQfxRecordSize > info.stateSize)
            return false;
    return true;
}
static_assert(StatesFit(), "a restore copies the state onto the stack");
} // namespace

// An index past the table gives row 0 instead of reading beyond the end.
const tQfxEffectInfo& QfxEffectInfo(uint32_t index)
{
    return kEffects[index < kQfxEffectCount ? index : 0];
}

// The info is kept as a reference and must outlive the object; the four classes pass rows of the
// constant table.
CQFXEffect::CQFXEffect(const tQfxEffectInfo& info, void* host, QFXHostCallback callback)
    : m_host(host), m_callback(callback), m_instrument(nullptr), m_info(info)
{}

CQFXEffect* CQFXEffect::Create(uint32_t index, void* host, QFXHostCallback callback)
{
    switch (index) {
    case 0:
        return new (std::nothrow) CQFX1Interface(host, callback);
    case 1:
        return new (std::nothrow) CQFX2Interface(host, callback);
    case 2:
        return new (std::nothrow) CQFX3Interface(host, callback);
    case 3:
        return new (std::nothrow) CQFX4Interface(host, callback);
    default:
        return nullptr;
    }
}

// The base destructor is protected, so the object is deleted through its final class. Null is
// accepted.
void CQFXEffect::Destroy(CQFXEffect* effect)
{
    if (!effect)
        return;
    switch (effect->m_info.number) {
    case 1:
        delete static_cast<CQFX1Interface*>(effect);
        break;
    case 2:
        delete static_cast<CQFX2Interface*>(effect);
        break;
    case 3:
        delete static_cast<CQFX3Interface*>(effect);
        break;
    default:
        delete static_cast<CQFX4Interface*>(effect);
        break;
    }
}

int32_t CQFXEffect::GetDescriptor(FXDescriptor* d)
{
    strcpy(d->companion, "lx.sys");
    d->version = 0x30000000;
    d->kind = 3;
    d->engineStateSize = m_info.engineStateSize;
    d->stateSize = m_info.stateSize;
    strcpy(d->name, m_info.name);
    d->word568 = 3;
    d->typeId = m_info.typeId;
    d->inputs = 2;
    d->outputs = 2;
    d->hasEditor = 1;
    d->editorWidth = 583;
    d->editorHeight = m_info.editorHeight;
    return 1;
}

int32_t CQFXEffect::Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float option)
{
    switch (opcode) {
    case kQfxOpParamName:
        // The 15 bytes are 14 characters and the terminator; the caller's buffer must hold them,
        // as no size is passed.
        if (buffer)
            memcpy(buffer, "Generic Param1", 15);
        return 0;
    case kQfxOpParamLabel:
    case kQfxOpParamDisplay:
        if (buffer)
            memcpy(buffer, "dbs", 4);
        return 0;
    case kQfxOpCanBeAutomated:
        return 1;
    case kQfxOpLegacyImportDone:
        return DeleteSettingsFile();
    default:
        return 0;
    }
}

// The effect's older settings live in the system's settings folder under its own name;
// only that file is removed, whatever else the search path might find.
int CQFXEffect::DeleteSettingsFile() const
{
    char path[MAX_PATH];
    UINT length = GetWindowsDirectoryA(path, MAX_PATH);
    // The call answers the needed size when the buffer is too small, so a length of MAX_PATH or
    // more means that path holds no usable folder.
    if (length == 0 || length >= MAX_PATH)
        return 0;
    // A folder that is a drive root already ends in a backslash; C:\Windows does not and gets one.
    int written = snprintf(path + length, MAX_PATH - length, "%s%s", path[length - 1] == '\\' ? "" : "\\",
                           m_info.settingsFile);
    // snprintf answers the length it wanted to write, so a cut-off name is caught here and never
    // reaches DeleteFileA.
    if (written < 0 || size_t(written) >= MAX_PATH - length)
        return 0;
    return DeleteFileA(path) ? 1 : 0;
}

uint8_t* CQFXEffect::SaveState(uint8_t* destination, uint32_t length)
{
    if (length != m_info.stateSize || !destination)
        return nullptr;
    const uint8_t* block = m_host ? GetQfxHostOps().GetEngineBlock(m_host) : nullptr;
    // The buffer is left as it was, but the caller still gets the position after this state.
    if (!block)
        return destination + length;
    memcpy(destination, block, length);
    // The links are the engine's own; a saved state carries none.
    for (uint32_t i = 0; i < m_info.recordCount; ++i)
        memset(destination + m_info.recordOffset + i * kQfxRecordSize + offsetof(tEffectParam, dwNext), 0,
               sizeof(tEffectParam::dwNext));
    return destination + length;
}

const uint8_t* CQFXEffect::RestoreState(const uint8_t* source, uint32_t length)
{
    if (length != m_info.stateSize || !source)
        return nullptr;
    // The state is checked as the engine checks a restored state (patch, values,
    // assignments naming a port, channel and controller it has) and made ready on a copy:
    // its write-back request dropped and its links cleared.
    uint8_t state[kQfxMaxStateSize];
    memcpy(state, source, length);
    // A refusal here leaves the live block and its links untouched. It comes before the block is
    // looked up, so a bad state is refused even without a host.
    if (PrepareBuiltinEffectState(m_info.typeId, state, length) != EFxStateResult::Restored)
        return nullptr;
    const tQfxHostOps& ops = GetQfxHostOps();
    uint8_t* block = m_host ? ops.GetEngineBlock(m_host) : nullptr;
    if (!block)
        return source + length;
    uint8_t* records = block + m_info.recordOffset;
    // The engine's controller lists must never point into records being overwritten.
    for (uint32_t i = 0; i < m_info.recordCount; ++i) {
        uint8_t* record = records + i * kQfxRecordSize;
        // The write replaces each record's link to the next one, which would cut the controller's
        // list behind a record still in it.
        if (ops.IsRecordLinked(m_host, record))
            ops.UnlinkRecord(m_host, record);
    }
    ops.WriteEngineBlock(m_host, state, length);
    // The records passed are those in the live block, not the copy on the stack, which is gone
    // after the return.
    for (uint32_t i = 0; i < m_info.recordCount; ++i)
        ops.PutRecord(m_host, records + i * kQfxRecordSize);
    return source + length;
}

// The context comes from the caller, not from m_host; without a callback the answer is 0.
uint32_t CQFXEffect::CallHost(void* context, uint32_t code, uint32_t a, uint32_t b)
{
    return m_callback ? m_callback(context, code, a, b) : 0;
}
