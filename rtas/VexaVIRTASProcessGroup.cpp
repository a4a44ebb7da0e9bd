/*
 * Builds the plug-in group that the host sees and keeps it in g_group, from NewPlugIn until
 * DestroyPlugInGroup. Both take the plug-in lock before they touch that pointer. The constructor
 * fills in names, Initialize adds the view factory, and CreateEffectTypes describes the two types,
 * each with its own process factory.
 */
#include "rtas/VexaVIRTASProcessGroup.h"

#include <new>

#include "platform/rtas/PlugInProcess.h"
#include "rtas/InstrumentProductInfo.h"
#include "rtas/VexaVIRTASProcess.h"
#include "rtas/VstView.h"

namespace {

CEffectGroup* g_group = nullptr;

} // namespace

CVexaVIRTASProcessGroup::CVexaVIRTASProcessGroup()
{
    // Must come first: the name and maker getters below answer from what this load found.
    LoadInstrumentProductInfo();
    DefineGroupName(::GetGroupNames());
    DefineManufacturerName(::GetManufacturerNames(), ::GetManufacturerId());
    DefineSetupValue(kGroupSetupValue);
}

ComponentResult CVexaVIRTASProcessGroup::Initialize()
{
    const ComponentResult result = CEffectGroupMIDI::Initialize();
    if (result != kPlugInNoErr)
        return result;
    RegisterViewFactory(kVstViewFactoryName, &CVstView::Create);
    return kPlugInNoErr;
}

void CVexaVIRTASProcessGroup::CreateEffectTypes()
{
    CEffectTypeRTAS* stereo = new CEffectTypeRTAS(kStereoTypeId, GetProductId(), kTypeCategory, kTypeVersion);
    stereo->DefineTypeNames(GetPlainTypeNames());
    stereo->DefineStemFormats(kStemFormatMono, kStemFormatStereo);
    stereo->DefineProcessFactory(&CreateVexaVIRTASProcess);
    AddEffectType(stereo);

    // Shares the product id with the stereo type; the type id tells the two apart.
    CEffectTypeRTAS* multi =
        new CEffectTypeRTAS(kMultiOutputTypeId, GetProductId(), kTypeCategory, kTypeVersion);
    multi->DefineTypeNames(GetMultiOutputTypeNames());
    multi->AddTypeSetting(kMultiOutputTypeSetting);
    multi->DefineStemFormats(kStemFormatStereo, kStemFormatStereoAux);
    multi->DefineProcessFactory(&CreateVexaVIRTASProcessMulti);
    AddEffectType(multi);
}

extern "C" int16_t __cdecl NewPlugIn()
{
    // NewPlugIn has C linkage and answers by code, so exceptions are turned into error codes here.
    try {
        CPlugInLock lock;
        // A repeated call keeps the existing group and reports success.
        if (g_group != nullptr)
            return 0;
        g_group = new (std::nothrow) CVexaVIRTASProcessGroup;
        if (g_group == nullptr)
            return kNewPlugInNoGroup;
        const ComponentResult result = g_group->Initialize();
        if (result != kPlugInNoErr) {
            g_group->Release();
            // Cleared after the release, so a later NewPlugIn builds a new group instead of
            // reporting this one.
            g_group = nullptr;
            return int16_t(result);
        }
        return 0;
    } catch (const CPlugInException& e) {
        return int16_t(e.GetCode());
    } catch (...) {
        return kNewPlugInException;
    }
}

void DestroyPlugInGroup()
{
    CPlugInLock lock;
    if (g_group == nullptr)
        return;
    g_group->Release();
    g_group = nullptr;
}
