// One effect instance as the effect host holds it, whatever made it. The host runs every
// operation through CFxInstance; CLibraryFxInstance speaks to an effect library's object
// (and the convolution effect built into this library), CVstFxInstance to a VST 2
// effect's record, which the effects thread also processes directly (GetVstEffect).
#pragma once

#include <windows.h>
#include <cstdint>

#include "engine/services/fxhost/QfxInterface.h"
#include "platform/vst2/VstAbi.h"

class CEffectsPlugin;
class CFxPluginModule;
class CLXInstrument;

class CFxInstance
{
public:
    virtual ~CFxInstance() = default;
    CFxInstance(const CFxInstance&) = delete;
    CFxInstance& operator=(const CFxInstance&) = delete;

    // What the effect's maker handed out: the library's effect object or the VST record.
    virtual void* GetObject() const = 0;
    // The module that made the instance (and releases it).
    virtual CFxPluginModule* GetModule() const = 0;
    // The VST record the effects thread processes; null for a library effect, which the
    // engine's render runs itself.
    virtual AEffect* GetVstEffect() const { return nullptr; }
    // The instance's own answers are fit to use (a damaged VST record is refused).
    virtual bool IsUsable() const { return true; }
    // After the engine's slot was made: ties the instance to its host and starts it.
    virtual void Start(CEffectsPlugin* effect, CLXInstrument* instrument, void* effectRecord) = 0;
    // Ends the instance; the object is gone afterwards.
    virtual void Close() = 0;
    // The last instrument using the effect went away (a library effect is told).
    virtual void Orphaned() {}

    // 1 when the editor opened in `parent`.
    virtual int OpenEditor(HWND parent) = 0;
    virtual void CloseEditor() = 0;
    virtual void EditorIdle() = 0;
    // A plug-in opcode. A library effect takes its own opcodes (bit 31) unchanged and the
    // program and parameter queries translated; it is not sent any other (0).
    virtual VstIntPtr Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) = 0;
    virtual int32_t GetParameterCount() = 0;
    virtual float GetParameter(int32_t index) = 0;
    virtual void SetParameter(int32_t index, float value) = 0;

    // Saved state: whether it is one opaque chunk, its size, the bytes (null when they do
    // not fit `capacity`, the end written otherwise) and restore (the end read).
    virtual int ProgramsAreChunks() const = 0;
    virtual uint32_t GetChunkSize() = 0;
    virtual uint8_t* GetState(uint8_t* destination, uint32_t capacity) = 0;
    virtual const uint8_t* SetState(const uint8_t* source, uint32_t size, int isPreset) = 0;

protected:
    CFxInstance() = default;
};

// An effect library's object. Its state has the descriptor's fixed size; it is released
// by the export of the library that made it (or the built-in effect's release call).
class CLibraryFxInstance : public CFxInstance
{
public:
    // `releaseEx` (with the effect's index in its library) when given, else `release`.
    CLibraryFxInstance(CFxPluginModule* module, CQFXInterface* object, uint32_t stateSize,
                       PFN_QFX_RELEASE_INTERFACE release, PFN_QFX_RELEASE_INTERFACE_EX releaseEx,
                       uint32_t index);

    void* GetObject() const override { return m_object; }
    CFxPluginModule* GetModule() const override { return m_module; }
    void Start(CEffectsPlugin* effect, CLXInstrument* instrument, void* effectRecord) override;
    void Close() override;
    void Orphaned() override;
    int OpenEditor(HWND parent) override;
    void CloseEditor() override;
    void EditorIdle() override;
    VstIntPtr Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) override;
    int32_t GetParameterCount() override;
    float GetParameter(int32_t index) override;
    void SetParameter(int32_t index, float value) override;
    int ProgramsAreChunks() const override { return 1; }
    uint32_t GetChunkSize() override { return m_stateSize; }
    uint8_t* GetState(uint8_t* destination, uint32_t capacity) override;
    const uint8_t* SetState(const uint8_t* source, uint32_t size, int isPreset) override;

private:
    CFxPluginModule* m_module;
    CQFXInterface* m_object;
    uint32_t m_stateSize;
    PFN_QFX_RELEASE_INTERFACE m_release;
    PFN_QFX_RELEASE_INTERFACE_EX m_releaseEx;
    uint32_t m_index;
};

// A VST 2 effect's record. Whether its programs are chunks is what the module's probe
// found, not what the record says later.
class CVstFxInstance : public CFxInstance
{
public:
    CVstFxInstance(CFxPluginModule* module, AEffect* vst, int32_t vstFlags);

    void* GetObject() const override { return m_vst; }
    CFxPluginModule* GetModule() const override { return m_module; }
    AEffect* GetVstEffect() const override { return m_vst; }
    bool IsUsable() const override;
    void Start(CEffectsPlugin* effect, CLXInstrument* instrument, void* effectRecord) override;
    void Close() override;
    int OpenEditor(HWND parent) override;
    void CloseEditor() override;
    void EditorIdle() override;
    VstIntPtr Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) override;
    int32_t GetParameterCount() override;
    float GetParameter(int32_t index) override;
    void SetParameter(int32_t index, float value) override;
    int ProgramsAreChunks() const override;
    uint32_t GetChunkSize() override;
    uint8_t* GetState(uint8_t* destination, uint32_t capacity) override;
    const uint8_t* SetState(const uint8_t* source, uint32_t size, int isPreset) override;

private:
    CFxPluginModule* m_module;
    AEffect* m_vst;
    int32_t m_vstFlags;
};
