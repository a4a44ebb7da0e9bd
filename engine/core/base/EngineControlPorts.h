// Typed calls of the host-port family of engine control (0x800): a host port record
// joins or leaves the render's list of its kind (tap, output or effect ring).
#pragma once

#include <cstdint>

#include "engine/core/base/EngineControl.h"

namespace EngineCtl {

// Operation words of the host-port link opcode.
enum : uint32_t
{
    kHostPortLinkOp = 4,
    kHostPortUnlinkOp = 5,
};

inline void LinkHostPort(tLumoraEngine* e, uint32_t index)
{
    EngineControl(e, kCtlHostPortLink, nullptr, index, uint32_t(kHostPortLinkOp));
}

inline void UnlinkHostPort(tLumoraEngine* e, uint32_t index)
{
    EngineControl(e, kCtlHostPortLink, nullptr, index, uint32_t(kHostPortUnlinkOp));
}

} // namespace EngineCtl
