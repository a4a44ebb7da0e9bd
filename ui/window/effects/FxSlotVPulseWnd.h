// The convolution effect's slot panel: it lists the convolution effects on the bus (one
// panel serves them all) and opens the selected one's own editor with "Edit". It has no
// on/off switch and no remove button.
#pragma once

#include "platform/mfc/ImageList.h"
#include "platform/mfc/ListCtrl.h"
#include "ui/window/effects/FxSlotWnd.h"

class CFxSlotVPulseWnd : public CFxSlotWnd
{
public:
    // The list's small images (an impulse-response mark per effect): 21 pixels wide, on
    // white, which is transparent. Their height sets the list's row height.
    static constexpr UINT kImageBitmapId = 152;
    static constexpr int kImageWidth = 21;
    static constexpr COLORREF kImageMask = RGB(0xFF, 0xFF, 0xFF);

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
    CImageList m_images; // the list shares it (LVS_SHAREIMAGELISTS): destroyed here
    CButtonControl* m_edit = nullptr;
    Gdiplus::Font* m_editFont = nullptr;
};
