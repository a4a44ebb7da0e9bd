// The library's VST 2 entry: exported as "VSTPluginMain" and, for older hosts, as
// "main". Builds one plug-in object per call and hands the host its effect record;
// null when the host does not answer audioMasterVersion or the object cannot be built.
#pragma once

#include "platform/vst2/VstAbi.h"

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);
