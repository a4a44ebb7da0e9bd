/*
 * Draws a button from three picture slices with a caption or image on top, and runs a mouse press
 * as an exchange with the parent window. Drawing picks a picture set from the flags m_up, m_lit
 * and m_normal, joins its slices, then lays content, veil and focus frame over them. A press saves
 * m_up and m_lit at button-down; moves, release and refusals work from those saved values. Each
 * change during a press is redrawn and then reported by sent messages, during which the parent may
 * delete the button, so handlers hold a guard and test it afterwards. The setters only store
 * state; the new look appears at the next drawing.
 */
#include "ui/toolkit/controls/ButtonControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <utility>
#include <vector>

namespace {

using Style = tButtonImageStyle;

// SetText stops after this many characters even when the narrow text is longer.
constexpr size_t kMaxNarrowText = 259;
// This and the next constant are cast to Gdiplus::TextRenderingHint in Draw, so they must stay
// values of that enum.
constexpr int kTextHintSingleBit = 2;
constexpr int kTextHintClearType = 5;
constexpr INT kNoWrapLineLimit = 0x3000;

#define PNGS L"res\\pngs\\"
// The position of a row is the style number that callers pass, and IsArrowOnlyStyle,
// CStaticTextControl and SetMenuType name rows by number, so rows must not be moved. The numbers
// after the names are the left, top, right and bottom insets of the caption; the popup rows from
// 15 on keep 12 or 14 pixels free at the right cap.
const Style kStyles[CButtonControl::kImageStyleCount] = {
    {{PNGS L"StaticTextM", nullptr, nullptr}, 2, 1, 2, 0},
    {{PNGS L"StaticTextYel210M", nullptr, nullptr}, 2, 1, 2, 0},
    {{PNGS L"StaticTextYel230M", nullptr, nullptr}, 2, 1, 2, 0},
    {{PNGS L"ButtonMOff", nullptr, nullptr}, 2, 0, 2, 0},
    {{PNGS L"ButtonMOff", PNGS L"ButtonMGreen", nullptr}, 2, 0, 2, 0},
    {{PNGS L"ButtonMOff", PNGS L"ButtonMYellow", nullptr}, 2, 0, 2, 0},
    {{PNGS L"ButtonMOff", PNGS L"ButtonMRed", nullptr}, 2, 0, 2, 0},
    {{PNGS L"ButtonMGreenDim", PNGS L"ButtonMGreen", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMYellowDim", PNGS L"ButtonMYellow", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMRedDim", PNGS L"ButtonMRed", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMYellowDim", PNGS L"ButtonMYellow", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMGreenDim", PNGS L"ButtonMGreen", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMRedDim", PNGS L"ButtonMRed", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMOff", PNGS L"ButtonMGreenDim", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMOff", PNGS L"ButtonMRedDim", PNGS L"ButtonMOff"}, 2, 0, 2, 0},
    {{PNGS L"PopupButtonM", nullptr, nullptr}, 2, 1, 12, 0},
    {{PNGS L"PopupButtonL", nullptr, nullptr}, 4, 1, 14, 0},
    {{PNGS L"PopupButtonYel210M", nullptr, nullptr}, 2, 1, 12, 0},
    {{PNGS L"PopupButtonYel230M", nullptr, nullptr}, 2, 1, 12, 0},
    {{PNGS L"PopupButtonRaisedM", nullptr, nullptr}, 2, 0, 14, 0},
    {{PNGS L"PopupButtonRaisedL", nullptr, nullptr}, 2, 0, 14, 0},
    {{PNGS L"PopupButtonRaisedM", PNGS L"PopupButtonRaisedMGreen", nullptr}, 2, 0, 14, 0},
    {{PNGS L"PopupButtonRaisedMGreenDim", PNGS L"PopupButtonRaisedMGreen", nullptr}, 2, 0, 14, 0},
    {{PNGS L"PopupButtonPlainM", nullptr, nullptr}, 2, 0, 14, 0},
    {{PNGS L"ButtonRadioOff", PNGS L"ButtonRadioGreen", PNGS L"ButtonRadioGreen"}, 2, 0, 2, 0},
    {{PNGS L"ButtonRadioOff", PNGS L"ButtonRadioYellow", PNGS L"ButtonRadioYellow"}, 2, 0, 2, 0},
    {{PNGS L"ButtonMiniClose", nullptr, nullptr}, 0, 0, 0, 0},
};
#undef PNGS

// Same order as the Slice enum, since SliceName indexes it with a slice number.
const wchar_t* const kSliceSuffix[Style::kSliceCount] = {L"UB", L"UM", L"UE", L"DB", L"DM", L"DE"};

// Set L"ButtonX", slice 3 and type L"PNG" give L"ButtonXDB.PNG".
std::wstring SliceName(const wchar_t* set, int slice, const wchar_t* type)
{
    return std::wstring(set) + kSliceSuffix[slice] + L"." + type;
}

// Flattens style, set and slice into one index, with 3 sets to a style and 6 slices to a set.
// Style 4, set 1, slice 3 gives (4 * 3 + 1) * 6 + 3 = 81. The name lists and GetSlice both use it,
// so a change here keeps them in step.
size_t SharedIndex(int style, int set, int slice)
{
    return (static_cast<size_t>(style) * Style::kSetCount + set) * Style::kSliceCount + slice;
}

// The images of all 27 styles, one count for every button class.
CSharedImages& ButtonImages()
{
    // Built on the first call and then shared by later ones; the lambda runs once.
    static CSharedImages images([] {
        // The index one past the last style is the size of the whole table: 27 * 3 * 6 = 486
        // names.
        std::vector<std::wstring> names(SharedIndex(CButtonControl::kImageStyleCount, 0, 0));
        for (int style = 0; style < CButtonControl::kImageStyleCount; ++style) {
            for (int set = 0; set < Style::kSetCount; ++set) {
                // A set the style lacks keeps its six empty names, so the indexes of the sets
                // after it do not shift.
                if (kStyles[style].names[set] == nullptr)
                    continue;
                for (int slice = 0; slice < Style::kSliceCount; ++slice)
                    names[SharedIndex(style, set, slice)] =
                        SliceName(kStyles[style].names[set], slice, L"PNG");
            }
        }
        return names;
    }());
    return images;
}

// The missing slice counts as width 0, which lets callers subtract cap widths without a test. The
// const_cast is needed because GDI+ declares GetWidth as non-const.
int Width(const Gdiplus::Bitmap* image)
{
    return image != nullptr ? static_cast<int>(const_cast<Gdiplus::Bitmap*>(image)->GetWidth()) : 0;
}

int Height(const Gdiplus::Bitmap* image)
{
    return image != nullptr ? static_cast<int>(const_cast<Gdiplus::Bitmap*>(image)->GetHeight()) : 0;
}

} // namespace

// Messages not listed here go on to the map of CXS3BaseWnd.
BEGIN_MESSAGE_MAP(CButtonControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_SIZE()
END_MESSAGE_MAP()

CButtonControl::CButtonControl(const tXS3WndStyle* style, int imageStyle, int width, int behaviour,
                               const wchar_t* caption, const Gdiplus::Font* font)
    : CXS3BaseWnd(style), m_behaviour(behaviour), m_buttonWidth(width), m_sharedImages(ButtonImages())
{
    // A button always renders through its parent: its slices have soft edges.
    m_style.behaviourFlags |= kBehaveRenderThroughParent;
    SetImageStyle(imageStyle);
    SetTextW(caption);
    // The button owns two copies, so the caller keeps its own font. Without a font both pointers
    // stay null until Create.
    if (font != nullptr) {
        m_font = font->Clone();
        m_fastFont = font->Clone();
    }
}

CButtonControl::~CButtonControl()
{
    // Handlers of this button may still be on the stack when the parent deletes it from inside a
    // sent message. The walk marks every one of them, nested ones included, and a marked guard no
    // longer writes to m_aliveHead, which is gone by then.
    for (CAliveGuard* guard = m_aliveHead; guard != nullptr; guard = guard->outer)
        guard->alive = false;
    FreeOwnStyle();
    delete m_font;
    delete m_fastFont;
    if (m_ownsImage)
        delete m_image;
}

BOOL CButtonControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("CButtonControl"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id,
                  nullptr, owner))
        return FALSE;
    // Both fonts are handled before DrawOnCreate, because Draw takes one or the other depending on
    // the fast drawing setting.
    toolkit::EnsureCaptionFont(&m_font, toolkit::kCaptionFontPixels);
    toolkit::EnsureCaptionFont(&m_fastFont, toolkit::kFastCaptionFontPixels);
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

void CButtonControl::SetImageStyle(int index)
{
    // Accepts -1 for the button's own pictures and 0 to 26 for the table; other numbers fall back
    // to style 0, so kStyles is not indexed out of range.
    m_imageStyle = index >= kOwnImageStyle && index < kImageStyleCount ? index : 0;
}

// Gives back the reference SetImageFiles took before the store object goes. The name pointers in
// m_ownStyle point into m_ownNames, so both are cleared together. The insets and m_imageStyle stay
// as they are.
void CButtonControl::FreeOwnStyle()
{
    if (m_ownImages != nullptr)
        m_ownImages->Release();
    m_ownImages.reset();
    for (int set = 0; set < Style::kSetCount; ++set) {
        m_ownNames[set].clear();
        m_ownStyle.names[set] = nullptr;
    }
}

void CButtonControl::SetImageFiles(const wchar_t* base, const wchar_t* lit, const wchar_t* type)
{
    // No alternate set and no insets: the caption box is then the whole button face.
    SetImageFiles(base, lit, nullptr, 0, 0, 0, 0, type);
}

void CButtonControl::SetImageFiles(const wchar_t* base, const wchar_t* lit, const wchar_t* alternate,
                                   int left, int top, int right, int bottom, const wchar_t* type)
{
    FreeOwnStyle();
    const wchar_t* given[Style::kSetCount] = {base, lit, alternate};
    // One style of 3 * 6 = 18 names, indexed as style 0; GetSlice reads it the same way.
    std::vector<std::wstring> names(size_t(Style::kSetCount) * Style::kSliceCount);
    for (int set = 0; set < Style::kSetCount; ++set) {
        if (given[set] == nullptr)
            continue;
        m_ownNames[set] = given[set];
        // Taken from the member's copy and not from the argument, so the pointer stays valid after
        // the caller's string is gone.
        m_ownStyle.names[set] = m_ownNames[set].c_str();
        for (int slice = 0; slice < Style::kSliceCount; ++slice)
            names[SharedIndex(0, set, slice)] = SliceName(given[set], slice, type);
    }
    m_ownImages = std::make_unique<CSharedImages>(std::move(names), type);
    // Paired with the Release in FreeOwnStyle.
    m_ownImages->AddRef();
    m_ownStyle.insetLeft = left;
    m_ownStyle.insetTop = top;
    m_ownStyle.insetRight = right;
    m_ownStyle.insetBottom = bottom;
    SetImageStyle(kOwnImageStyle);
}

Gdiplus::Bitmap* CButtonControl::GetSlice(int set, int slice) const
{
    if (m_imageStyle == kOwnImageStyle) {
        return m_ownImages != nullptr ? m_ownImages->GetImage(SharedIndex(0, set, slice)) : nullptr;
    }
    return m_sharedImages.Get().GetImage(SharedIndex(m_imageStyle, set, slice));
}

bool CButtonControl::HasLitSet() const
{
    // The own style is -1 and has no row in kStyles, so it must be told apart before indexing.
    const Style& style = m_imageStyle == kOwnImageStyle ? m_ownStyle : kStyles[m_imageStyle];
    return style.names[Style::kLit] != nullptr || GetSlice(Style::kLit, Style::kUpLeft) != nullptr;
}

bool CButtonControl::HasAlternateSet() const
{
    const Style& style = m_imageStyle == kOwnImageStyle ? m_ownStyle : kStyles[m_imageStyle];
    return style.names[Style::kAlternate] != nullptr ||
           GetSlice(Style::kAlternate, Style::kUpLeft) != nullptr;
}

// Caption and image exclude each other: setting text drops the image, deleting it when owned, and
// SetImage clears the caption. Null text gives an empty caption.
void CButtonControl::SetTextW(const wchar_t* text)
{
    if (m_ownsImage)
        delete m_image;
    m_image = nullptr;
    m_ownsImage = false;
    m_caption = text != nullptr ? text : L"";
}

void CButtonControl::SetText(const char* text)
{
    if (text == nullptr) {
        SetTextW(nullptr);
        return;
    }
    std::wstring wide;
    for (size_t i = 0; i < kMaxNarrowText && text[i] != '\0'; ++i)
        wide.push_back(static_cast<unsigned char>(text[i]));
    SetTextW(wide.c_str());
}

void CButtonControl::SetNumber(int value)
{
    SetTextW(std::to_wstring(value).c_str());
}

void CButtonControl::SetDecimal(double value, int digits)
{
    // At most nine places, so scale stays at or below 1,000,000,000.
    digits = std::clamp(digits, 0, 9);
    long long scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // The sign is kept apart and the magnitude rounded, so -2.25 with one place gives 23 units and
    // the text -2.3. The minus is left out when the units round to 0: -0.04 with one place reads
    // 0.0.
    const bool negative = value < 0;
    // Rounded once in whole units of the last place, so a fraction that rounds up to a
    // whole carries into the integer part (0.96 with one place gives 1.0).
    const auto units =
        static_cast<long long>(std::floor(std::fabs(value) * static_cast<double>(scale) + 0.5));
    wchar_t text[64];
    if (digits == 0)
        std::swprintf(text, 64, L"%s%lld", negative && units != 0 ? L"-" : L"", units);
    else
        std::swprintf(text, 64, L"%s%lld.%0*lld", negative && units != 0 ? L"-" : L"", units / scale, digits,
                      units % scale);
    // The remainder is padded with zeros to the number of places: 305 units with two places split
    // into 3 and 5 and read 3.05.
    SetTextW(text);
}

void CButtonControl::SetImage(Gdiplus::Bitmap* image, bool owns)
{
    m_caption.clear();
    // Passing the image already held keeps it alive and only changes who owns it.
    if (m_ownsImage && m_image != image)
        delete m_image;
    m_image = image;
    m_ownsImage = owns;
}

void CButtonControl::SetStatePair(bool up, bool lit)
{
    m_up = up;
    m_lit = lit;
}

void CButtonControl::SetStateTriple(bool up, bool lit, bool normal)
{
    m_up = up;
    m_lit = lit;
    m_normal = normal;
}

void CButtonControl::GetStatePair(bool* up, bool* lit) const
{
    *up = m_up;
    *lit = m_lit;
}

void CButtonControl::GetStateTriple(bool* up, bool* lit, bool* normal) const
{
    *up = m_up;
    *lit = m_lit;
    *normal = m_normal;
}

// With a middle slice the picture stretches to the button's width; without one the left cap is the
// whole picture. The height comes from the left cap, 0 when that is missing.
void CButtonControl::GetImageSize(int* width, int* height)
{
    const Gdiplus::Bitmap* left = GetSlice(Style::kBase, Style::kUpLeft);
    *width = GetSlice(Style::kBase, Style::kUpMiddle) != nullptr ? m_buttonWidth : Width(left);
    *height = Height(left);
}

// A cleared m_normal wins over m_lit when an alternate set exists; lit then only decides whether
// the veil is drawn. Draw must call this before it tests m_dimmed, and the other two returns leave
// m_dimmed untouched.
int CButtonControl::ChooseSet()
{
    if (HasAlternateSet() && !m_normal) {
        m_dimmed = !m_lit;
        return Style::kAlternate;
    }
    if (HasLitSet() && m_lit)
        return Style::kLit;
    return Style::kBase;
}

// With a width of 100, a left cap of 10 and a right cap of 20, x up to 9 is part 0, 10 to 79 part
// 1, and 80 onwards part 2. A style without a middle slice is all part 0.
int CButtonControl::PartAt(int x) const
{
    if (GetSlice(Style::kBase, Style::kUpMiddle) == nullptr)
        return 0;
    if (x < Width(GetSlice(Style::kBase, Style::kUpLeft)))
        return 0;
    if (x < m_buttonWidth - Width(GetSlice(Style::kBase, Style::kUpRight)))
        return 1;
    return 2;
}

bool CButtonControl::IsArrowOnlyStyle() const
{
    return m_imageStyle == 15 || (m_imageStyle >= 17 && m_imageStyle <= 20);
}

bool CButtonControl::ReportState(int x, const CAliveGuard& guard)
{
    CWnd* parent = GetParent();
    if (parent == nullptr)
        return true;
    // The id and the parent's handle are read before the first send, while the button is sure to
    // exist.
    const UINT id = static_cast<UINT>(GetDlgCtrlID());
    const HWND parentWnd = parent->GetSafeHwnd();
    const LRESULT state =
        ::SendMessage(parentWnd, UWM_BUTTON_STATE, id, (m_lit ? 1 << 16 : 0) | (m_up ? 1 : 0));
    // Nothing of the button may be read past this point once the guard is marked, not even to
    // build the second message.
    if (!guard.alive)
        return false;
    // Built from the current flags after the first reply. A press on the right cap of an unlit
    // button sends 2 << 8 | 0 | 1 = 513.
    const LRESULT hit =
        ::SendMessage(parentWnd, UWM_BUTTON_HIT, id, (PartAt(x) << 8) | (m_lit ? 2 : 0) | (m_up ? 0 : 1));
    if (!guard.alive)
        return false;
    if (state == 0 && hit == 0)
        return true;
    // Refused: the press ends here; a reply of 2 undoes it.
    ::ReleaseCapture();
    // With tracking off, the button-up that still follows goes straight to default handling and
    // reports no click.
    m_tracking = false;
    if (state == 2 || hit == 2) {
        m_up = m_savedUp;
        m_lit = m_savedLit;
        Redraw(true);
    }
    return false;
}

// Works from the values saved at button-down, not the current ones, so dragging in and out does
// not change the result. A toggle with a lit set springs back up and flips lit; one without stays
// down or comes up. Under kPlain neither flag changes here.
void CButtonControl::ApplyRelease()
{
    if (m_behaviour == kPush) {
        m_up = true;
    } else if (m_behaviour == kToggle) {
        if (HasLitSet()) {
            m_up = true;
            m_lit = !m_savedLit;
        } else {
            m_up = !m_savedUp;
        }
    }
}

void CButtonControl::CommitClick()
{
    if (!m_tracking)
        return;
    // Cleared first, so the real button-up that comes later does not apply the release a second
    // time.
    m_tracking = false;
    if (m_behaviour == kPush || m_behaviour == kToggle) {
        ApplyRelease();
        Redraw(true);
    }
}

void CButtonControl::OnLButtonDown(UINT flags, CPoint point)
{
    // Must stand before the base handler, which may already lead to the button's deletion.
    const CAliveGuard guard(m_aliveHead);
    CXS3BaseWnd::OnLButtonDown(flags, point);
    if (!guard.alive)
        return;
    // With a width of 100 and a right cap of 20, a press at x below 80 is ignored here.
    if (m_arrowOnly && IsArrowOnlyStyle() &&
        point.x < m_buttonWidth - Width(GetSlice(Style::kBase, Style::kUpRight)))
        return;
    // A negative key state means Alt is held down.
    if (!m_visible || m_disabled || ::GetKeyState(VK_MENU) < 0)
        return;
    // Capture brings moves and the release to this window even when the pointer has left it.
    SetCapture();
    m_tracking = true;
    // Saved before the flip below, and before SetFocus, which sends focus messages at once and can
    // run other code, including code that deletes the button.
    m_savedUp = m_up;
    m_savedLit = m_lit;
    SetFocus();
    if (!guard.alive)
        return;
    m_up = !m_up;
    Redraw(true);
    ReportState(point.x, guard);
}

void CButtonControl::OnMouseMove(UINT flags, CPoint point)
{
    const CAliveGuard guard(m_aliveHead);
    if (m_tracking) {
        RECT client;
        GetClientRect(&client);
        const bool inside = ::PtInRect(&client, point) != FALSE;
        // Inside shows the flipped state, outside the saved one. For a button that was up, leaving
        // raises it and coming back presses it again; only such crossings redraw and report.
        const bool up = inside ? !m_savedUp : m_savedUp;
        if (up != m_up) {
            m_up = up;
            if (HasLitSet())
                m_lit = m_savedLit;
            Redraw(true);
            // A refusal with the button still alive goes on to the base handler; only a deleted
            // button returns here.
            if (!ReportState(point.x, guard) && !guard.alive)
                return;
        }
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

// For an unlit push button clicked in the middle, the press sends state 0 and hit 257; the release
// sends state 1 and hit 256 and then posts a click with 1.
void CButtonControl::OnLButtonUp(UINT flags, CPoint point)
{
    const CAliveGuard guard(m_aliveHead);
    if (m_tracking) {
        ::ReleaseCapture();
        // Cleared before any message goes out, so code run by the parent sees the press as
        // finished.
        m_tracking = false;
        RECT client;
        GetClientRect(&client);
        if (::PtInRect(&client, point)) {
            ApplyRelease();
            Redraw(true);
            // The click is posted, not sent, so the parent handles it after this handler has
            // returned and may then delete the button freely.
            if (ReportState(point.x, guard)) {
                const CWnd* parent = GetParent();
                if (parent != nullptr)
                    ::PostMessage(parent->GetSafeHwnd(), UWM_CONTROL_CLICKED,
                                  static_cast<WPARAM>(GetDlgCtrlID()),
                                  (m_lit ? 1 << 16 : 0) | (m_up ? 1 : 0));
            }
        } else if (m_up != m_savedUp) {
            // Reached when the release lies outside and no move has yet put the saved state back.
            // The parent hears of the restored state but gets no click.
            m_up = m_savedUp;
            Redraw(true);
            ReportState(point.x, guard);
        }
        if (!guard.alive)
            return;
    }
    Default();
}

void CButtonControl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // Space is swallowed; other keys are posted to the parent, and the base handler is not called.
    if (key == VK_SPACE)
        return;
    const CWnd* parent = GetParent();
    // Puts the message parameter together again from MFC's two halves: flags 0x1E and repeat 1
    // give 0x001E0001.
    if (parent != nullptr)
        ::PostMessage(parent->GetSafeHwnd(), WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | repeat));
}

void CButtonControl::OnSize(UINT type, int cx, int cy)
{
    // Stored before the base handler runs, so anything drawn from there uses the new width.
    m_buttonWidth = cx;
    CXS3BaseWnd::OnSize(type, cx, cy);
}

void CButtonControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    if (!m_visible)
        return;
    CSkinColors* scheme = GetSkinColors();
    const int set = ChooseSet();
    const bool down = !m_up && m_behaviour != kPlain;
    // The slices of one state follow each other in the enum, so first + 1 is the middle and first
    // + 2 the right cap, for up and down alike.
    const int first = down ? Style::kDownLeft : Style::kUpLeft;
    Gdiplus::Bitmap* left = GetSlice(set, first);
    Gdiplus::Bitmap* middle = GetSlice(set, first + 1);
    Gdiplus::Bitmap* right = GetSlice(set, first + 2);
    const Gdiplus::Bitmap* baseLeft = GetSlice(Style::kBase, Style::kUpLeft);
    const Gdiplus::Bitmap* baseMiddle = GetSlice(Style::kBase, Style::kUpMiddle);

    // Tests the up and down slices of the base and lit sets whatever the current state, so an
    // incomplete style shows no slices at all instead of losing its face on some clicks. A plain
    // button needs no base slices for down.
    const bool skipSlices = (m_optionBits & kCaptionOnly) != 0 || baseLeft == nullptr ||
                            (m_behaviour != kPlain && GetSlice(Style::kBase, Style::kDownLeft) == nullptr) ||
                            (HasLitSet() && (GetSlice(Style::kLit, Style::kUpLeft) == nullptr ||
                                             GetSlice(Style::kLit, Style::kDownLeft) == nullptr));
    // Replaces the clip already set on the graphics and does not restore it.
    if (clip != nullptr)
        graphics->SetClip(
            Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top),
            Gdiplus::CombineModeReplace);
    int height = 0;
    if (!skipSlices && left != nullptr) {
        graphics->SetSmoothingMode(
            static_cast<Gdiplus::SmoothingMode>(scheme->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
        // A shared style's slices live as long as any button: their joined face may be
        // kept. A button's own slices may be replaced under the same addresses.
        Gdiplus::Bitmap* face =
            m_imageStyle != kOwnImageStyle ? CButtonFaces::Get(left, middle, right, m_buttonWidth) : nullptr;
        if (face != nullptr) {
            // The size is given explicitly because GDI+ otherwise scales a bitmap by its
            // resolution.
            graphics->DrawImage(face, 0, 0, Width(face), Height(face));
            height = Height(face);
        } else {
            height = CButtonFaces::DrawSlices(graphics, left, middle, right, m_buttonWidth);
        }
    }
    // Nothing was drawn, but the veil and the focus frame still need a height: that of the middle
    // slice, else the left one, else the window.
    if (height == 0) {
        RECT client;
        GetClientRect(&client);
        height = middle != nullptr ? Height(middle) : (left != nullptr ? Height(left) : client.bottom);
    }
    height = std::max(height, Height(m_image));

    const Style& style = m_imageStyle == kOwnImageStyle ? m_ownStyle : kStyles[m_imageStyle];
    // For style 15 at width 100 with a cap 20 high, the insets 2, 1, 12, 0 give a box at (2, 1),
    // 86 wide and 19 high. The base set is measured in every state, so the caption does not jump
    // between sets.
    Gdiplus::RectF caption(static_cast<float>(style.insetLeft), static_cast<float>(style.insetTop),
                           static_cast<float>((baseMiddle != nullptr ? m_buttonWidth : Width(baseLeft)) -
                                              style.insetLeft - style.insetRight),
                           static_cast<float>(Height(baseLeft) - style.insetTop - style.insetBottom));
    // A 16 pixel wide image in a box 86 wide at x 2 lands at 2 + (86 - 16) / 2 = 37.
    if (m_image != nullptr) {
        const float x = caption.X + (caption.Width - static_cast<float>(Width(m_image))) / 2;
        const float y = caption.Y + (caption.Height - static_cast<float>(Height(m_image))) / 2;
        graphics->DrawImage(m_image, static_cast<int>(x), static_cast<int>(y), Width(m_image),
                            Height(m_image));
    } else if (!m_caption.empty()) {
        Gdiplus::StringFormat format(kNoWrapLineLimit);
        format.SetTrimming(m_trimming);
        format.SetAlignment(m_textAlignment);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        const bool fast = scheme->m_fastDrawing;
        if (!fast)
            graphics->SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(
                (m_optionBits & kSingleBitText) != 0 ? kTextHintSingleBit : kTextHintClearType));
        // A pressed button with a lit set moves its caption slightly right and down.
        if (!m_up && HasLitSet()) {
            caption.X += 0.3f;
            caption.Y += 0.3f;
        }
        const Gdiplus::Font* font = m_font;
        if (fast) {
            // The box grows by 2 to the left only; its right edge stays where it was.
            caption.X -= 2;
            caption.Width += 2;
            font = m_fastFont;
        }
        // Owns the smaller font, if one is made, and must outlive every DrawString below.
        std::unique_ptr<Gdiplus::Font> fitted;
        font = FitCaption(graphics, font, caption, format, &fitted);
        // Recorded after the shifts and the fitting, so the getters answer what was really drawn.
        m_drawnCaptionSize = font != nullptr ? font->GetSize() : 0;
        m_captionBox = caption;
        if ((m_optionBits & kCaptionShadow) != 0 && !fast) {
            Gdiplus::SolidBrush shadow{Gdiplus::Color(m_shadowColour)};
            Gdiplus::RectF moved(caption.X + 1, caption.Y + 1, caption.Width, caption.Height);
            graphics->DrawString(m_caption.c_str(), -1, font, moved, &format, &shadow);
        }
        // Four copies, each one pixel off to a side, are drawn before the ink so that the caption
        // covers their middle. Unlike the shadow, the rim is also drawn in fast mode.
        if ((m_optionBits & kCaptionOutline) != 0) {
            Gdiplus::SolidBrush rim{Gdiplus::Color(m_shadowColour)};
            for (const auto& [dx, dy] : {std::pair{-1.0f, 0.0f}, std::pair{1.0f, 0.0f},
                                         std::pair{0.0f, -1.0f}, std::pair{0.0f, 1.0f}}) {
                const Gdiplus::RectF moved(caption.X + dx, caption.Y + dy, caption.Width, caption.Height);
                graphics->DrawString(m_caption.c_str(), -1, font, moved, &format, &rim);
            }
        }
        Gdiplus::SolidBrush ink{Gdiplus::Color(m_textColour)};
        graphics->DrawString(m_caption.c_str(), -1, font, caption, &format, &ink);
    }
    // Leaves a border one pixel wide uncovered: 98 by 18 on a face of 100 by 20.
    if (m_disabled || m_dimmed) {
        Gdiplus::SolidBrush veil{Gdiplus::Color(toolkit::kDisabledVeil)};
        graphics->FillRectangle(&veil, 1, 1, m_buttonWidth - 2, height - 2);
    }
    if (m_active && !m_disabled)
        toolkit::DrawFocusFrames(graphics, m_buttonWidth, height);
}

const Gdiplus::Font* CButtonControl::FitCaption(Gdiplus::Graphics* graphics, const Gdiplus::Font* font,
                                                const Gdiplus::RectF& box,
                                                const Gdiplus::StringFormat& format,
                                                std::unique_ptr<Gdiplus::Font>* fitted) const
{
    if ((m_optionBits & kFitCaption) == 0 || font == nullptr || box.Width <= 0)
        return font;
    // Measured from a point and not in a box, so the width is that of the whole caption, uncut.
    auto widthIn = [&](const Gdiplus::Font* f) {
        Gdiplus::RectF need;
        graphics->MeasureString(m_caption.c_str(), -1, f, Gdiplus::PointF(0, 0), &format, &need);
        return need.Width;
    };
    const float whole = widthIn(font);
    if (whole <= box.Width)
        return font;
    // Below this a caption no longer reads; it is then cut as any other.
    constexpr float kSmallestSize = 6.0F;
    constexpr float kStep = 0.25F;
    Gdiplus::FontFamily family;
    font->GetFamily(&family);
    // The first guess scales by the overshoot: size 12 with a caption 80 wide in a box of 60 gives
    // 9. Text width does not follow size exactly, so the loop measures again and goes down by
    // quarters, 8.75, 8.5, until it fits or the smallest size is reached.
    float size = std::max(kSmallestSize, font->GetSize() * box.Width / whole);
    for (;;) {
        *fitted = std::make_unique<Gdiplus::Font>(&family, size, font->GetStyle(), font->GetUnit());
        // The result belongs to fitted and is valid only as long as the caller keeps it; a further
        // round replaces it.
        if (size <= kSmallestSize || widthIn(fitted->get()) <= box.Width)
            return fitted->get();
        size = std::max(kSmallestSize, size - kStep);
    }
}

// The numbers cross: type 1 is style 2 and type 2 is style 1; any other type gives style 0.
CStaticTextControl::CStaticTextControl(const tXS3WndStyle* style, int width, const wchar_t* caption,
                                       const Gdiplus::Font* font, int type)
    : CTextButtonControl(style, type == 1 ? 2 : (type == 2 ? 1 : 0), width, kPlain, caption, font)
{}

CPopupMenuButtonControl::CPopupMenuButtonControl(const tXS3WndStyle* style, int width, const wchar_t* caption,
                                                 const Gdiplus::Font* font)
    : CButtonControl(style, 15, width, kPush, caption, font)
{}

CPopupMenuButtonControl::CPopupMenuButtonControl(const tXS3WndStyle* style, int type, int width,
                                                 const wchar_t* caption, const Gdiplus::Font* font)
    : CButtonControl(style, 15, width, kPush, caption, font)
{
    // Replaces the style 15 given to the base, which serves only as a start.
    SetMenuType(type);
    // Pairs the static field with the popup of the same colour: type 2 has popup style 18 and
    // field 2, type 3 has popup style 17 and field 1.
    m_idleStyle = type == 2 ? 2 : (type == 3 ? 1 : 0);
}

void CPopupMenuButtonControl::SetMenuType(int type)
{
    static const int kPopupStyles[4] = {15, 16, 18, 17};
    // Clamped before it indexes the table, so -1 acts as 0 and 9 as 3.
    m_menuType = std::clamp(type, 0, 3);
    SetImageStyle(kPopupStyles[m_menuType]);
}

// m_menuType is kept while the static look is on, which is how switching it off finds the popup
// style again. A plain button still reports presses and clicks to the parent; only its slices stay
// in the up state.
void CPopupMenuButtonControl::SetStaticLook(bool on)
{
    if (on) {
        SetImageStyle(m_idleStyle);
        m_behaviour = kPlain;
    } else {
        SetMenuType(m_menuType);
        m_behaviour = kPush;
    }
}
