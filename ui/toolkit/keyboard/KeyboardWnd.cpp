/*
 * Runs a panel holding a piano keyboard, two columns of size and scroll buttons and the velocity
 * controls. Create builds the children with drawing switched off, SetSizeStyle fixes the height
 * and calls Layout, and the whole panel is then painted once. Afterwards the children report
 * through messages, which the handlers turn into a new size, a scroll position or a velocity for
 * m_keyboard. Layout records m_keyboardRect and m_barHeight, and Draw paints the ground around
 * them. A null m_keyboard makes Layout and SetSizeStyle return at once, both before the children
 * exist and after OnDestroy has freed them.
 */
#include "ui/toolkit/keyboard/KeyboardWnd.h"

#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <gdiplus.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr Gdiplus::ARGB kTexturedEdge = 0x58000201;
constexpr Gdiplus::ARGB kTexturedCentre = 0x18000501;
constexpr Gdiplus::ARGB kBarColour = 0xFF787892;
constexpr Gdiplus::ARGB kBarShadow = 0xE1000000;
constexpr Gdiplus::ARGB kFastFill = 0xFF949695;
constexpr Gdiplus::ARGB kPlainEdge = 0xFF787A79;
constexpr Gdiplus::ARGB kPlainCentre = 0xFF9FA4A0;
constexpr Gdiplus::ARGB kBottomShadow = 0xAF000000;
// Grey while the velocity follows the keys, still readable on the white field.
constexpr Gdiplus::ARGB kVelocityGrey = 0xFF6E6E6E;
// The "Vel" caption stands straight on the panel: light on the dark texture, black on
// the plain and flat shades (light ink there reads at under 3:1).
constexpr Gdiplus::ARGB kCaptionOnTexture = 0xFFE8E8E8;
constexpr Gdiplus::ARGB kCaptionOnPlain = 0xFF000000;
constexpr Gdiplus::ARGB kVelocityBlack = 0xFF000000;
constexpr int kInitialSizeStyle = 9;
constexpr uint32_t kKeyboardOptions = 0x2F;
constexpr int kFaderTravel = 48;
constexpr int kSmallButtonWidth = 16;
constexpr int kVelocityWidth = 30;
constexpr float kButtonFontPixels = 9.0F;
constexpr int kShadowHeight = 16;

// The class-wide background texture.
struct tTexture
{
    std::wstring path;
    std::wstring type;
    CBitmapResLoader* loader = nullptr;
    Gdiplus::TextureBrush* brush = nullptr;
    // Counts live CKeyboardWnd objects: the first to be made loads the texture, the last to go
    // frees it.
    int panels = 0;
};

tTexture& Texture()
{
    static tTexture texture;
    return texture;
}

// Each factor is the share of the end colour at the matching position: a quarter of the way along,
// the ground already has a 0.4 share of it.
const Gdiplus::REAL kFactors[5] = {0.0F, 0.4F, 0.7F, 0.9F, 1.0F};
const Gdiplus::REAL kShadowFactors[5] = {0.0F, 0.4F, 0.6F, 0.8F, 1.0F};
const Gdiplus::REAL kPositions[5] = {0.0F, 0.25F, 0.5F, 0.75F, 1.0F};

void KeyLine(Gdiplus::Graphics* graphics, Gdiplus::ARGB colour, int x0, int y0, int x1, int y1)
{
    Gdiplus::Pen pen(Gdiplus::Color(colour), 1.0F);
    graphics->DrawLine(&pen, x0, y0, x1, y1);
}

} // namespace

BEGIN_MESSAGE_MAP(CKeyboardWnd, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_NOTE_ON, OnNote)
ON_MESSAGE(UWM_NOTE_OFF, OnNote)
END_MESSAGE_MAP()

void CKeyboardWnd::SetBackgroundTexture(const wchar_t* imagePath, const wchar_t* resourceType)
{
    const auto bounded = [](const wchar_t* text) {
        std::wstring copy = text != nullptr ? text : L"";
        if (copy.size() > kMaxPath)
            copy.resize(kMaxPath);
        return copy;
    };
    // Only stored here. The constructor reads them when no other panel exists, so they must be set
    // before the first panel is made.
    Texture().path = bounded(imagePath);
    Texture().type = bounded(resourceType);
}

CKeyboardWnd::CKeyboardWnd(const tXS3WndStyle* style, uint32_t optionBits)
    : CXS3BaseWnd(style), m_gradientEdge(kTexturedEdge), m_gradientCentre(kTexturedCentre),
      m_optionBits(optionBits)
{
    m_style.behaviourFlags |= kBehaveFullRedrawOnHeight | kBehaveFullRedrawOnWidth;
    tTexture& texture = Texture();
    // The postfix increment tests the old count, so just the first panel loads. If the load fails
    // the brush stays null and Draw falls back to the plain gradient; further panels do not try
    // again until the count has returned to zero.
    if (texture.panels++ == 0 && !texture.path.empty()) {
        texture.loader = new CBitmapResLoader;
        if (texture.loader->LoadFromModule(texture.path.c_str(), texture.type.c_str(), true))
            texture.brush = new Gdiplus::TextureBrush(texture.loader->GetImage());
    }
}

CKeyboardWnd::~CKeyboardWnd()
{
    tTexture& texture = Texture();
    // The brush goes before the loader whose image it was made from. Nulling both lets a later
    // first panel start over with the stored path.
    if (--texture.panels == 0) {
        delete texture.brush;
        delete texture.loader;
        texture.brush = nullptr;
        texture.loader = nullptr;
    }
}

BOOL CKeyboardWnd::Create(bool topLevel, int sizeStyle, const RECT* rect, CWnd* parent, UINT id,
                          CXS3BaseWnd* owner, bool drawNow)
{
    m_topLevel = topLevel;
    m_notifyWnd = parent != nullptr ? parent->m_hWnd : nullptr;
    // The panel is made, filled and sized without drawing (its first size, each child
    // and the new height would each draw the whole panel again), then drawn once.
    const bool couldDraw = std::exchange(m_drawingEnabled, false);
    LPCTSTR className = AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
    const BOOL made =
        // A top-level window has no control id: the slot would name its menu.
        topLevel ? CreateEx(WS_EX_CONTROLPARENT, className, TEXT("Keyboard Top Level Wnd"),
                            WS_POPUP | WS_OVERLAPPEDWINDOW, *rect, parent, 0, nullptr, owner)
                 : CreateEx(WS_EX_CONTROLPARENT, className, TEXT("Keyboard Child Wnd"),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id, nullptr, owner);
    if (!made) {
        m_drawingEnabled = couldDraw;
        return FALSE;
    }
    // The children must exist first: SetSizeStyle returns at once without m_keyboard. For the same
    // reason a WM_SIZE that arrives while the window is being made does no layout.
    BuildChildren();
    SetSizeStyle(sizeStyle, true);
    m_drawingEnabled = couldDraw;
    // Drawn whether drawNow asks or not: the panel is shown as it is made.
    RedrawAll();
    return TRUE;
}

void CKeyboardWnd::BuildChildren()
{
    const tXS3WndStyle childStyle = kBufferedWndStyle;
    Gdiplus::Font* font = toolkit::MakeCaptionFont(kButtonFontPixels);
    const RECT nowhere{0, 0, 1, 1};
    // Each button starts one pixel high and is then resized to what GetImageSize gives, so Layout
    // only has to move it.
    const auto make = [&](int imageStyle, int width, int behaviour, const wchar_t* caption, UINT id) {
        auto* button = new CButtonControl(&childStyle, imageStyle, width, behaviour, caption, font);
        RECT rect = nowhere;
        rect.right = width;
        button->Create(&rect, this, id, this, false);
        int bw = 0;
        int bh = 0;
        button->GetImageSize(&bw, &bh);
        ::SetWindowPos(button->m_hWnd, nullptr, 0, 0, bw, bh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return button;
    };
    m_keyboard = new CKeyboardControl(&childStyle, kInitialSizeStyle, kKeyboardOptions);
    m_keyboard->Create(&nowhere, this, kKeyboardId, this, false);
    m_keyboard->m_fixedVelocity = m_velocity;
    const wchar_t* const captions[4] = {L"+", L"-", L"<", L">"};
    // Both columns use the same four ids, so a click on either side runs the same case in
    // OnControlClicked; only GetButton tells the columns apart.
    for (auto& column : m_columns) {
        for (int i = 0; i < 4; ++i)
            column[i] = make(3, kSmallButtonWidth, CButtonControl::kPush, captions[i], kLargerId + i);
    }
    m_velCaption = make(0, kVelocityWidth, CButtonControl::kPlain, L"Vel", kVelCaptionId);
    m_velCaption->m_optionBits |= CButtonControl::kCaptionOnly;
    // Only the caption is drawn, straight on the panel's ground (its ink is chosen with
    // the ground, when the panel draws).
    m_velCaption->m_textColour = kCaptionOnTexture;
    m_velocityDisplay = make(0, kVelocityWidth, CButtonControl::kPlain, L"0", kVelocityDisplayId);
    m_velocityDisplay->SetNumber(m_velocity);
    m_auto = make(4, kVelocityWidth, CButtonControl::kToggle, L"Auto", kAutoId);
    m_fader = new CFaderControl(&childStyle, 0, kFaderTravel, false);
    m_fader->SetRange(0.0, 127.0, 1.0);
    m_fader->SetValue(m_velocity);
    int w = 0;
    int h = 0;
    m_fader->GetImageSize(&w, &h);
    const RECT faderRect{0, 0, w, h};
    m_fader->Create(&faderRect, this, kVelocityFaderId, this, false);
    delete font;
}

CButtonControl* CKeyboardWnd::GetButton(int id, bool rightColumn) const
{
    switch (id) {
    case kLargerId:
    case kSmallerId:
    case kScrollLeftId:
    case kScrollRightId:
        // Relies on the four ids running on from kLargerId in the order the buttons were made. If
        // kLargerId were 10, id 12 would give index 2, the "<" button.
        return m_columns[rightColumn ? 1 : 0][id - kLargerId];
    case kVelCaptionId:
        return m_velCaption;
    case kVelocityDisplayId:
        return m_velocityDisplay;
    case kAutoId:
        return m_auto;
    default:
        return nullptr;
    }
}

int CKeyboardWnd::GetKeyboardHeight(int sizeStyle)
{
    const SIZE key = CKeyboardControl::GetKeySize(sizeStyle);
    // For a key 17 wide the bar is 9 and adds 6 to the height. For one 5 wide, 45 / 17 gives 2,
    // which is raised to 3, and two thirds of that is raised to 3 again.
    const int bar = std::max(3, static_cast<int>(key.cx) * 9 / 17);
    return kTopMargin + key.cy + std::max(3, 2 * bar / 3);
}

void CKeyboardWnd::SetSizeStyle(int sizeStyle, bool resize)
{
    if (m_keyboard == nullptr)
        return;
    m_sizeStyle = std::clamp(sizeStyle, 0, CKeyboardControl::kSizeStyleCount - 1);
    int height = GetKeyboardHeight(m_sizeStyle);
    // A top-level window is sized by its outer rectangle, so the title bar and both frames are
    // added to the height the keys need.
    if (m_topLevel)
        height += ::GetSystemMetrics(SM_CYCAPTION) +
                  2 * (::GetSystemMetrics(SM_CYBORDER) + ::GetSystemMetrics(SM_CYDLGFRAME));
    if (resize) {
        RECT window;
        ::GetWindowRect(m_hWnd, &window);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_keyboard->SetSizeStyle(m_sizeStyle);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Called directly because a resize that changes nothing sends no WM_SIZE, and with resize
    // false there is none at all. By now m_keyboard has its new style.
    Layout(client.right, client.bottom);
    if (!resize)
        return;
    RedrawAll();
    HWND parent = ::GetParent(m_hWnd);
    // The style travels in the second byte of lParam: style 3 is sent as 0x300. A child panel
    // sends this from within Create too, before Create has returned.
    if (!m_topLevel && parent != nullptr)
        ::SendMessage(parent, UWM_KEYBOARD_SIZE_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                      static_cast<LPARAM>(m_sizeStyle << 8));
}

void CKeyboardWnd::Layout(int width, int height)
{
    if (m_keyboard == nullptr)
        return;
    const SIZE key = CKeyboardControl::GetKeySize(m_sizeStyle);
    const int w = key.cx;
    m_barHeight = std::max(3, w * 9 / 17);
    int e = width - 2 * m_sideMargin - 59;
    e = std::clamp(e, 8 * w + 1, 75 * w + 1);
    // Trims the width to whole keys plus one closing pixel. With w 10, e 523 becomes 523 + 1 - 3 =
    // 521, which is 52 keys and a pixel. The limits above, 81 and 751 for that w, already have
    // this form and pass unchanged.
    e = e + 1 - e % w;
    // Centred, then moved 29 to the right to make room for the velocity controls on the left:
    // width 700 and e 521 give x0 118, leaving 61 at the right.
    const int x0 = (width - e) / 2 + 29;
    m_keyboardRect = {x0, m_topMargin, x0 + e, m_topMargin + key.cy};
    ::SetWindowPos(m_keyboard->m_hWnd, nullptr, x0, m_topMargin, e, std::min<int>(height, key.cy),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);

    const auto place = [](CWnd* wnd, int x, int y) {
        RECT rc;
        ::GetWindowRect(wnd->m_hWnd, &rc);
        ::SetWindowPos(wnd->m_hWnd, nullptr, x, y, rc.right - rc.left, rc.bottom - rc.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    };
    const auto sizeOf = [](CButtonControl* button) {
        int bw = 0;
        int bh = 0;
        button->GetImageSize(&bw, &bh);
        return SIZE{bw, bh};
    };
    int fw = 0;
    int fh = 0;
    m_fader->GetImageSize(&fw, &fh);
    const int faderX = x0 - fw - 5;
    // When the panel is lower than the fader needs, the fader moves up: height 60, fader 58 and
    // margin 10 put it at 2.
    place(m_fader, faderX, std::min(m_topMargin, height - fh));
    const int captionX = faderX - sizeOf(m_velCaption).cx - 5;
    // Each row moves down by the height of the control about to be placed, so the column starts
    // one caption height under the margin.
    int y = m_topMargin + sizeOf(m_velCaption).cy;
    place(m_velCaption, captionX, y);
    y += sizeOf(m_velocityDisplay).cy;
    place(m_velocityDisplay, captionX, y);
    y += sizeOf(m_auto).cy;
    place(m_auto, captionX, y);

    const bool sizeButtons = (m_optionBits & kFixedKeySize) == 0;
    for (int column = 0; column < 2; ++column) {
        const SIZE button = sizeOf(m_columns[column][0]);
        const int x = column == 0 ? 5 : width - button.cx - 5;
        for (int i = 0; i < 4; ++i) {
            place(m_columns[column][i], x, m_topMargin - 2 + i * button.cy);
            // With a fixed key size the size buttons are neither drawn nor pressed.
            if (i < 2)
                m_columns[column][i]->m_drawingEnabled = sizeButtons;
        }
    }
}

void CKeyboardWnd::Scroll(bool right, int step)
{
    const int first = m_keyboard->GetFirstVisibleKey();
    // Only the present position is tested: from key 3, a step of 7 to the left hands -4 to
    // SetFirstVisibleKey, which has to cope with it.
    if ((!right && first == 0) || (right && first > CKeyboardControl::kWhiteKeyCount - 2))
        return;
    m_keyboard->SetFirstVisibleKey(right ? first + step : first - step);
    m_keyboard->Redraw(false);
}

void CKeyboardWnd::OnLButtonDown(UINT flags, CPoint point)
{
    SetFocus();
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CKeyboardWnd::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
        Scroll(key == VK_RIGHT, ctrl ? 7 : 1);
        break;
    case VK_UP:
        // At the last style nothing is done, which spares a redraw and a message to the parent.
        // Ctrl jumps straight to the end of the range.
        if (m_sizeStyle < 9)
            SetSizeStyle(ctrl ? 9 : m_sizeStyle + 1, true);
        break;
    case VK_DOWN:
        if (m_sizeStyle > 0)
            SetSizeStyle(ctrl ? 0 : m_sizeStyle - 1, true);
        break;
    default:
        break;
    }
    CXS3BaseWnd::OnKeyDown(key, repeat, flags);
}

void CKeyboardWnd::OnSize(UINT type, int cx, int cy)
{
    Layout(cx, cy);
    CXS3BaseWnd::OnSize(type, cx, cy);
}

// The base handler is not called, so the close request does not destroy the window. m_notifyWnd is
// a bare handle kept since Create and its window may be gone by now, hence the IsWindow test.
void CKeyboardWnd::OnClose()
{
    // The owner shows and hides the floating panel; a close request only tells it. The
    // window it was made for hears it (the system makes a popup's owner the top-level
    // window above that one).
    if (m_notifyWnd != nullptr && ::IsWindow(m_notifyWnd) != FALSE)
        ::SendMessage(m_notifyWnd, UWM_POPUP_CLOSING, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CKeyboardWnd::OnDestroy()
{
    // WM_DESTROY reaches a parent before its children are destroyed, so each child window can be
    // closed here and its object deleted after it.
    CXS3BaseWnd* children[] = {m_keyboard, m_velCaption, m_velocityDisplay, m_auto, m_fader};
    for (CXS3BaseWnd* child : children) {
        if (child != nullptr)
            child->DestroyWindow();
        delete child;
    }
    for (auto& column : m_columns) {
        for (CButtonControl*& button : column) {
            if (button != nullptr)
                button->DestroyWindow();
            delete button;
            button = nullptr;
        }
    }
    // The first loop worked on copies of the pointers, so the members are cleared by hand; Draw,
    // Layout and SetSizeStyle test m_keyboard for null.
    m_keyboard = nullptr;
    m_velCaption = nullptr;
    m_velocityDisplay = nullptr;
    m_auto = nullptr;
    m_fader = nullptr;
    CXS3BaseWnd::OnDestroy();
}

LRESULT CKeyboardWnd::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    const bool fixedSize = (m_optionBits & kFixedKeySize) != 0;
    switch (wParam) {
    case kLargerId:
        if (!fixedSize && m_sizeStyle < 9)
            SetSizeStyle(m_sizeStyle + 1, true);
        break;
    case kSmallerId:
        // The buttons go down to the second size; the down arrow key reaches the first.
        if (!fixedSize && m_sizeStyle > 1)
            SetSizeStyle(m_sizeStyle - 1, true);
        break;
    case kScrollLeftId:
    case kScrollRightId:
        Scroll(wParam == kScrollRightId, ctrl ? 7 : 1);
        break;
    case kAutoId: {
        // Bit 16 of lParam carries the toggle's state. While it is lit the keyboard gets -1 in
        // place of a fixed velocity, and m_velocity keeps the fader's value for when it is
        // switched off.
        const bool lit = (lParam & 0x10000) != 0;
        m_autoVelocity = lit;
        m_keyboard->m_fixedVelocity = lit ? -1 : m_velocity;
        m_velocityDisplay->m_textColour = lit ? kVelocityGrey : kVelocityBlack;
        m_velocityDisplay->Redraw(false);
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CKeyboardWnd::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    if (wParam != kVelocityFaderId)
        return 0;
    m_velocity = static_cast<int32_t>(lParam);
    // In automatic mode the fader still updates m_velocity and the greyed number, but the keyboard
    // keeps its -1.
    if (!m_autoVelocity)
        m_keyboard->m_fixedVelocity = m_velocity;
    m_velocityDisplay->SetNumber(m_velocity);
    m_velocityDisplay->Redraw(false);
    return 0;
}

// Note messages stop here; nothing is passed on to the parent.
LRESULT CKeyboardWnd::OnNote(WPARAM, LPARAM)
{
    return 0;
}

void CKeyboardWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int w = client.right;
    const int h = client.bottom;
    toolkit::ClipTo(graphics, clip);
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
    const CSkinColors* scheme = GetSkinColors();
    const int l = m_keyboardRect.left;
    const int t = m_keyboardRect.top;
    const int r = m_keyboardRect.right;
    const int keyboardBottom = m_keyboard != nullptr ? static_cast<int>(m_keyboardRect.bottom) : 0;
    const bool textured = !scheme->m_fastDrawing && (m_optionBits & kNoGradient) == 0 &&
                          scheme->m_detailDrawing && Texture().brush != nullptr;
    if (m_velCaption != nullptr)
        m_velCaption->m_textColour = textured ? kCaptionOnTexture : kCaptionOnPlain;
    if (scheme->m_fastDrawing) {
        Gdiplus::SolidBrush fill{Gdiplus::Color(kFastFill)};
        graphics->FillRectangle(&fill, 1, 0, w - 2, h);
    } else {
        if ((m_optionBits & kNoGradient) == 0) {
            if (textured)
                graphics->FillRectangle(Texture().brush, 0, 0, w, h);
            // The gradient covers half the width and WrapModeTileFlipX mirrors it: at w 601 it
            // runs from edge to centre colour over 0 to 300 and back over 300 to 600. Over a
            // texture both colours are translucent, so the texture is painted first.
            Gdiplus::LinearGradientBrush gradient(Gdiplus::Point(0, 0),
                                                  Gdiplus::Point(std::max(1, (w - 1) / 2), 0),
                                                  Gdiplus::Color(textured ? m_gradientEdge : kPlainEdge),
                                                  Gdiplus::Color(textured ? m_gradientCentre : kPlainCentre));
            gradient.SetWrapMode(Gdiplus::WrapModeTileFlipX);
            gradient.SetGammaCorrection(TRUE);
            gradient.SetBlend(kFactors, kPositions, 5);
            graphics->FillRectangle(&gradient, 0, 0, w, h);
        }
        // Dark lines at the left and top, light ones at the right, and a fainter ring outside them
        // make the keyboard look sunk into the panel.
        KeyLine(graphics, 0x60000000, l - 1, h, l - 1, t - 1);
        KeyLine(graphics, 0x60000000, l - 1, t - 1, r, t - 1);
        KeyLine(graphics, 0x60FFFFFF, r, t, r, h);
        KeyLine(graphics, 0x28000000, l - 2, h, l - 2, t - 2);
        KeyLine(graphics, 0x28000000, l - 2, t - 2, r + 1, t - 2);
        KeyLine(graphics, 0x28FFFFFF, r + 1, t - 1, r + 1, h);
        Gdiplus::LinearGradientBrush shadow(Gdiplus::Point(0, h - kShadowHeight), Gdiplus::Point(0, h),
                                            Gdiplus::Color(0x00000000), Gdiplus::Color(kBottomShadow));
        shadow.SetGammaCorrection(TRUE);
        shadow.SetBlend(kShadowFactors, kPositions, 5);
        // Starts one row inside the gradient, because the brush repeats and rounding could show
        // its dark end in the first row.
        graphics->FillRectangle(&shadow, 0, h - kShadowHeight + 1, w, kShadowHeight - 1);
    }
    Gdiplus::SolidBrush bar{Gdiplus::Color(kBarColour)};
    if (m_keyboard != nullptr)
        graphics->FillRectangle(&bar, l, keyboardBottom, r - l, h - keyboardBottom);
    else
        graphics->FillRectangle(&bar, 0, 0, w, h);
    if (!scheme->m_fastDrawing && m_keyboard != nullptr) {
        // The shade runs from nearly opaque black (alpha 0xE1) under the keys to the bar's own
        // colour, so it blends into the fill below it.
        Gdiplus::LinearGradientBrush barShade(Gdiplus::Point(0, keyboardBottom - 1),
                                              Gdiplus::Point(0, keyboardBottom + m_barHeight),
                                              Gdiplus::Color(kBarShadow), Gdiplus::Color(kBarColour));
        barShade.SetGammaCorrection(TRUE);
        graphics->FillRectangle(&barShade, l, keyboardBottom, r - l, m_barHeight);
    }
}
