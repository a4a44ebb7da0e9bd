// The editor window's layout and its host: the children placed top to bottom (header,
// toolbar, the view shown, keyboard, status bar) and the editor's size from that layout,
// the host's frames fitted to the size (asked of the host through its callback, else
// sized here up the parent chain, and grown once on the first idle), and the measure of
// how often the host idles the editor (the keyboard's animation follows it).
//
// The editor window owns this part and hands it out (CPluginEditorWnd::Frames()). Of the
// window it uses only what IEditorFramesHost offers: the window itself (its handle,
// client area and timers), the children it places (header, toolbar, status bar and
// keyboard), the status bar's panes, the keyboard's idle period and whether the window is
// created; of the views only what IViewsLayout offers (the view shown, each view's
// window and height). It gives the views and the state keeper what IEditorRelayout asks.
// Everything runs on the UI thread.
#pragma once

#include <cstdint>

#include "platform/mfc/Mfc.h"
#include "plugin/VendorProtocol.h"

// What the layout uses of the editor window (CPluginEditorWnd supplies it).
class IEditorFramesHost
{
public:
    // The editor as a window: the layout's client area, its own size, its idle timers.
    virtual CWnd& Window() = 0;
    // Whether the window and its children are made (the layout measures them only then).
    virtual bool IsCreated() const = 0;
    // The header, the toolbar or the status bar (CEditorConstants' child ids); null while
    // not made. The status bar's object exists with the window, its handle once made.
    virtual CWnd* Child(UINT id) = 0;
    // The keyboard window, null without one; it lies between the view and the status bar.
    virtual CWnd* Keyboard() = 0;
    // The status bar was placed: its panes follow its width.
    virtual void PlaceStatusPanes() = 0;
    // The idle period measured (milliseconds between idles): the keyboard's animation
    // follows it.
    virtual void SetKeyboardIdlePeriod(int period) = 0;

protected:
    ~IEditorFramesHost() = default;
};

// What the views and the state keeper ask of the layout (CEditorHostFrames implements
// it): a view switch, a new key size or a page that grew moves the children.
class IEditorRelayout
{
public:
    // Places the children; with resize the window takes the layout's height. Returns
    // the bottom of the last child.
    virtual int LayoutChildren(bool resize) = 0;
    // Sizes the editor and the host's frames around it to the layout's height.
    virtual void FitHostFrames() = 0;

protected:
    ~IEditorRelayout() = default;
};

// What the layout asks of the views (CEditorViews implements it): which one shows, each
// one's window and its height as it lays itself out.
class IViewsLayout
{
public:
    virtual int GetView() const = 0;
    // A view's window, null while it is not made.
    virtual CWnd* ViewWindow(int view) const = 0;
    virtual int ViewHeight(int view) const = 0;

protected:
    ~IViewsLayout() = default;
};

class CEditorHostFrames final : public IEditorRelayout
{
public:
    CEditorHostFrames(IEditorFramesHost& editor, PFN_EDITOR_HOST_CALLBACK callback, CXSInstance* context);
    CEditorHostFrames(const CEditorHostFrames&) = delete;
    CEditorHostFrames& operator=(const CEditorHostFrames&) = delete;

    // The views it lays out; until they are given, the rack's height stands for them.
    void SetViews(const IViewsLayout* views) { m_views = views; }

    // The height the window opens with: the rack's view and the keyboard at its first key
    // size above the status bar. A host asks the size before the window exists and makes
    // its frame from the answer.
    static int OpeningHeight();
    // Places the children; with resize the window takes the client width and the
    // layout's height. Returns the bottom of the last child.
    int LayoutChildren(bool resize) override;
    // The editor's width, and the layout's height (the opening height until created).
    void GetEditorSize(int* width, int* height);
    // Sizes the editor and the host's frames around it to the layout's height.
    void FitHostFrames() override;

    // The host idles the editor: at the first idle the host is asked for room and frames
    // too small grow; every idle is counted.
    void CountIdle();
    // The idle timers (CEditorConstants::kIdleMarkTimer, kIdleRateTimer): the idle
    // period is three seconds over the idle calls between them; the keyboard takes it.
    void OnTimer(UINT_PTR id);
    int GetIdlePeriod() const { return m_idlePeriod; }
    uint32_t GetIdleCount() const { return m_idleCount; }

private:
    // The layout's height without moving anything.
    int MeasureLayout() const;
    // The keyboard window's height (150 without one).
    int KeyboardHeight() const;
    // At the first idle: asks the host through its callback for room for the editor when
    // the window it gave is too small.
    void AskHostForRoom();

    // The shown view's height (the rack's before the views are given).
    int ShownViewHeight() const;

    IEditorFramesHost& m_editor;
    const IViewsLayout* m_views = nullptr;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    CXSInstance* m_context;
    uint32_t m_idleCount = 0;
    uint32_t m_idleMark = 0;
    int m_idlePeriod = 100;
    bool m_grown = false;
};
