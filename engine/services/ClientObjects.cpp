#include "engine/services/ClientObjects.h"

#include <cstring>

#include "engine/services/InstrumentList.h"
#include "engine/services/MPort.h"
#include "engine/services/XSEngine.h"

#if __has_include("engine/services/LXInstrument.h")
#include "engine/services/LXInstrument.h"
// Selects the working method bodies and the two lookup helpers together, since those bodies cannot
// compile without the helpers or the instrument class.
#define VXI_HAVE_INSTRUMENT_OBJECTS 1
#endif

namespace {

// Lives in the unnamed namespace, so other sources can get one only through MakeClientObjects and
// use it only through the base class.
class CClientObjectsOfEngine : public CClientObjects
{
public:
    explicit CClientObjectsOfEngine(CXSEngine* client) : m_client(client) {}

    // Works the same with or without the instrument objects, so a port can exist here while
    // loading into it still returns false.
    bool HasPort(int port) override { return m_client && m_client->GetPort(port) != nullptr; }

#if defined(VXI_HAVE_INSTRUMENT_OBJECTS)
    bool LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index,
                      uint32_t patch, int32_t stackPos, const uint8_t id[16]) override
    {
        CMPort* p = Port(port);
        return p && p->LoadOrAssign(path, bank, channel, index, patch, stackPos, id);
    }
    // A missing port also gives 0, so use HasPort where that case must be told apart.
    int32_t GetPortLastResult(int port) override
    {
        CMPort* p = Port(port);
        return p ? int32_t(p->GetLastResult()) : 0;
    }
    bool SendProgramChange(int port, int channel, int program, int options) override
    {
        CMPort* p = Port(port);
        return p && p->SendProgramChange(channel, program, options);
    }
    // The pair is the return value and the flag comes back through insertFlag, which must not be
    // null. The flag is cleared before the port is consulted, so a missing port yields 0 for both.
    uint32_t GetChannelStripPair(int port, int channel, uint32_t* insertFlag) override
    {
        CMPort* p = Port(port);
        *insertFlag = 0;
        return p ? uint32_t(p->SetChannelParameter(channel, insertFlag, nullptr)) : 0;
    }
    bool SetChannelMixerValue(int port, int channel, uint32_t insertFlag, uint32_t stripPair) override
    {
        CMPort* p = Port(port);
        return p && p->SetChannelMixerValue(channel, insertFlag, stripPair, nullptr);
    }
    bool IsChannelStack(int port, int channel) override
    {
        // A missing port and a channel without an instrument both end as a null instrument, and so
        // as false; only type 3 counts as a stack.
        CMPort* p = Port(port);
        CLXInstrument* instrument = p ? p->GetChannelInstrument(channel) : nullptr;
        return instrument && instrument->GetType() == 3;
    }
    // No walk position is held in this object or passed by the caller; GetNext relies on the list
    // to know where the walk stands.
    CLXInstrument* GetFirst() override { return List() ? List()->GetFirst() : nullptr; }
    CLXInstrument* GetNext() override { return List() ? List()->GetNext() : nullptr; }
    bool UnloadInstrument(CLXInstrument* instrument) override
    {
        return List() && List()->UnloadInstrument(instrument);
    }
    CLXInstrument* FindByGuid(const uint8_t id[16]) override
    {
        return List() ? List()->FindByGuid(id) : nullptr;
    }
    int ApplyStackState(const uint8_t* state, uint32_t size, const uint32_t masks[8]) override
    {
        return List() ? List()->ApplyStackState(state, size, masks) : 0;
    }
    // Copies the facts out by value, so the text stays readable without holding on to the
    // instrument's own strings. With a null instrument, out is left unwritten.
    bool GetFacts(CLXInstrument* instrument, tInstrumentFacts* out) override
    {
        if (!instrument || !out)
            return false;
        // The zero fill also terminates the strings: strncpy adds no zero when the source fills
        // its limit, and the limit is one less than the field, so the last byte stays 0.
        memset(out, 0, sizeof(*out));
        out->type = int32_t(instrument->GetType());
        strncpy(out->szName, instrument->GetName(), sizeof(out->szName) - 1);
        strncpy(out->szFilePath, instrument->GetFilePath(), sizeof(out->szFilePath) - 1);
        memcpy(out->guid, instrument->GetGuid(), 16);
        out->nInstrumentOffset = int32_t(instrument->GetFileIndex());
        out->ulBank = instrument->GetBank();
        out->ulProgram = instrument->GetProgram();
        // One channel mask for each of ports 0 to 7; the port mask is fetched separately, not
        // derived from these.
        for (int port = 0; port < 8; ++port)
            out->nChannelMask[port] = instrument->GetChannelMask(port);
        out->dwPortMask = instrument->GetPortMask();
        return true;
    }
    uint32_t GetState(CLXInstrument* instrument, uint8_t* buffer, uint32_t* size) override
    {
        return instrument ? uint32_t(instrument->GetState(buffer, size)) : 0;
    }
    uint32_t SetState(CLXInstrument* instrument, const uint8_t* buffer, uint32_t size) override
    {
        return instrument ? uint32_t(instrument->SetState(buffer, size)) : 0;
    }
#else
    // Until the instrument objects are part of the client its ports load nothing and
    // its list is empty.
    bool LoadOrAssign(int, const char*, uint32_t, int, int32_t, uint32_t, int32_t,
                      const uint8_t*) override { return false; }
    int32_t GetPortLastResult(int) override { return 0; }
    bool SendProgramChange(int, int, int, int) override { return false; }
    uint32_t GetChannelStripPair(int, int, uint32_t* insertFlag) override
    {
        *insertFlag = 0;
        return 0;
    }
    bool SetChannelMixerValue(int, int, uint32_t, uint32_t) override { return false; }
    bool IsChannelStack(int, int) override { return false; }
    CLXInstrument* GetFirst() override { return nullptr; }
    CLXInstrument* GetNext() override { return nullptr; }
    bool UnloadInstrument(CLXInstrument*) override { return false; }
    CLXInstrument* FindByGuid(const uint8_t*) override { return nullptr; }
    int ApplyStackState(const uint8_t*, uint32_t, const uint32_t*) override { return 0; }
    bool GetFacts(CLXInstrument*, tInstrumentFacts*) override { return false; }
    // Here size may be null; when given it is set to 0, so the caller sees a state of no bytes.
    uint32_t GetState(CLXInstrument*, uint8_t*, uint32_t* size) override
    {
        if (size)
            *size = 0;
        return 0;
    }
    uint32_t SetState(CLXInstrument*, const uint8_t*, uint32_t) override { return 0; }
#endif

    // No content index is kept in the plug-in yet: nothing resolves.
    bool ResolveContentPath(const char*, char*, uint32_t) override { return false; }

private:
#if defined(VXI_HAVE_INSTRUMENT_OBJECTS)
    // Both helpers turn a missing client into null, which lets the methods above test a single
    // pointer.
    CMPort* Port(int port) { return m_client ? m_client->GetPort(port) : nullptr; }
    CInstrumentList* List() { return m_client ? m_client->GetInstrumentList() : nullptr; }
#endif
    // Borrowed: nothing here deletes it, so the client has to outlive this object.
    CXSEngine* m_client;
};

} // namespace

// The caller owns the new object. A null client is accepted and gives an object that finds no port
// and no list.
CClientObjects* MakeClientObjects(CXSEngine* client)
{
    return new CClientObjectsOfEngine(client);
}
