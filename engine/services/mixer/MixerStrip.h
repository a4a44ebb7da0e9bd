// The channel strips of the mixer: each object is bound to its record inside the
// engine struct and reads and writes the record directly while the engine renders.
// Input strips, effect-insert strips and group strips share the 1076-byte strip
// record; aux buses and hardware outputs have records of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "utils/TString.h"

class CMixer;
class CInputSource;
class CLXInstrument;
class CEffectsPlugin;
class CFxPluginModule;

// Strip kind codes.
enum : uint32_t
{
    kMixStripInput = 1,
    kMixStripAux = 4,
    kMixStripGroup = 16,
    kMixStripHwOut = 32,
    kMixStripFxInsert = 64,
};

constexpr uint32_t kMixLinkedFlag = 0x80;    // strip, aux and output flags: stereo-linked
constexpr uint8_t kMixModeMuted = 0x80;      // mode byte: muted
constexpr uint8_t kMixModePanLink = 0x03;    // mode byte: pan-link mode
constexpr uint32_t kMixUnsetGain = 12345678; // last gain before any change

// A fader parameter slot of a strip and the name it is shown under.
struct tFaderParam
{
    tParamSlot* pSlot;
    char szName[32];
};

class CMixerStrip
{
public:
    CMixerStrip(CMixer* mixer, uint32_t kind, int index);
    virtual ~CMixerStrip() = default;
    CMixerStrip(const CMixerStrip&) = delete;
    CMixerStrip& operator=(const CMixerStrip&) = delete;

    uint32_t GetKind() const { return m_kind; }
    int GetIndex() const { return m_index; }
    CMixer* GetMixer() const { return m_mixer; }
    // The strip's record in the engine struct, null without one or for another kind.
    tStripRecord* GetStripRecord() const;
    tAuxBusRecord* GetAuxRecord() const;
    tHwOutputRecord* GetHwOutputRecord() const;
    bool HasRecord() const { return m_record != nullptr; }

    // Binds the effect of each occupied slot to the listed module its slot names, when a
    // scan has put the module it holds aside; the kinds then reset their own state.
    virtual void Refresh();
    // Takes again what the record says (after a restore wrote it); nothing in the base.
    virtual void Update() {}
    virtual void SetLinked(bool on) = 0;
    bool IsLinked() const;

    // Output routing: 0..P-1 output pairs, P + g group pair g.
    int SetOutputRouting(int value);
    int GetOutputRouting() const;
    int GetDestinationGroupStrip() const;

    // Input source: stored; with a source the engine takes its kind and value.
    CInputSource* GetInputSource() const { return m_source; }
    int SetInputSource(CInputSource* source);
    void SetInputSourceByIndex(uint32_t n);

    // Controller bindings of parameter slots inside the engine struct; slots outside it
    // are never sent to the engine.
    int BindController(tParamSlot* slot, uint32_t port, uint32_t channel, uint32_t controller, uint32_t high,
                       uint32_t low, uint32_t byte12, uint32_t option);
    int UnbindController(tParamSlot* slot);
    int IsControllerBound(tParamSlot* slot) const;
    void RebindController(tParamSlot* slot);

    // Insert slots: the record's four slots, null for a strip without them.
    tEffectSlot* GetSlots() const;
    // Removes the effect of every occupied slot; 1 when there was none to remove or the
    // last removal succeeded.
    int RemoveAllEffects();
    // Inserted effects held in the slots (through the mixer's plug-in manager).
    CEffectsPlugin* InsertEffect(CFxPluginModule* module, uint32_t slot);
    // 1 when the slot held an effect, which is removed.
    int RemoveEffect(uint32_t slot);
    // The manager deleting the effect: no slot or user entry keeps it.
    void ForgetEffect(const CEffectsPlugin* effect);
    CEffectsPlugin* GetEffect(uint32_t slot) const { return slot < 4 ? m_effects[slot] : nullptr; }
    int CountEffects() const;
    // The ring of the effect in the nearest occupied slot below `slot`; -1 for none.
    int32_t GetPrecedingEffectRing(int slot) const;
    // Effects on this strip, listed once per user instrument they gained.
    void AddEffectUser(CEffectsPlugin* effect);
    void RemoveEffectUser(CEffectsPlugin* effect);
    int GetEffectUserCount() const { return int(m_effectUsers.size()); }
    CEffectsPlugin* FirstEffectUser();
    CEffectsPlugin* NextEffectUser();
    // Strips of this kind in use (32 for input and effect-insert strips).
    int GetKindStripCount() const;
    CMixerStrip* GetLinkedStrip(int offset) const;
    // The per-strip part of the saved mixer: for each slot holding a built-in or hosted
    // effect its size, module kind, bypass, type id and state.
    uint32_t GetEffectsStateSize() const;
    // Whether the slot's effect is saved (its slot word then names it in the entry).
    bool SavesEffect(uint32_t slot) const;
    uint8_t* SaveEffectsState(uint8_t* cursor) const;
    // The instruments whose channels play into this strip's pair, a stack counting each
    // member; FindRoutedInstrument gives the n-th of them in port and channel order (and
    // the MIDI channel it plays on in `channel` when given).
    int CountRoutedInstruments() const;
    CLXInstrument* FindRoutedInstrument(int n, int* channel = nullptr) const;
    // Parameter slots of the record that can be bound to controllers.
    int GetParamSlots(tParamSlot** out, int max) const;
    // Strips with a 1076-byte record: channel effects play through the record's chain;
    // active when that chain or an insert slot holds an effect.
    bool HasEffectChain() const;
    bool IsActive() const;

protected:
    // Moves the controller binding of the left fader slot of a pair to the right one.
    void MoveFaderBinding(tParamSlot* left, tParamSlot* right);
    bool SlotInEngine(const tParamSlot* slot) const;
    // Walks the routed instruments; stops at position `n` (-1: never) and returns it with
    // its MIDI channel in `channel`.
    CLXInstrument* WalkRoutedInstruments(int n, int* count, int* channel = nullptr) const;

    CMixer* m_mixer;
    uint32_t m_kind;
    int m_index;
    void* m_record;
    CInputSource* m_source = nullptr;
    CEffectsPlugin* m_effects[4] = {};
    std::vector<CEffectsPlugin*> m_effectUsers;
    size_t m_effectUserPos = 0;
};

// Input strip (and the base of effect-insert and group strips): fader, pan, mute and
// the pan-link modes of a stereo pair.
class CInputChannel : public CMixerStrip
{
public:
    CInputChannel(CMixer* mixer, int index, uint32_t kind = kMixStripInput);

    void Refresh() override;
    // Re-applies the pan-link mode on the even strip of the pair; an input strip then
    // takes the input source the record names.
    void Update() override;
    void SetLinked(bool on) override;

    int GetChannelMode() const;
    void SetChannelMode(int mode);
    int GetPanValue();
    int GetGain();
    void SetGain(int gain);
    bool IsMuted() const;
    void SetMute(bool muted);
    virtual CInputChannel* GetPairedStrip() const;
    // The fader of the even strip of the pair goes to `left`, of the odd one to `right`;
    // the partner's fills the other side only while the pair is linked and follows the
    // fader. A side left unfilled has no slot.
    void GetFaderParams(tFaderParam* left, tFaderParam* right) const;

protected:
    int EffectiveMode() const;

    int m_firstValue = 0;
    int m_inputKind = 1;
    int m_linkFollowsFader = 1;
    int m_savedGain = 0;
    int m_lastGain = int(kMixUnsetGain);
    int m_cachedPan = 0;
    int m_panCentre = 0;
    int m_halfWidth = 0;
};

class CFXInsertChannel : public CInputChannel
{
public:
    CFXInsertChannel(CMixer* mixer, int index) : CInputChannel(mixer, index, kMixStripFxInsert) {}
    CInputChannel* GetPairedStrip() const override;
};

class CGrpChannel : public CInputChannel
{
public:
    CGrpChannel(CMixer* mixer, int index);
    CInputChannel* GetPairedStrip() const override;

private:
    int m_levelRefs[2] = {1, 1};
};

class CAuxBus : public CMixerStrip
{
public:
    CAuxBus(CMixer* mixer, int index) : CMixerStrip(mixer, kMixStripAux, index) {}
    void SetLinked(bool on) override;
    int GetLevel(bool right) const;
    void SetLevel(bool right, int level);
    // The left and right faders; an unlinked bus fills only the side asked for.
    void GetFaderParams(bool askRight, tFaderParam* left, tFaderParam* right) const;
};

class CHwOutChannel : public CMixerStrip
{
public:
    CHwOutChannel(CMixer* mixer, int index) : CMixerStrip(mixer, kMixStripHwOut, index) {}
    void SetLinked(bool on) override;
    CHwOutChannel* GetPartner() const;
    int GetLevel() const;
    void SetLevel(int value);
    int GetDeviceChannel() const;
    void SetOutputFlag(bool on);
    // As for input strips: the even output left, the odd one right, both while linked.
    void GetFaderParams(tFaderParam* left, tFaderParam* right) const;

    // Default names of the output: "Rewire n:n+1" in plug-in mode, else the output
    // driver's name with the device channels. The current names follow them unless the
    // names are fixed.
    void UpdateNames();
    void SetNamesFixed(bool fixed) { m_namesFixed = fixed ? 1 : 0; }
    const wchar_t* GetShortName() const { return m_shortName.GetWideString(); }
    const wchar_t* GetLongName() const { return m_longName.GetWideString(); }
    const wchar_t* GetDefaultShortName() const { return m_defaultShort.GetWideString(); }
    const wchar_t* GetDefaultLongName() const { return m_defaultLong.GetWideString(); }

private:
    _tstring m_shortName;
    _tstring m_longName;
    _tstring m_defaultShort;
    _tstring m_defaultLong;
    uint32_t m_namesFixed = 0;
};
