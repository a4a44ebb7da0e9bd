#include "plugin/VstEntry.h"

#include <new>

#include "plugin/VexaPlugin.h"

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    if (audioMaster == nullptr)
        return nullptr;
    // A host that does not know its own version is no host this instrument can use.
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    // Nothing may leave the library towards the host, not even a failed allocation.
    try {
        VexaPlugin* plugin = new (std::nothrow) VexaPlugin(audioMaster);
        return plugin != nullptr ? plugin->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}
