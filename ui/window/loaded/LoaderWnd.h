// The loaded-instruments window: a floating tool window inside the editor that lists
// every instrument the engine holds with its bank, patch and channels. The user sorts
// the list by a column, drags instruments onto the rack, unloads them from a context
// menu and opens the bank and patch dialog from it.
//
// The editor opens it (the toolbar's kToolbarItemLoader), places it, refreshes it whenever the
// instruments change and forgets it when it reports its closing (UWM_POPUP_CLOSING);
// the window deletes itself once destroyed. Rows carry their instrument as item data;
// the window reads the instruments through ILoadedInstruments, never directly.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "ui/window/base/EditorFloatingWnd.h"
#include "ui/window/loaded/LoadedInstruments.h"
#include "ui/window/loaded/LoaderListLogic.h"

class CBankPatchDlg;
class CLoaderWnd;

// The list control of the window: it passes its notifications to the window.
class CLoaderListCtrl : public CListCtrl
{
public:
    explicit CLoaderListCtrl(CLoaderWnd* owner) : m_owner(owner) {}

protected:
    afx_msg void OnColumnClick(NMHDR* header, LRESULT* result);
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
    afx_msg void OnRightClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    CLoaderWnd* m_owner;
};

class CLoaderWnd : public CEditorFloatingWnd
{
public:
    static constexpr UINT kListId = 1000;
    static constexpr UINT kImageBitmapId = 226;
    static constexpr int kImageWidth = 20;
    static constexpr COLORREF kImageMask = RGB(0x00, 0xFF, 0x00);
    static constexpr COLORREF kListBackground = RGB(0x50, 0x64, 0x64);
    static constexpr COLORREF kListText = RGB(0xFF, 0xFF, 0xFF);
    static constexpr const char* kTitle = "Currently loaded instruments";

    // The window reads and unloads through `instruments`, which outlives it.
    explicit CLoaderWnd(ILoadedInstruments* instruments);
    ~CLoaderWnd() override;
    CLoaderWnd(const CLoaderWnd&) = delete;
    CLoaderWnd& operator=(const CLoaderWnd&) = delete;

    using CWnd::Create;
    // Makes the tool window at `rect` (the owner's client coordinates) as a child of the
    // owner, with id `id`, shows it and fills the list. False when no window was made
    // (the object is then the caller's to delete).
    BOOL Create(const RECT& rect, CWnd* owner, UINT id);

    // Brings the rows in step with the instrument list and sorts them; the bank and patch
    // dialog takes a new snapshot unless it is the caller.
    void Refresh(CBankPatchDlg* caller = nullptr);
    // Rewrites the instrument's bank and patch, marking the changed ones with " *".
    void MarkRow(tLoadedItem* item, bool bankChanged, bool patchChanged);
    // The instruments of the selected rows in row order.
    void GetSelectedInstruments(std::vector<tLoadedItem*>* list) const;
    // The context menu at a screen point (a right click on a row with a selection).
    void ShowContextMenu(CPoint screen);
    // Runs a command of the context menu (kLoaderUnload*, kLoaderSetBankPatch).
    void RunCommand(int command);
    // "Set bank/patch": shows the dialog, making it the first time.
    void ShowBankPatchDlg();

    int GetSortMode() const { return m_sortMode; }
    CLoaderListCtrl& GetList() { return m_list; }
    CBankPatchDlg* GetBankPatchDlg() const { return m_dialog.get(); }
    ILoadedInstruments* GetInstruments() const { return m_instruments; }
    // The instrument of a row, null when the row has none.
    tLoadedItem* ItemOfRow(int row) const;
    // The row of an instrument, -1 when none.
    int RowOf(tLoadedItem* item) const;

    // From the list's notifications.
    void OnListColumnClick(int column);
    void OnListFocusChanged();
    void OnListBeginDrag();
    void OnListRightClick(CPoint client);

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void CreateList();
    void WriteRow(int row, const tLoaderRow& shown);
    void SetImage(int row, int column, int image);
    void Sort();
    static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self);

    ILoadedInstruments* m_instruments;
    CLoaderListCtrl m_list;
    CImageList m_images;
    int m_sortMode = kLoaderInitialSortMode;
    int m_listWidth = 0; // the list's width at the last layout
    // What each row showed at the last refresh, by its item data: the sort reads this,
    // never an instrument that may have gone since.
    std::map<LPARAM, tLoaderRow> m_rows;
    std::unique_ptr<CBankPatchDlg> m_dialog;
};
