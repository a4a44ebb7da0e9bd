// One effects bus in the effects window: the pair of the mixer's effect-insert strips
// 2k and 2k + 1 for bus k, working on the first of them. It stacks a slot panel per
// effect (those that instruments bring first, then its own slots), offers a menu of the
// built-in effects to insert, an output menu that routes the bus to a pair of host
// outputs, and a button that removes the bus (shown only on the last bus while it is
// empty).
//
// UI thread only. The mixer answers synchronously; after it inserted an effect the
// strip waits (at most one render tick) for the render to have gone past the change
// before the new panel reads the effect's parameter block.
#pragma once

#include <vector>

#include "ui/window/effects/FxEngine.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CButtonControl;
class CFxSlotWnd;
class CFxWnd;
class CPopupMenuButtonControl;

class CFxStripWnd : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kAddEffectId = 100,
        kOutputId = 101,
        kRemoveBusId = 102,
        kFirstPanelId = 103,
    };
    static constexpr int kMaxPanels = 5;
    static constexpr int kMaxBuiltInPanels = 4;
    static constexpr int kTitleHeight = 13;

    CFxStripWnd(const tXS3WndStyle* style, CFxWnd* window, IFxEngine* engine, IFxHost* host, int bus);
    ~CFxStripWnd() override;
    CFxStripWnd(const CFxStripWnd&) = delete;
    CFxStripWnd& operator=(const CFxStripWnd&) = delete;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // Rebuilds the panels from the mixer strip and the output caption from its routing.
    void Refresh();
    // Adds a panel for an effect at an insert index (-1: an effect an instrument brings).
    void AddSlotWnd(tFxEffectItem* effect, int insertIndex);
    // The menu of built-in effects at a screen point; a choice inserts the effect. With
    // none found, a message says so and names the folders they were looked for in.
    void OnAddEffect(int x, int y);
    void ShowOutputMenu(int x, int y);
    // Shows the remove-bus button (only while the strip holds no panel).
    void SetRemovable(bool show);
    // Removes every effect of the strip's own slots and every panel.
    void RemoveAllEffects();
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    int GetBus() const { return m_bus; }
    tFxStripItem* GetMixerStrip() const;
    int GetPanelCount() const { return int(m_panels.size()); }
    CFxSlotWnd* GetPanel(int index) const { return m_panels[size_t(index)]; }
    int GetPanelHeight() const { return m_panelHeight; }
    CButtonControl* GetAddButton() const;
    CButtonControl* GetOutputButton() const;
    CButtonControl* GetRemoveButton() const { return m_remove; }
    bool IsRemoveShown() const;

protected:
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRemoveSlot(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void DestroyPanels();
    void PlaceAddButton(int y, bool show);
    void SetOutputCaption();
    void MarkLast();
    void RedrawControl(CWnd* control);
    POINT TopRightOnScreen(CWnd* control) const;

    CFxWnd* m_window;
    IFxEngine* m_engine;
    IFxHost* m_host;
    int m_bus;
    int m_panelHeight = 0;
    std::vector<CFxSlotWnd*> m_panels;
    Gdiplus::Font* m_font = nullptr;
    Gdiplus::Font* m_titleFont = nullptr;
    CPopupMenuButtonControl* m_add = nullptr;
    CPopupMenuButtonControl* m_output = nullptr;
    CButtonControl* m_remove = nullptr;
};
