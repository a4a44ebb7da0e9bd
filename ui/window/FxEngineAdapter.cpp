/*
 * Lets the effects window work on the engine's mixer without knowing the engine's types. Strips,
 * effects and modules travel as opaque item pointers that are cast back here on each call, and no
 * ownership passes with them. The mixer is looked up anew whenever it is needed, never kept
 * between calls, while a strip, effect or module handed in is used without a null check. Opening
 * and removing effects also involves the editor's views, which remember the effect whose editor is
 * open.
 */
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/FxEngineAdapter.h"

#include "engine/core/base/RenderFence.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/Mixer.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"

namespace {

CMixerStrip* StripOf(tFxStripItem* item)
{
    return reinterpret_cast<CMixerStrip*>(item);
}
CEffectsPlugin* EffectOf(tFxEffectItem* item)
{
    return reinterpret_cast<CEffectsPlugin*>(item);
}
tFxEffectItem* ItemOf(CEffectsPlugin* effect)
{
    return reinterpret_cast<tFxEffectItem*>(effect);
}
CFxPluginModule* ModuleOf(tFxModuleItem* item)
{
    return reinterpret_cast<CFxPluginModule*>(item);
}

// A program name of at most 260 characters.
template <typename T> std::string ProgramName(const T* source)
{
    char name[261] = {};
    // One byte is held back for the closing zero: 261 bytes allow 260 characters. The buffer
    // starts zeroed, so a source that writes nothing yields an empty string.
    uint32_t size = sizeof(name) - 1;
    source->GetProgramName(name, size);
    name[sizeof(name) - 1] = '\0';
    return name;
}

} // namespace

// A mixer that exists but is not constructed counts as none, so one null test is enough for the
// callers.
CMixer* CEditorFxLink::Mixer() const
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CMixer* mixer = client != nullptr ? client->GetMixer() : nullptr;
    return mixer != nullptr && mixer->IsConstructed() ? mixer : nullptr;
}

bool CEditorFxLink::HasMixer()
{
    return Mixer() != nullptr;
}

// Asks the class, not a mixer, so the count is available even while GetInsertStrip returns null
// for each index.
int CEditorFxLink::GetInsertStripCount()
{
    return CMixer::GetFxInsertCount();
}

tFxStripItem* CEditorFxLink::GetInsertStrip(int index)
{
    CMixer* mixer = Mixer();
    return mixer != nullptr ? reinterpret_cast<tFxStripItem*>(mixer->GetFxInsertStrip(index)) : nullptr;
}

bool CEditorFxLink::IsStripActive(tFxStripItem* strip)
{
    return StripOf(strip)->IsActive();
}

int CEditorFxLink::CountEffects(tFxStripItem* strip)
{
    return StripOf(strip)->CountEffects();
}

// The slot is tested before the cast, since -1 would turn into 4294967295 as an unsigned value.
// InsertEffect and RemoveEffect refuse negative slots for the same reason.
tFxEffectItem* CEditorFxLink::GetEffect(tFxStripItem* strip, int slot)
{
    return slot >= 0 ? ItemOf(StripOf(strip)->GetEffect(uint32_t(slot))) : nullptr;
}

std::vector<tFxEffectItem*> CEditorFxLink::GetInstrumentEffects(tFxStripItem* strip)
{
    std::vector<tFxEffectItem*> effects;
    CMixerStrip* s = StripOf(strip);
    for (CEffectsPlugin* e = s->FirstEffectUser(); e != nullptr; e = s->NextEffectUser())
        effects.push_back(ItemOf(e));
    return effects;
}

tFxEffectItem* CEditorFxLink::InsertEffect(tFxStripItem* strip, tFxModuleItem* module, int slot)
{
    return slot >= 0 ? ItemOf(StripOf(strip)->InsertEffect(ModuleOf(module), uint32_t(slot))) : nullptr;
}

// The views compare the slot's effect with the open one. On a match they close its editor, and go
// back to the rack if the effect editor was the view shown, all before the strip removes the
// effect.
bool CEditorFxLink::RemoveEffect(tFxStripItem* strip, int slot)
{
    if (slot < 0)
        return false;
    // The effect editor lets go of the effect before it is deleted.
    m_editor->Views().EffectRemoving(StripOf(strip)->GetEffect(uint32_t(slot)));
    return StripOf(strip)->RemoveEffect(uint32_t(slot)) != 0;
}

int CEditorFxLink::GetOutputRouting(tFxStripItem* strip)
{
    const int routing = StripOf(strip)->GetOutputRouting();
    // A negative routing is reported as 0: -1 gives 0, while 2 stays 2.
    return routing > 0 ? routing : 0;
}

void CEditorFxLink::SetOutputRouting(tFxStripItem* strip, int pair)
{
    StripOf(strip)->SetOutputRouting(pair);
}

std::vector<std::string> CEditorFxLink::GetEffectFolders()
{
    std::vector<std::string> folders;
    CMixer* mixer = Mixer();
    CFxPluginManager* manager = mixer != nullptr ? mixer->GetPluginManager() : nullptr;
    if (manager != nullptr) {
        for (const auto& folder : manager->GetLibraryFolders())
            folders.push_back(folder.first);
    }
    return folders;
}

// Flattens the library lists into one, in list order. Missing lists and null entries are skipped,
// so positions in the result are not positions in a list: lists of 3 and 2 modules give 5 items,
// the fourth being the second list's first.
std::vector<tFxModuleItem*> CEditorFxLink::GetLibraryModules()
{
    std::vector<tFxModuleItem*> modules;
    CMixer* mixer = Mixer();
    CFxPluginManager* manager = mixer != nullptr ? mixer->GetPluginManager() : nullptr;
    if (manager == nullptr)
        return modules;
    for (int l = 0; l < manager->CountPlugins(kFxListLibraries); ++l) {
        const tFxCategory* list = manager->GetPluginList(l, kFxListLibraries);
        for (int i = 0; list != nullptr && i < CFxPluginManager::GetListSize(list); ++i)
            if (CFxPluginModule* module = CFxPluginManager::GetListEntry(list, i))
                modules.push_back(reinterpret_cast<tFxModuleItem*>(module));
    }
    return modules;
}

uint32_t CEditorFxLink::GetModuleTypeId(tFxModuleItem* module)
{
    return ModuleOf(module)->GetTypeId();
}

std::string CEditorFxLink::GetModuleName(tFxModuleItem* module)
{
    return ProgramName(ModuleOf(module));
}

uint32_t CEditorFxLink::GetTypeId(tFxEffectItem* effect)
{
    return EffectOf(effect)->GetTypeId();
}

std::string CEditorFxLink::GetEffectName(tFxEffectItem* effect)
{
    return ProgramName(EffectOf(effect));
}

uint8_t* CEditorFxLink::GetParamBlock(tFxEffectItem* effect)
{
    return static_cast<uint8_t*>(EffectOf(effect)->GetStateBlock());
}

bool CEditorFxLink::IsBypassed(tFxEffectItem* effect)
{
    return EffectOf(effect)->IsBypassed(nullptr) != 0;
}

void CEditorFxLink::SetBypass(tFxEffectItem* effect, bool bypass)
{
    EffectOf(effect)->SetBypass(bypass ? 1 : 0);
}

// Returns at once when there is no mixer or no engine behind it, as there is then no fence to wait
// on.
void CEditorFxLink::WaitForRender()
{
    CMixer* mixer = Mixer();
    if (mixer != nullptr && mixer->GetEngine() != nullptr)
        WaitForRenderFence(mixer->GetEngine());
}

int CEditorFxLink::GetOutputCount()
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    return client != nullptr ? client->GetOutputCount() : 0;
}

std::string CEditorFxLink::GetOutputPairName(int firstChannel)
{
    return m_editor->Relay().GetOutputName(firstChannel);
}

HWND CEditorFxLink::GetRackWnd()
{
    CInstrumentsWnd* rack = m_editor->GetRack();
    return rack != nullptr ? rack->m_hWnd : nullptr;
}

// The views keep this pointer after the call, which is why RemoveEffect has to tell them before
// the effect goes.
void CEditorFxLink::ShowEffectEditor(tFxEffectItem* effect)
{
    m_editor->Views().ShowEffectEditor(EffectOf(effect));
}
