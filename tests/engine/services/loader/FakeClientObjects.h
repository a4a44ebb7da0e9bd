// Ports and an instrument list in memory, for the loader and router tests: every call
// is recorded, a load adds an instrument object with the request's id, and states are
// kept as bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/services/loader/ClientObjects.h"

struct tFakeInstrument
{
    tInstrumentFacts facts{};
    std::vector<uint8_t> state;
    // SetState consumes this many bytes (-1: everything it is given).
    int32_t consumes = -1;
    std::vector<uint8_t> appliedState;
};

struct tLoadCall
{
    int port;
    std::string path;
    uint32_t bank;
    int channel;
    int32_t index;
    uint32_t patch;
    int32_t stackPos;
    uint8_t id[16];
};

class CFakeClientObjects : public CClientObjects
{
public:
    ~CFakeClientObjects() override;

    // Adds an instrument object (type 2) or a stack (type 3) to the list.
    tFakeInstrument* Add(int type, const char* name, const char* path, uint8_t idByte, uint32_t portMask0,
                         const std::vector<uint8_t>& state);
    tFakeInstrument* Find(const uint8_t id[16]);

    bool HasPort(int port) override { return port >= 0 && port < 8; }
    bool LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index, uint32_t patch,
                      int32_t stackPos, const uint8_t id[16]) override;
    int32_t GetPortLastResult(int port) override { return lastResult[port]; }
    bool SendProgramChange(int port, int channel, int program, int options) override;
    uint32_t GetChannelStripPair(int port, int channel, uint32_t* insertFlag) override;
    bool SetChannelMixerValue(int port, int channel, uint32_t insertFlag, uint32_t stripPair) override;
    bool IsChannelStack(int port, int channel) override
    {
        return stackChannels.count(port * 16 + channel) != 0;
    }
    CLXInstrument* GetFirst() override;
    CLXInstrument* GetNext() override;
    bool UnloadInstrument(CLXInstrument* instrument) override;
    CLXInstrument* FindByGuid(const uint8_t id[16]) override;
    int ApplyStackState(const uint8_t* state, uint32_t size, const uint32_t masks[8]) override;
    bool GetFacts(CLXInstrument* instrument, tInstrumentFacts* out) override;
    uint32_t GetState(CLXInstrument* instrument, uint8_t* buffer, uint32_t* size) override;
    uint32_t SetState(CLXInstrument* instrument, const uint8_t* buffer, uint32_t size) override;
    // Forwards to `content` when a test gives one; nothing resolves otherwise.
    bool ResolveContentPath(const char* path, char* result, uint32_t size) override
    {
        return content && content->ResolveContentPath(path, result, size);
    }

    std::vector<tFakeInstrument*> list;
    size_t iter = 0;
    int32_t lastResult[8] = {};
    std::vector<tLoadCall> loads;
    std::vector<std::string> unloaded;
    std::vector<std::vector<uint8_t>> stackStates;
    std::vector<int> programChanges;                    // port * 1000 + channel * 256 / program
    std::map<int, std::pair<uint32_t, uint32_t>> pairs; // port*16+channel -> (flag, pair)
    std::vector<std::pair<int, std::pair<uint32_t, uint32_t>>> mixerSets;
    std::map<int, int> stackChannels;
    CClientObjects* content = nullptr; // not owned
};

// A 16-byte id whose bytes are all `b`.
void FillId(uint8_t id[16], uint8_t b);
