// The port object of one engine MIDI port. The engine client makes one per engine port
// when it attaches and deletes them when it goes. Channel instruments, direct MIDI,
// solo and mute and the port's saved state belong to this class; so far it carries
// its identity and answers the client's port-wide calls for a port without channels
// in use.
#pragma once

#include <cstdint>

#include "engine/services/XSGlobal.h"

class CXSEngine;

class CMPort : public CXSGlobal
{
public:
    CMPort(int port, CXSEngine* client) : m_port(port), m_client(client) {}
    virtual ~CMPort() {}

    int GetPortIndex() const { return m_port; }
    CXSEngine* GetClient() const { return m_client; }

    // The client's reset passes its flags to every port.
    virtual void Reset(uint32_t flags) {}
    // Program 255 on all 16 channels.
    virtual void ClearPrograms() {}
    // Whether some channel of the port is soloed, and applying the client's solo state.
    virtual bool HasSolo() const { return false; }
    virtual void ApplySolo(int soloActive) {}
    // Clears the insert flag of `channel` (all channels for -1) when it has no instrument.
    virtual void ClearFreeChannelFlags(int channel) {}

private:
    int m_port;
    CXSEngine* m_client;
};
