// The editor window's views: the instrument rack, the edit page, the effects window and
// the host of the open effect's own editor; one of them shows below the toolbar. The part
// makes the edit page and the effects window when they are first asked for (an open
// makes only what it shows), switches the shown view (the keyboard, the layout, the
// host's frames and the toolbar follow) and keeps the effect whose editor the effect host
// holds, forgetting it before any path removes effects so that nothing reaches a deleted
// effect.
//
// Of the window it uses only what IEditorViewsHost offers (the window as the views'
// parent, the rack's window, the keyboard's edit mode, the toolbar's items, the effects
// window's link, the engine client and the busy flag); of the layout what
// IEditorRelayout offers, of the choice and the UI state only what IViewsChoice and
// IViewsUiState offer. It gives the layout what IViewsLayout asks, the choice what
// ISelectionViews asks and the state keeper what IStateViews asks.
#pragma once

#include <vector>

#include "platform/mfc/Mfc.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/window/EditorHostFrames.h"

class CEditModel;
class CEffectsPlugin;
class CLXInstrument;
class CFxWnd;
class CPluginEditorEditPage;
class CVexaUserInterface;
class IFxEngine;
class IFxHost;

// What the views use of the editor window (CPluginEditorWnd supplies it).
class IEditorViewsHost
{
public:
    // The editor as a window: the views' parent, its client width, the effect menu's owner.
    virtual CWnd& Window() = 0;
    // The rack's window (the first view, made with the window), null before it is made.
    virtual CWnd* Rack() = 0;
    // The keyboard edits the chosen instrument's regions while the edit page shows.
    virtual void SetKeyboardEditMode(bool editing) = 0;
    // The toolbar's items follow the view shown.
    virtual void UpdateToolbar() = 0;
    // The mixer as the effects window reaches it and the effects window's host.
    virtual IFxEngine* FxEngine() = 0;
    virtual IFxHost* FxHost() = 0;
    // The engine client (the open effect is compared with its plug-in manager's), or null.
    virtual CVexaUserInterface* EngineClient() const = 0;
    // Stores the busy flag (idle refreshes nothing while set) and returns the one before.
    virtual int SetBusy(int busy) = 0;

protected:
    ~IEditorViewsHost() = default;
};

// What the choice asks of the views (CEditorViews implements it): the edit page follows
// the choice once made, and the model reads a file only for the page shown.
class ISelectionViews
{
public:
    virtual int GetView() const = 0;
    // The edit page, null while not made.
    virtual CPluginEditorEditPage* MadeEditPage() const = 0;

protected:
    ~ISelectionViews() = default;
};

// What the state keeper asks of the views (CEditorViews implements it): the view shown
// and the edit page's display are saved, and a restore shows the edit page again.
class IStateViews
{
public:
    virtual int GetView() const = 0;
    // The edit page, null while not made.
    virtual CPluginEditorEditPage* MadeEditPage() const = 0;
    virtual void ShowEditPage() = 0;

protected:
    ~IStateViews() = default;
};

// What the views ask of the choice (CEditorSelection implements it).
class IViewsChoice
{
public:
    // The edit model the edit page edits, and the instruments its selection bar lists.
    virtual CEditModel& GetEditModel() = 0;
    virtual std::vector<tEditableInstrument> ListEditableInstruments() const = 0;
    // The instrument on the selected channel (null for none) and that channel (-1 none):
    // the toolbar's effect item opens their effects.
    virtual CLXInstrument* GetCurrentInstrument() const = 0;
    virtual int GetSelectedChannel() const = 0;
    // Before the edit page shows: true when the chosen file instrument is the one the
    // model is bound to; its file is read now.
    virtual bool ReadChosenForEditing() = 0;

protected:
    ~IViewsChoice() = default;
};

// What the views ask of the UI state (CEditorStateKeeper implements it).
class IViewsUiState
{
public:
    // The dimensions editor's display mode the edit page starts in.
    virtual int GetDimensionDisplay() = 0;

protected:
    ~IViewsUiState() = default;
};

class CEditorViews final : public IViewsLayout, public ISelectionViews, public IStateViews
{
public:
    CEditorViews(IEditorViewsHost& editor, IEditorRelayout& layout) : m_editor(editor), m_layout(layout) {}
    // The choice and the UI state the views follow; given before the window is created.
    void SetChoice(IViewsChoice* choice) { m_choice = choice; }
    void SetUiState(IViewsUiState* state) { m_uiState = state; }
    CEditorViews(const CEditorViews&) = delete;
    CEditorViews& operator=(const CEditorViews&) = delete;

    // Makes the effects' editors' host, a plain window of its own class at `rect`.
    CWnd* CreateEffectHost(const CRect& rect);

    // The view shown (CEditorConstants::View).
    int GetView() const override { return m_view; }
    void ShowRack();
    // Only for the chosen file instrument the edit model is bound to; its file is read now.
    void ShowEditPage() override;
    void ShowFxWindow();
    void ShowEffectEditor(CEffectsPlugin* effect);
    // The toolbar's effect item: the current instrument's effects on the selected
    // channel; one opens at once, several are offered in a menu at the screen point.
    void ChooseVPulseEditor(int x, int y);

    // The edit page and the effects window, made hidden on first use when their view has
    // not been chosen yet; the Made forms answer null until then.
    CPluginEditorEditPage* GetEditPage();
    CPluginEditorEditPage* MadeEditPage() const override { return m_editPage; }
    CFxWnd* GetFxWnd();
    CFxWnd* MadeFxWnd() const { return m_fxWnd; }
    CWnd* GetEffectHost() const { return m_effectHost; }
    // A view's window (null while not made) and its height as it lays itself out.
    CWnd* ViewWindow(int view) const override;
    int ViewHeight(int view) const override;

    // The effect whose editor the effect-editor view holds, null once the plug-in
    // manager no longer holds it (a reset or a restored mixer from the host's side).
    CEffectsPlugin* GetOpenEffect();
    // Closes the open effect's editor while the effect still exists and forgets it:
    // every path that removes effects (an unload, a reset, the effects window) calls it
    // first, so that idle, the toolbar and destroy never reach a deleted effect.
    void ForgetOpenEffect();
    // Before an effect is removed: forgets it when it is the open one.
    void EffectRemoving(const CEffectsPlugin* effect);

    // The window is being destroyed: no view is made from here on.
    void BeginDestroy() { m_destroying = true; }
    // The open effect's editor lives in the effect host: it closes before that goes.
    void CloseOpenEffect();
    // Destroys the edit page, the effects window and the effect host, in that order.
    void DestroyViews();

private:
    void SwitchView(int view);
    // Puts a view made after the open where it would have been had it been made then.
    void PlaceBelowRack(CWnd* view);
    // Whether the plug-in manager still holds the effect (compared, never read).
    bool IsEffectHeld(const CEffectsPlugin* effect) const;
    int ClientWidth() const;

    IEditorViewsHost& m_editor;
    IEditorRelayout& m_layout;
    IViewsChoice* m_choice = nullptr;
    IViewsUiState* m_uiState = nullptr;
    int m_view = 0; // CEditorConstants::kViewRack
    CEffectsPlugin* m_openEffect = nullptr;
    CPluginEditorEditPage* m_editPage = nullptr;
    CFxWnd* m_fxWnd = nullptr;
    CWnd* m_effectHost = nullptr;
    bool m_destroying = false;
};
