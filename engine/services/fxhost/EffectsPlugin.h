// One effect inserted on a mixer strip or on an instrument. It ties the engine's effect
// slot to the effect instance its module made, keeps the instruments that use it and its
// display name, and is the host the effect talks to. Everything here runs on UI or host
// threads; the render only ever sees the engine's slot.
#pragma once

#include <windows.h>
#include <cstdint>
#include <vector>

class CFxInstance;
class CFxPluginModule;
class CLXInstrument;
class CMixerStrip;
struct tLumoraEngine;
struct tEffectSlot;

// Where an effect sits, as the effect asks its host.
struct tFxLocation
{
    uint32_t stripKind;
    uint32_t stripIndex;
    uint32_t count; // strips of the kind from this one on
    uint32_t users; // instruments playing through it
};

// The messages an effect's editor sends up to the window that holds it.
enum : UINT
{
    kMsgFxEditorChanged = 15034,  // posted: the effect asked for its display to follow
    kMsgFxEditorOrphaned = 15036, // sent: the last instrument using the effect went away
};

class CEffectsPlugin
{
public:
    // Stores the fields.
    CEffectsPlugin(CFxPluginModule* module, tEffectSlot* engineEffect, CMixerStrip* strip, uint32_t port,
                   uint32_t channel, uint32_t key3, uint8_t stripEffect);
    // The instance must already be released (CFxPluginModule::DestroyEffect).
    virtual ~CEffectsPlugin();
    CEffectsPlugin(const CEffectsPlugin&) = delete;
    CEffectsPlugin& operator=(const CEffectsPlugin&) = delete;

    tLumoraEngine* GetEngine() const { return m_engine; }
    // The effect instance, held through one interface whatever its kind.
    CFxInstance* GetInstance() const { return m_instance; }
    void SetInstance(CFxInstance* instance) { m_instance = instance; }
    CFxPluginModule* GetModule() const { return m_module; }
    // Binds the effect to another module of its type (the list's own, after a scan put
    // the one it was made by aside). The instance stays with the module that made it,
    // which releases it.
    void SetModule(CFxPluginModule* module) { m_module = module; }
    CMixerStrip* GetStrip() const { return m_strip; }
    tEffectSlot* GetEngineEffect() const { return m_engineEffect; }
    // The instance state of the engine's slot, asked of the engine at each call: the
    // engine frees and renews it on its own (a reset clears the strips' slots), so a
    // pointer taken earlier may lead into memory that is gone. Null while the slot holds
    // none.
    void* GetStateBlock() const;
    int32_t GetRing() const { return m_ring; }
    uint32_t GetPort() const { return m_port; }
    uint32_t GetChannel() const { return m_channel; }
    uint32_t GetKey3() const { return m_key3; }
    // The strip pair an instrument effect serves now, after its channel moved.
    void SetKey3(uint32_t key3) { m_key3 = key3; }
    bool IsStripEffect() const { return m_stripEffect != 0; }
    bool IsVst() const;
    uint32_t HasEditor() const;
    int GetEditorSize(int& width, int& height) const;
    uint32_t GetTypeId() const;

    // Users. Add does nothing for null; the first user lists the effect on the
    // instrument, and a strip effect is listed among its strip's effect users once per
    // user. Remove answers the number of users left.
    void AddUserInstrument(CLXInstrument* instrument, void* effectRecord);
    int RemoveUserInstrument(CLXInstrument* instrument);
    int GetUserCount() const { return int(m_users.size()); }
    const std::vector<CLXInstrument*>& GetUsers() const { return m_users; }
    // Strip effects: the n-th instrument routed into the strip `offset` places on from
    // the effect's own; instrument effects: the n-th user. Null past the end.
    CLXInstrument* GetUserInstrument(int n, int offset = 0) const;
    // Fills the record; 1 for a strip effect on a strip, else 0 (see tFxLocation).
    int GetLocation(tFxLocation* record, int offset) const;

    // Engine memory for the effect: zero-filled tagged blocks and their kernel-side
    // addresses.
    void* AllocEngineMemory(uint32_t size, uint32_t tag);
    void FreeEngineMemory(void* block);
    void* GetEngineAddress(void* block);

    // Controller bindings of the effect's parameter records.
    uint32_t UnbindParameter(void* record);
    uint32_t IsParameterBound(void* record);
    // Takes over the binding of `source` (and its value when asked) into `record`.
    uint32_t RebindParameter(void* record, const void* source, int withValue);
    // Hands a record to the engine, which links it to its controller when the record is
    // marked as assigned; the engine's answer word.
    uint32_t PutParameterRecord(void* record);

    // The display name: at most 63 characters; null is ignored.
    void SetName(const char* text);
    const char* GetName() const { return m_name; }
    int GetProgramName(char* buffer, uint32_t& size) const;

    // Bypass lives in the slot's state word for library effects; a VST effect keeps only
    // the byte (its processing thread skips it).
    uint32_t IsBypassed(uint32_t* stateOut);
    void SetBypass(int on);
    uint32_t Activate(int32_t ring);
    uint32_t Deactivate();
    void SetSampleRate(uint32_t rate);
    void SetBlockSize(uint32_t frames);

    // Saved state: the size, the bytes (null when they do not fit `capacity`), restore.
    uint32_t GetChunkSize();
    uint8_t* GetState(uint8_t* destination, uint32_t capacity);
    const uint8_t* SetState(const uint8_t* source, uint32_t size, int isPreset);

    int OpenEditor(HWND parent);
    void CloseEditor();
    void EditorIdle();
    HWND GetEditorParent() const { return m_editorParent; }
    // The bypass byte last set (what the VST effects thread looks at).
    uint8_t GetStoredBypass() const { return m_bypass; }
    // A plug-in found hung: it is never called again, and its instance is never
    // closed (the call it hangs in may still be running).
    void MarkFailed() { InterlockedExchange(&m_failed, 1); }
    bool IsFailed() const { return m_failed != 0; }
    // The effect asked its host to refresh: the window holding the editor is told.
    void NotifyEditorChanged() const;

private:
    tLumoraEngine* m_engine;
    CFxInstance* m_instance;
    CFxPluginModule* m_module;
    std::vector<CLXInstrument*> m_users;
    int32_t m_ring;
    CMixerStrip* m_strip;
    uint32_t m_editorOpen;
    HWND m_editorParent;
    tEffectSlot* m_engineEffect;
    uint8_t m_bypass;
    uint32_t m_port;
    uint32_t m_channel;
    uint8_t m_stripEffect;
    uint32_t m_key3;
    char m_name[64];
    volatile LONG m_failed = 0;
};
