// The convolution effect's slot panel: it lists the convolution effects on the bus (one
// panel serves them all) and opens the selected one's own editor with "Edit". It has no
// on/off switch and no remove button.
#pragma once

#include "platform/mfc/ListCtrl.h"
#include "ui/editor/effects/FxSlotWnd.h"

class CFxSlotVPulseWnd : public CFxSlotWnd
{
public:
    CFxSlotVPulseWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host, int insertIndex,
                     tFxEffectItem* effect)
        : CFxSlotWnd(style, kFxSlotVPulse, engine, host, insertIndex, effect)
    {}
    ~CFxSlotVPulseWnd() override;
    BOOL Create(const RECT& rect, CWnd* parent, UINT id) override;
    void Refresh() override;
    // Lists another convolution effect of the bus.
    void AddEffect(tFxEffectItem* effect);
    CListCtrl& GetList() { return m_list; }
    CButtonControl* GetEditButton() const { return m_edit; }
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

protected:
    void OnButton(UINT id, LPARAM state) override;

private:
    void InsertEffectItem(tFxEffectItem* effect);

    CListCtrl m_list;
    CButtonControl* m_edit = nullptr;
    Gdiplus::Font* m_editFont = nullptr;
};
