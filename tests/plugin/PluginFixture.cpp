/*
 * Opens plug-in instances through VSTPluginMain, records them in m_open and closes those still
 * open with effClose before the registry fixture is torn down.
 */
#include "tests/plugin/PluginFixture.h"

#include <algorithm>

#include "plugin/VstEntry.h"
#include "tests/support/MessageBoxRecorder.h"

void CPluginTest::SetUp()
{
    CKorvelRegistryTest::SetUp();
    CMessageBoxRecorder::Reset();
    ResetHost();
}

void CPluginTest::TearDown()
{
    for (VexaPlugin* plugin : m_open)
        VstDispatch(plugin->getAeffect(), effClose);
    m_open.clear();
    ResetHost();
    CKorvelRegistryTest::TearDown();
}

VexaPlugin* CPluginTest::Open()
{
    AEffect* effect = VSTPluginMain(ScriptedAudioMaster);
    if (effect == nullptr)
        return nullptr;
    // The object field is a void pointer to the AudioEffect base, so the cast goes through that
    // type first.
    VexaPlugin* plugin = static_cast<VexaPlugin*>(static_cast<AudioEffect*>(effect->object));
    m_open.push_back(plugin);
    return plugin;
}

void CPluginTest::Close(VexaPlugin* plugin)
{
    // Removed before effClose, or TearDown would dispatch to the closed instance again.
    m_open.erase(std::remove(m_open.begin(), m_open.end(), plugin), m_open.end());
    VstDispatch(plugin->getAeffect(), effClose);
}
