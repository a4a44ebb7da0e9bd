// The ports, the instrument list and the instrument objects of one engine client as the
// loader and the router use them. The loader and the router reach them only through
// this class, so a load or a routing restore can be followed call by call; the default
// form (MakeClientObjects) forwards to the client's CMPort and CInstrumentList objects.
// The client's link to its loader (MakeLoaderClientLink, XSLoader.h) is made beside them.
#pragma once

#include <cstdint>

class CXSEngine;
class CLXInstrument;

// What the loader reads of one instrument object.
struct tInstrumentFacts
{
    int32_t type; // 2 instrument, 3 stack, others are not saved
    char szName[260];
    char szFilePath[260]; // the engine record's second string
    uint8_t guid[16];
    int32_t nInstrumentOffset; // position in its file
    uint32_t ulBank;
    uint32_t ulProgram;
    uint32_t nChannelMask[8]; // per port
    uint32_t dwPortMask;      // bit per port with a non-zero channel mask
};

class CClientObjects
{
public:
    virtual ~CClientObjects() {}

    // Ports.
    virtual bool HasPort(int port) = 0;
    virtual bool LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index,
                              uint32_t patch, int32_t stackPos, const uint8_t id[16]) = 0;
    virtual int32_t GetPortLastResult(int port) = 0;
    virtual bool SendProgramChange(int port, int channel, int program, int options) = 0;
    // The strip pair a channel plays into and its effect-insert flag.
    virtual uint32_t GetChannelStripPair(int port, int channel, uint32_t* insertFlag) = 0;
    virtual bool SetChannelMixerValue(int port, int channel, uint32_t insertFlag, uint32_t stripPair) = 0;
    virtual bool IsChannelStack(int port, int channel) = 0;

    // The instrument list.
    virtual CLXInstrument* GetFirst() = 0;
    virtual CLXInstrument* GetNext() = 0;
    virtual bool UnloadInstrument(CLXInstrument* instrument) = 0;
    virtual CLXInstrument* FindByGuid(const uint8_t id[16]) = 0;
    virtual int ApplyStackState(const uint8_t* state, uint32_t size, const uint32_t masks[8]) = 0;

    // Instrument objects.
    virtual bool GetFacts(CLXInstrument* instrument, tInstrumentFacts* out) = 0;
    // Bytes written; *size gets the size needed.
    virtual uint32_t GetState(CLXInstrument* instrument, uint8_t* buffer, uint32_t* size) = 0;
    // Bytes consumed.
    virtual uint32_t SetState(CLXInstrument* instrument, const uint8_t* buffer, uint32_t size) = 0;

    // The content index: a path of an instrument moved inside the content folder.
    virtual bool ResolveContentPath(const char* path, char* result, uint32_t size) = 0;

    // Cancel reaches the file being read: with stop set, the engine gives up the file it
    // is reading (its load fails and leaves nothing) and every file after it, until it
    // is cleared. Any thread may call it.
    virtual void StopFileLoad(bool stop) { (void)stop; }
};

// The client's own objects; the caller owns the result.
CClientObjects* MakeClientObjects(CXSEngine* client);
