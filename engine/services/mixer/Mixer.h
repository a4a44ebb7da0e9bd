// The engine client's view of the mixing section of the engine struct: one object per
// channel strip, each bound to its record, and the list of input sources the input
// strips can take their signal from. Used on UI threads and the loader thread without
// locks; the engine reads the records while it renders.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/services/mixer/MixerStrip.h"

class CXSEngine;
class CInputSource;
class CFxPluginManager;
class CFxPluginModule;
class CLXInstrument;
struct tLumoraEngine;
struct tMixStateLayout;
struct tMixSavedEffect;

constexpr int kMixInputStrips = 128;
constexpr int kMixFxInsertStrips = 32;
constexpr int kMixAuxBuses = 8;
constexpr int kMixGroupStrips = 32;
constexpr int kMixHwOutputs = 64;
constexpr int kMixFxInsertBase = 32; // effect-insert strip n uses input record 32 + n
constexpr uint32_t kHostOptNoInputSources = 0x100;
constexpr uint32_t kMixerOptEffects = 0x2; // the mixer has a plug-in manager

class CMixer
{
public:
    // Without an engine struct no strips are made and the mixer stays unconstructed.
    CMixer(CXSEngine* client, uint32_t options);
    ~CMixer();
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    bool IsConstructed() const { return m_constructed != 0; }
    CXSEngine* GetClient() const { return m_client; }
    tLumoraEngine* GetEngine() const { return m_engine; }
    static int GetFxInsertCount() { return kMixFxInsertStrips; }
    // The catalogue and keeper of insert effects; null unless made with effects.
    CFxPluginManager* GetPluginManager() const { return m_manager; }
    // Mixers of the process that have a plug-in manager.
    static long GetManagerCount();
    // The hosted VST effects' processing load in percent (0 without a manager).
    float GetEffectsLoad() const;

    // Strips by kind and index; null out of range or when unconstructed.
    CInputChannel* GetInputStrip(int n) const;
    CFXInsertChannel* GetFxInsertStrip(int n) const;
    CAuxBus* GetAuxBus(int n) const;
    CGrpChannel* GetGroupStrip(int n) const;
    CHwOutChannel* GetHwOutput(int n) const;
    // The strip of the same kind `offset` places on, held at the last strip of that
    // kind in use (32 input and effect-insert strips, the engine's aux and group
    // counts); the strip itself for a zero offset and for hardware outputs; null below 0.
    CMixerStrip* GetRelatedStrip(const CMixerStrip* strip, int offset) const;
    // Aux buses and group strips the engine has in use (0 without an engine).
    int GetAuxBusCount() const;
    int GetGroupStripCount() const;

    // The routing value of the first group pair: the engine's output pairs, or in
    // plug-in mode the active outputs of setting 50 halved.
    uint32_t GetRoutingBase() const;
    // Resets channel strip pairs past the engine's strips to pair 0 and routes strips
    // whose destination lies beyond the engine's output pairs back to pair 0.
    void ValidateRouting();

    // The strip pair each MIDI channel of each port plays into: input strips 2n and
    // 2n + 1, or effect-insert strips when the channel's insert flag is set. A stack
    // member keeps its own pair as an offset from the channel's, or an effect-insert
    // pair of its own. Ports or channels out of range read as pair 0 and are not stored.
    void StoreChannelStripPair(int port, int channel, uint32_t pair);
    uint32_t GetChannelStripPair(int port, int channel, uint32_t* insertFlag,
                                 CLXInstrument* instrument = nullptr, CLXInstrument* member = nullptr) const;
    // A pair at or beyond the engine's strip pairs changes nothing (0); 1 when stored.
    // Unless the engine puts channel effects on effect-insert strips, the channel
    // effects of the instrument (or of each stack member) follow it to its new pair.
    int SetChannelStripPair(int port, int channel, bool insert, uint32_t pair,
                            CLXInstrument* instrument = nullptr, CLXInstrument* member = nullptr);

    // The input-source list: the sampler's own output, then the enabled hardware
    // inputs of setting 71 as stereo sources, then as mono sources.
    int RebuildInputSources();
    int RebuildHardwareSources();
    uint32_t GetSourceCount() const { return uint32_t(m_sources.size()); }
    CInputSource* GetSource(uint32_t n) const { return n < m_sources.size() ? m_sources[n] : nullptr; }
    uint32_t GetHardwareInputCount() const { return m_hardwareInputs; }

    void Reset(uint32_t flags);
    // The client changed its host mode: the engine's output settings for that mode are
    // applied again, the outputs take their default names for it and the plug-in
    // manager re-applies its hosted effects' block size and rate.
    void SetRewireMode(int mode);

    // The saved mixer (MixerState.h). SaveState: 0 and the needed size in *size when it
    // is too small (or unconstructed), 1 when written into the zero-filled buffer.
    int SaveState(uint8_t* buffer, uint32_t* size) const;
    // Checks the whole block first: a refused or damaged one is reported in a message
    // box and changes nothing; 1 when applied.
    int RestoreState(const uint8_t* buffer, uint32_t size);
    // Whether RestoreState would apply the block (without asking anyone).
    bool CanRestoreState(const uint8_t* buffer, uint32_t size) const;

private:
    CMixerStrip* StripOfKind(uint32_t kind, int n) const;
    // Moves the channel effects of `owner` (an instrument or a stack member) that play
    // through strip pair `from` to pair `to`.
    void MoveChannelEffects(CLXInstrument* owner, int port, int channel, uint32_t from, uint32_t to);
    // Reads a stored block's layout against this engine's effect types: null when it
    // can be applied, else the text a refusal shows.
    const char* ReadStateLayout(const uint8_t* buffer, uint32_t size, tMixStateLayout* layout) const;
    void ClearSources();
    void ClearSources(uint32_t kind);
    // Inserts an effect of `module` (none: the slot stays empty) with its saved bypass
    // and state.
    void RestoreModuleEffect(CMixerStrip* strip, CFxPluginModule* module, const tMixSavedEffect& fx,
                             const uint8_t* buffer);

    CInputChannel* m_inputs[kMixInputStrips] = {};
    CAuxBus* m_aux[kMixAuxBuses] = {};
    CGrpChannel* m_groups[kMixGroupStrips] = {};
    CFXInsertChannel* m_fxInserts[kMixFxInsertStrips] = {};
    uint32_t m_constructed = 0;
    std::vector<CInputSource*> m_sources;
    CXSEngine* m_client;
    tLumoraEngine* m_engine;
    CHwOutChannel* m_outputs[kMixHwOutputs] = {};
    uint32_t m_options;
    uint32_t m_hardwareInputs = 0;
    uint32_t m_resetValue = 0;
    CFxPluginManager* m_manager = nullptr;
};
