// The editor's floating windows: made, raised, placed and closed for the editor window.
#include "ui/window/EditorFloatingWindows.h"

#include "ui/window/AboutWnd.h"
#include "ui/window/MeterBridgePlacement.h"
#include "ui/window/MeterBridgeWnd.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "ui/window/presets/PresetsWnd.h"
#include "utils/Settings.h"

namespace {

// A window the editor owns (not deleting itself): destroyed, deleted and forgotten.
template <typename Wnd> void DestroyOwnedWindow(Wnd*& wnd)
{
    // The pointer comes by reference, so the caller's own member ends up null: hiding twice does
    // nothing the second time, and the next show makes a new window.
    if (wnd == nullptr)
        return;
    // The window can be gone while its object remains, so the handle decides whether there is
    // anything to destroy; the object is deleted either way.
    if (wnd->m_hWnd != nullptr)
        wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}

} // namespace

// Editor client coordinates, 390 wide and 175 high.
const CRect CEditorFloatingWindows::kDefaultLoaderRect(355, 126, 745, 301);

const CRect CEditorFloatingWindows::kDefaultPresetsRect(100, 100, 350, 450);

CEditorFloatingWindows::CEditorFloatingWindows(IFloatingWindowsHost& host, PFN_EDITOR_HOST_CALLBACK callback,
                                               CXSInstance* context)
    : m_host(host), m_callback(callback), m_context(context)
{}

CEditorFloatingWindows::~CEditorFloatingWindows()
{
    // Only the two owned windows are deleted here. The loaded-instruments window and the organiser
    // delete themselves, so deleting them too would free them twice.
    delete m_aboutWnd;
    delete m_meterBridge;
}

CRect CEditorFloatingWindows::ChooseFloatingRect(const CRect& saved, const CRect& client,
                                                 const CRect& fallback, int captionHeight)
{
    if (saved.IsRectEmpty())
        return fallback;
    // The band is as high as the caption, so its full height must lie inside the client area, but
    // a piece as wide as the caption is high is enough. With a caption of 20 and a client area of
    // 850 x 603, a window saved at left 840 shows only 10 of its band and one saved at top -5 only
    // 15: both go to the fallback.
    const CRect band(saved.left, saved.top, saved.right, saved.top + captionHeight);
    RECT met;
    if (!::IntersectRect(&met, &band, &client) || met.right - met.left < captionHeight ||
        met.bottom - met.top < captionHeight)
        return fallback;
    return saved;
}

void CEditorFloatingWindows::RaiseFloatingWnd(CWnd* wnd)
{
    if (wnd->IsWindowVisible())
        wnd->FlashWindowEx(FLASHW_CAPTION, 2, 100);
    else
        wnd->ShowWindow(SW_SHOW);
    wnd->SetFocus();
}

CRect CEditorFloatingWindows::FloatingRect(const CRect& saved, int setting, const CRect& fallback)
{
    CRect wanted = saved;
    // The place remembered since this object was made wins over the stored setting.
    if (wanted.IsRectEmpty()) {
        // The registry's rectangle counts only when it is exactly one.
        RECT stored{};
        DWORD size = sizeof(stored);
        // A failed or odd-sized read leaves an empty rectangle, which ChooseFloatingRect turns
        // into the fallback.
        if (!ReadSetting(setting, &stored, &size) || size != sizeof(stored))
            stored = RECT{};
        wanted = stored;
    }
    CRect client(0, 0, 0, 0);
    m_host.Window().GetClientRect(&client);
    return ChooseFloatingRect(wanted, client, fallback, ::GetSystemMetrics(SM_CYSMCAPTION));
}

void CEditorFloatingWindows::ShowLoaderWnd()
{
    if (m_loaderWnd != nullptr) {
        RaiseFloatingWnd(m_loaderWnd);
        return;
    }
    ILoadedInstruments* instruments = m_host.GetLoadedInstruments();
    if (instruments == nullptr)
        return;
    const CRect rect = FloatingRect(m_loaderRect, SettingId::LoaderWndPos, kDefaultLoaderRect);
    auto* wnd = new CLoaderWnd(instruments);
    if (!wnd->Create(rect, &m_host.Window(), CEditorConstants::kLoaderWndId)) {
        delete wnd;
        return;
    }
    // The member is set only once Create has succeeded, so after a failure it stays null and the
    // next call tries again.
    m_loaderWnd = wnd;
    m_loaderWnd->SetFocus();
}

void CEditorFloatingWindows::ShowPresetsWnd()
{
    if (m_presetsWnd != nullptr) {
        RaiseFloatingWnd(m_presetsWnd);
        return;
    }
    CContentManager* content = m_host.GetContentManager();
    if (content == nullptr)
        return;
    const CRect rect = FloatingRect(m_presetsRect, SettingId::PresetWndPos, kDefaultPresetsRect);
    auto* wnd = new CPresetsWnd(content);
    if (!wnd->Create(rect, &m_host.Window(), CEditorConstants::kPresetsWndId)) {
        delete wnd;
        return;
    }
    m_presetsWnd = wnd;
    m_presetsWnd->SetFocus();
}

void CEditorFloatingWindows::RefreshLoaderWnd()
{
    if (m_loaderWnd != nullptr)
        m_loaderWnd->Refresh();
}

void CEditorFloatingWindows::RememberFloatingRect(CWnd* wnd, CRect& saved)
{
    // Without a window there is nothing to measure, and the rectangle saved earlier stays.
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    CRect rect(0, 0, 0, 0);
    wnd->GetWindowRect(&rect);
    // Saved relative to the editor's client area, so the place holds when the editor itself has
    // moved.
    m_host.Window().ScreenToClient(&rect);
    saved = rect;
}

void CEditorFloatingWindows::PopupClosing(HWND closing)
{
    if (m_loaderWnd != nullptr && closing != nullptr && m_loaderWnd->m_hWnd == closing) {
        // The rectangle is read while the window still exists, before its pointer is dropped. It
        // reaches the settings later, in CloseChildren.
        RememberFloatingRect(m_loaderWnd, m_loaderRect);
        m_loaderWnd = nullptr;
    }
    if (m_presetsWnd != nullptr && closing != nullptr && m_presetsWnd->m_hWnd == closing) {
        RememberFloatingRect(m_presetsWnd, m_presetsRect);
        m_presetsWnd = nullptr;
    }
}

void CEditorFloatingWindows::CloseChildren()
{
    struct tFloating
    {
        CWnd* wnd;
        CRect* saved;
        int setting;
    };
    // The pointers are copied, so PopupClosing clearing the members does not disturb the loop.
    const tFloating floating[] = {{m_loaderWnd, &m_loaderRect, SettingId::LoaderWndPos},
                                  {m_presetsWnd, &m_presetsRect, SettingId::PresetWndPos}};
    for (const tFloating& f : floating) {
        if (f.wnd != nullptr) {
            RememberFloatingRect(f.wnd, *f.saved);
            f.wnd->DestroyWindow(); // it deletes itself
        }
        // This also stores the place of a window closed earlier; one that was never opened has an
        // empty rectangle and leaves its setting alone.
        if (!f.saved->IsRectEmpty())
            WriteSetting(f.setting, static_cast<const RECT*>(f.saved), sizeof(RECT));
    }
    m_loaderWnd = nullptr;
    m_presetsWnd = nullptr;
}

void CEditorFloatingWindows::ShowAboutWnd(bool show)
{
    if (!show) {
        DestroyOwnedWindow(m_aboutWnd);
        return;
    }
    CWnd& window = m_host.Window();
    if (m_aboutWnd != nullptr || window.m_hWnd == nullptr)
        return;
    CRect editor(0, 0, 0, 0);
    window.GetWindowRect(&editor);
    // Screen coordinates: an editor 850 wide at left 100 gives 100 + (850 - 431) / 2 = 309.
    const int left = editor.left + (editor.Width() - kAboutWidth) / 2;
    const int top = editor.top + (editor.Height() - kAboutHeight) / 2;
    auto* wnd = new CAboutWnd(m_callback, m_context);
    if (!wnd->Create(CRect(left, top, left + kAboutWidth, top + kAboutHeight), &window)) {
        delete wnd;
        return;
    }
    m_aboutWnd = wnd;
}

void CEditorFloatingWindows::ShowMeterBridge(bool show)
{
    if (!show) {
        DestroyOwnedWindow(m_meterBridge);
        return;
    }
    CWnd& window = m_host.Window();
    if (m_meterBridge != nullptr || window.m_hWnd == nullptr)
        return;
    auto* wnd = new CMeterBridgeWnd(m_context);
    int width = 0;
    int height = 0;
    // The size is asked of the object before its window exists, because the placement depends on
    // it.
    wnd->GetWindowSize(&width, &height);
    CRect editor(0, 0, 0, 0);
    window.GetWindowRect(&editor);
    const POINT at =
        ChooseMeterBridgePos(ReadMeterWndPos(), SIZE{width, height}, GetVirtualScreenRect(), editor);
    if (!wnd->Create(CRect(at.x, at.y, at.x + width, at.y + height), &window)) {
        delete wnd;
        return;
    }
    m_meterBridge = wnd;
}

// A closed organiser needs no refresh, since ShowPresetsWnd makes a new one.
void CEditorFloatingWindows::PresetsChanged()
{
    // The organiser keeps the presets' list places: it shows the list as it is now.
    if (m_presetsWnd != nullptr && m_presetsWnd->m_hWnd != nullptr)
        m_presetsWnd->FillTree();
}
