// The tree view wrapper: items with their data and images, navigation, sorting, hit
// testing and label editing answered through reflected notifications.
#include "MfcTestSupport.h"
#include "platform/mfc/TreeCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a real tree view inside a shown top-level window and checks what the wrapper reports
// after each change. The first test builds two root items with two children under one of them, and
// its later steps depend on the order left by the earlier sorts. The second edits labels in a tree
// subclass that receives its own notifications and decides whether an edit may start and whether
// its text is kept. That subclass logs each finished edit, so the test can compare the whole
// sequence at the end.
constexpr UINT kTreeStripId = 300; // four 16-pixel images (MfcTests.rc)
constexpr DWORD kTreeStyle =
    WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;

// A tree that answers its own label edits: it refuses to edit items with data 0 and
// keeps a new label unless it is "no".
class CEditingTree : public CTreeCtrl
{
public:
    std::vector<std::string> ended;

protected:
    // For this notification TRUE cancels the edit. An item whose data was never set reads 0 and so
    // can't be edited.
    afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result)
    {
        *result = GetItemData(reinterpret_cast<NMTVDISPINFO*>(header)->item.hItem) == 0 ? TRUE : FALSE;
    }
    // The text pointer is null when the edit was cancelled, so it is tested before a string is
    // built from it. Here TRUE means the opposite of the begin handler's: the control stores the
    // new label.
    afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result)
    {
        const TVITEM& item = reinterpret_cast<NMTVDISPINFO*>(header)->item;
        ended.push_back(item.pszText != nullptr ? item.pszText : "(cancelled)");
        *result = item.pszText != nullptr && std::string(item.pszText) != "no" ? TRUE : FALSE;
    }
    DECLARE_MESSAGE_MAP()
};

// The control sends these notifications to its parent; the reflect entries let the tree handle
// them itself.
BEGIN_MESSAGE_MAP(CEditingTree, CTreeCtrl)
ON_NOTIFY_REFLECT(TVN_BEGINLABELEDIT, OnBeginLabelEdit)
ON_NOTIFY_REFLECT(TVN_ENDLABELEDIT, OnEndLabelEdit)
END_MESSAGE_MAP()

std::vector<std::string> Labels(const CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<std::string> out;
    // TVI_ROOT is a marker and not a real item, so the first root item has to be asked for
    // separately.
    for (HTREEITEM i = parent == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(parent); i != nullptr;
         i = tree.GetNextSiblingItem(i))
        out.push_back(std::string(tree.GetItemText(i)));
    return out;
}

} // namespace

TEST(TreeCtrl, ItemsKeepDataImagesAndOrderAndSortingTouchesOneLevel)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent, 300, 300));
    parent.ShowWindow(SW_SHOW);
    // Declared before the tree so that it outlives it: a tree view uses its normal image list
    // without owning it.
    CImageList images;
    ASSERT_TRUE(images.Create(kTreeStripId, 16, 1, RGB(255, 255, 255)));
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(kTreeStyle, CRect(0, 0, 280, 260), &parent, 9));
    // The call returns the list that was set before, and a new tree has none.
    EXPECT_EQ(nullptr, tree.SetImageList(&images, TVSIL_NORMAL));
    EXPECT_EQ(images.GetSafeHandle(), tree.GetImageList(TVSIL_NORMAL));

    HTREEITEM pads = tree.InsertItem("Pads", 0, 1);
    HTREEITEM bass = tree.InsertItem("bass", 0, 1);
    HTREEITEM warm = tree.InsertItem("Warm", 2, 3, pads);
    HTREEITEM airy = tree.InsertItem("airy", 2, 3, pads);
    ASSERT_NE(nullptr, warm);
    tree.SetItemData(pads, 7);
    tree.SetItemData(airy, 41);
    EXPECT_EQ(7u, tree.GetItemData(pads));
    EXPECT_EQ(41u, tree.GetItemData(airy));
    int image = -1;
    int selected = -1;
    ASSERT_TRUE(tree.GetItemImage(warm, image, selected));
    EXPECT_EQ(2, image);
    EXPECT_EQ(3, selected);
    EXPECT_FALSE(tree.GetItemImage(nullptr, image, selected));
    EXPECT_EQ(4u, tree.GetCount());
    EXPECT_EQ(pads, tree.GetParentItem(warm));
    EXPECT_EQ(nullptr, tree.GetParentItem(pads));

    // The root level sorts without case; the children keep their order.
    tree.SortChildren(TVI_ROOT);
    // By character code "Pads" would come before "bass", so this order shows that case is ignored.
    EXPECT_EQ((std::vector<std::string>{"bass", "Pads"}), Labels(tree, TVI_ROOT));
    EXPECT_EQ((std::vector<std::string>{"Warm", "airy"}), Labels(tree, pads));
    tree.SortChildren(pads);
    EXPECT_EQ((std::vector<std::string>{"airy", "Warm"}), Labels(tree, pads));

    // Texts longer than the first buffer come back whole.
    const std::string longText(300, 'x');
    tree.SetItemText(bass, longText.c_str());
    EXPECT_EQ(longText, std::string(tree.GetItemText(bass)));

    // Expanded, the children show below their bank; the hit test finds a label.
    tree.Expand(pads, TVE_EXPAND);
    // The visible order is now bass, Pads, airy, Warm, which follows from both sorts above.
    EXPECT_EQ(bass, tree.GetFirstVisibleItem());
    EXPECT_EQ(pads, tree.GetNextVisibleItem(bass));
    EXPECT_EQ(airy, tree.GetNextVisibleItem(pads));
    EXPECT_EQ(pads, tree.GetPrevVisibleItem(airy));
    CRect label;
    // TRUE asks for the rectangle of the label text alone, so its centre must hit the label and
    // not the icon or the button.
    ASSERT_TRUE(tree.GetItemRect(airy, &label, TRUE));
    UINT flags = 0;
    EXPECT_EQ(airy,
              tree.HitTest(CPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2), &flags));
    EXPECT_NE(0u, flags & TVHT_ONITEMLABEL);
    // A height of 250 is still inside the 260-pixel control but below its four rows, so no item is
    // hit.
    EXPECT_EQ(nullptr, tree.HitTest(CPoint(label.left + 2, 250), &flags));

    // Selection and the drop highlight are separate.
    EXPECT_TRUE(tree.SelectItem(warm));
    EXPECT_TRUE(tree.SelectDropTarget(bass));
    EXPECT_EQ(warm, tree.GetSelectedItem());
    EXPECT_EQ(bass, tree.GetDropHilightItem());
    EXPECT_NE(0u, tree.GetItemState(bass, TVIS_DROPHILITED));
    tree.SelectDropTarget(nullptr);
    EXPECT_EQ(nullptr, tree.GetDropHilightItem());

    // Deleting a bank takes its children.
    EXPECT_TRUE(tree.DeleteItem(pads));
    // Pads, airy and Warm are gone, which leaves bass.
    EXPECT_EQ(1u, tree.GetCount());
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(0u, tree.GetCount());
    parent.DestroyWindow();
}

TEST(TreeCtrl, LabelEditsAreAnsweredByTheTreesOwnReflectedNotifications)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent, 300, 300));
    parent.ShowWindow(SW_SHOW);
    CEditingTree tree;
    ASSERT_TRUE(tree.Create(kTreeStyle, CRect(0, 0, 280, 260), &parent, 9));
    HTREEITEM fixed = tree.InsertItem("fixed", 0, 0);
    HTREEITEM open = tree.InsertItem("open", 0, 0);
    // Nonzero data makes this item editable; "fixed" keeps 0.
    tree.SetItemData(open, 1);

    EXPECT_EQ(nullptr, tree.EditLabel(fixed)) << "the tree refused to edit it";
    EXPECT_EQ(nullptr, tree.GetEditControl());

    HWND edit = tree.EditLabel(open);
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(edit, tree.GetEditControl());
    ::SetWindowTextA(edit, "no");
    // FALSE ends the edit without cancelling it, so the end handler sees "no" and turns it down.
    tree.EndEditLabelNow(FALSE);
    mfctest::Pump();
    EXPECT_EQ("open", std::string(tree.GetItemText(open))) << "refused by the tree";

    // Each edit gets its own edit control, so the handle is fetched again.
    edit = tree.EditLabel(open);
    ASSERT_NE(nullptr, edit);
    ::SetWindowTextA(edit, "renamed");
    // TRUE cancels: the handler gets no text, logs "(cancelled)" and the typed label is dropped.
    tree.EndEditLabelNow(TRUE);
    mfctest::Pump();
    EXPECT_EQ("open", std::string(tree.GetItemText(open))) << "cancelled";

    edit = tree.EditLabel(open);
    ASSERT_NE(nullptr, edit);
    ::SetWindowTextA(edit, "renamed");
    tree.EndEditLabelNow(FALSE);
    mfctest::Pump();
    EXPECT_EQ("renamed", std::string(tree.GetItemText(open)));
    // The edit refused at its start adds no entry, because no edit was there to end.
    EXPECT_EQ((std::vector<std::string>{"no", "(cancelled)", "renamed"}), tree.ended);
    parent.DestroyWindow();
}
