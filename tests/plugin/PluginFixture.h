// Instances of the plug-in object built through the library's entry against the
// scripted host, with the maker's registry keys cleared around each test.
#pragma once

#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "plugin/PluginEditor.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "tests/plugin/ScriptedHost.h"
#include "tests/support/RegistryFixture.h"

class CPluginTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new instance in the host the script describes now; closed at the end of the test.
    VexaPlugin* Open();
    void Close(VexaPlugin* plugin);

    static VstIntPtr Dispatch(VexaPlugin* plugin, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0f)
    {
        return VstDispatch(plugin->getAeffect(), opcode, index, value, ptr, opt);
    }
    static tLumoraEngine* Engine(VexaPlugin* plugin) { return plugin->GetEngineClient()->GetEngine(); }
    // Records written to a MIDI ring and not yet read.
    static uint32_t Waiting(const tMidiRing& ring) { return (ring.dwWrite - ring.dwRead) & kRingMask; }
    static const tMidiEventRecord& Newest(const tMidiRing& ring, uint32_t back = 1)
    {
        return ring.Records[(ring.dwWrite - back) & kRingMask];
    }

private:
    std::vector<VexaPlugin*> m_open;
};
