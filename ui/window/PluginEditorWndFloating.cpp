// CPluginEditorWnd's floating windows: the loaded-instruments window and the preset
// organiser (children that keep their places between editors), the about window and
// the meter bridge.
#include "ui/window/PluginEditorWnd.h"

#include "engine/services/content/ContentManager.h"
#include "ui/window/AboutWnd.h"
#include "ui/window/LoadedAdapter.h"
#include "ui/window/MeterBridgePlacement.h"
#include "ui/window/MeterBridgeWnd.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "ui/window/presets/PresetsWnd.h"
#include "utils/Settings.h"

namespace {

// A window the editor owns (not deleting itself): destroyed, deleted and forgotten.
template <typename Wnd> void DestroyOwnedWindow(Wnd*& wnd)
{
    if (wnd == nullptr)
        return;
    // The window goes while the object is still whole, so its own message handlers run for the
    // destruction; once the CWnd destructor is reached, the derived part is gone.
    if (wnd->m_hWnd != nullptr)
        wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}

} // namespace

// A saved place counts only if enough of its caption can still be grabbed: the strip of
// captionHeight at its top must overlap the client area by at least captionHeight both ways. With
// a caption of 20 and a client 850 wide, a left edge of 840 leaves 10 and gives the fallback. As
// the strip is just captionHeight tall, a top of -1 fails too.
CRect CPluginEditorWnd::ChooseFloatingRect(const CRect& saved, const CRect& client, const CRect& fallback,
                                           int captionHeight)
{
    if (saved.IsRectEmpty())
        return fallback;
    const CRect band(saved.left, saved.top, saved.right, saved.top + captionHeight);
    RECT met;
    if (!::IntersectRect(&met, &band, &client) || met.right - met.left < captionHeight ||
        met.bottom - met.top < captionHeight)
        return fallback;
    return saved;
}

// In the editor's client coordinates, like the saved places: 390 wide and 175 high.
const CRect CPluginEditorWnd::kDefaultLoaderRect(355, 126, 745, 301);

const CRect CPluginEditorWnd::kDefaultPresetsRect(100, 100, 350, 450);

// A visible window flashes its caption twice to show where it is, a hidden one is shown; both get
// the focus.
void CPluginEditorWnd::RaiseFloatingWnd(CWnd* wnd)
{
    if (wnd->IsWindowVisible())
        wnd->FlashWindowEx(FLASHW_CAPTION, 2, 100);
    else
        wnd->ShowWindow(SW_SHOW);
    wnd->SetFocus();
}

// The place remembered in this window comes first, then the registry's, then the fallback. A
// failed or wrongly sized read is zeroed, and ChooseFloatingRect turns that empty rectangle into
// the fallback.
CRect CPluginEditorWnd::FloatingRect(const CRect& saved, int setting, const CRect& fallback)
{
    CRect wanted = saved;
    if (wanted.IsRectEmpty()) {
        // The registry's rectangle counts only when it is exactly one.
        RECT stored{};
        DWORD size = sizeof(stored);
        if (!ReadSetting(setting, &stored, &size) || size != sizeof(stored))
            stored = RECT{};
        wanted = stored;
    }
    CRect client(0, 0, 0, 0);
    GetClientRect(&client);
    return ChooseFloatingRect(wanted, client, fallback, ::GetSystemMetrics(SM_CYSMCAPTION));
}

void CPluginEditorWnd::ShowLoaderWnd()
{
    if (m_loaderWnd != nullptr) {
        RaiseFloatingWnd(m_loaderWnd);
        return;
    }
    if (m_rackLink == nullptr)
        return;
    const CRect rect = FloatingRect(m_loaderRect, SettingId::LoaderWndPos, kDefaultLoaderRect);
    // Kept in a member because the window holds a plain pointer to it; later openings use the same
    // link.
    if (m_loadedLink == nullptr)
        m_loadedLink = std::make_unique<CEditorLoadedLink>(this, m_rackLink.get());
    auto* wnd = new CLoaderWnd(m_loadedLink.get());
    if (!wnd->Create(rect, this, kLoaderWndId)) {
        delete wnd;
        return;
    }
    // Set only after Create succeeded, so a failed attempt leaves the member null and the next
    // call tries again.
    m_loaderWnd = wnd;
    m_loaderWnd->SetFocus();
}

void CPluginEditorWnd::ShowPresetsWnd()
{
    if (m_presetsWnd != nullptr) {
        RaiseFloatingWnd(m_presetsWnd);
        return;
    }
    CContentManager* content = GetContentManager();
    if (content == nullptr)
        return;
    const CRect rect = FloatingRect(m_presetsRect, SettingId::PresetWndPos, kDefaultPresetsRect);
    auto* wnd = new CPresetsWnd(content);
    if (!wnd->Create(rect, this, kPresetsWndId)) {
        delete wnd;
        return;
    }
    m_presetsWnd = wnd;
    m_presetsWnd->SetFocus();
}

void CPluginEditorWnd::RefreshLoaderWnd()
{
    if (m_loaderWnd != nullptr)
        m_loaderWnd->Refresh();
}

// Screen coordinates become client ones, so the place stays relative to the editor when that
// moves, as FloatingRect expects.
void CPluginEditorWnd::RememberFloatingRect(CWnd* wnd, CRect& saved)
{
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    CRect rect(0, 0, 0, 0);
    wnd->GetWindowRect(&rect);
    ScreenToClient(&rect);
    saved = rect;
}

// Must arrive while the closing window still has its handle: the handle identifies it and its
// rectangle is read here. The pointer is only forgotten, not deleted, and the next opening makes a
// new window at the remembered place.
LRESULT CPluginEditorWnd::OnPopupClosing(WPARAM wParam, LPARAM lParam)
{
    const auto closing = reinterpret_cast<HWND>(lParam);
    if (m_loaderWnd != nullptr && closing != nullptr && m_loaderWnd->m_hWnd == closing) {
        RememberFloatingRect(m_loaderWnd, m_loaderRect);
        m_loaderWnd = nullptr;
    }
    if (m_presetsWnd != nullptr && closing != nullptr && m_presetsWnd->m_hWnd == closing) {
        RememberFloatingRect(m_presetsWnd, m_presetsRect);
        m_presetsWnd = nullptr;
    }
    return 0;
}

void CPluginEditorWnd::ShowAboutWnd(bool show)
{
    if (!show) {
        DestroyOwnedWindow(m_aboutWnd);
        return;
    }
    if (m_aboutWnd != nullptr || m_hWnd == nullptr)
        return;
    CRect editor(0, 0, 0, 0);
    GetWindowRect(&editor);
    // Centred on the editor in screen coordinates: an editor at 100 and 850 wide would put a
    // window 450 wide at 100 + 200 = 300.
    const int left = editor.left + (editor.Width() - kAboutWidth) / 2;
    const int top = editor.top + (editor.Height() - kAboutHeight) / 2;
    auto* wnd = new CAboutWnd(m_callback, m_context);
    if (!wnd->Create(CRect(left, top, left + kAboutWidth, top + kAboutHeight), this)) {
        delete wnd;
        return;
    }
    m_aboutWnd = wnd;
}

void CPluginEditorWnd::ShowMeterBridge(bool show)
{
    if (!show) {
        DestroyOwnedWindow(m_meterBridge);
        return;
    }
    if (m_meterBridge != nullptr || m_hWnd == nullptr)
        return;
    // The object is made before its window because its size is needed to choose the position.
    auto* wnd = new CMeterBridgeWnd(m_context);
    int width = 0;
    int height = 0;
    wnd->GetWindowSize(&width, &height);
    CRect editor(0, 0, 0, 0);
    GetWindowRect(&editor);
    const POINT at =
        ChooseMeterBridgePos(ReadMeterWndPos(), SIZE{width, height}, GetVirtualScreenRect(), editor);
    if (!wnd->Create(CRect(at.x, at.y, at.x + width, at.y + height), this)) {
        delete wnd;
        return;
    }
    m_meterBridge = wnd;
}

LRESULT CPluginEditorWnd::OnShowAbout(WPARAM wParam, LPARAM lParam)
{
    ShowAboutWnd(wParam != 0);
    return 0;
}

LRESULT CPluginEditorWnd::OnShowMeterBridge(WPARAM wParam, LPARAM lParam)
{
    ShowMeterBridge(wParam != 0);
    return 0;
}

void CPluginEditorWnd::PresetsChanged()
{
    // The organiser keeps the presets' list places: it shows the list as it is now.
    if (m_presetsWnd != nullptr && m_presetsWnd->m_hWnd != nullptr)
        m_presetsWnd->FillTree();
}
