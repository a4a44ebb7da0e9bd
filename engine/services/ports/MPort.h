// The object of one of the engine's eight MIDI ports, each with 16 channels. It reads
// and changes the port's record in the engine block (channel instruments, channel flags,
// the controller table the MIDI processor keeps, the port's MIDI-rule slots), sends
// MIDI straight to the engine's MIDI processor or through the MIDI ring, keeps solo and
// mute per channel, loads instrument files onto channels and saves and restores the
// port's state. The engine client makes one per engine port when it attaches.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/access/XSGlobal.h"

class CXSEngine;
class CInstrumentList;
class CLXInstrument;
class CMemoryReader;

// Port state: version and the rule header's magic.
constexpr uint32_t kPortStateVersion = 0x300002;
constexpr uint32_t kPortStateTableOnly = 0x300001;
constexpr uint32_t kPortRuleMagic = 0xFEEDF00D;
constexpr uint32_t kPortStateFixedBytes = 2056;

// dwChannelSlotFlags bits the port uses.
enum : uint32_t
{
    kChannelSilenced = 0x1,
    kChannelDrums = 0x6,
    kChannelStack = 0x8,
    kChannelInsertPair = 0x10,
};

// A port's copy of one engine rule slot.
struct tPortRuleSlot
{
    uint16_t wId;
    uint16_t wEngineBits;
    uint32_t dwSize;
    uint8_t* pData;
    uint32_t dwSpare;
};

// Result of a load whose instrument names an effect that is not installed.
constexpr uint16_t kLoadMissingEffect = 25;

class CMPort : public CXSGlobal
{
public:
    CMPort(int port, CXSEngine* client);
    virtual ~CMPort();
    CMPort(const CMPort&) = delete;
    CMPort& operator=(const CMPort&) = delete;

    int GetPortIndex() const { return m_port; }
    CXSEngine* GetClient() const { return m_client; }
    uint16_t GetLastResult() const { return uint16_t(m_lastResult); }
    // The result of a load whose path is longer than a load request carries (no word of
    // the engine's reader is this one).
    static constexpr uint16_t kPortErrPathTooLong = 0x2001;
    // Why a load failed, for a message to the user: the reason for an error word of the
    // engine's file reader (the engine's last error after a failed load), or for the
    // port's own kPortErrPathTooLong.
    static const char* DescribeLoadError(uint32_t error);

    // Channel state.
    CLXInstrument* GetChannelInstrument(int channel);
    bool IsChannelFree(int channel) const;
    bool IsPortActive() const;
    void SetChannelFlags(int channel, uint32_t bits, bool on);
    uint32_t GetChannelFlags(int channel) const;
    void SetChannelBank(int channel, uint32_t value);
    uint8_t* GetControllerTable();
    uint8_t PollChannelActivity(int channel);
    bool IsChannelSoloed(int channel, CLXInstrument* stack, CLXInstrument* member) const;
    bool IsChannelMuted(int channel, CLXInstrument* stack, CLXInstrument* member) const;
    bool IsAnySoloActive() const;
    static float GetControllerDefault(int controller, bool gmDefaults);
    // The client's learned controller and learned note ((number << 8) | value); a
    // non-zero `clear` forgets it. -1 without a client or when nothing was learned.
    int32_t LearnController(int clear);
    int32_t LearnEvent(int clear);

    // MIDI. Data bytes are masked to 7 bits; channels above 15 are refused.
    bool SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2, uint32_t reserved, uint32_t flags);
    bool SendProgramChange(int channel, int program, uint32_t options);
    virtual void ClearPrograms();
    void ApplyControllerTable(const uint8_t* table);

    // Solo and mute.
    void SetChannelSolo(bool on, int channel, CLXInstrument* stack, CLXInstrument* member);
    void SetChannelMute(bool on, int channel, CLXInstrument* stack, CLXInstrument* memberOrInstrument);
    virtual bool HasSolo() const;
    virtual void ApplySolo(int soloActive);

    // Instruments on channels.
    int AttachInstrument(CLXInstrument* instrument, int channel, int order);
    int DetachInstrument(CLXInstrument* instrument, int channel);
    int AssignInstrument(CLXInstrument* instrument, int channel, int stackPos);
    int RemoveInstrumentFromChannel(CLXInstrument* instrument, int channel);
    virtual void ClearFreeChannelFlags(int channel);
    // Strip pairs of channels (or of a member of the channel's stack) live in the
    // client's mixer: without one, 0 and false.
    uint32_t SetChannelParameter(int channel, uint32_t* insertFlagOut, CLXInstrument* member);
    bool SetChannelMixerValue(int channel, uint32_t insertFlag, uint32_t stripPair, CLXInstrument* member);

    // Loading.
    bool LoadOrAssign(const char* path, uint32_t bank, int channel, int index, int patch, int stackPos,
                      const uint8_t* id);
    bool LoadToChannel(const char* path, int channel, int index, uint32_t bank, int patch, int stackPos);
    uint16_t LoadInstrument(const tLoadRequest* request);
    uint16_t LoadInstrumentEffects(const char* path, int index, int channel, void* engineInstrument,
                                   int apply, uint32_t* stripPairOut);
    uint16_t LoadAllInstrumentEffects(const char* path, int channel);
    void ApplyInstrumentEffects(CLXInstrument* instrument, int channel);
    bool AssignFxInsertPair(void* engineInstrument, int channel, uint32_t* stripPairOut);

    // MIDI rules of the port.
    void RefreshRules(bool initial);
    uint32_t RuleData(uint32_t id, void* buffer, uint32_t size, uint32_t write);
    uint32_t AddRule(uint32_t kind, uint32_t size, const void* data);
    uint32_t RemoveRule(uint32_t id);
    uint32_t SetPortParameter(uint32_t id, uint32_t value);
    uint32_t RuleCount() const;
    const tPortRuleSlot* RuleSlot(int i) const;
    uint32_t GetRuleStateSize();
    // The port's rule block (as in its state: a 28-byte header, the four slots, each
    // slot's data) and its restore; `channelMasks` (eight, or null) choose the channels
    // that take a key table. Restore answers whether anything was applied.
    void SaveRules(CMemoryReader* cursor);
    bool RestoreRules(const uint8_t* data, uint32_t size, const uint16_t* channelMasks);
    virtual void Reset(uint32_t flags);

    // State.
    uint32_t GetStateSize();
    void SaveState(CMemoryReader* cursor);
    bool RestoreState(CMemoryReader* cursor);

private:
    // The messages of ApplyControllerTable, played from inside one processor job.
    void SendControllerTable(const uint8_t* table);
    tLumoraEngine* m_engine;
    int m_port;
    uint32_t m_lastResult;
    CInstrumentList* m_instrumentList;
    CXSEngine* m_client;
    uint8_t m_solo[kMidiChannels];
    uint8_t m_mute[kMidiChannels];
    tMidiEventRecord m_message;
    tPortRuleSlot m_ruleSlots[4];
    tEnginePort* m_portRecord;

    uint32_t LocalRuleSize() const;
    static bool RuleBlockFits(const uint8_t* header, uint32_t size);
    void AttachLoaded(const tLoadRequest* request);
    void ReleaseNotes(uint32_t kind, int channel, void* instrument);
};
