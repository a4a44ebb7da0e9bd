// The shell's plug-in group: its names and maker come from the instrument library's
// product information; it offers a stereo type and a multi-output type, and the view
// factory of the editor view. NewPlugIn makes the one group of the file.
#pragma once

#include <cstdint>

#include "platform/rtas/EffectGroup.h"

constexpr OSType kStereoTypeId = PlugInFourCC("ssmp");
constexpr OSType kMultiOutputTypeId = PlugInFourCC("gaos");
constexpr int32_t kTypeCategory = 2048;
constexpr int32_t kTypeVersion = 1;
constexpr int32_t kMultiOutputTypeSetting = 8;
constexpr int32_t kGroupSetupValue = 14;
// NewPlugIn's answers besides 0 and the library's own error codes.
constexpr int16_t kNewPlugInNoGroup = -7003;
constexpr int16_t kNewPlugInException = -7401;

class CVexaVIRTASProcessGroup : public CEffectGroupMIDI
{
public:
    CVexaVIRTASProcessGroup();
    ComponentResult Initialize() override;
    void CreateEffectTypes() override;
};

extern "C" int16_t __cdecl NewPlugIn();
