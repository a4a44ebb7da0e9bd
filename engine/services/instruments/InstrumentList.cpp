/*
 * Mirrors the engine's instruments and stacks as objects that this list owns. The engine flags
 * changes in a slot reserved for the list, and Refresh turns those flags into deleted, new or
 * rebuilt objects; most lookups call it first, so a pointer obtained earlier may be gone after a
 * later lookup. Unloading tells the engine to close things and marks the change, leaving the
 * objects themselves for the next Refresh to delete.
 */
#include "engine/services/instruments/InstrumentList.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControlInstruments.h"
#include "engine/services/instruments/EngineInstrumentData.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/access/MsgServer.h"
#include "engine/services/access/XSEngine.h"

namespace {
// Slots run from 0 to 127; 128 means that none was obtained, and Refresh then does nothing.
constexpr uint32_t kNoChangeSlot = 128;
constexpr uint8_t kChangedInstruments = 0x1;
constexpr uint8_t kChangedStacks = 0x2;
constexpr uint32_t kMaxHandles = 4096;
constexpr uint32_t kStackEntryBytes = 48;
constexpr uint32_t kMaxStackMembers = 255;
}

CInstrumentList::CInstrumentList(CXSEngine* client)
    : m_client(client), m_position(0), m_changeSlot(kNoChangeSlot)
{
    if (client && client->GetEngine())
        EngineCtl::TakeInstrumentId(client->GetEngine(), &m_changeSlot);
}

CInstrumentList::~CInstrumentList()
{
    // The slot is given back only if one was taken, so a failed request does not release someone
    // else's.
    if (m_client && m_client->GetEngine() && m_changeSlot < kNoChangeSlot)
        EngineCtl::ReleaseInstrumentId(m_client->GetEngine(), m_changeSlot);
    for (CLXInstrument* o : m_objects)
        delete o;
    m_objects.clear();
}

void CInstrumentList::Refresh()
{
    tLumoraEngine* e = m_client ? m_client->GetEngine() : nullptr;
    if (!e || m_changeSlot >= kNoChangeSlot)
        return;
    const uint8_t changed = e->bInstrumentIds[m_changeSlot];
    if (!(changed & (kChangedInstruments | kChangedStacks)))
        return;
    // Cleared before the engine's list is read, so a change that arrives during the rebuild sets
    // the bits again and the next Refresh picks it up.
    EngineCtl::ClearChangeBits(e, m_changeSlot);
    m_client->SetInstrumentsChanged(true);
    if (changed & kChangedStacks)
        for (CLXInstrument* o : m_objects)
            o->RebuildStackMembers(1);
    if (changed & kChangedInstruments) {
        std::vector<void*> handles(kMaxHandles);
        const uint32_t n = EngineInstrumentData::List(e, handles.data(), kMaxHandles);
        handles.resize(n);
        // Runs backwards, so erasing an object does not shift the ones still to be checked.
        for (size_t i = m_objects.size(); i-- > 0;) {
            CLXInstrument* o = m_objects[i];
            if (std::find(handles.begin(), handles.end(), o->GetHandle()) == handles.end()) {
                // Off the list before the search for stacks, so the object is not examined as one
                // of its own holders, and deleted only after stacks and effects have let go of it.
                m_objects.erase(m_objects.begin() + ptrdiff_t(i));
                // Stacks that still list the object follow the engine, and never keep
                // a pointer to it once it is gone.
                for (CLXInstrument* s : m_objects) {
                    if (s->IsStack() && s->IsSameOrMember(o)) {
                        s->RebuildStackMembers(1);
                        s->DropMember(o);
                    }
                }
                // Its effects go with it; none keeps it as a user.
                RemoveEffectsOf(o, -1, -1);
                delete o;
            }
        }
        // Plain instruments first so that new stacks find their members.
        for (int pass = 0; pass < 2; ++pass) {
            for (void* h : handles) {
                // Pass 0 takes handles that are not stack heads, pass 1 the heads. Handles that
                // already have an object keep it, so pointers to surviving instruments stay valid.
                if (FindLoaded(h) || EngineInstrumentData::IsStackHead(e, h) != (pass == 1))
                    continue;
                m_objects.push_back(new CLXInstrument(h, m_client));
            }
        }
    }
    // Done a second time, with 0, now that objects for new instruments exist to be found as
    // members.
    if (changed & kChangedStacks)
        for (CLXInstrument* o : m_objects)
            o->RebuildStackMembers(0);
}

uint32_t CInstrumentList::GetCount()
{
    Refresh();
    return uint32_t(m_objects.size());
}

CLXInstrument* CInstrumentList::GetFirst()
{
    Refresh();
    m_position = 0;
    return GetNext();
}

CLXInstrument* CInstrumentList::GetNext()
{
    // No Refresh here, so the list is not rebuilt between steps of a walk. The position is shared
    // by all callers: a GetFirst inside someone else's walk restarts it.
    return m_position < m_objects.size() ? m_objects[m_position++] : nullptr;
}

CLXInstrument* CInstrumentList::FindLoaded(const void* handle) const
{
    if (!handle)
        return nullptr;
    for (CLXInstrument* o : m_objects)
        if (o->GetHandle() == handle)
            return o;
    return nullptr;
}

CLXInstrument* CInstrumentList::FindByEngineData(const void* handle)
{
    Refresh();
    return FindLoaded(handle);
}

CLXInstrument* CInstrumentList::FindByGuid(const uint8_t* id)
{
    Refresh();
    if (!id)
        return nullptr;
    for (CLXInstrument* o : m_objects)
        if (memcmp(o->GetGuid(), id, 16) == 0)
            return o;
    return nullptr;
}

bool CInstrumentList::Contains(const CLXInstrument* object)
{
    Refresh();
    // Compares the pointer without reading through it, so an object that Refresh has just deleted
    // can be asked about.
    return object && std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

CLXInstrument* CInstrumentList::GetChannelInstrument(int port, int channel)
{
    tLumoraEngine* e = m_client ? m_client->GetEngine() : nullptr;
    if (!e || port < 0 || port >= kEnginePorts || channel < 0 || channel >= kMidiChannels)
        return nullptr;
    // A channel that holds nothing gives a null handle, for which the lookup answers null.
    return FindByEngineData(e->Ports[port].pChannelInstrument[channel]);
}

CLXInstrument* CInstrumentList::FindStackMemberByGuid(int port, int channel, const uint8_t* id)
{
    CLXInstrument* held = GetChannelInstrument(port, channel);
    if (!held || !id)
        return nullptr;
    // The walk keeps its position in a local, so it does not disturb GetFirst and GetNext.
    size_t it = 0;
    for (CLXInstrument* m = held->GetFirstStackMember(&it); m; m = held->GetNextStackMember(&it))
        if (memcmp(m->GetGuid(), id, 16) == 0)
            return m;
    return nullptr;
}

CLXInstrument* CInstrumentList::FindStackMemberByHandle(int port, int channel, const void* handle)
{
    CLXInstrument* held = GetChannelInstrument(port, channel);
    if (!held)
        return nullptr;
    size_t it = 0;
    for (CLXInstrument* m = held->GetFirstStackMember(&it); m; m = held->GetNextStackMember(&it))
        if (m->GetHandle() == handle)
            return m;
    return nullptr;
}

bool CInstrumentList::UnloadInstrument(CLXInstrument* object)
{
    tLumoraEngine* e = m_client ? m_client->GetEngine() : nullptr;
    if (!e || !object)
        return false;
    void* handle = object->GetHandle();
    const uint32_t value = uint32_t(uintptr_t(handle));
    m_client->NotifyWindows(kNotifyBeforeUnload, value, 0);
    // Tested after the notification, because what the windows do in answer may already have taken
    // the object off the list.
    if (std::find(m_objects.begin(), m_objects.end(), object) == m_objects.end())
        return false;
    bool result = false;
    object->ReleaseEngineData();
    // Effects go while the instrument is still open in the engine; the close follows below.
    RemoveEffectsOf(object, -1, -1);
    if (object->IsStack()) {
        EngineCtl::RemoveStack(e, handle, object->GetProgram());
    } else {
        // The handle must be in the request before the close command is sent. The result turns
        // true only on this path, when the command answers 0; a stack's removal leaves it false.
        reinterpret_cast<tLoadRequest*>(e->LoadRequest)->dwLoadedIds[0] = value;
        CMsgServer server(e);
        // The command answers 0 when the instrument was unloaded.
        result = server.SendCommand(kCmdCloseInstrument, 0, 0) == 0;
    }
    m_client->ClearFreeChannelFlags(-1, -1);
    // 3 is kChangedInstruments and kChangedStacks together. The object is still in m_objects here;
    // Refresh deletes it once its handle is missing from the engine's list.
    EngineCtl::MarkChanged(e, 3);
    m_client->NotifyWindows(kNotifyUnloaded, value, 1);
    return result;
}

uint16_t CInstrumentList::UnloadAll(uint32_t flags)
{
    tLumoraEngine* e = m_client ? m_client->GetEngine() : nullptr;
    if (!e)
        return 0;
    Refresh();
    if (m_objects.empty())
        return 0;
    m_client->NotifyWindows(kNotifyBeforeUnload, 0, 0);
    for (CLXInstrument* o : m_objects) {
        // A single-wave instrument keeps its engine data unless flag 4 is set: with flags 0 it is
        // passed over, with flags 4 it is released like the others. Its effects are removed in
        // both cases.
        if (!(o->GetType() == kInstrTypeSingleWave && !(flags & 4)))
            o->ReleaseEngineData();
        RemoveEffectsOf(o, -1, -1);
    }
    CMsgServer server(e);
    const uint16_t result = server.SendCommand(kCmdCloseAll, 0, uint16_t(flags));
    m_client->ClearFreeChannelFlags(-1, -1);
    EngineCtl::MarkChanged(e, 3);
    // 0xFFFFFFFF stands in the place where UnloadInstrument reports a single handle.
    m_client->NotifyWindows(kNotifyUnloaded, 0xFFFFFFFFu, 1);
    return result;
}

void CInstrumentList::RemoveEffectsOf(CLXInstrument* instrument, int port, int channel)
{
    CMixer* mixer = m_client ? m_client->GetMixerIfMade() : nullptr;
    CFxPluginManager* manager = mixer ? mixer->GetPluginManager() : nullptr;
    if (!manager || !instrument)
        return;
    size_t it = 0;
    // A plain instrument is reached through this member walk alone; the call after it adds the
    // effects on the stack itself, which the walk does not cover.
    for (CLXInstrument* m = instrument->GetFirstStackMember(&it); m; m = instrument->GetNextStackMember(&it))
        manager->RemoveInstrumentEffects(m, port, channel);
    if (instrument->IsStack())
        manager->RemoveInstrumentEffects(instrument, port, channel);
}

void CInstrumentList::ReleaseChannelEffects(int port, int channel, CLXInstrument* oldInstrument,
                                            CLXInstrument* newInstrument)
{
    // Setting the same instrument again keeps its effects and the channel flags.
    if (oldInstrument == newInstrument || !m_client)
        return;
    RemoveEffectsOf(oldInstrument, port, channel);
    m_client->ClearFreeChannelFlags(port, channel);
}

// Each path answers 1, so the result does not tell whether a stack took the state.
int CInstrumentList::ApplyStackState(const uint8_t* buffer, uint32_t size, const uint16_t* masks)
{
    if (!buffer || size < 8)
        return 1;
    uint32_t n;
    memcpy(&n, buffer + 4, 4);
    // The count sits at offset 4 and the 48-byte entries start at offset 8, so two members need at
    // least 104 bytes. The product is taken in 64 bits so that it cannot wrap, and size - 8 cannot
    // go below zero after the first test.
    if (n > kMaxStackMembers || uint64_t(n) * kStackEntryBytes > size - 8)
        return 1;
    Refresh();
    // A copy, so the loop stays valid even if setting a state leads to a change of m_objects.
    const std::vector<CLXInstrument*> stacks = m_objects;
    for (CLXInstrument* s : stacks) {
        if (!s->IsStack() || s->GetStackMemberCount() != n)
            continue;
        bool same = true;
        size_t it = 0;
        uint32_t i = 0;
        // Ids are compared position by position, so the same members in another order do not
        // match.
        for (CLXInstrument* m = s->GetFirstStackMember(&it); m; m = s->GetNextStackMember(&it), ++i)
            same &= memcmp(m->GetGuid(), buffer + 8 + i * kStackEntryBytes, 16) == 0;
        bool masked = false;
        // One shared channel bit on one port is enough: 0x0005 and 0x0004 match, 0x0005 and 0x0002
        // do not. With null masks the member ids alone decide.
        for (int p = 0; masks && p < kEnginePorts && !masked; ++p)
            masked = (s->GetChannelMask(p) & masks[p]) != 0;
        if (same || masked)
            s->SetState(buffer, size);
    }
    return 1;
}
