/*
 * Answers the loader's client interface from a vector of heap-allocated instruments and keeps what
 * it was asked in public vectors. A CLXInstrument pointer given out is a tFakeInstrument pointer
 * cast to that type, and it dies when UnloadInstrument or the destructor deletes the object.
 * LoadOrAssign records its call and adds an object for an id not yet in the list, so later lookups
 * and state calls find it. GetFirst and GetNext share one cursor, so two walks cannot overlap.
 */
#include "tests/engine/services/loader/FakeClientObjects.h"

#include <cstring>

namespace {
tFakeInstrument* AsFake(CLXInstrument* i)
{
    return reinterpret_cast<tFakeInstrument*>(i);
}
CLXInstrument* AsObject(tFakeInstrument* i)
{
    return reinterpret_cast<CLXInstrument*>(i);
}
}

void FillId(uint8_t id[16], uint8_t b)
{
    memset(id, b, 16);
}

CFakeClientObjects::~CFakeClientObjects()
{
    for (tFakeInstrument* i : list)
        delete i;
}

tFakeInstrument* CFakeClientObjects::Add(int type, const char* name, const char* path, uint8_t idByte,
                                         uint32_t portMask0, const std::vector<uint8_t>& state)
{
    auto* i = new tFakeInstrument;
    i->facts.type = type;
    // Copies one byte less than the array holds; the terminator comes from `facts` starting out
    // zeroed, so a longer text is cut.
    strncpy(i->facts.szName, name, sizeof(i->facts.szName) - 1);
    strncpy(i->facts.szFilePath, path, sizeof(i->facts.szFilePath) - 1);
    FillId(i->facts.guid, idByte);
    i->facts.ulBank = 1;
    i->facts.ulProgram = 5;
    i->facts.nChannelMask[0] = portMask0;
    // Only port 0 can be in use here: a channel mask of 0x4 gives port mask 1, and a mask of 0
    // gives 0.
    i->facts.dwPortMask = portMask0 ? 1 : 0;
    i->state = state;
    list.push_back(i);
    return i;
}

tFakeInstrument* CFakeClientObjects::Find(const uint8_t id[16])
{
    for (tFakeInstrument* i : list)
        if (memcmp(i->facts.guid, id, 16) == 0)
            return i;
    return nullptr;
}

bool CFakeClientObjects::LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index,
                                      uint32_t patch, int32_t stackPos, const uint8_t id[16])
{
    tLoadCall call{port, path, bank, channel, index, patch, stackPos, {}};
    memcpy(call.id, id, 16);
    loads.push_back(call);
    // A second load under a known id is recorded but adds no object, so a test can put its own
    // object in place first.
    if (!Find(id)) {
        tFakeInstrument* i = Add(2, "loaded", path, 0, 0, {});
        memcpy(i->facts.guid, id, 16);
    }
    return true;
}

bool CFakeClientObjects::SendProgramChange(int port, int channel, int program, int)
{
    // Port 2, channel 4, program 5 is kept as 2000 + 1024 + 5 = 3029.
    programChanges.push_back(port * 1000 + channel * 256 + program);
    return true;
}

uint32_t CFakeClientObjects::GetChannelStripPair(int port, int channel, uint32_t* insertFlag)
{
    auto it = pairs.find(port * 16 + channel);
    *insertFlag = it == pairs.end() ? 0 : it->second.first;
    return it == pairs.end() ? 0 : it->second.second;
}

bool CFakeClientObjects::SetChannelMixerValue(int port, int channel, uint32_t insertFlag, uint32_t stripPair)
{
    mixerSets.push_back({port * 16 + channel, {insertFlag, stripPair}});
    return true;
}

CLXInstrument* CFakeClientObjects::GetFirst()
{
    iter = 0;
    return GetNext();
}

CLXInstrument* CFakeClientObjects::GetNext()
{
    return iter < list.size() ? AsObject(list[iter++]) : nullptr;
}

bool CFakeClientObjects::UnloadInstrument(CLXInstrument* instrument)
{
    for (size_t n = 0; n < list.size(); ++n)
        if (AsObject(list[n]) == instrument) {
            // The name is copied out before the object holding it is deleted.
            unloaded.push_back(list[n]->facts.szName);
            delete list[n];
            list.erase(list.begin() + long(n));
            return true;
        }
    return false;
}

CLXInstrument* CFakeClientObjects::FindByGuid(const uint8_t id[16])
{
    return AsObject(Find(id));
}

int CFakeClientObjects::ApplyStackState(const uint8_t* state, uint32_t size, const uint32_t*)
{
    stackStates.emplace_back(state, state + size);
    return 1;
}

bool CFakeClientObjects::GetFacts(CLXInstrument* instrument, tInstrumentFacts* out)
{
    if (!instrument)
        return false;
    *out = AsFake(instrument)->facts;
    return true;
}

uint32_t CFakeClientObjects::GetState(CLXInstrument* instrument, uint8_t* buffer, uint32_t* size)
{
    tFakeInstrument* i = AsFake(instrument);
    const uint32_t needed = uint32_t(i->state.size());
    // Decided before `*size` is overwritten, as it carries the buffer's size in and the needed
    // size out. A null or short buffer gets 0 back and learns the size.
    const bool fits = buffer && *size >= needed;
    *size = needed;
    if (!fits)
        return 0;
    memcpy(buffer, i->state.data(), needed);
    return needed;
}

uint32_t CFakeClientObjects::SetState(CLXInstrument* instrument, const uint8_t* buffer, uint32_t size)
{
    tFakeInstrument* i = AsFake(instrument);
    i->appliedState.assign(buffer, buffer + size);
    // All bytes are kept in `appliedState` whatever count is reported.
    return i->consumes < 0 ? size : uint32_t(i->consumes);
}
