// The editor window's views: the instrument rack, the edit page, the effects window and
// the host of the open effect's own editor; one of them shows below the toolbar. The part
// makes the edit page and the effects window when they are first asked for (an open
// makes only what it shows), switches the shown view (the keyboard, the layout, the
// host's frames and the toolbar follow) and keeps the effect whose editor the effect host
// holds, forgetting it before any path removes effects so that nothing reaches a deleted
// effect.
//
// Of the window it uses the rack, the keyboard, the toolbar, the effects window's link,
// the engine client, SetBusy, LayoutChildren and FitHostFrames; of the choice and the UI
// state only what IViewsChoice and IViewsUiState offer. It gives the layout what
// IViewsLayout asks.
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
class CPluginEditorWnd;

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

class CEditorViews final : public IViewsLayout
{
public:
    explicit CEditorViews(CPluginEditorWnd& editor) : m_editor(editor) {}
    // The choice and the UI state the views follow; given before the window is created.
    void SetChoice(IViewsChoice* choice) { m_choice = choice; }
    void SetUiState(IViewsUiState* state) { m_uiState = state; }
    CEditorViews(const CEditorViews&) = delete;
    CEditorViews& operator=(const CEditorViews&) = delete;

    // Makes the effects' editors' host, a plain window of its own class at `rect`.
    CWnd* CreateEffectHost(const CRect& rect);

    // The view shown (CPluginEditorWnd::View).
    int GetView() const override { return m_view; }
    void ShowRack();
    // Only for the chosen file instrument the edit model is bound to; its file is read now.
    void ShowEditPage();
    void ShowFxWindow();
    void ShowEffectEditor(CEffectsPlugin* effect);
    // The toolbar's effect item: the current instrument's effects on the selected
    // channel; one opens at once, several are offered in a menu at the screen point.
    void ChooseVPulseEditor(int x, int y);

    // The edit page and the effects window, made hidden on first use when their view has
    // not been chosen yet; the Made forms answer null until then.
    CPluginEditorEditPage* GetEditPage();
    CPluginEditorEditPage* MadeEditPage() const { return m_editPage; }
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

    CPluginEditorWnd& m_editor;
    IViewsChoice* m_choice = nullptr;
    IViewsUiState* m_uiState = nullptr;
    int m_view = 0; // CPluginEditorWnd::kViewRack
    CEffectsPlugin* m_openEffect = nullptr;
    CPluginEditorEditPage* m_editPage = nullptr;
    CFxWnd* m_fxWnd = nullptr;
    CWnd* m_effectHost = nullptr;
    bool m_destroying = false;
};
