/*
 * Builds and paints a floating window of paired level meters. The window takes its pair count from
 * the engine client or its caller and makes one control over its client area; the control makes up
 * to two child meters per pair. Painting lays down the background, then the labels, and both read
 * the same skin switches and shared texture, so the ink suits the ground. On destruction each
 * level destroys its children's windows first, then deletes their objects and clears its pointers,
 * so that the destructors don't delete them again.
 */
#include "ui/window/MeterBridgeWnd.h"

#include <algorithm>
#include <cwchar>

#include <gdiplus.h>

#include "engine/services/client/VexaUserInterface.h"
#include "plugin/XSInstance.h"
#include "ui/window/MeterBridgePlacement.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/controls/MeterControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

// Shared by every meter bridge control of the process: loaded with the first, freed
// with the last.
CSharedImages gBridgeTexture({L"res\\pngs\\BackgroundTexture.png"});

constexpr tXS3WndStyle kMeterWndStyle = kBufferedWndStyle;
// The left meter sits this far left of the pair's centre beyond half its width; the
// right one this far right of the left one.
constexpr int kLeftMeterInset = 4;
constexpr int kRightMeterOffset = 8;
constexpr int kLabelFontSize = 12; // pixels
constexpr int kSmallestLabelFontSize = 8;
// The least room between two labels, pixels.
constexpr int kLabelGap = 3;

} // namespace

// ---- The control ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMeterBridgeControl, CXS3BaseWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMeterBridgeControl::CMeterBridgeControl(const tXS3WndStyle* style, int pairs, CXSInstance* context)
    : CXS3BaseWnd(style), m_pairs(std::max(0, pairs)), m_context(context), m_texture(gBridgeTexture)
{}

// After OnDestroy m_meters is already empty; the loop serves a control deleted without that step.
// The chosen label font is freed only here.
CMeterBridgeControl::~CMeterBridgeControl()
{
    for (CMeterControl* meter : m_meters)
        delete meter;
    delete m_labelFont;
}

BOOL CMeterBridgeControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateControl(TEXT("MeterBridgeControl"), rect, parent, id, owner, false))
        return FALSE;
    // The meters are children of this window and need its handle, and the redraw waits until they
    // exist.
    CreateMeters();
    if (drawNow)
        Redraw(true);
    return TRUE;
}

void CMeterBridgeControl::CreateMeters()
{
    for (int pair = 0; pair < m_pairs; ++pair) {
        for (int side = 0; side < 2; ++side) {
            auto* meter = new CMeterControl(&kMeterWndStyle, kMeterStyle);
            meter->m_maximum = kMaxLevel;
            int width = 0;
            int height = 0;
            meter->GetImageSize(&width, &height);
            // Sets the two meters evenly about the centre. For pair 1 (centre 60) and an image 10
            // wide, the left edges are 60 - 5 - 4 = 51 and 59, so the meters' own centres fall at
            // 56 and 64.
            const int left = PairCentre(pair) - width / 2 - kLeftMeterInset + side * kRightMeterOffset;
            const RECT place{left, kMeterTop, left + width, kMeterTop + height};
            const UINT id = kFirstMeterId + static_cast<UINT>(2 * pair + side);
            if (!meter->Create(&place, this, id, this, false)) {
                delete meter;
                continue;
            }
            m_meters.push_back(meter);
        }
    }
}

CMeterControl* CMeterBridgeControl::GetMeter(int index) const
{
    // Tests the list's real size, not twice m_pairs: before Create and after OnDestroy the list is
    // empty and every index gives null.
    if (index < 0 || static_cast<size_t>(index) >= m_meters.size())
        return nullptr;
    return m_meters[static_cast<size_t>(index)];
}

void CMeterBridgeControl::OnDestroy()
{
    // Windows sends WM_DESTROY to a parent before its children, so the meters' windows still exist
    // here. Each goes before the object that serves its messages.
    for (CMeterControl* meter : m_meters) {
        if (meter->m_hWnd != nullptr)
            meter->DestroyWindow();
        delete meter;
    }
    m_meters.clear();
    CXS3BaseWnd::OnDestroy();
}

void CMeterBridgeControl::Draw(Gdiplus::Graphics* graphics, const RECT*)
{
    // The clip rectangle is ignored and the whole client area drawn. A client rectangle starts at
    // 0, 0, so right and bottom are the width and height.
    RECT client{0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &client);
    DrawBackground(graphics, client.right, client.bottom);
    DrawLabels(graphics, client.bottom);
}

void CMeterBridgeControl::DrawBackground(Gdiplus::Graphics* graphics, int width, int height)
{
    const Gdiplus::Rect area(0, 0, width, height);
    const CSkinColors* skin = GetSkinColors();
    if (skin->m_fastDrawing) {
        // The flat look: one solid colour between two edge lines.
        Gdiplus::SolidBrush edge{Gdiplus::Color(0xFF606060)};
        graphics->FillRectangle(&edge, area);
        Gdiplus::SolidBrush flat{Gdiplus::Color(kFlatFill)};
        // Covers all but the first and last columns: at width 120 it fills columns 1 to 118 and
        // leaves the edge colour at 0 and 119.
        graphics->FillRectangle(&flat, 1, 0, std::max(0, width - 2), height);
        return;
    }
    // Without a texture the shade below is the whole ground and uses opaque colours; with one, its
    // translucent colours let the tiles show through.
    Gdiplus::Bitmap* texture = skin->m_detailDrawing ? m_texture.Get().GetImage(0) : nullptr;
    if (texture != nullptr) {
        Gdiplus::TextureBrush tile(texture);
        graphics->FillRectangle(&tile, area);
    }
    // From the left edge to the middle, mirrored onto the right half.
    const int half = std::max(1, width / 2);
    Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, 0), Gdiplus::Point(half, 0),
                                       Gdiplus::Color(texture != nullptr ? kShadeEdge : kPlainEdge),
                                       Gdiplus::Color(texture != nullptr ? kShadeMiddle : kPlainMiddle));
    // The change steepens towards the middle: at width 120 the half is 60, and x = 24 (position
    // 0.4) has gone only a quarter of the way to the middle colour. The flipped tiling mirrors
    // this on the right.
    const Gdiplus::REAL factors[] = {0.0F, 0.25F, 0.5F, 0.75F, 1.0F};
    const Gdiplus::REAL positions[] = {0.0F, 0.4F, 0.7F, 0.9F, 1.0F};
    shade.SetBlend(factors, positions, 5);
    shade.SetWrapMode(Gdiplus::WrapModeTileFlipX);
    graphics->FillRectangle(&shade, area);
}

void CMeterBridgeControl::DrawLabels(Gdiplus::Graphics* graphics, int height)
{
    const CSkinColors* skin = GetSkinColors();
    graphics->SetTextRenderingHint(skin->m_fastDrawing ? Gdiplus::TextRenderingHintSingleBitPerPixel
                                                       : Gdiplus::TextRenderingHintAntiAlias);
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    // Black on the light grounds; the editor's texture is dark, so over it the labels
    // take the light ink of the editor's header.
    const bool dark = !skin->m_fastDrawing && skin->m_detailDrawing && m_texture.Get().GetImage(0) != nullptr;
    Gdiplus::SolidBrush ink{Gdiplus::Color(dark ? kLightLabel : kDarkLabel)};
    Gdiplus::Font* font = LabelFont(graphics);
    if (font == nullptr)
        return;
    for (int pair = 0; pair < m_pairs; ++pair) {
        const std::wstring label = LabelOf(pair);
        const int left = PairCentre(pair) - kLabelWidth / 2;
        // Boxes 40 wide on centres 30 apart overlap by 10 pixels, so the font size, not the box,
        // keeps the labels apart. At height 148 they span y 128 to 148.
        const Gdiplus::RectF box(
            static_cast<Gdiplus::REAL>(left), static_cast<Gdiplus::REAL>(height - kLabelHeight),
            static_cast<Gdiplus::REAL>(kLabelWidth), static_cast<Gdiplus::REAL>(kLabelHeight));
        graphics->DrawString(label.c_str(), -1, font, box, &centred, &ink);
    }
}

std::wstring CMeterBridgeControl::LabelOf(int pair)
{
    // Holds the longest case: two numbers of up to 11 characters with sign, the slash and the
    // terminating null, 11 + 1 + 11 + 1 = 24.
    wchar_t label[24];
    swprintf(label, 24, L"%d/%d", 2 * pair + 1, 2 * pair + 2);
    return label;
}

Gdiplus::Font* CMeterBridgeControl::LabelFont(Gdiplus::Graphics* graphics)
{
    // The choice depends on the pair count, which only the constructor sets, so one font serves
    // the control's whole life. Null comes back only when there are no pairs.
    if (m_labelFont != nullptr || m_pairs == 0)
        return m_labelFont;
    // Arial 12 pixels bold, smaller only as far as the widest label must shrink to keep a
    // gap to its neighbours ("11/12" and up touch at 12 pixels, 30 pixels apart).
    const std::wstring widest = LabelOf(m_pairs - 1);
    for (int size = kLabelFontSize; size >= kSmallestLabelFontSize; --size) {
        auto* font = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), static_cast<Gdiplus::REAL>(size),
                                       Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        Gdiplus::RectF bounds;
        graphics->MeasureString(widest.c_str(), -1, font, Gdiplus::PointF(0.0F, 0.0F),
                                Gdiplus::StringFormat::GenericTypographic(), &bounds);
        // Fits when at most 30 - 3 = 27 pixels wide. The smallest size is taken even if too wide,
        // so the loop always ends with a font.
        if (bounds.Width <= static_cast<Gdiplus::REAL>(kPairSpacing - kLabelGap) ||
            size <= kSmallestLabelFontSize) {
            m_labelFont = font;
            break;
        }
        delete font;
    }
    return m_labelFont;
}

// ---- The window ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMeterBridgeWnd, CWnd)
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMeterBridgeWnd::CMeterBridgeWnd(CXSInstance* context) : CMeterBridgeWnd(context, OutputPairsOf(context)) {}

CMeterBridgeWnd::CMeterBridgeWnd(CXSInstance* context, int pairs)
    : m_context(context), m_pairs(std::max(0, pairs))
{}

CMeterBridgeWnd::~CMeterBridgeWnd()
{
    delete m_control;
}

int CMeterBridgeWnd::OutputPairsOf(CXSInstance* context)
{
    if (context == nullptr || context->m_pEngine == nullptr)
        return 0;
    // Whole pairs only: five outputs give two pairs.
    return static_cast<CVexaUserInterface*>(context->m_pEngine)->GetOutputCount() / 2;
}

void CMeterBridgeWnd::GetWindowSize(int* width, int* height) const
{
    // Either pointer may be null. Three pairs need 3 * 30 + 30 = 120 pixels inside the frame,
    // which puts the outer centres, 30 and 90, equally far from the edges.
    if (width != nullptr)
        *width = m_pairs * CMeterBridgeControl::kPairSpacing + CMeterBridgeControl::kFirstCentre +
                 2 * ::GetSystemMetrics(SM_CXDLGFRAME);
    if (height != nullptr)
        *height = kControlHeight + ::GetSystemMetrics(SM_CYSMCAPTION) + ::GetSystemMetrics(SM_CYDLGFRAME);
}

BOOL CMeterBridgeWnd::Create(const RECT& rect, CWnd* editor)
{
    m_editor = AfxHwndOf(editor);
    // A window of its own above the editor (owned, not a child of it): it may stand
    // outside the editor's area, where the editor places it.
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, kTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU, rect,
                  editor, 0))
        return FALSE;
    RECT client{0, 0, 0, 0};
    GetClientRect(&client);
    const tXS3WndStyle style = kBufferedWndStyle;
    m_control = new CMeterBridgeControl(&style, m_pairs, m_context);
    // If the control fails, the window still opens, without meters, and GetControl returns null.
    if (!m_control->Create(&client, this, kControlId, nullptr, true)) {
        delete m_control;
        m_control = nullptr;
    }
    ShowWindow(SW_SHOW);
    return TRUE;
}

// Skips the base handler, which would destroy the window at once. The 0 sent as wParam means hide;
// without an editor, closing does nothing.
void CMeterBridgeWnd::OnClose()
{
    // The editor destroys and deletes this window: posted, so that it happens after this
    // handler has returned, never inside it.
    if (m_editor != nullptr)
        ::PostMessage(m_editor, UWM_SHOW_METER_BRIDGE, 0, 0);
}

void CMeterBridgeWnd::OnDestroy()
{
    // The place must be read now, while the window still has its handle.
    RECT place{0, 0, 0, 0};
    GetWindowRect(&place);
    WriteMeterWndPos(POINT{place.left, place.top});
    if (m_control != nullptr) {
        if (m_control->m_hWnd != nullptr)
            m_control->DestroyWindow();
        delete m_control;
        m_control = nullptr;
    }
    CWnd::OnDestroy();
}
