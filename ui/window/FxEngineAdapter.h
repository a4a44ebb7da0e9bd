// The effects window's engine and host interfaces answered by the editor window and its
// engine client: strips are the mixer's effect-insert strips, effects its inserted
// effects, modules the plug-in manager's.
#pragma once

#include "ui/window/effects/FxEngine.h"

class CPluginEditorWnd;
class CMixer;

// One object stands behind both interfaces, so a caller may hold it as either. Its only field is
// the editor pointer: it keeps no strips, effects or modules of its own.
class CEditorFxLink : public IFxEngine, public IFxHost
{
public:
    // Only stores the pointer and calls nothing on it, so the link can be built while the editor
    // is still being set up.
    explicit CEditorFxLink(CPluginEditorWnd* editor) : m_editor(editor) {}
    virtual ~CEditorFxLink() = default;

    // ---- IFxEngine ----
    bool HasMixer() override;
    int GetInsertStripCount() override;
    tFxStripItem* GetInsertStrip(int index) override;
    bool IsStripActive(tFxStripItem* strip) override;
    int CountEffects(tFxStripItem* strip) override;
    tFxEffectItem* GetEffect(tFxStripItem* strip, int slot) override;
    // The list is returned by value, so it is a snapshot: inserting or removing effects later does
    // not change a vector already handed out.
    std::vector<tFxEffectItem*> GetInstrumentEffects(tFxStripItem* strip) override;
    tFxEffectItem* InsertEffect(tFxStripItem* strip, tFxModuleItem* module, int slot) override;
    bool RemoveEffect(tFxStripItem* strip, int slot) override;
    int GetOutputRouting(tFxStripItem* strip) override;
    void SetOutputRouting(tFxStripItem* strip, int pair) override;
    std::vector<tFxModuleItem*> GetLibraryModules() override;
    std::vector<std::string> GetEffectFolders() override;
    uint32_t GetModuleTypeId(tFxModuleItem* module) override;
    std::string GetModuleName(tFxModuleItem* module) override;
    uint32_t GetTypeId(tFxEffectItem* effect) override;
    std::string GetEffectName(tFxEffectItem* effect) override;
    // The pointer comes without a length, so the caller has to know the block's size from
    // elsewhere.
    uint8_t* GetParamBlock(tFxEffectItem* effect) override;
    bool IsBypassed(tFxEffectItem* effect) override;
    void SetBypass(tFxEffectItem* effect, bool bypass) override;
    void WaitForRender() override;
    int GetOutputCount() override;
    std::string GetOutputPairName(int firstChannel) override;

    // ---- IFxHost ----
    HWND GetRackWnd() override;
    void ShowEffectEditor(tFxEffectItem* effect) override;

private:
    CMixer* Mixer() const;

    // Not owned: the defaulted destructor leaves it alone.
    CPluginEditorWnd* m_editor;
};
