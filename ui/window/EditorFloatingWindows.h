// The editor window's floating windows: the loaded-instruments window and the preset
// organiser (children of the editor that keep their places between editors, in the
// settings and for the next open of the same editor), the about window and the meter
// bridge (owned windows shown and hidden by the header's messages).
//
// The editor window owns this part and hands it out (CPluginEditorWnd::Floating()). Of
// the window it uses what IFloatingWindowsHost declares: the window itself (parent and
// owner, its client area and rectangle), the loaded-instruments window's view of the
// engine and the content manager (the organiser's presets); the host callback and the
// instance come with it. Everything runs on the UI thread.
#pragma once

#include "platform/mfc/Mfc.h"
#include "plugin/VendorProtocol.h"
#include "ui/window/EditorConstants.h"

class CAboutWnd;
class CContentManager;
class CLoaderWnd;
class CMeterBridgeWnd;
class CPresetsWnd;
class CXSInstance;
class ILoadedInstruments;

// What the floating windows use of the editor window.
class IFloatingWindowsHost
{
public:
    // The editor window: the parent of the loaded-instruments window and the organiser
    // (their places are in its client coordinates), the owner of the about window and
    // the meter bridge, which open over or beside its rectangle.
    virtual CWnd& Window() = 0;
    // The loaded-instruments window's view of the engine, made with the rack's link to
    // it; null while there is none (the window does not open).
    virtual ILoadedInstruments* GetLoadedInstruments() = 0;
    // The instance's content manager (the organiser's presets), or null.
    virtual CContentManager* GetContentManager() const = 0;

protected:
    ~IFloatingWindowsHost() = default;
};

// What the engine relay uses of the floating windows.
class IFloatingRefresh
{
public:
    // The loaded-instruments window, while open, shows the instruments as they are now.
    virtual void RefreshLoaderWnd() = 0;

protected:
    ~IFloatingRefresh() = default;
};

class CEditorFloatingWindows : public IFloatingRefresh
{
public:
    // The about window's size; it opens centred on the editor.
    static constexpr int kAboutWidth = 431;
    static constexpr int kAboutHeight = 249;
    static const CRect kDefaultLoaderRect;
    static const CRect kDefaultPresetsRect;

    CEditorFloatingWindows(IFloatingWindowsHost& host, PFN_EDITOR_HOST_CALLBACK callback,
                           CXSInstance* context);
    virtual ~CEditorFloatingWindows();
    CEditorFloatingWindows(const CEditorFloatingWindows&) = delete;
    CEditorFloatingWindows& operator=(const CEditorFloatingWindows&) = delete;

    // The loaded-instruments window: made at its saved rectangle (or the default one)
    // the first time, else shown, or its caption flashed when it shows.
    void ShowLoaderWnd();
    CLoaderWnd* GetLoaderWnd() const { return m_loaderWnd; }
    // The rectangle (client coordinates) the window had when it last closed; empty when
    // it has not closed since the editor opened.
    CRect GetSavedLoaderRect() const { return m_loaderRect; }
    // The loaded-instruments window shows the instruments as they are now.
    void RefreshLoaderWnd() override;

    // The preset organiser, opened and placed as the loaded-instruments window.
    void ShowPresetsWnd();
    CPresetsWnd* GetPresetsWnd() const { return m_presetsWnd; }
    CRect GetSavedPresetsRect() const { return m_presetsRect; }
    // The user presets changed from outside the organiser (saved, deleted): an open
    // organiser shows them anew.
    void PresetsChanged();

    // The about window (UWM_SHOW_ABOUT): show makes it once, centred on the editor;
    // hide destroys it.
    void ShowAboutWnd(bool show);
    CAboutWnd* GetAboutWnd() const { return m_aboutWnd; }
    // The meter bridge (UWM_SHOW_METER_BRIDGE): show makes it once at its saved place or
    // beside the editor (see MeterBridgePlacement.h); hide destroys it, and it saves its
    // place as it goes.
    void ShowMeterBridge(bool show);
    CMeterBridgeWnd* GetMeterBridge() const { return m_meterBridge; }

    // A child reports its closing (UWM_POPUP_CLOSING): a floating window that closes
    // keeps its place and is forgotten (it deletes itself).
    void PopupClosing(HWND closing);
    // Before the editor's children go: the loaded-instruments window and the organiser
    // keep their places (in the settings too) and close.
    void CloseChildren();

    // The rectangle a floating window opens at: the saved one while its caption band
    // meets the editor's client area by at least the band's height both ways, else the
    // default.
    static CRect ChooseFloatingRect(const CRect& saved, const CRect& client, const CRect& fallback,
                                    int captionHeight);

private:
    // A floating window's rectangle in client coordinates becomes its saved one.
    void RememberFloatingRect(CWnd* wnd, CRect& saved);
    // Where a floating window opens: its saved rectangle, else the setting's, when its
    // caption band is within reach (ChooseFloatingRect); else the default.
    CRect FloatingRect(const CRect& saved, int setting, const CRect& fallback);
    // Shows a floating window that is open: its caption flashes when it shows already.
    static void RaiseFloatingWnd(CWnd* wnd);

    IFloatingWindowsHost& m_host;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    CXSInstance* m_context;
    // The loaded-instruments window while open (it deletes itself).
    CLoaderWnd* m_loaderWnd = nullptr;
    CRect m_loaderRect;
    // The about window and the meter bridge while open (owned).
    CAboutWnd* m_aboutWnd = nullptr;
    CMeterBridgeWnd* m_meterBridge = nullptr;
    // The preset organiser while open (it deletes itself).
    CPresetsWnd* m_presetsWnd = nullptr;
    CRect m_presetsRect;
};
