/*
 * Builds a strip of three controls, an instrument popup and two history buttons, and turns their
 * messages into edit model steps or one message to the editor window. Clicks arrive in
 * OnButtonState and right clicks in OnNotify; they lead to a menu or to a single Undo or Redo. The
 * control pointers are null until Create and again after OnDestroy, so layout and updates test for
 * that first. The buttons' disabled flags are copies of the model's history counts, so
 * UpdateButtons has to follow each history change.
 */
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/model/EditUpdate.h"

#include <algorithm>
#include <cstdio>

#include <commctrl.h>

#include "ui/instedit/model/EditModel.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/PopupAtCorner.h"

namespace {

constexpr int kPopupX = 6;
constexpr int kButtonGap = 4;
constexpr int kRightMargin = 8;
constexpr int kButtonStyle = 3;
constexpr int kPushBehaviour = 1;
constexpr Gdiplus::ARGB kPopupText = 0xFF303030;
constexpr Gdiplus::ARGB kTop = 0xFFBEBEBE;
constexpr Gdiplus::ARGB kBottom = 0xFFAAAAAA;
constexpr LRESULT kSelectReplyGoOn = 0;
constexpr LRESULT kSelectReplyRestore = 2;
constexpr size_t kMenuTextBytes = 300;

int ImageHeight(CButtonControl* button)
{
    int w = 0;
    int h = 0;
    button->GetImageSize(&w, &h);
    return h;
}

// Takes the pointer by reference so that the caller's member ends up null and a second call does
// nothing. The window goes before the object, so that messages sent while it is destroyed still
// reach a whole object.
template <typename T> void DestroyControl(T*& control)
{
    if (control != nullptr && control->m_hWnd != nullptr)
        control->DestroyWindow();
    delete control;
    control = nullptr;
}

// The lowest set bit wins: 0x0024 has bits 2 and 5 set and gives 2. An empty mask gives 0, the
// same as channel 0, but Offered has already dropped instruments with an empty mask.
int LowestChannel(uint16_t channels)
{
    for (int channel = 0; channel < 16; ++channel) {
        if ((channels & (1U << channel)) != 0)
            return channel;
    }
    return 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CEditSelectWnd, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
END_MESSAGE_MAP()

CEditSelectWnd::CEditSelectWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd,
                               std::function<std::vector<tEditableInstrument>()> instruments)
    : CXS3BaseWnd(style), m_model(model), m_editorWnd(editorWnd), m_instruments(std::move(instruments)),
      m_popupFont(new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 12.0F, Gdiplus::FontStyleRegular,
                                    Gdiplus::UnitPoint)),
      m_buttonFont(toolkit::MakeCaptionFont(toolkit::kCaptionFontPixels))
{}

CEditSelectWnd::~CEditSelectWnd()
{
    // The fonts belong to this object, not to its window: OnDestroy deletes the controls that were
    // given them, and the fonts stay until here.
    delete m_popupFont;
    delete m_buttonFont;
}

BOOL CEditSelectWnd::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("EditSelectWnd"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id,
                  nullptr, owner))
        return FALSE;
    const tXS3WndStyle style = kBufferedWndStyle;
    // A temporary place. Layout below sets the real one, because the heights come from the
    // controls' images and the controls must exist first.
    const RECT nowhere{0, 0, kPopupWidth, 18};
    m_instrument = new CPopupMenuButtonControl(&style, kPopupWidth, L"", m_popupFont);
    m_instrument->m_textColour = kPopupText;
    m_instrument->Create(&nowhere, this, kInstrumentId, this, false);
    m_undo = new CButtonControl(&style, kButtonStyle, kButtonWidth, kPushBehaviour, L"Undo", m_buttonFont);
    m_undo->Create(&nowhere, this, kUndoId, this, false);
    m_redo = new CButtonControl(&style, kButtonStyle, kButtonWidth, kPushBehaviour, L"Redo", m_buttonFont);
    m_redo->Create(&nowhere, this, kRedoId, this, false);
    UpdateButtons();
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    if (drawNow)
        RedrawAll();
    return TRUE;
}

void CEditSelectWnd::Layout(int width, int height)
{
    // WM_SIZE can arrive while CreateEx is still running, before Create has made the controls.
    if (m_instrument == nullptr)
        return;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    const int popupHeight = ImageHeight(m_instrument);
    ::SetWindowPos(m_instrument->m_hWnd, nullptr, kPopupX, (height - popupHeight) / 2, kPopupWidth,
                   popupHeight, flags);
    const int buttonHeight = ImageHeight(m_undo);
    // With a width of 600, Undo starts at 600 - 72 - 8 = 520 and Redo at 520 + 36 + 4 = 560,
    // ending at 596. The gap between the buttons thus comes out of the right margin.
    const int undoX = width - 2 * kButtonWidth - kRightMargin;
    const int y = (height - buttonHeight) / 2;
    ::SetWindowPos(m_undo->m_hWnd, nullptr, undoX, y, kButtonWidth, buttonHeight, flags);
    ::SetWindowPos(m_redo->m_hWnd, nullptr, undoX + kButtonWidth + kButtonGap, y, kButtonWidth, buttonHeight,
                   flags);
}

void CEditSelectWnd::UpdateButtons()
{
    // m_undo stands for both buttons here: Create makes the pair before its first call, and
    // OnDestroy drops m_undo first.
    if (m_undo == nullptr || m_model == nullptr)
        return;
    m_undo->m_disabled = m_model->GetUndoCount() == 0;
    m_redo->m_disabled = m_model->GetRedoCount() == 0;
    if (m_hWnd != nullptr) {
        m_undo->Redraw(false);
        m_redo->Redraw(false);
    }
}

void CEditSelectWnd::OnUpdate(int code)
{
    if (code == kUpdateInstrument && m_instrument != nullptr) {
        const bool any = m_model != nullptr && m_model->GetInstrument() != nullptr;
        // One branch is a temporary, so the whole expression is one too, and the const reference
        // keeps it alive to the end of the block. The pointer from c_str is therefore valid during
        // SetText.
        const std::string& name = any ? m_model->GetInstrumentName() : std::string();
        m_instrument->SetText(name.c_str());
        m_instrument->Redraw(false);
        // The histories are read again with the new instrument, so the buttons match it without a
        // separate kUpdateModel.
        UpdateButtons();
    } else if (code == kUpdateModel) {
        UpdateButtons();
    }
}

// ---- Menus ----------------------------------------------------------------------------

std::vector<tEditableInstrument> CEditSelectWnd::Offered(const std::vector<tEditableInstrument>& all)
{
    std::vector<tEditableInstrument> offered;
    // The order of the input is kept and becomes the menu's order. An empty channel mask is left
    // out because the select message has to name a channel.
    std::copy_if(all.begin(), all.end(), std::back_inserter(offered),
                 [](const tEditableInstrument& i) { return !i.stack && i.port0Channels != 0; });
    return offered;
}

int CEditSelectWnd::TrackAt(HMENU menu, CWnd* at)
{
    return TrackPopupAtCorner(menu, at, this);
}

bool CEditSelectWnd::ShowInstrumentMenu()
{
    // The list is fetched anew at each opening, so numbers, names and the check mark are current.
    // A missing callback counts as an empty list, and an empty list opens no menu.
    const std::vector<tEditableInstrument> offered =
        Offered(m_instruments ? m_instruments() : std::vector<tEditableInstrument>());
    CMenu menu;
    if (offered.empty() || !menu.CreatePopupMenu())
        return false;
    for (size_t i = 0; i < offered.size(); ++i) {
        char text[kMenuTextBytes];
        // A long name is cut to fit: at most 299 bytes are kept, followed by the terminating null.
        snprintf(text, sizeof(text), "%d - %s", offered[i].number, offered[i].name.c_str());
        // Item ids are the index plus 1, because 0 has to mean that nothing was chosen. Item 3 is
        // offered[2].
        menu.AppendMenu(MF_STRING | (offered[i].current ? MF_CHECKED : 0), i + 1, text);
    }
    const int chosen = TrackAt(menu.GetSafeHmenu(), m_instrument);
    if (chosen < 1 || chosen > static_cast<int>(offered.size()))
        return false;
    const tEditableInstrument& choice = offered[static_cast<size_t>(chosen - 1)];
    // SendMessage returns only when the editor window has handled the choice. The popup's own text
    // is not touched here; it changes when kUpdateInstrument reaches OnUpdate.
    if (m_editorWnd != nullptr && m_editorWnd->m_hWnd != nullptr)
        ::SendMessage(m_editorWnd->m_hWnd, UWM_SELECT_INSTRUMENT, reinterpret_cast<WPARAM>(choice.instrument),
                      LowestChannel(choice.port0Channels));
    return true;
}

bool CEditSelectWnd::ShowHistory(bool undo)
{
    if (m_model == nullptr)
        return false;
    const int count = undo ? m_model->GetUndoCount() : m_model->GetRedoCount();
    CMenu menu;
    if (count == 0 || !menu.CreatePopupMenu())
        return false;
    // Newest first: item n is the n-th newest entry (the queues keep the oldest first).
    for (int n = 1; n <= count; ++n) {
        // With 5 entries, item 1 is index 4 and item 5 is index 0. A null entry still gets an item
        // with empty text, so that item numbers keep matching step counts.
        const CUndoRecord* entry = undo ? m_model->GetUndoEntry(count - n) : m_model->GetRedoEntry(count - n);
        menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(n), entry != nullptr ? entry->name : "");
    }
    const int chosen = TrackAt(menu.GetSafeHmenu(), undo ? static_cast<CWnd*>(m_undo) : m_redo);
    if (chosen < 1 || chosen > count)
        return false;
    // Item n takes n steps, so the chosen entry and those newer than it are undone or redone,
    // newest first. Choosing item 3 of 5 leaves the two oldest entries in that history.
    for (int step = 0; step < chosen; ++step) {
        if (undo)
            m_model->Undo();
        else
            m_model->Redo();
    }
    UpdateButtons();
    return true;
}

bool CEditSelectWnd::ShowUndoHistory()
{
    return ShowHistory(true);
}

bool CEditSelectWnd::ShowRedoHistory()
{
    return ShowHistory(false);
}

// ---- Messages -------------------------------------------------------------------------

LRESULT CEditSelectWnd::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    // The on bit is the button's up state: set when the click is released.
    const bool on = LOWORD(static_cast<DWORD>(lParam)) != 0;
    switch (wParam) {
    case kInstrumentId:
        // The press is let through and the menu waits for the release. The reply goes back only
        // after the menu has closed and any choice has been sent.
        if (!on)
            return kSelectReplyGoOn;
        ShowInstrumentMenu();
        return kSelectReplyRestore;
    case kUndoId:
        if (on && m_model != nullptr) {
            m_model->Undo();
            UpdateButtons();
        }
        return kSelectReplyGoOn;
    case kRedoId:
        if (on && m_model != nullptr) {
            m_model->Redo();
            UpdateButtons();
        }
        return kSelectReplyGoOn;
    default:
        return kSelectReplyRestore;
    }
}

BOOL CEditSelectWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A right click on either history button counts as handled even when its menu is dismissed or
    // the history is empty. Other notifications go to the base class.
    if (header != nullptr && header->code == static_cast<UINT>(NM_RCLICK)) {
        if (header->idFrom == kUndoId) {
            ShowUndoHistory();
            return TRUE;
        }
        if (header->idFrom == kRedoId) {
            ShowRedoHistory();
            return TRUE;
        }
    }
    return CXS3BaseWnd::OnNotify(wParam, lParam, result);
}

void CEditSelectWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    Layout(cx, cy);
}

void CEditSelectWnd::OnDestroy()
{
    // WM_DESTROY reaches a parent before its children are destroyed, so the control windows still
    // exist here and can go together with their objects.
    DestroyControl(m_instrument);
    DestroyControl(m_undo);
    DestroyControl(m_redo);
    CXS3BaseWnd::OnDestroy();
}

void CEditSelectWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    toolkit::ClipTo(graphics, clip);
    // The height is raised to at least 1 because GDI+ cannot make a gradient between two equal
    // points, which an empty client area would give.
    Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, 0), Gdiplus::Point(0, std::max(1, client.Height())),
                                       Gdiplus::Color(kTop), Gdiplus::Color(kBottom));
    shade.SetGammaCorrection(TRUE);
    graphics->FillRectangle(&shade, 0, 0, client.Width(), client.Height());
    // Removes the clip so that it does not limit later drawing on the same graphics object.
    graphics->ResetClip();
}
