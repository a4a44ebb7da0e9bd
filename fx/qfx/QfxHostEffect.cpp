/*
 * Holds the operations table in use, starting with one that does nothing, so callers need no null
 * check. An installed table is not copied and must outlive its use.
 */
#include "fx/qfx/QfxHostEffect.h"

namespace {
uint8_t* NoEngineBlock(void*)
{
    return nullptr;
}
int NotLinked(void*, uint8_t*)
{
    return 0;
}
void NoUnlink(void*, uint8_t*) {}
uint32_t NoPut(void*, uint8_t*)
{
    return 0;
}
void NoWrite(void*, const uint8_t*, uint32_t) {}

const tQfxHostOps kNoHost = {NoEngineBlock, NotLinked, NoUnlink, NoPut, NoWrite};
const tQfxHostOps* g_ops = &kNoHost;
} // namespace

const tQfxHostOps& GetQfxHostOps()
{
    return *g_ops;
}

void SetQfxHostOps(const tQfxHostOps* ops)
{
    g_ops = ops ? ops : &kNoHost;
}
