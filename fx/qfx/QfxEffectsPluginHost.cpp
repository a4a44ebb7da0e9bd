/*
 * Implements the host operations on a CEffectsPlugin by casting the untyped host pointer and
 * forwarding each call. Nothing checks the pointer's type, so an effect used with this table must
 * have been created with a CEffectsPlugin as its host.
 */
#include "fx/qfx/QfxEffectsPluginHost.h"

#include <cstring>

#include "engine/core/base/RenderFence.h"
#include "engine/services/fxhost/EffectsPlugin.h"

namespace {
CEffectsPlugin* Effect(void* host)
{
    return static_cast<CEffectsPlugin*>(host);
}

uint8_t* EngineBlock(void* host)
{
    return static_cast<uint8_t*>(Effect(host)->GetStateBlock());
}

int IsLinked(void* host, uint8_t* record)
{
    return Effect(host)->IsParameterBound(record) != 0 ? 1 : 0;
}

void Unlink(void* host, uint8_t* record)
{
    Effect(host)->UnbindParameter(record);
}

uint32_t Put(void* host, uint8_t* record)
{
    return Effect(host)->PutParameterRecord(record);
}

void Write(void* host, const uint8_t* bytes, uint32_t length)
{
    uint8_t* block = EngineBlock(host);
    tLumoraEngine* engine = Effect(host)->GetEngine();
    if (!block || !engine)
        return;
    // The kernel takes the state whole at its next block.
    CRenderHold hold(engine);
    // The hold lasts until the function returns, so it covers the whole copy.
    memcpy(block, bytes, length);
}

// The initialisers are positional and must follow the field order of tQfxHostOps.
const tQfxHostOps kEffectsPluginOps = {EngineBlock, IsLinked, Unlink, Put, Write};
} // namespace

const tQfxHostOps& QfxEffectsPluginOps()
{
    return kEffectsPluginOps;
}
