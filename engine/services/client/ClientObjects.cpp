/*
 * Connects the instrument loader to the engine client in two ways. Calls about ports, instruments
 * and content paths go through an object that fetches the port, list or manager from the client on
 * each call and forwards to it. Load status, progress and events go through a plain function that
 * receives the client as an untyped context. The CXSLoader constructor joins both, building the
 * object itself when the caller passes none. The client pointer is borrowed, so the client has to
 * outlive both paths.
 */
#include "engine/services/loader/ClientObjects.h"

#include <cstring>

#include "engine/services/content/ContentManager.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/loader/XSLoader.h"

namespace {

// With a null client, or one that lacks the wanted port or list, the port and list methods answer
// false, 0 or nullptr, so the loader can call them without checking first.
class CClientObjectsOfEngine : public CClientObjects
{
public:
    explicit CClientObjectsOfEngine(CXSEngine* client) : m_client(client) {}

    bool HasPort(int port) override { return m_client && m_client->GetPort(port) != nullptr; }

    bool LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index, uint32_t patch,
                      int32_t stackPos, const uint8_t id[16]) override
    {
        CMPort* p = Port(port);
        return p && p->LoadOrAssign(path, bank, channel, index, int(patch), stackPos, id);
    }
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
    // insertFlag must point to storage: it is written before the port is checked, so a missing
    // port leaves 0 in it together with a result of 0.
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
        CMPort* p = Port(port);
        // Only an instrument of type 3 counts as a stack; a missing port or an empty channel gives
        // false.
        CLXInstrument* instrument = p ? p->GetChannelInstrument(channel) : nullptr;
        return instrument && instrument->GetType() == 3;
    }
    void StopFileLoad(bool stop) override
    {
        // The interlocked write lets the flag change while another thread reads it; nothing here
        // waits for a running load to end.
        if (tLumoraEngine* engine = m_client ? m_client->GetEngine() : nullptr)
            InterlockedExchange(&engine->lLoadStop, stop ? 1 : 0);
    }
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
        // Channel masks hold 16 channels: the loader's 32-bit words narrow without loss.
        uint16_t channels[8];
        for (int port = 0; port < 8; ++port)
            channels[port] = uint16_t(masks[port]);
        return List() ? List()->ApplyStackState(state, size, channels) : 0;
    }
    bool GetFacts(CLXInstrument* instrument, tInstrumentFacts* out) override
    {
        if (!instrument || !out)
            return false;
        // Clearing first matters for the strings: strncpy copies at most one byte less than each
        // field, so the last byte stays zero and a name that is too long is cut but still
        // terminated.
        memset(out, 0, sizeof(*out));
        out->type = int32_t(instrument->GetType());
        strncpy(out->szName, instrument->GetName(), sizeof(out->szName) - 1);
        strncpy(out->szFilePath, instrument->GetFilePath(), sizeof(out->szFilePath) - 1);
        memcpy(out->guid, instrument->GetGuid(), 16);
        out->nInstrumentOffset = int32_t(instrument->GetFileIndex());
        out->ulBank = instrument->GetBank();
        out->ulProgram = instrument->GetProgram();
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

    bool ResolveContentPath(const char* path, char* result, uint32_t size) override
    {
        CContentManager* content = m_client ? m_client->GetContentManager() : nullptr;
        return content && content->ResolveContentPath(path, result, size);
    }

private:
    CMPort* Port(int port) { return m_client ? m_client->GetPort(port) : nullptr; }
    CInstrumentList* List() { return m_client ? m_client->GetInstrumentList() : nullptr; }
    CXSEngine* m_client;
};

// The client's answers to its loader.
uint32_t NotifyEngineClient(void* context, LoaderNotice notice, uint32_t value, uint32_t* inOut)
{
    // The cast needs context to have been stored as a CXSEngine pointer, since void* keeps no type
    // to adjust a derived one by. Only the Ask notices return an answer; the others, and an
    // unknown notice, return 0.
    CXSEngine* client = static_cast<CXSEngine*>(context);
    switch (notice) {
    case kLoaderNoticeQueueReset:
        client->ClearLoadStatus();
        client->ClearLoadProgress();
        break;
    case kLoaderNoticeSetStatus:
        client->SetLoadStatus(value);
        break;
    case kLoaderNoticeAskPaused:
        return client->IsLoadPaused() ? 1 : 0;
    case kLoaderNoticeAskStop:
        return client->IsLoadStopRequested() ? 1 : 0;
    case kLoaderNoticeAskProgress:
        return client->GetLoadProgress(inOut);
    case kLoaderNoticeLoading:
        client->SetLoading(value != 0);
        break;
    case kLoaderNoticeStarted:
        client->NotifyWindows(kNotifyLoadStarted, value, 0);
        break;
    case kLoaderNoticeEnded:
        client->NotifyWindows(kNotifyLoadEnded, value, 1);
        break;
    case kLoaderNoticeStateLoaded:
        client->NotifyWindows(kNotifyStateLoaded, 0, 1);
        break;
    case kLoaderNoticeResetPrograms:
        client->ResetPortPrograms();
        break;
    }
    return 0;
}

} // namespace

// The result is heap allocated and not null even for a null client; such an object answers as if
// there were no ports and no instrument list.
CClientObjects* MakeClientObjects(CXSEngine* client)
{
    return new CClientObjectsOfEngine(client);
}

tLoaderClientLink MakeLoaderClientLink(CXSEngine* client)
{
    // Without a client the link carries no function at all, rather than one that would dereference
    // a null context.
    if (!client)
        return tLoaderClientLink{nullptr, nullptr, nullptr};
    return tLoaderClientLink{NotifyEngineClient, client, client->GetEngine()};
}

// Objects supplied by the caller replace only the calls about ports, instruments and paths; the
// notices still go to client.
CXSLoader::CXSLoader(CXSEngine* client, CClientObjects* objects)
    : CXSLoader(MakeLoaderClientLink(client), objects ? objects : MakeClientObjects(client))
{}
