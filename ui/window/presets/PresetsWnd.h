// The preset organiser: a floating tool window inside the editor that shows the user
// banks of this instrument with their presets as a tree, and renames (by editing a
// label), moves (by dialog or by dragging onto a bank; Ctrl copies), deletes and creates
// them; its Export and Import buttons write and read preset bundle files.
//
// The content manager keeps the banks and presets and does every change on disk; the
// window only shows its lists and calls it. A root item per user bank carries the bank's
// index in the bank list, a preset item the preset's index in the user preset list;
// images 0 and 1 mark banks, 2 and 3 presets. Names the user types pass the name rules
// (PresetNames.h) before they reach the content manager, and a change that fails leaves
// the files and the tree as they were and says why.
//
// The editor opens it (toolbar item "Organize presets", child id 109), and forgets it
// when it reports its closing (UWM_POPUP_CLOSING); the window deletes itself once
// destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "platform/mfc/OleDrop.h"
#include "platform/mfc/TreeCtrl.h"
#include "ui/window/base/EditorFloatingWnd.h"

class CContentManager;
class CPresetsWnd;

// The tree of the window: it passes its notifications, Delete and F5 to the window.
class CPresetsTreeCtrl : public CTreeCtrl
{
public:
    explicit CPresetsTreeCtrl(CPresetsWnd* owner) : m_owner(owner) {}

protected:
    afx_msg void OnSelChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
    afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
    afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
    afx_msg void OnRightClick(NMHDR* header, LRESULT* result);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    CPresetsWnd* m_owner;
    CPoint m_rightClick; // where the last right click went down (client coordinates)
};

// The tree as a drop target for presets dragged from it.
class CPWOleDropTarget : public COleDropTarget
{
public:
    explicit CPWOleDropTarget(CPresetsWnd* owner) : m_owner(owner) {}

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

private:
    CPresetsWnd* m_owner;
};

class CPresetsWnd : public CEditorFloatingWnd
{
public:
    enum : UINT
    {
        kTreeId = 1000,
        kRenameId = 1001,
        kMoveId = 1002,
        kDeleteId = 1003,
        kNewBankId = 1004,
        kExportId = 1005,
        kImportId = 1006,
    };
    // The context menu's commands.
    enum : int
    {
        kMenuRenameBank = 1,
        kMenuRenamePreset = 2,
        kMenuDeleteBank = 3,
        kMenuDeletePreset = 4,
        kMenuMoveToBank = 5,
        kMenuNewBank = 6,
        kMenuRefresh = 7,
    };
    // The tree's images (bitmap 227).
    enum : int
    {
        kImageBank = 0,
        kImageBankSelected = 1,
        kImagePreset = 2,
        kImagePresetSelected = 3,
    };
    static constexpr UINT kImageBitmapId = 227;
    static constexpr int kImageWidth = 21;
    static constexpr COLORREF kImageMask = RGB(0x00, 0xFF, 0x00);
    static constexpr COLORREF kTreeBackground = RGB(0x50, 0x64, 0x64);
    static constexpr COLORREF kTreeText = RGB(0xFF, 0xFF, 0xFF);
    // The button column left of the tree, and the buttons in it.
    static constexpr int kTreeLeft = 76;
    static constexpr int kButtonX = 7;
    static constexpr int kButtonWidth = 62;
    static constexpr int kButtonHeight = 22;
    static constexpr int kMinTrackWidth = 228;
    static constexpr const char* kTitle = "Organize presets";
    // The clipboard format of a dragged preset: 8 bytes, the dragging window's content
    // manager tag (u32), then the preset's index (i32).
    static constexpr const char* kDragFormat = "VXIInstrumentPreset";

    // The window works on `content`, which outlives it.
    explicit CPresetsWnd(CContentManager* content);
    ~CPresetsWnd() override;
    CPresetsWnd(const CPresetsWnd&) = delete;
    CPresetsWnd& operator=(const CPresetsWnd&) = delete;

    using CWnd::Create;
    // Makes the tool window at `rect` (the owner's client coordinates) as a child of the
    // owner with id `id`, fills the tree and shows it. False when no window was made (the
    // object is then the caller's to delete).
    BOOL Create(const RECT& rect, CWnd* owner, UINT id);

    // Rebuilds the tree from the content manager: the banks sorted by name, each bank's
    // presets in list order.
    void FillTree();
    // The context menu of `item` (null: beside the items) at a screen point.
    void ShowContextMenu(HTREEITEM item, int x, int y);
    void RunMenuCommand(int command, HTREEITEM item);
    // Asks, then deletes bank `bank` with its presets, or preset `preset`.
    void ConfirmDeleteBank(HTREEITEM item, int bank);
    void ConfirmDeletePreset(HTREEITEM item, int preset);
    // Asks for a bank in the move dialog and moves the preset of `item` into it.
    void MoveSelectedPreset(HTREEITEM item);
    // Makes "New bank" (or "New bank (n)") and starts editing its label.
    void NewBank();
    void ExportBundle();
    void ImportBundle();

    bool IsBankItem(HTREEITEM item) const;
    bool IsPresetItem(HTREEITEM item) const;
    // The root item of user bank `bank`, null when none.
    HTREEITEM FindBankItem(int bank) const;
    CPresetsTreeCtrl& GetTree() { return m_tree; }
    CPWOleDropTarget& GetDropTarget() { return m_dropTarget; }
    CContentManager* GetContent() const { return m_content; }
    // The smallest window size the user can drag it to.
    CSize GetMinTrackSize() const { return m_minTrack; }
    // The tag of this window's content manager in drag data.
    uint32_t GetContentTag() const;

    // From the tree.
    void OnTreeSelChanged();
    // Whether the label of `item` may be edited (the edit box limited to 63 characters).
    bool OnTreeBeginLabelEdit(HTREEITEM item);
    // Renames after an edit (`text` null: cancelled); true keeps the new label.
    bool OnTreeEndLabelEdit(HTREEITEM item, const char* text);
    // Starts the drag once the tree's own mouse handling has returned.
    void OnTreeBeginDrag(HTREEITEM item);
    void OnTreeRightClick(CPoint client);
    void OnTreeKey(UINT key);

    // From the drop target (points in the tree's client coordinates).
    DROPEFFECT OnTreeDragOver(COleDataObject* data, DWORD keyState, CPoint point);
    void OnTreeDragLeave();
    BOOL OnTreeDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);

protected:
    afx_msg void OnRename();
    afx_msg void OnMove();
    afx_msg void OnDelete();
    afx_msg void OnNewBankButton() { NewBank(); }
    afx_msg void OnExport() { ExportBundle(); }
    afx_msg void OnImport() { ImportBundle(); }
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnTellPending(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRunDrag(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRefreshTree(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CreateTree();
    void CreateButtons();
    HTREEITEM InsertBankItem(int bank);
    HTREEITEM InsertPresetItem(HTREEITEM bankItem, int preset);
    int ItemIndex(HTREEITEM item) const
    {
        return static_cast<int>(static_cast<INT_PTR>(m_tree.GetItemData(item)));
    }
    // The preset index of a preset item while the content manager's preset at that index
    // is still the one the item shows (its name, in its bank); otherwise -1, and the tree
    // is rebuilt as soon as the current notification has returned. The presets change
    // behind the tree (the toolbar's menu deletes and saves them), and an index the tree
    // kept would then name another preset's file.
    int NamedPreset(HTREEITEM item);
    // The bank item under a point, null elsewhere (the icon or label only).
    HTREEITEM BankItemAt(CPoint point) const;
    // Whether the item is in the tree (items go with FillTree).
    bool HasItem(HTREEITEM item) const;
    // Whether a drag's data is a preset of this window's drag; its index when it is.
    bool ReadDragData(COleDataObject* data, int* preset) const;
    // Shows the message once the current notification has returned (a box inside a
    // label edit's end would end the edit again).
    void TellLater(const std::string& text);
    void EnableButtons();
    // Selects the item and starts editing its label (the tree draws the selected item's
    // label as the one under edit).
    void EditItemLabel(HTREEITEM item);

    CContentManager* m_content;
    CPresetsTreeCtrl m_tree;
    CPWOleDropTarget m_dropTarget;
    CImageList m_images;
    CFont m_font;
    CButton m_buttons[6];
    CSize m_minTrack;
    HTREEITEM m_dragItem = nullptr;     // the preset being dragged, while DoDragDrop runs
    HTREEITEM m_pendingDrag = nullptr;  // the preset whose drag is about to start
    std::vector<std::string> m_pending; // messages waiting for TellLater's post
};
