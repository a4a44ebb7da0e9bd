/*
 * Carries the calls of the rack and its toolbar to the engine and to the parts of the editor
 * window. Items and effects travel as opaque pointers that are really engine objects, converted at
 * this border by Of, ItemOf and EffectOf. The methods fetch the client, and from it the port,
 * instrument list or content manager, when they are called, and turn a missing one into a quiet
 * answer such as null, false or an empty list. Methods that ask an item about itself, such as
 * GetName, go straight to the instrument and need a live item.
 */
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/RackAdapters.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/Preset.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/loader/XSLoader.h"
#include "engine/services/ports/MPort.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/effects/FxBuses.h"
#include "ui/window/FxEngineAdapter.h"
#include "ui/instedit/rules/RuleHostDlg.h"

namespace {

CLXInstrument* Of(tRackItem* item)
{
    return CEditorRackLink::InstrumentOf(item);
}

CEffectsPlugin* EffectOf(tRackEffect* effect)
{
    // The handle is the effect's own address under another type, the reverse of the cast in
    // GetEffects. Nothing is copied or owned, so a handle is good only as long as the effect
    // exists.
    return reinterpret_cast<CEffectsPlugin*>(effect);
}

} // namespace

// The rack works on port 0. Null without a client, which is why callers test the result before
// use.
CMPort* CEditorRackLink::Port() const
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    return client != nullptr ? client->GetPort(0) : nullptr;
}

// ---- Engine -------------------------------------------------------------------------------

bool CEditorRackLink::IsReady()
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    // A client alone is not enough: the instrument list must exist too, since the item methods
    // such as GetAllItems work on it.
    return client != nullptr && client->GetInstrumentList() != nullptr;
}

bool CEditorRackLink::IsLoading()
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    return client != nullptr && client->IsAudioRunning() != 0;
}

tRackItem* CEditorRackLink::GetChannelItem(int channel)
{
    CMPort* port = Port();
    return port != nullptr ? ItemOf(port->GetChannelInstrument(channel)) : nullptr;
}

int CEditorRackLink::GetType(tRackItem* item)
{
    return Of(item)->GetType();
}

static_assert(kRackStackMembers == kMaxStackedMembers, "the rack shows every member a stack holds");

std::vector<tRackItem*> CEditorRackLink::GetMembers(tRackItem* stack)
{
    std::vector<tRackItem*> members;
    // The place in the walk is kept in this local and passed to both calls. The walk is complete
    // before the caller sees a member, so the caller can change the stack while going through the
    // result.
    size_t it = 0;
    for (CLXInstrument* m = Of(stack)->GetFirstStackMember(&it); m != nullptr;
         m = Of(stack)->GetNextStackMember(&it))
        members.push_back(ItemOf(m));
    return members;
}

std::string CEditorRackLink::GetName(tRackItem* item)
{
    return Of(item)->GetName();
}

void CEditorRackLink::SetName(tRackItem* item, const char* name)
{
    Of(item)->SetName(name);
}

std::string CEditorRackLink::GetFilePath(tRackItem* item)
{
    const char* path = Of(item)->GetFilePath();
    // A std::string must not be built from a null pointer, so an instrument without a path gives
    // an empty string.
    return path != nullptr ? path : "";
}

uint32_t CEditorRackLink::GetKey(tRackItem* item)
{
    // Cut to the low 32 bits: in a 64-bit build the key can be compared with another key but not
    // turned back into the handle.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Of(item)->GetHandle()));
}

tRackMemberKey CEditorRackLink::GetMemberKey(tRackItem* item)
{
    tRackMemberKey key{};
    // Copies as many bytes as the key type holds, so the key stays usable after the instrument is
    // gone.
    std::memcpy(key.data(), Of(item)->GetGuid(), key.size());
    return key;
}

int CEditorRackLink::CountEffects(tRackItem* item, int channel)
{
    return Of(item)->CountEffects(0, channel);
}

std::vector<tRackEffect*> CEditorRackLink::GetEffects(tRackItem* item, int channel)
{
    std::vector<tRackEffect*> effects;
    // Both calls must get the same channel, or the walk would go on through another channel's
    // effects. The effects are collected first, so no engine walk is open while the caller uses
    // them.
    for (CEffectsPlugin* e = Of(item)->FindFirstEffect(0, channel); e != nullptr;
         e = Of(item)->FindNextEffect(0, channel))
        effects.push_back(reinterpret_cast<tRackEffect*>(e));
    return effects;
}

std::string CEditorRackLink::GetEffectName(tRackEffect* effect)
{
    char name[261] = {};
    // The effect is told of 260 bytes out of 261. The last byte is then set to zero, so the string
    // ends even when the name fills the whole space.
    uint32_t size = sizeof(name) - 1;
    EffectOf(effect)->GetProgramName(name, size);
    name[sizeof(name) - 1] = '\0';
    return name;
}

intptr_t CEditorRackLink::DispatchEffect(tRackEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* buffer, float option)
{
    CFxInstance* instance = EffectOf(effect)->GetInstance();
    // A plug-in found hung is never called again; the bank and preset requests are the
    // effect libraries' own (a VST 2 effect numbers its opcodes otherwise).
    if (instance == nullptr || EffectOf(effect)->IsFailed() || (opcode < 0 && EffectOf(effect)->IsVst()))
        return -1;
    return instance->Dispatch(opcode, index, value, buffer, option);
}

uint16_t CEditorRackLink::GetChannelMask(tRackItem* item)
{
    return Of(item)->GetChannelMask(0);
}

bool CEditorRackLink::Contains(tRackItem* item)
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    // Null is refused before the list is asked, and without a list nothing counts as contained.
    return list != nullptr && item != nullptr && list->Contains(Of(item));
}

std::vector<tRackItem*> CEditorRackLink::GetAllItems()
{
    std::vector<tRackItem*> items;
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    if (list == nullptr)
        return items;
    // The list keeps the place of this walk itself, as GetNext takes no argument. The loop
    // therefore only collects; calling code that walks the list from inside it would disturb the
    // place.
    for (CLXInstrument* i = list->GetFirst(); i != nullptr; i = list->GetNext())
        items.push_back(ItemOf(i));
    return items;
}

bool CEditorRackLink::Unload(tRackItem* item)
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    return list != nullptr && list->UnloadInstrument(Of(item));
}

bool CEditorRackLink::HasPort()
{
    return Port() != nullptr;
}

const uint8_t* CEditorRackLink::GetControllerTable()
{
    CMPort* port = Port();
    return port != nullptr ? port->GetControllerTable() : nullptr;
}

void CEditorRackLink::SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (CMPort* port = Port())
        port->SendShortMessage(status, data1, data2, 0, 0);
}

void CEditorRackLink::SendProgramChange(int channel, int program)
{
    if (CMPort* port = Port())
        port->SendProgramChange(channel, program, 0);
}

uint8_t CEditorRackLink::PollChannelActivity(int channel)
{
    CMPort* port = Port();
    return port != nullptr ? port->PollChannelActivity(channel) : 255;
}

bool CEditorRackLink::IsChannelMuted(int channel, tRackItem* stack, tRackItem* item)
{
    CMPort* port = Port();
    return port != nullptr && port->IsChannelMuted(channel, Of(stack), Of(item));
}

bool CEditorRackLink::IsChannelSoloed(int channel, tRackItem* stack, tRackItem* item)
{
    CMPort* port = Port();
    return port != nullptr && port->IsChannelSoloed(channel, Of(stack), Of(item));
}

bool CEditorRackLink::IsAnySoloActive()
{
    CMPort* port = Port();
    return port != nullptr && port->IsAnySoloActive();
}

void CEditorRackLink::SetChannelMute(bool on, int channel, tRackItem* stack, tRackItem* item)
{
    if (CMPort* port = Port())
        port->SetChannelMute(on, channel, Of(stack), Of(item));
}

void CEditorRackLink::SetChannelSolo(bool on, int channel, tRackItem* stack, tRackItem* item)
{
    if (CMPort* port = Port())
        port->SetChannelSolo(on, channel, Of(stack), Of(item));
}

int CEditorRackLink::GetControllerDefault(int row)
{
    // The strips take the General MIDI defaults (volume 127).
    return static_cast<int>(CMPort::GetControllerDefault(row, true));
}

bool CEditorRackLink::GetStackMemberValue(tRackItem* stack, tRackItem* member, int parameter, uint32_t* value)
{
    // With a null stack the result is false and *value is left unwritten, so callers must check
    // the result or set a value beforehand.
    return stack != nullptr && Of(stack)->GetStackMemberValue(Of(member), parameter, value) != 0;
}

void CEditorRackLink::SetStackMemberValue(tRackItem* stack, tRackItem* member, int parameter, uint32_t value)
{
    if (stack != nullptr)
        Of(stack)->SetStackMemberValue(Of(member), parameter, value);
}

bool CEditorRackLink::IsSelectedMember(tRackItem* stack, int index)
{
    const uint8_t* info = stack != nullptr ? Of(stack)->GetStackInfo(false) : nullptr;
    if (info == nullptr)
        return false;
    // Copied out because a byte pointer need not be aligned for 32-bit reads; the info must hold
    // at least 12 bytes. The third word must be non-zero for the first to count as the selected
    // index: with words 2, x, 1 index 2 is selected, with 2, x, 0 no index is.
    uint32_t words[3] = {};
    std::memcpy(words, info, sizeof(words));
    return words[2] != 0 && words[0] == static_cast<uint32_t>(index);
}

void CEditorRackLink::AssignInstrument(tRackItem* item, int channel, int stackPos)
{
    if (CMPort* port = Port())
        port->AssignInstrument(Of(item), channel, stackPos);
}

void CEditorRackLink::RemoveFromChannel(tRackItem* item, int channel)
{
    if (CMPort* port = Port())
        port->RemoveInstrumentFromChannel(Of(item), channel);
}

void CEditorRackLink::GetChannelOutput(int channel, tRackItem* member, int* index, int* kind)
{
    uint32_t insert = 0;
    CMPort* port = Port();
    // The call's return value is the output's number, and what it leaves in insert tells a bus
    // from an output pair. Both results are written in every case: without a port they are 0 and
    // kRackOutputPair.
    const uint32_t pair = port != nullptr ? port->SetChannelParameter(channel, &insert, Of(member)) : 0;
    *index = static_cast<int>(pair);
    *kind = insert != 0 ? kRackOutputBus : kRackOutputPair;
}

void CEditorRackLink::SetChannelOutput(int channel, tRackItem* member, int index, int kind)
{
    // The counterpart of GetChannelOutput: the kind becomes 1 for a bus and 0 for anything else,
    // next to the output's number.
    if (CMPort* port = Port())
        port->SetChannelMixerValue(channel, kind == kRackOutputBus ? 1 : 0, static_cast<uint32_t>(index),
                                   Of(member));
}

int CEditorRackLink::GetOutputCount()
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    return client != nullptr ? client->GetOutputCount() : 0;
}

std::string CEditorRackLink::GetOutputPairName(int firstChannel)
{
    return m_editor->Relay().GetOutputName(firstChannel);
}

int CEditorRackLink::GetBusStripLimit()
{
    return CountOfferedBusStrips(m_editor->GetFxLink(), m_editor->Views().GetFxWnd());
}

int CEditorRackLink::GetBusOutputPair(int bus)
{
    // The leading :: picks the free function. Without it the name would find this method, which
    // takes one argument, and the call would not compile.
    return ::GetBusOutputPair(m_editor->GetFxLink(), bus);
}

// ---- Editor -------------------------------------------------------------------------------

CWnd* CEditorRackLink::GetEditorWnd()
{
    return m_editor;
}

bool CEditorRackLink::IsBusy()
{
    return m_editor->IsBusy();
}

int CEditorRackLink::SetBusy(int busy)
{
    return m_editor->SetBusy(busy);
}

int CEditorRackLink::GetSelectedChannel()
{
    return m_editor->Selection().GetSelectedChannel();
}

tRackItem* CEditorRackLink::GetCurrentItem()
{
    return ItemOf(m_editor->Selection().GetSelectedInstrument());
}

void CEditorRackLink::SetModified()
{
    m_editor->SetModified(true);
}

const CContentFolder* CEditorRackLink::GetContentRoot()
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CContentManager* content = client != nullptr ? client->GetContentManager() : nullptr;
    return content != nullptr ? content->GetContentRoot() : nullptr;
}

bool CEditorRackLink::GetContentItem(int n, std::string* path, int* index)
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CContentManager* content = client != nullptr ? client->GetContentManager() : nullptr;
    // The range is tested before the path is asked for, and a null path is refused because it
    // could not be assigned to the string. *path and *index are written only on success.
    if (content == nullptr || n < 0 || n >= content->GetContentCount() ||
        content->GetContentPath(n) == nullptr)
        return false;
    *path = content->GetContentPath(n);
    *index = content->GetContentIndex(n);
    return true;
}

bool CEditorRackLink::ShowBuiltIns()
{
    return m_editor->Relay().ShowsBuiltIns();
}

void CEditorRackLink::ShowEditPage()
{
    m_editor->Views().ShowEditPage();
}

void CEditorRackLink::ShowLoaderWnd()
{
    m_editor->Floating().ShowLoaderWnd();
}

void CEditorRackLink::ShowEffectEditor(tRackEffect* effect)
{
    m_editor->Views().ShowEffectEditor(EffectOf(effect));
}

void CEditorRackLink::UpdateLevelMasks()
{
    m_editor->Relay().UpdateLevelMasks();
}

bool CEditorRackLink::LoadFileOntoChannel(const char* path, int channel, int index, bool stack)
{
    return m_editor->Loads().LoadFileOntoChannel(path, channel, index, stack, channel);
}

bool CEditorRackLink::LoadFilesOntoChannel(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                                           std::vector<tRackLoadResult>* results)
{
    return m_editor->Loads().LoadInstrumentFiles(loads, channel, stackFirst, channel, results);
}

bool CEditorRackLink::RunOpenDialog(const char* startFolder, std::string* path, int* index)
{
    // When set, this function answers in place of the dialog, with the same arguments, and its
    // result is returned unchanged.
    if (openDialog)
        return openDialog(startFolder, path, index);
    return m_editor->Loads().RunPerformanceOpenDialog(startFolder, path, index);
}

bool CEditorRackLink::RunRulesDialog(const char* title, tRackItem* item, int channel, CWnd* strip)
{
    // Asked before the port is looked up, so a replacement also works without an engine.
    if (rulesDialog)
        return rulesDialog(title, Of(item), channel, strip);
    // A stack's own rule, or the key map of the strip's channel (its keyboards coloured by
    // the channel's instrument, when there is one).
    CMPort* port = Port();
    if (port == nullptr)
        return false;
    CLXInstrument* stack = Of(item);
    // A null item is valid here and selects the channel's key map; a given item selects the rule
    // of that stack. For the key map the instrument may be null, when the channel has none.
    const int kind = stack != nullptr ? CRuleHostDlg::kStackRule : CRuleHostDlg::kKeyMap;
    CLXInstrument* instrument = stack != nullptr ? stack : port->GetChannelInstrument(channel);
    CRuleHostDlg dialog(title, instrument, port, channel, strip, kind);
    // Blocks until the dialog closes; leaving it by anything but OK gives false.
    return dialog.DoModal() == IDOK;
}

uintptr_t CEditorRackLink::GetInstanceTag()
{
    // The context's address used as a number: it differs between contexts that exist at the same
    // time, but may come up again after one is gone.
    return reinterpret_cast<uintptr_t>(m_editor->GetContext());
}

// ---- Toolbar ------------------------------------------------------------------------------

int CEditorRackLink::GetView()
{
    return m_editor->Views().GetView();
}

// The screen point matters only for the effect editor, where it is passed on to the chooser. A
// view outside the four cases changes nothing.
void CEditorRackLink::ShowView(int view, POINT screen)
{
    switch (view) {
    case CPluginEditorWnd::kViewRack:
        m_editor->Views().ShowRack();
        break;
    case CPluginEditorWnd::kViewEditPage:
        m_editor->Views().ShowEditPage();
        break;
    case CPluginEditorWnd::kViewFx:
        m_editor->Views().ShowFxWindow();
        break;
    case CPluginEditorWnd::kViewEffectEditor:
        m_editor->Views().ChooseVPulseEditor(screen.x, screen.y);
        break;
    default:
        break;
    }
}

void CEditorRackLink::SavePreset()
{
    m_editor->SavePreset();
}

void CEditorRackLink::ShowPresetsWnd()
{
    m_editor->Floating().ShowPresetsWnd();
}

void CEditorRackLink::ExportPerformance()
{
    m_editor->State().ExportPerformance();
}

void CEditorRackLink::ResetSampler()
{
    m_editor->Relay().ResetSampler();
}

void CEditorRackLink::ResetMidiControllers()
{
    m_editor->Relay().ResetMidiControllers();
}

void CEditorRackLink::ResetSliderAssignments()
{
    m_editor->ResetSliderAssignments();
}

void CEditorRackLink::ForgetOpenEffect()
{
    m_editor->Views().ForgetOpenEffect();
}

void CEditorRackLink::SetPresetNames(const char* name, const char* bank)
{
    m_editor->State().SetPresetNames(name, bank);
}

std::vector<tToolbarPreset> CEditorRackLink::ListPresets(bool factory)
{
    std::vector<tToolbarPreset> presets;
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CContentManager* content = client != nullptr ? client->GetContentManager() : nullptr;
    if (content == nullptr)
        return presets;
    // The factory flag picks one of two parallel sets of calls. Count, title, search and lookup
    // must all come from the same set, because their bank and preset numbers belong together.
    const int banks = factory ? content->GetFactoryBankCount() : content->GetUserBankCount();
    for (int b = 0; b < banks; ++b) {
        const char* title = factory ? content->GetFactoryBankTitle(b) : content->GetBankTitle(b);
        // The search starts from -1, takes each index found as the next starting point and ends on
        // a negative one. With presets 3 and 7 in a bank it runs -1, 3, 7 and then stops.
        for (int i = factory ? content->FindNextGroupPreset(-1, b) : content->FindNextPreset(-1, b); i >= 0;
             i = factory ? content->FindNextGroupPreset(i, b) : content->FindNextPreset(i, b)) {
            const CPreset* preset = factory ? content->GetFactoryPreset(i) : content->GetUserPreset(i);
            // A missing preset is skipped, yet the others keep their index in the content
            // manager's list, not their place in this result. LoadPreset passes that same index
            // on, so it must come with the same factory flag.
            if (preset != nullptr)
                presets.push_back({i, preset->m_name, title != nullptr ? title : ""});
        }
    }
    return presets;
}

IToolbarHost::PresetLoad CEditorRackLink::LoadPreset(int index, bool factory)
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    // A content manager can only come from a client, so once content is known to be non-null the
    // code below uses client without testing it again.
    CContentManager* content = client != nullptr ? client->GetContentManager() : nullptr;
    // The preset takes the place of the whole performance: unsaved work is asked about
    // first, as closing asks.
    if (content == nullptr || !m_editor->State().QuerySave() || content->LoadListEntry(index, factory) == 0)
        return PresetLoad::NotLoaded;
    // The load's notifications, which mark the performance modified, go first.
    client->FlushNotifyQueue();
    // The instruments that did not come back are listed as for every other load.
    CXSLoader* loader = client->GetLoader();
    // The preset is already loaded at this point. Without a loader there is no problem list to
    // read, so the load counts as whole.
    if (loader == nullptr)
        return PresetLoad::Whole;
    std::vector<tLoadProblem> problems = loader->ListProblems();
    if (problems.empty())
        return PresetLoad::Whole;
    const char* log = loader->GetLogPath();
    // Partly still means that the new performance is in place: if two instruments failed, their
    // two entries are handed over here for the warnings. The list is moved, so problems must not
    // be used afterwards.
    m_editor->Loads().KeepRestoreWarnings(std::move(problems), log != nullptr ? log : "");
    return PresetLoad::Partly;
}

bool CEditorRackLink::DeletePreset(int index)
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CContentManager* content = client != nullptr ? client->GetContentManager() : nullptr;
    // Zero from the content manager means nothing was deleted. The floating windows are then not
    // told, so PresetsChanged runs only after a real change.
    if (content == nullptr || content->DeletePreset(index) == 0)
        return false;
    m_editor->Floating().PresetsChanged();
    return true;
}
