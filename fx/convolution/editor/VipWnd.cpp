#include "fx/convolution/editor/VipWnd.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fx/convolution/editor/InputLevelsGroup.h"
#include "fx/convolution/editor/MicControlsGroup.h"
#include "fx/convolution/editor/PlacementGroup.h"
#include "fx/convolution/editor/RoutingMatrix.h"
#include "fx/convolution/editor/SpaceSelection.h"
#include "fx/convolution/editor/VipPanel.h"
#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/ModuleState.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr tXS3WndStyle kWindowStyle{20, 7, 0, 25, 0};
constexpr tXS3WndStyle kPanelStyle = kBufferedWndStyle;
constexpr uint32_t kRefreshMs = 40;
constexpr int kMasterGroup = 4;
// The acoustic space panel with its instrument selector, the "File" button below the
// selectors (the effect's only way to its file menu) and without the product logo.
constexpr uint32_t kSpaceOptions =
    CSpaceSelection::kInstrumentSelector | CSpaceSelection::kFileButton | CSpaceSelection::kNoProductLogo;
// The placement panel with the product picture beside its 378-pixel room.
constexpr uint32_t kPlacementOptions = CPlacementGroup::kProductPicture;
constexpr int kPlacementArea = 378;
// The input panel: knobs in one centred column and a live bypass switch.
constexpr uint32_t kInputOptions =
    CInputLevelsGroup::kKnobs | CInputLevelsGroup::kLiveBypass | CInputLevelsGroup::kCentred;
// The group panel: the group's name as its caption and the microphone model panels.
constexpr uint32_t kGroupOptions = CMicControlsGroup::kGroupName | CMicControlsGroup::kModelPanels;

enum
{
    kSpaceSlot = 0,
    kPlacementSlot,
    kInputSlot,
    kRoutingSlot,
    kGroupSlot,
    kSlotCount
};

// The background texture and its brush, shared by every editor window of the process:
// made with the first window, freed with the last.
int g_liveWindows = 0;
CBitmapResLoader* g_texture = nullptr;
Gdiplus::TextureBrush* g_textureBrush = nullptr;
// The texture's mean brightness (relative luminance, 0 to 1), which decides the ink of
// the labels drawn over it.
double g_textureLuminance = 0.0;

// The relative luminance of the picture's mean colour, from a grid of at most 32 x 32
// of its pixels.
double MeanLuminance(Gdiplus::Bitmap* picture)
{
    const UINT width = picture->GetWidth();
    const UINT height = picture->GetHeight();
    const UINT stepX = std::max(1u, width / 32);
    const UINT stepY = std::max(1u, height / 32);
    double sum = 0.0;
    int count = 0;
    for (UINT y = 0; y < height; y += stepY) {
        for (UINT x = 0; x < width; x += stepX) {
            Gdiplus::Color c;
            if (picture->GetPixel(INT(x), INT(y), &c) != Gdiplus::Ok)
                continue;
            sum += toolkit::RelativeLuminance(c);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

void AcquireSharedImages()
{
    if (g_liveWindows++ > 0)
        return;
    auto* texture = new CBitmapResLoader();
    if (!texture->LoadFromModule(L"res\\pngs\\BackgroundTexture.png", L"PNG", true) ||
        texture->GetImage() == nullptr) {
        // Without the picture the window paints its plain gradient.
        delete texture;
        return;
    }
    g_texture = texture;
    g_textureLuminance = MeanLuminance(texture->GetImage());
    auto* brush = new Gdiplus::TextureBrush(texture->GetImage());
    if (brush->GetLastStatus() == Gdiplus::Ok)
        g_textureBrush = brush;
    else
        delete brush;
}

void ReleaseSharedImages()
{
    if (g_liveWindows == 0 || --g_liveWindows > 0)
        return;
    delete g_textureBrush;
    g_textureBrush = nullptr;
    delete g_texture;
    g_texture = nullptr;
}

// A horizontal or vertical gradient with the given blend.
void FillGradient(Gdiplus::Graphics* graphics, const Gdiplus::Point& from, const Gdiplus::Point& to,
                  Gdiplus::ARGB start, Gdiplus::ARGB end, const Gdiplus::REAL (&factors)[5],
                  const Gdiplus::Rect& area, Gdiplus::WrapMode wrap)
{
    static const Gdiplus::REAL kPositions[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    Gdiplus::LinearGradientBrush brush(from, to, Gdiplus::Color(start), Gdiplus::Color(end));
    brush.SetWrapMode(wrap);
    brush.SetGammaCorrection(TRUE);
    brush.SetBlend(factors, kPositions, 5);
    graphics->FillRectangle(&brush, area);
}

} // namespace

tVipFitRect FitImageRect(int imageWidth, int imageHeight, int x, int y, int width, int height, bool stretch)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return {x, y, 0, 0};
    if (!stretch && imageWidth <= width && imageHeight <= height)
        return {x + (width - imageWidth) / 4, y + (height - imageHeight) / 4, imageWidth, imageHeight};
    const double scale = std::min(double(width) / imageWidth, double(height) / imageHeight);
    const int scaledWidth = int(std::floor(scale * imageWidth + 0.5));
    const int scaledHeight = int(std::floor(scale * imageHeight + 0.5));
    const int cx = (width - scaledWidth) / 4;
    const int cy = (height - scaledHeight) / 4;
    return {x + cx, y + cy, width - 2 * cx, height - 2 * cy};
}

BEGIN_MESSAGE_MAP(CVipWnd, CXS3BaseWnd)
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
ON_WM_PARENTNOTIFY()
ON_WM_CLOSE()
ON_WM_TIMER()
// The panels have acted on these already; the host never sees them.
ON_MESSAGE(UWM_CONTROL_CLICKED, OnPanelMessage)
ON_MESSAGE(UWM_VALUE_CHANGED, OnPanelMessage)
ON_MESSAGE(0xBA9F, OnPanelMessage)
ON_MESSAGE(0xBAA1, OnPanelMessage)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnPanelMessage)
ON_MESSAGE(UWM_BUTTON_HIT, OnButtonHit)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

CVipWnd::CVipWnd(const tXS3WndStyle* style, CQFXHostFXProxy* proxy, CVPulseUIData* model, uint32_t refreshMs,
                 bool refreshEnabled)
    : CXS3BaseWnd(style), m_gradientStart(0x58000201), m_gradientEnd(0x18000501), m_proxy(proxy),
      m_refreshMs(refreshMs), m_model(model), m_refreshEnabled(refreshEnabled)
{}

CVipWnd::~CVipWnd()
{
    // The window and its panels go while this class's parts still exist.
    Destroy();
    DestroyPanels();
}

CVipWnd* CVipWnd::CreateEditor(CVPulseUIData* model, CQFXHostFXProxy* proxy, bool refreshEnabled)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return new CVipWnd(&kWindowStyle, proxy, model, kRefreshMs, refreshEnabled);
}

namespace {
// The editor draws its pictures with GDI+, which a host that loads only the effects
// library runs for no one else. The first editor starts it and it runs until the process
// ends: the editor's shared pictures live as long as the library, and GDI+ may be
// stopped neither before them nor while the library unloads.
ULONG_PTR g_gdiplusToken = 0;

IVpEditor* MakeVipEditor(CVPulseUIData* model, CQFXHostFXProxy* proxy)
{
    if (g_gdiplusToken == 0) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
            g_gdiplusToken = 0;
    }
    // The interface refreshes the window from the host's idle calls.
    return CVipWnd::CreateEditor(model, proxy, false);
}
} // namespace

void RegisterVipEditor()
{
    SetVPulseEditorMaker(&MakeVipEditor);
}

int CVipWnd::LiveWindows()
{
    return g_liveWindows;
}

bool CVipWnd::HasBackgroundBrush()
{
    return g_textureBrush != nullptr;
}

bool CVipWnd::DrawsDarkBackground()
{
    // Light ink (0.77 relative luminance) keeps 4.5:1 over a backdrop of at most 0.13;
    // the grey the window paints without the texture is lighter.
    const CSkinColors* skin = GetSkinColors();
    return g_textureBrush != nullptr && skin->m_detailDrawing && !skin->m_fastDrawing &&
           g_textureLuminance <= 0.13;
}

BOOL CVipWnd::Create(HWND parent, DWORD style)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_hWnd != nullptr)
        return FALSE;
    AcquireSharedImages();
    m_sharedHeld = true;
    LPCTSTR windowClass = AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
    RECT rect{0, 0, kWidth, kHeight};
    DWORD windowStyle = style;
    if (parent == nullptr) {
        // A window of its own is sized so that its inside, not its frame, is 850 x 400:
        // every panel shows whole.
        windowStyle = kPopupStyle;
        ::AdjustWindowRectEx(&rect, windowStyle, FALSE, WS_EX_CONTROLPARENT);
        ::OffsetRect(&rect, -rect.left, -rect.top);
    }
    if (!CreateEx(WS_EX_CONTROLPARENT, windowClass, TEXT("VexaPulseVi"), windowStyle, rect,
                  parent != nullptr ? CWnd::FromHandle(parent) : nullptr, 0, nullptr, nullptr)) {
        ReleaseSharedImages();
        m_sharedHeld = false;
        return FALSE;
    }
    m_ui.SetOwner(m_hWnd);
    if (m_model != nullptr)
        m_model->SetUi(&m_ui);
    AfterCreate(true);
    if (parent == nullptr)
        ShowWindow(SW_SHOW);
    ::DragAcceptFiles(m_hWnd, TRUE);
    return TRUE;
}

void CVipWnd::Destroy()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_model != nullptr && m_sharedHeld)
        m_model->SetUi(nullptr);
    if (m_hWnd != nullptr) {
        ::DragAcceptFiles(m_hWnd, FALSE);
        DestroyWindow();
    }
    if (m_sharedHeld) {
        ReleaseSharedImages();
        m_sharedHeld = false;
    }
}

HWND CVipWnd::Open(HWND parent)
{
    return Create(parent, parent != nullptr ? WS_CHILD | WS_VISIBLE : 0) ? m_hWnd : nullptr;
}

void CVipWnd::Close()
{
    Destroy();
}

void CVipWnd::AfterCreate(bool redraw)
{
    if (m_font10 == nullptr) {
        m_font10 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 10.0f,
                                                   Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        m_font9 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold,
                                                  Gdiplus::UnitPixel);
    }
    if (m_model != nullptr)
        m_model->Reset(kFxMark);
    Layout(redraw);
    if (m_refreshEnabled && m_timer == 0)
        m_timer = SetTimer(kRefreshTimer, m_refreshMs);
    if (redraw) {
        RenderAll();
        Present();
    }
    if (m_model != nullptr)
        m_model->Dirty().Rewind(m_model->GetParameterCount());
}

int CVipWnd::ClientWidth() const
{
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    return client.right;
}

int CVipWnd::ClientHeight() const
{
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    return client.bottom;
}

RECT CVipWnd::PanelRect(int slot) const
{
    RECT rect{};
    if (m_panels[slot] == nullptr || m_panels[slot]->m_hWnd == nullptr)
        return rect;
    ::GetWindowRect(m_panels[slot]->m_hWnd, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

CVipPanel* CVipWnd::GetPanel(UINT id) const
{
    return id >= kSpaceId && id < kSpaceId + UINT(kSlotCount) ? m_panels[id - kSpaceId] : nullptr;
}

void CVipWnd::Place(int slot, CVipPanel* panel, const RECT& rect, bool redraw)
{
    delete m_panels[slot];
    m_panels[slot] = panel;
    panel->Create(&rect, this, kSpaceId + UINT(slot), this, redraw);
}

void CVipWnd::Layout(bool redraw)
{
    const int width = ClientWidth();
    const int height = ClientHeight();
    RebuildPlacementPanel(redraw);
    const RECT placement = PanelRect(kPlacementSlot);
    Place(kInputSlot, new CInputLevelsGroup(&kPanelStyle, L"INPUT", m_model, kInputOptions, m_font10.get()),
          RECT{4, 10, 71, height - 14}, redraw);
    const RECT input = PanelRect(kInputSlot);
    Place(kSpaceSlot, new CSpaceSelection(&kPanelStyle, m_model, kSpaceOptions, m_font10.get(), 0),
          RECT{input.right + 4, 10, placement.left - 4, 253}, redraw);
    Place(kRoutingSlot,
          new CRoutingMatrix(&kPanelStyle, L"MIC TO FX BUS ROUTING", m_model, m_font10.get(), true),
          RECT{585, placement.bottom + 4, width - 4, input.bottom}, redraw);
    RebuildGroupPanel(redraw);
}

void CVipWnd::RebuildPlacementPanel(bool redraw)
{
    const int width = ClientWidth();
    Place(kPlacementSlot,
          new CPlacementGroup(&kPanelStyle, kPlacementArea, m_model, kPlacementOptions, 0, m_font10.get()),
          RECT{width - 452, 10, width - 4, 253}, redraw);
}

void CVipWnd::RebuildGroupPanel(bool redraw)
{
    delete m_panels[kGroupSlot];
    m_panels[kGroupSlot] = nullptr;
    if (m_model == nullptr || !m_model->IsGroupActive(m_model->GetCurrentGroup()))
        return;
    const RECT space = PanelRect(kSpaceSlot);
    const RECT routing = PanelRect(kRoutingSlot);
    Place(kGroupSlot,
          new CMicControlsGroup(&kPanelStyle, L"", m_model->GetCurrentGroup(), m_model, 4, kGroupOptions,
                                m_font10.get(), CGroupControl::kDropDown),
          RECT{space.left, space.bottom + 4, space.left + 506, routing.bottom}, redraw);
}

void CVipWnd::DestroyPanels()
{
    for (CVipPanel*& panel : m_panels) {
        delete panel;
        panel = nullptr;
    }
}

void CVipWnd::RenderAndPresent()
{
    RenderAll();
    Present();
}

void CVipWnd::Refresh()
{
    // A menu open over a panel: the changes wait for the next refresh after it closes.
    if (m_model == nullptr || m_hWnd == nullptr || CVipMenuScope::AnyOpen())
        return;
    m_model->Idle(kFxMark);
    RefreshChangedControls(true);
    m_model->Dirty().Rewind(m_model->GetParameterCount());
}

void CVipWnd::RefreshChangedControls(bool redraw)
{
    if (m_model == nullptr)
        return;
    auto tell = [&](int slot, int id, const tFXValue& value) {
        if (m_panels[slot] != nullptr)
            m_panels[slot]->OnParamChanged(id, value, redraw);
    };
    for (int id = m_model->Dirty().Next(); id >= 0; id = m_model->Dirty().Next()) {
        tFXValue value;
        m_model->GetValue(id, value);
        if (id >= kMicGroupBaseId && id < MicGroupBaseId(kMicGroupKinds)) {
            const int parameter = (id - kMicGroupBaseId) % kGpCount;
            const CMicGroupData* group = m_model->GetGroup((id - kMicGroupBaseId) / kGpCount);
            const int kind = group != nullptr ? group->Kind() : -1;
            // The group panel shows the current group. Its microphone model panels read
            // their own group's models whatever group's changed; the sum-to-mono switch
            // takes the value it is handed, so only the shown group's lights it.
            if (kind == m_model->GetCurrentGroup() ||
                (parameter >= kGpOriginalModel && parameter < kGpSumToMono))
                tell(kGroupSlot, parameter, value);
            if (parameter >= 9 && parameter <= 11) {
                tell(kPlacementSlot, id, value);
                tell(kRoutingSlot, id, value);
            }
        } else if (id >= 61 && id <= 68) {
            tell(kInputSlot, id, value);
        } else if (id >= 0 && id <= 60) {
            tell(kPlacementSlot, id, value);
            tell(kSpaceSlot, id, value);
        } else if (id >= 73 && id <= 126) {
            tell(kRoutingSlot, id, value);
        } else if (id == vpid::kPlacementsReloaded || id == vpid::kGroupChanged) {
            // A new set or preset set: the panels that depend on it are made again, so
            // that the ids after this one reach the new panels.
            tell(kSpaceSlot, id, value);
            RebuildPlacementPanel(false);
            RebuildGroupPanel(false);
            RenderAndPresent();
            if (id == vpid::kPlacementsReloaded)
                RenderAndPresent();
        } else if (id == vpid::kBankChanged) {
            tell(kSpaceSlot, id, value);
            RebuildGroupPanel(false);
            tell(kRoutingSlot, 1, value);
        }
    }
}

void CVipWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    const int width = ClientWidth();
    const int height = ClientHeight();
    const CSkinColors* skin = GetSkinColors();
    graphics->SetSmoothingMode(
        static_cast<Gdiplus::SmoothingMode>(skin->GetSmoothingMode(CSkinColors::kSmoothingAntiAlias)));
    // The fills cover only what the clip leaves: the brushes are placed by the window's
    // corner, so a part filled alone holds the pixels the whole fill would, and GDI+
    // works out every pixel of the rectangle it is given, clipped or not.
    Gdiplus::Rect shown(0, 0, width, height);
    if (clip != nullptr) {
        const Gdiplus::Rect clipped(clip->left, clip->top, clip->right - clip->left,
                                    clip->bottom - clip->top);
        graphics->SetClip(clipped);
        Gdiplus::Rect::Intersect(shown, shown, clipped);
    }
    const bool flat = skin->m_fastDrawing;
    if (flat) {
        Gdiplus::SolidBrush fill{Gdiplus::Color(0xFF949695)};
        graphics->FillRectangle(&fill, 1, 0, width - 2, height);
    } else if (skin->m_detailDrawing && g_textureBrush != nullptr) {
        graphics->FillRectangle(g_textureBrush, shown);
        static const Gdiplus::REAL kFactors[5] = {0.0f, 0.4f, 0.7f, 0.9f, 1.0f};
        FillGradient(graphics, Gdiplus::Point(0, 0), Gdiplus::Point(std::max(1, (width - 1) / 2), 0),
                     m_gradientStart, m_gradientEnd, kFactors, shown, Gdiplus::WrapModeTileFlipX);
    } else {
        Gdiplus::LinearGradientBrush fill(Gdiplus::Point(0, 0), Gdiplus::Point(std::max(1, width - 1), 0),
                                          Gdiplus::Color(0xFF9FA4A0), Gdiplus::Color(0xFF787A79));
        fill.SetGammaCorrection(TRUE);
        graphics->FillRectangle(&fill, shown);
    }
    if (!flat) {
        Gdiplus::Pen left{Gdiplus::Color(0x35000000)};
        Gdiplus::Pen right{Gdiplus::Color(0x40000000)};
        graphics->DrawLine(&left, 0, 0, 0, height);
        graphics->DrawLine(&right, width - 1, 0, width - 1, height);
        static const Gdiplus::REAL kTopFactors[5] = {0.0f, 0.2f, 0.4f, 0.6f, 1.0f};
        static const Gdiplus::REAL kBottomFactors[5] = {0.0f, 0.4f, 0.6f, 0.8f, 1.0f};
        FillGradient(graphics, Gdiplus::Point(0, 0), Gdiplus::Point(0, 12), 0x90FFFFFF, 0x00FFFFFF,
                     kTopFactors, Gdiplus::Rect(0, 0, width, 12), Gdiplus::WrapModeTileFlipXY);
        FillGradient(graphics, Gdiplus::Point(0, height - 13), Gdiplus::Point(0, height), 0x00000000,
                     0x90000000, kBottomFactors, Gdiplus::Rect(0, height - 12, width, 12),
                     Gdiplus::WrapModeTileFlipXY);
    }
    DrawLogo(graphics);
}

void CVipWnd::DrawLogo(Gdiplus::Graphics* graphics)
{
    if (m_model == nullptr || m_model->GetCurrentGroup() != kMasterGroup || m_panels[kGroupSlot] == nullptr ||
        m_panels[kRoutingSlot] == nullptr)
        return;
    CBitmapResLoader logo;
    if (!logo.LoadFromModule(L"res\\pngs\\KORVELLogoFlat.png", L"PNG", true) || logo.GetImage() == nullptr)
        return;
    const RECT group = PanelRect(kGroupSlot);
    Gdiplus::Bitmap* image = logo.GetImage();
    const tVipFitRect fit =
        FitImageRect(int(image->GetWidth()), int(image->GetHeight()), group.left + 4, group.top + 37,
                     group.right - group.left - 8, group.bottom - group.top - 41, true);
    // Stretched several times its size: smoothly, not in steps.
    const Gdiplus::InterpolationMode interpolation = graphics->GetInterpolationMode();
    graphics->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics->DrawImage(image, Gdiplus::Rect(fit.x, fit.y, fit.width, fit.height));
    graphics->SetInterpolationMode(interpolation);
}

void CVipWnd::OnDestroy()
{
    if (m_timer != 0) {
        KillTimer(kRefreshTimer);
        m_timer = 0;
    }
    DestroyPanels();
    CXS3BaseWnd::OnDestroy();
}

void CVipWnd::OnLButtonDown(UINT flags, CPoint point)
{
    SetFocus();
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CVipWnd::OnClose()
{
    // The host decides whether the editor closes.
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::SendMessage(parent, UWM_POPUP_CLOSING, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CVipWnd::OnTimer(UINT_PTR id)
{
    if (id == kRefreshTimer && m_refreshEnabled)
        Refresh();
    Default();
}

LRESULT CVipWnd::OnButtonHit(WPARAM wParam, LPARAM lParam)
{
    // The group panel's caption, at the start of a press on its left end.
    if (wParam != kGroupId || ((lParam >> 8) & 0xFF) != 0 || (lParam & 1) == 0 || m_model == nullptr ||
        m_panels[kGroupSlot] == nullptr)
        return 0;
    const RECT group = PanelRect(kGroupSlot);
    POINT at{group.left + 15, group.top + 10};
    ::ClientToScreen(m_hWnd, &at);
    CMenu menu;
    menu.CreatePopupMenu();
    for (int i = 0; i < m_model->GetGroupSlotCount(); ++i) {
        bool active = false;
        bool current = false;
        const std::string text = m_model->GetGroupMenuText(i, &active, &current);
        const UINT flags =
            MF_STRING | (current ? UINT(MF_CHECKED) : 0u) | (active ? 0u : UINT(MF_GRAYED | MF_DISABLED));
        menu.AppendMenu(flags, UINT_PTR(i + 1), text.c_str());
    }
    int chosen = 0;
    {
        const CVipMenuScope open;
        chosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, this);
    }
    if (chosen > 0)
        m_model->ChooseGroup(chosen - 1);
    return 2;
}

void CVipWnd::OnDropFiles(HDROP drop)
{
    ::SetForegroundWindow(m_hWnd);
    if (m_model != nullptr)
        m_model->OnDropFiles(drop);
    ::DragFinish(drop);
}
