// The dimensions editor: the bottom view of the edit page. For the current region it
// shows one row per dimension (the controller that selects it, the name of its current
// zone, a split control of its zones with the controller's value, and a zone counter);
// clicking a zone plays the controller value that selects it, so that the engine and the
// editor agree on the current dimension region, and the zones selected in the rows make
// the dimension regions the parameter panels edit. Row 0 is always the velocity. Its
// bottom line holds the edit model's modes: this view's display, follow key ("MIDI
// Select"), change mode, region mode and split scope.
//
// To its parent (the edit page): UWM_VIEW_RELAYOUT when its height changes. To the editor
// window: UWM_DIMENSION_CHANGED (wParam the view's id, lParam the current dimension
// region), UWM_EDIT_SELECTION_CHANGED after a mode change and UWM_DIMENSION_TYPE_CHANGED
// after a dimension took another controller.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CButtonControl;
class CDimensionSplitControl;
class CEditModel;
class CLabelControl;
class CPopupMenuButtonControl;
class CStaticTextControl;

// One dimension slot as the dimension-region selection sees it: its bits in a dimension
// region's index and the zones selected in its row.
struct tDimSlotSelection
{
    int mask = 0;
    int shift = 0;
    std::bitset<256> zones;
};

class CDimensionsWnd : public CXS3BaseWnd
{
public:
    static constexpr int kMaxRows = 8;
    static constexpr int kRowHeight = 19;
    // Child ids: per row its index label, name popup, zone-name text, split control and
    // zone counter; then the bottom line.
    enum : UINT
    {
        kIndexId = 0,
        kNameId = 8,
        kZoneNameId = 16,
        kSplitId = 24,
        kCounterId = 32,
        kDisplayId = 40,
        kMidiSelectId = 41,
        kEditModeId = 42,
        kRegionModeId = 43,
        kSplitScopeId = 44,
    };
    enum : int
    {
        kHidden = 0,
        kFixed = 1,
        kFull = 2,
    };

    CDimensionsWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd);
    ~CDimensionsWnd() override;
    CDimensionsWnd(const CDimensionsWnd&) = delete;
    CDimensionsWnd& operator=(const CDimensionsWnd&) = delete;

    // "DimensionsWnd", a visible child, with its controls.
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // 35 hidden, 73 fixed, rows x 19 + 35 full.
    static int HeightFor(int mode, int rows);
    int GetHeight() const { return HeightFor(GetDisplayMode(), m_rowCount); }
    int GetDisplayMode() const;
    void SetDisplayMode(int mode, bool rebuild);
    // The edit page's update codes 2 (instrument) and 3 (selection).
    void Rebuild();
    // On idle while shown: follows the controller values into the rows.
    void Refresh();
    // The rows' zone selections become the model's dimension-region selection.
    void UpdateDimRegionSelection();
    // Every dimension region of the mask's union whose zone is selected in each slot.
    static std::bitset<256> SelectDimRegions(const tDimSlotSelection* slots, int count);

    int GetRowCount() const { return m_rowCount; }
    int GetRowSlot(int row) const { return row >= 0 && row < kMaxRows ? m_rowSlot[row] : -1; }
    CDimensionSplitControl* GetSplit(int row) const;
    CPopupMenuButtonControl* GetNamePopup(int row) const;
    CStaticTextControl* GetZoneNameText(int row) const;
    CStaticTextControl* GetCounter(int row) const;
    CPopupMenuButtonControl* GetBottomPopup(UINT id) const;
    CButtonControl* GetMidiSelectButton() const { return m_midiSelect; }
    bool IsCompact() const;

protected:
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitValue(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitReleased(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    struct tRow
    {
        CLabelControl* index = nullptr;
        CPopupMenuButtonControl* name = nullptr;
        CStaticTextControl* zoneName = nullptr;
        CDimensionSplitControl* split = nullptr;
        CStaticTextControl* counter = nullptr;
    };

    void CreateControls();
    void DestroyRow(int row);
    void PlaceRow(int row, int width);
    void PlaceBottomLine();
    // Wide enough for its text.
    int MidiSelectWidth() const;
    void UpdateModeControls();
    void FillRowSlots();
    void FillRow(int row);
    void ShowZone(int row, int slot, int zone);
    // The slot's zone in a dimension-region index.
    int ZoneOfIndex(int slot, int index) const;
    // Its slot's type, 130 for the velocity row without a slot, -1 for none.
    int RowType(int row) const;
    void NotifyEditor(UINT message, LPARAM lParam) const;
    void SendEditor(UINT message, LPARAM lParam) const;
    // The menus; each answers whether a choice was made.
    bool ChooseDisplay();
    bool ChooseEditMode();
    bool ChooseRegionMode();
    bool ChooseSplitScope();
    bool ChooseDimensionType(int row);
    int TrackMenu(HMENU menu, CWnd* at);

    CEditModel* m_model;
    CWnd* m_editorWnd;
    bool m_shown = true;
    bool m_fixed = true;
    int m_rowCount = 1;
    tRow m_rows[kMaxRows];
    int m_rowSlot[kMaxRows];
    int m_slotRow[kMaxRows];
    int m_lastValue[kMaxRows];
    int m_lastMarker[kMaxRows];
    bool m_refreshRequested = true;
    int m_laidHeight = 0; // the height the page last laid the view out for
    CPopupMenuButtonControl* m_display = nullptr;
    CButtonControl* m_midiSelect = nullptr;
    CPopupMenuButtonControl* m_editMode = nullptr;
    CPopupMenuButtonControl* m_regionMode = nullptr;
    CPopupMenuButtonControl* m_splitScope = nullptr;
    std::unique_ptr<Gdiplus::Font> m_bigFont;
    std::unique_ptr<Gdiplus::Font> m_font;
    // The bottom line's names: a point smaller, so that each fits beside its popup.
    std::unique_ptr<Gdiplus::Font> m_labelFont;
};
