/*
 * Stacks four child views from top to bottom and stands between them and the editor window. A
 * change in one view arrives as a message and either goes out to the views as an update code or is
 * sent on to the editor window. Layout gives the views their places and can make the page as high
 * as their sum; its m_laying flag keeps the size messages this causes from starting a second pass.
 * Values queued by the parameter pages are written when the model asks for it or when the page is
 * hidden.
 */
#include "ui/instedit/editpage/PluginEditorEditPage.h"

#include <algorithm>
#include <cstring>

#include "ui/instedit/editpage/DimensionsWnd.h"
#include "ui/instedit/editpage/EditPageState.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/instedit/wave/WaveWnd.h"
#include "ui/toolkit/PanelShade.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/SkinColors.h"
#include "utils/MemoryReader.h"

namespace {

constexpr Gdiplus::ARGB kFlatFill = 0xFF949695;
constexpr Gdiplus::ARGB kGradientLeft = 0xFF9FA4A0;
constexpr Gdiplus::ARGB kGradientRight = 0xFF787A79;
// The top byte is alpha: 0x35 is 53 of 255, about 21 percent black, so the ground shows through
// the edge line.
constexpr Gdiplus::ARGB kLeftEdge = 0x35000000;
constexpr Gdiplus::ARGB kRightEdge = 0x40000000;

// Raised by the constructor and lowered by the destructor without a lock, so pages have to be made
// and destroyed on one thread.
int g_pageCount = 0;

// Takes the pointer by reference so that the page's member is null afterwards and the null checks
// elsewhere hold. The window goes before the object; a view whose window was never created is just
// deleted.
template <typename T> void DestroyView(T*& view)
{
    if (view != nullptr && view->m_hWnd != nullptr)
        view->DestroyWindow();
    delete view;
    view = nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CPluginEditorEditPage, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(UWM_VIEW_RELAYOUT, OnViewRelayout)
ON_MESSAGE(WM_SHOWWINDOW, OnShowWindowMessage)
ON_MESSAGE(UWM_DIMENSION_CHANGED, OnDimensionChanged)
ON_MESSAGE(UWM_PARAM_VALUE_CHANGED, OnParamValueChanged)
ON_MESSAGE(UWM_LOOP_CHANGED, OnLoopChanged)
ON_MESSAGE(UWM_EDIT_MODEL_CHANGED, OnModelChanged)
ON_MESSAGE(UWM_SELECT_INSTRUMENT, OnForEditor)
ON_MESSAGE(UWM_EDIT_SELECTION_CHANGED, OnForEditor)
ON_MESSAGE(UWM_DIMENSION_TYPE_CHANGED, OnForEditor)
END_MESSAGE_MAP()

CPluginEditorEditPage::CPluginEditorEditPage(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd,
                                             std::function<std::vector<tEditableInstrument>()> instruments)
    : CXS3BaseWnd(style), m_model(model), m_editorWnd(editorWnd), m_instruments(std::move(instruments))
{
    ++g_pageCount;
}

CPluginEditorEditPage::~CPluginEditorEditPage()
{
    // The window must go while this is still a CPluginEditorEditPage: once the base destructor
    // runs, virtual calls no longer reach this class, and OnDestroy would not free the views.
    if (m_hWnd != nullptr)
        DestroyWindow();
    --g_pageCount;
}

int CPluginEditorEditPage::GetPageCount()
{
    return g_pageCount;
}

BOOL CPluginEditorEditPage::Create(const RECT& rect, CWnd* parent, UINT id)
{
    // Created without WS_VISIBLE, so UpdateShown passes nothing on until the page is shown.
    if (!CXS3BaseWnd::Create(nullptr, TEXT("VexaPluginEditPage"),
                             WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id, nullptr,
                             nullptr))
        return FALSE;
    CreateViews();
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height(), true);
    // A drag's queued value belongs to the instrument and history it was made in: the
    // model has it written before it changes either.
    if (m_model != nullptr)
        m_model->SetPendingEditWriter([this] { CommitPendingEdits(); });
    return TRUE;
}

void CPluginEditorEditPage::CreateViews()
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const tXS3WndStyle style = GetStyleRecord();
    const CRect barRect(0, 0, width, kSelectBarHeight);
    // The views tell the page what they changed (see the header).
    m_selectBar = new CEditSelectWnd(&style, m_model, this, m_instruments);
    m_selectBar->Create(&barRect, this, kSelectBarId, this, false);
    auto* wave = new CWaveWnd(&style, m_model, this);
    const CRect waveRect(0, 0, width, kWaveViewHeight);
    wave->Create(&waveRect, this, kWaveViewId, this, false);
    m_waveView = wave;
    m_parameters = new CParametersWnd(&style, m_model, this);
    // Without a call to SetEditorLook the flag is false and the panels keep their default colours;
    // passing the zero-initialised members would make them transparent black.
    if (m_editorColours)
        m_parameters->SetPanelColours(m_edgeColour, m_middleColour);
    m_parameters->Create(CRect(0, 0, width, CParametersWnd::GetContentHeight()), this, kParametersId, this);
    m_dimensions = new CDimensionsWnd(&style, m_model, this);
    // The mode has to be set before GetHeight is asked below, or the window would be created with
    // the height of another mode.
    m_dimensions->SetDisplayMode(m_dimensionDisplay, false);
    const CRect dimensionsRect(0, 0, width, m_dimensions->GetHeight());
    m_dimensions->Create(&dimensionsRect, this, kDimensionsId, this, false);
}

void CPluginEditorEditPage::OnDestroy()
{
    // The writer holds a plain pointer to this page, so the model must drop it before the views
    // and the page go.
    if (m_model != nullptr)
        m_model->SetPendingEditWriter(nullptr);
    DestroyView(m_dimensions);
    DestroyView(m_parameters);
    DestroyView(m_waveView);
    DestroyView(m_selectBar);
    CXS3BaseWnd::OnDestroy();
}

CXS3BaseWnd* CPluginEditorEditPage::GetView(UINT id) const
{
    switch (id) {
    case kSelectBarId:
        return m_selectBar;
    case kWaveViewId:
        return m_waveView;
    case kParametersId:
        return m_parameters;
    case kDimensionsId:
        return m_dimensions;
    default:
        return nullptr;
    }
}

int CPluginEditorEditPage::GetDimensionsHeight() const
{
    if (m_dimensions != nullptr)
        return m_dimensions->GetHeight();
    // Before the view exists the height comes from the stored mode, so a layout can already be
    // reckoned.
    return CDimensionsWnd::HeightFor(m_dimensionDisplay, 1);
}

int CPluginEditorEditPage::GetDimensionDisplay() const
{
    // The view's own mode wins while it exists, because its popup changes it without touching
    // m_dimensionDisplay.
    return m_dimensions != nullptr ? m_dimensions->GetDisplayMode() : m_dimensionDisplay;
}

void CPluginEditorEditPage::SetDimensionDisplay(int mode)
{
    // Out-of-range modes are pulled to the nearest valid one: 7 becomes 2 and -1 becomes 0. The
    // page is not laid out again here.
    m_dimensionDisplay =
        std::clamp(mode, static_cast<int>(kDimensionsHidden), static_cast<int>(kDimensionsFull));
    if (m_dimensions != nullptr)
        m_dimensions->SetDisplayMode(m_dimensionDisplay, false);
}

// Adds the same heights as Layout, which answers with this sum when it is re-entered; a change to
// one has to be made in the other.
int CPluginEditorEditPage::GetLayoutHeight() const
{
    int parameters = CParametersWnd::GetContentHeight();
    if (m_parameters != nullptr && m_parameters->m_hWnd != nullptr) {
        CRect rect;
        m_parameters->GetWindowRect(&rect);
        parameters = rect.Height();
    }
    return kSelectBarHeight + kWaveViewHeight + parameters + GetDimensionsHeight();
}

int CPluginEditorEditPage::Layout(int width, int height, bool resize)
{
    // SetWindowPos on the page sends WM_SIZE at once, which comes back here through OnSize. The
    // inner call only answers the sum and leaves the placing to the outer one.
    if (m_laying)
        return GetLayoutHeight();
    m_laying = true;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int top = 0;
    auto place = [&](CWnd* view, int viewHeight) {
        // A missing view is skipped but its height still counts, so the views below keep their
        // places: the wave view starts at 22 and the parameters window at 22 + 116 = 138.
        if (view != nullptr && view->m_hWnd != nullptr)
            view->SetWindowPos(nullptr, 0, top, width, viewHeight, flags);
        top += viewHeight;
    };
    place(m_selectBar, kSelectBarHeight);
    place(m_waveView, kWaveViewHeight);
    int parameters = CParametersWnd::GetContentHeight();
    if (m_parameters != nullptr && m_parameters->m_hWnd != nullptr) {
        CRect rect;
        // The rectangle is in screen coordinates, but only its height is used. The parameters
        // window thus keeps the height it has and takes just the new width.
        m_parameters->GetWindowRect(&rect);
        parameters = rect.Height();
    }
    place(m_parameters, parameters);
    place(m_dimensions, GetDimensionsHeight());
    if (resize) {
        CRect client;
        GetClientRect(&client);
        if (client.Height() != top)
            SetWindowPos(nullptr, 0, 0, width, top, SWP_NOMOVE | flags);
        // Called on each resizing pass, even if the height was already right, and with m_laying
        // still set: if the callback sizes the page, no second layout starts.
        if (onHeightChanged)
            onHeightChanged();
    }
    m_laying = false;
    return top;
}

void CPluginEditorEditPage::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    // A size given from outside only places the views. With resize on, the page would answer by
    // changing its own height and calling the editor window back.
    Layout(cx, cy, false);
}

LRESULT CPluginEditorEditPage::OnViewRelayout(WPARAM wParam, LPARAM lParam)
{
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height(), true);
    return 0;
}

void CPluginEditorEditPage::CommitPendingEdits()
{
    if (m_parameters != nullptr)
        m_parameters->CommitPendingEdits();
}

LRESULT CPluginEditorEditPage::OnShowWindowMessage(WPARAM wParam, LPARAM lParam)
{
    // Drawing comes before Default, so the buffer is filled by the time the window is shown.
    if (wParam != 0)
        RenderAll();
    else
        CommitPendingEdits(); // another view, or the editor closing: the page's refresh stops
    return Default();
}

void CPluginEditorEditPage::BroadcastUpdate(int code, int argument)
{
    if (m_selectBar != nullptr)
        m_selectBar->OnUpdate(code);
    if (m_waveView != nullptr)
        m_waveView->Hook1(code, argument);
    if (m_parameters != nullptr)
        m_parameters->Update(code, argument);
    // Only a new instrument or selection rebuilds the rows; after other codes the dimensions
    // editor catches up through Refresh in OnIdle.
    if (m_dimensions != nullptr && (code == kUpdateInstrument || code == kUpdateSelection))
        m_dimensions->Rebuild();
}

void CPluginEditorEditPage::UpdateShown(int code, int argument)
{
    // Tests the page's own style bit, so a hidden parent window does not hold updates back.
    if ((GetStyle() & WS_VISIBLE) != 0)
        BroadcastUpdate(code, argument);
}

LRESULT CPluginEditorEditPage::OnDimensionChanged(WPARAM, LPARAM)
{
    UpdateShown(kUpdateDimension);
    return 0;
}

LRESULT CPluginEditorEditPage::OnParamValueChanged(WPARAM wParam, LPARAM lParam)
{
    // The wave view's graph drags name themselves in wParam; the panels catch up with
    // them on idle.
    if (wParam == 0)
        UpdateShown(kUpdateParamValue, static_cast<int>(lParam));
    return 0;
}

LRESULT CPluginEditorEditPage::OnLoopChanged(WPARAM, LPARAM)
{
    UpdateShown(kUpdateLoop);
    return 0;
}

LRESULT CPluginEditorEditPage::OnModelChanged(WPARAM, LPARAM lParam)
{
    BroadcastUpdate(kUpdateModel, static_cast<int>(lParam));
    return 0;
}

LRESULT CPluginEditorEditPage::OnForEditor(WPARAM wParam, LPARAM lParam)
{
    if (m_editorWnd == nullptr || m_editorWnd->m_hWnd == nullptr)
        return 0;
    // The three messages mapped here keep their number, read from the current message. The call is
    // synchronous, so the view gets the editor window's answer.
    return ::SendMessage(m_editorWnd->m_hWnd, GetCurrentMessage()->message, wParam, lParam);
}

void CPluginEditorEditPage::OnIdle()
{
    if (m_dimensions != nullptr && m_dimensions->GetDisplayMode() != kDimensionsHidden)
        m_dimensions->Refresh();
    if (m_parameters != nullptr)
        m_parameters->RefreshShownPage();
}

bool CPluginEditorEditPage::SaveState(CMemoryReader* cursor) const
{
    return cursor != nullptr && SaveEditPageState(*cursor, GetDimensionDisplay());
}

bool CPluginEditorEditPage::RestoreState(CMemoryReader* cursor)
{
    // A null cursor is replaced by a zeroed reader, so RestoreEditPageState still runs and deals
    // with the missing record itself.
    CMemoryReader none{};
    int mode = GetDimensionDisplay();
    if (!RestoreEditPageState(cursor != nullptr ? *cursor : none, &mode))
        return false;
    SetDimensionDisplay(mode);
    return true;
}

void CPluginEditorEditPage::SetEditorLook(Gdiplus::TextureBrush* texture, Gdiplus::ARGB edge,
                                          Gdiplus::ARGB middle)
{
    // Kept for CreateViews and Draw. The brush is borrowed and has to live as long as the page may
    // draw with it.
    m_texture = texture;
    m_editorColours = true;
    m_edgeColour = edge;
    m_middleColour = middle;
    if (m_parameters != nullptr)
        m_parameters->SetPanelColours(edge, middle);
}

void CPluginEditorEditPage::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    if (GetSkinColors()->m_fastDrawing || !GetSkinColors()->m_detailDrawing) {
        Gdiplus::SolidBrush flat{Gdiplus::Color(kFlatFill)};
        // Leaves the first and last column to the edge lines; max keeps the width from going
        // negative on a page narrower than 2 pixels.
        graphics->FillRectangle(&flat, 1, 0, std::max(0, width - 2), height);
    } else if (m_texture != nullptr) {
        // The panels' own look, so that the page and its panels read as one surface.
        const Gdiplus::Rect area(0, 0, width, height);
        // The brush is shared, so a transform left on it by other drawing would shift the texture
        // on this page.
        m_texture->ResetTransform();
        graphics->FillRectangle(m_texture, area);
        FillMirroredShade(graphics, area, m_edgeColour, m_middleColour);
    } else {
        // A linear gradient needs two different points, hence a width of at least 1 even when the
        // page has none.
        Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, 0), Gdiplus::Point(std::max(1, width), 0),
                                           Gdiplus::Color(kGradientLeft), Gdiplus::Color(kGradientRight));
        shade.SetGammaCorrection(TRUE);
        graphics->FillRectangle(&shade, 0, 0, width, height);
    }
    Gdiplus::Pen left{Gdiplus::Color(kLeftEdge)};
    Gdiplus::Pen right{Gdiplus::Color(kRightEdge)};
    graphics->DrawLine(&left, 0, 0, 0, height);
    graphics->DrawLine(&right, width - 1, 0, width - 1, height);
}
