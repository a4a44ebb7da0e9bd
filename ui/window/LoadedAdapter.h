// The loaded-instruments window's view of the engine, answered by the editor window and
// its engine client: items are the instrument list's objects (the rack's items are the
// same objects, so the rack's adapter answers what the two share).
#pragma once

#include "ui/window/loaded/LoadedInstruments.h"

class CEditorRackLink;
class CLXInstrument;
class CPluginEditorWnd;

class CEditorLoadedLink : public ILoadedInstruments
{
public:
    CEditorLoadedLink(CPluginEditorWnd* editor, CEditorRackLink* rack) : m_editor(editor), m_rack(rack) {}
    virtual ~CEditorLoadedLink() = default;

    static CLXInstrument* InstrumentOf(tLoadedItem* item) { return reinterpret_cast<CLXInstrument*>(item); }
    static tLoadedItem* ItemOf(CLXInstrument* instrument)
    {
        return reinterpret_cast<tLoadedItem*>(instrument);
    }

    bool IsReady() override;
    std::vector<tLoadedItem*> GetAll() override;
    bool Contains(tLoadedItem* item) override;
    int GetType(tLoadedItem* item) override;
    std::string GetName(tLoadedItem* item) override;
    int GetBank(tLoadedItem* item) override;
    int GetProgram(tLoadedItem* item) override;
    void SetBankProgram(tLoadedItem* item, int bank, int program) override;
    uint16_t GetChannelMask(tLoadedItem* item) override;
    bool HasEffects(tLoadedItem* item) override;
    const void* GetEngineData(tLoadedItem* item) override;
    tLoadedItem* FindByEngineData(const void* data) override;
    bool Unload(tLoadedItem* item) override;
    void UnloadAll(const std::vector<tLoadedItem*>& items) override;
    uintptr_t GetInstanceTag() override;

private:
    CPluginEditorWnd* m_editor;
    CEditorRackLink* m_rack;
};
