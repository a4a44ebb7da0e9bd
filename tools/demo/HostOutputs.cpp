/*
 * Points an engine's first two host ports at float rings the caller owns, which must keep their
 * storage while linked.
 */
#include "tools/demo/HostOutputs.h"

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControlPorts.h"

void LinkFloatHostOutputs(tLumoraEngine* e, std::vector<float> (&rings)[2])
{
    for (uint32_t p = 0; p < 2; ++p) {
        rings[p].assign(4096, 0.0f);
        tHostPortRecord& port = e->HostPorts[p];
        port.dwFlags = kPortOutput | kPortOpen | kPortInUse | kPortFloat;
        // A byte mask: 4096 floats are 16384 bytes, giving 16383.
        port.dwRingMask = uint32_t(rings[p].size() * 4 - 1);
        port.lOwner = int32_t(p);
        port.pBufferMapped[0] = reinterpret_cast<uint8_t*>(rings[p].data());
        EngineCtl::LinkHostPort(e, p);
    }
}
