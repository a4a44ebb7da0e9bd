// The engine instruments as the rest of the system sees them. CKeInstrument binds an
// object to the engine's own instrument record and keeps its modified flag;
// CLXInstrument adds what it takes from the engine (name, id, bank, program, key and
// controller maps, a mirror of its MIDI rules), the member list of a stack, the saved
// state of an instrument or stack, and in-place reads of the instrument's regions.
// A stack has no record: its handle is the engine's stack head.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/instruments/EngineInstrumentData.h"

class CXSEngine;
class CMemoryReader;
class CEffectsPlugin;

class CKeInstrument
{
public:
    explicit CKeInstrument(CXSEngine* client);
    virtual ~CKeInstrument() {}

protected:
    void* m_handle = nullptr;     // how engine controls name the instrument
    void* m_engineData = nullptr; // the record, once bound
    CXSEngine* m_client;
    uint32_t m_bound = 0;
    uint8_t m_modified = 0;
};

// Instrument types.
enum : int32_t
{
    kInstrTypeMapped = 0,
    kInstrTypeSingleWave = 1,
    kInstrTypeNormal = 2,
    kInstrTypeStack = 3,
};

// Stack state version and the rule block magic of instrument and stack states.
constexpr uint32_t kStackStateVersion = 773;
constexpr uint32_t kStackStateNoName = 0x30004;
constexpr uint32_t kRuleBlockMagic = 0xDEADF00D;
constexpr uint32_t kRuleBlockHeaderBytes = 28;
// Members one stack holds at most: the engine lists, and the rack shows, no more.
constexpr uint32_t kMaxStackedMembers = 255;
constexpr uint32_t kInstrumentRuleBytes = 4 * 4096;

// Rule header of a stack's mirror: the engine's header with the data held here.
struct tRuleMirrorHeader
{
    uint32_t dwRuleWord;
    uint32_t dwDataSize;
    uint8_t* pData;
    uint32_t dwSpare;
};

struct tStackMemberRecord
{
    uint32_t dwValues[8];
    class CLXInstrument* pMember;
};

class CLXInstrument : public CKeInstrument
{
public:
    // Reads the engine's record of `handle` (an open instrument or a stack head).
    CLXInstrument(void* handle, CXSEngine* client);
    ~CLXInstrument() override;
    CLXInstrument(const CLXInstrument&) = delete;
    CLXInstrument& operator=(const CLXInstrument&) = delete;

    void* GetHandle() const { return m_handle; }
    int32_t GetType() const { return m_type; }
    bool IsStack() const { return m_type == kInstrTypeStack; }
    const char* GetName() const { return m_name; }
    const char* GetSecondName() const { return m_second; }
    // The instrument file the instrument came from (the record's second name) and the
    // instrument's position in that file.
    const char* GetFilePath() const { return m_second; }
    uint32_t GetFileIndex() const { return m_lastByte; }
    const uint8_t* GetGuid() const { return m_guid; }
    uint32_t GetBank() const { return m_bank; }
    uint32_t GetProgram() const { return m_program; }
    // The name of key n: for a key-mapped wave instrument the path of the WAVE file the
    // key plays ("" for a key without one), null for other instruments.
    const char* GetNameTableEntry(int n) const { return (n >= 0 && n < 128) ? m_nameTable[n] : nullptr; }
    bool HasEffects() const { return m_hasEffects != 0; }
    void SetHasEffects(bool on) { m_hasEffects = on ? 1 : 0; }

    // Effects inserted on the instrument's channels (not owned), each listed once. Port
    // and channel -1 match every effect.
    void AddEffect(CEffectsPlugin* effect);
    void RemoveEffect(CEffectsPlugin* effect);
    CEffectsPlugin* FindFirstEffect(int port, int channel);
    CEffectsPlugin* FindNextEffect(int port, int channel);
    int CountEffects(int port, int channel) const;
    // The ring of the first effect, -1 for none.
    int32_t GetFirstEffectRing() const;

    // Engine refusals leave the stored values alone. SetName returns 0 when stored.
    uint32_t SetBankProgram(uint32_t bank, uint32_t program);
    uint32_t SetName(const char* text);
    int GetKeyMask(uint8_t* keyMap, uint8_t* controllerMap, bool merge) const;

    // Stack members (a plain instrument is its own single member).
    CLXInstrument* GetFirstStackMember(size_t* iterator);
    CLXInstrument* GetNextStackMember(size_t* iterator);
    uint32_t GetStackMemberCount() const { return uint32_t(m_members.size()); }
    int GetStackMemberValue(const CLXInstrument* member, int index, uint32_t* value) const;
    uint32_t SetStackMemberValue(CLXInstrument* member, int index, uint32_t value);
    uint32_t TestStackMemberFlags(const CLXInstrument* member, uint32_t mask) const;
    uint32_t SetStackMemberFlags(CLXInstrument* member, uint32_t mask, bool on);
    bool IsSameOrMember(const CLXInstrument* other) const;
    // 0 add new members, 1 drop missing members, 2 both.
    void RebuildStackMembers(int mode);
    // Forgets a member object that is about to be deleted.
    void DropMember(const CLXInstrument* member);

    // Channels and ports that play this instrument (directly or as a stack member).
    uint16_t GetChannelMask(int port) const;
    uint32_t GetPortMask() const;

    // Saved state of a type-2 instrument (its edit block) or a stack; 0 for other types.
    uint32_t GetState(uint8_t* buffer, uint32_t* size);
    uint32_t SetState(const uint8_t* buffer, uint32_t size);

    // MIDI rules: the mirror of the engine's rule blocks or headers, and their state.
    uint32_t CountRules() const;
    const void* GetRuleBlock(int n) const;
    uint32_t GetRuleCode(int n) const;
    const void* FindRule(uint32_t code) const;
    void ReadRules(bool first);
    uint32_t GetRuleStateSize();
    void SaveRules(CMemoryReader* cursor);
    bool RestoreRules(CMemoryReader* cursor, const uint16_t* channelMasks);
    // Rule changes through the engine's rule controls; the mirror is read again after
    // each one that succeeds. The engine's answer (1 done, 0 refused).
    uint32_t AddRule(uint32_t code, uint32_t length, const void* data);
    uint32_t RemoveRule(uint32_t code);
    // Reads the rule's data into `data`, or with `write` writes it from there (marking
    // the instrument modified).
    uint32_t SetRuleData(uint32_t code, void* data, uint32_t length, bool write);
    // Takes the engine's rule word of a present rule into the mirror. With
    // `keepLiveArea` the rule keeps (or gets) a live area, whose 16 bytes in the engine
    // are returned; without it the area is given back. Null otherwise.
    const uint8_t* GetRuleWord(uint32_t code, bool keepLiveArea);
    // A stack's rule live area (asked again on `refresh` or when none is cached); null
    // for other types.
    const uint8_t* GetStackInfo(bool refresh);
    // Keeps the stack rule's member count and key ranges in step with the members.
    void UpdateStackRule();
    // Per key 0 to 127, 64 bytes: the eight dimension descriptors of its region (zeros
    // for a key without one). 1 when the engine answered.
    uint32_t GetKeyDimensions(uint8_t buffer[8192]);
    // The zone limits of dimension slot `slot` (one byte per zone, 256 at most).
    uint32_t GetDimensionZones(int slot, uint8_t buffer[256]);

    // Engine record binding and regions.
    int EnsureEngineData();
    void ReleaseEngineData() { m_bound = 0; }
    bool IsModified() const { return m_modified != 0; }
    void SetModified(bool modified, bool notify);
    tRegionRecord* GetRegionForKey(int key) const;
    int GetDimensionRegions(int key, uint32_t* count, tDimRegionRecord** array) const;
    tRegionRecord* GetRegionOfDimension(const tDimRegionRecord* dimRegion) const;
    const uint8_t* GetDimensionTable() const;
    // The instrument header in the engine's record (pitch bend range at byte 8, the flag
    // word at byte 10), for the editor to change in place; null without engine data.
    uint8_t* GetInstrumentHeader();
    int GetDefaultKey() const;
    CXSEngine* GetClient() const { return m_client; }

    // The client's learned controller and learned note ((number << 8) | value); a
    // non-zero `reset` forgets it. -1 without a client or when nothing was learned.
    int32_t GetLearnController(int reset) const;
    int32_t GetLearnEvent(int reset) const;

private:
    tLumoraEngine* Engine() const;
    void TakeView(bool rules);
    void ApplyView(const EngineInstrumentData::tInstrumentView& view, bool rules);
    tStackMemberRecord* FindMemberRecord(const CLXInstrument* member);
    const tStackMemberRecord* FindMemberRecord(const CLXInstrument* member) const;
    uint32_t LocalRuleSize() const;
    void FreeRuleData();
    uint8_t* MirrorWord(uint32_t code);

    char m_name[256];
    char m_second[256];
    uint8_t m_guid[16];
    uint32_t m_program = 0;
    uint32_t m_bank = 0;
    uint32_t m_lastByte = 0;
    std::vector<CEffectsPlugin*> m_effects;
    size_t m_effectPos = 0;
    uint8_t m_hasEffects = 0;
    int32_t m_type = kInstrTypeNormal;
    uint8_t m_keyMap[128];
    uint8_t m_controllerMap[128];
    uint8_t m_dimHeader[32];
    std::vector<uint8_t> m_ruleBlocks;  // instruments: 4 x 4096 bytes
    tRuleMirrorHeader m_ruleHeaders[4]; // stacks
    std::vector<tStackMemberRecord> m_members;
    size_t m_memberPos = 0;
    const uint8_t* m_stackInfo = nullptr;

protected:
    // Per-key names: a key-mapped instrument's point at the engine's names of its keys'
    // WAVE files; all null for other instruments.
    const char* m_nameTable[128];
};

// A dimension region of an instrument, for reading and writing its sample loop.
class CLXRegion
{
public:
    CLXRegion(tDimRegionRecord* dimRegion, CLXInstrument* instrument)
        : m_dimRegion(dimRegion), m_instrument(instrument)
    {}
    virtual ~CLXRegion() {}
    // 16-byte loop records; the engine's answer (1 done, 0 no loop or refused).
    uint32_t GetLoop(void* loop) const;
    uint32_t SetLoop(const void* loop);

private:
    tDimRegionRecord* m_dimRegion;
    CLXInstrument* m_instrument;
};
