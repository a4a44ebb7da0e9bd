/*
 * Shows the dimensions of an instrument's current region as rows, each with a name popup, a split
 * bar of zones and a counter, above a bottom line of mode controls. Rebuild works out the number
 * of rows from the model, maps model slots to rows and back, creates or destroys controls and
 * fills them. A drag on a split bar does not change the row directly: it sets a controller value
 * in the model, and Refresh later finds that value different from the one it remembers and moves
 * the zone. Refresh then turns the zones selected in the rows into a set of dimension regions for
 * the model and tells the editor. The slot maps, the row count and the remembered values must
 * therefore agree with the model whenever Refresh runs.
 */
#include "ui/instedit/editpage/DimensionsWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ui/instedit/editpage/DimensionSplitControl.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/instedit/model/InstrParamTable.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/LabelControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

// The three heights leave five pixels under the bottom line: hidden 13 + 17 = 30 of 35, fixed 51 +
// 17 = 68 of 73, and in full mode 30 of the 35 added to the rows. Change a height and its kBottom
// value together.
constexpr int kHiddenHeight = 35;
constexpr int kFixedHeight = 73;
constexpr int kFirstRowY = 7;
constexpr int kSecondLineY = 26;
constexpr int kBottomHidden = 13;
constexpr int kBottomFixed = 51;
constexpr int kBottomBelowRows = 13;
constexpr int kIndexWidth = 15;
constexpr int kCompactNameWidth = 50;
constexpr int kFixedColumns = 475; // the row's fixed widths, shared 70:30 by name and zone name
// A left margin of 2, index 15, gap 3, split 410, gap 3 and counter 38 come to 471, so
// kFixedColumns leaves four pixels over at the right. A change to one of these widths has to be
// carried into that sum.
constexpr int kSplitWidth = 410;
constexpr int kSplitHeight = 15;
constexpr int kSplitGap = 3;
constexpr int kCounterWidth = 38;
constexpr int kControlHeight = 17;
constexpr int kDisplayX = 100;
constexpr int kDisplayWidth = 90;
constexpr int kMidiSelectX = 215;
constexpr int kMidiSelectWidth = 70;
constexpr int kEditModeX = 366;
constexpr int kEditModeWidth = 105;
constexpr int kRegionModeWidth = 110;
constexpr int kSplitScopeWidth = 110;
constexpr int kToggleBehaviour = 2;
constexpr int kMidiSelectStyle = 4;
constexpr LRESULT kReplyGoOn = 0;
constexpr LRESULT kReplyRestore = 2;
constexpr Gdiplus::ARGB kTextColour = 0xFF000000;
constexpr Gdiplus::ARGB kGradientEnd = 0x48FFFFFF;
constexpr Gdiplus::ARGB kBottomLine = 0xFFACACAC;
constexpr int kLayer = 129;
constexpr int kTextBytes = 64;
// The bottom line's names, drawn beside their popups, and the space on either side.
constexpr const wchar_t* kDisplayLabel = L"Dimension display";
constexpr const wchar_t* kEditModeLabel = L"Edit mode";
constexpr const wchar_t* kRegionModeLabel = L"Kbd select";
constexpr const wchar_t* kSplitScopeLabel = L"Dimension select";
constexpr const wchar_t* kMidiSelectText = L"MIDI Select";
constexpr int kLabelSpace = 2;
constexpr int kButtonTextMargin = 12;

// The width of a text's glyphs on one line in a font (without the padding that GDI+
// adds on either side).
int TextWidth(const wchar_t* text, const Gdiplus::Font* font)
{
    // A one-pixel bitmap is enough to get a Graphics to measure with, so the width can be found
    // without a window or its device context.
    Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&scratch);
    Gdiplus::RectF box;
    graphics.MeasureString(text, -1, font, Gdiplus::PointF(0, 0), Gdiplus::StringFormat::GenericTypographic(),
                           &box);
    // Rounded up, since cutting off the fraction would give a width slightly too small for the
    // text.
    return static_cast<int>(std::ceil(box.Width));
}

// Dimension types that pick no controller: their name popup offers no menu.
bool IsFixedType(int type)
{
    return type == kDimTypeStereo || type == kLayer || type == kDimTypeVelocity || type == kDimTypeKeyboard;
}

// Types whose controller value means nothing to show: no marker.
bool HasNoMarker(int type)
{
    return type == kDimTypeStereo || type == kLayer;
}

// Turns each char into one wchar_t with no code page conversion, which is exact for ASCII text.
std::wstring Widen(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Indexed by the result of GetDisplayMode, so the order of the texts has to follow the mode
// constants. A value outside 0 to 2 gets the text at the nearer end.
const wchar_t* DisplayText(int mode)
{
    static const wchar_t* const texts[] = {L"Hide", L"Show (fixed)", L"Show (full)"};
    return texts[std::clamp(mode, 0, 2)];
}

const wchar_t* EditModeText(int mode)
{
    static const wchar_t* const texts[] = {L"Absolute", L"Relative", L"Proportional"};
    return texts[std::clamp(mode, 0, 2)];
}

// Only 1 stands for all regions; other values read as individual regions.
const wchar_t* RegionModeText(int mode)
{
    return mode == 1 ? L"All regions" : L"Individual regions";
}

// Scopes 4 and 3 have the same meaning in FillRow, which picks the all-zones look from them. Other
// values read as individual splits.
const wchar_t* ScopeText(int scope)
{
    if (scope == 4)
        return L"All splits";
    return scope == 3 ? L"Stereo pairs" : L"Individual splits";
}

// Hidden controls draw nothing either: the back buffer is drawn by the tree.
void Place(CXS3BaseWnd* wnd, int x, int y, int width, int height, bool shown)
{
    // When Rebuild gains rows it has the parent lay out before the new controls exist, and OnSize
    // may then place rows whose pointers are still null. They are skipped here and get their place
    // at the end of CreateControls.
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    // The move itself repaints nothing (SWP_NOREDRAW), so a caller that changes the layout has to
    // redraw afterwards. A negative width, as a narrow compact column can give, becomes 0.
    wnd->m_drawingEnabled = shown;
    ::SetWindowPos(wnd->m_hWnd, nullptr, x, y, std::max(0, width), height,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// Takes the pointer by reference so that the member itself becomes null; CreateControls relies on
// that to see what it must make again. The window is destroyed before the object, while the
// derived class's handlers can still run. A null pointer is fine.
template <typename T> void Destroy(T*& wnd)
{
    if (wnd != nullptr && wnd->m_hWnd != nullptr)
        wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CDimensionsWnd, CXS3BaseWnd)
ON_WM_DESTROY()
ON_WM_SIZE()
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_SPLIT_VALUE, OnSplitValue)
ON_MESSAGE(UWM_SPLIT_RELEASED, OnSplitReleased)
END_MESSAGE_MAP()

CDimensionsWnd::CDimensionsWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd)
    : CXS3BaseWnd(style), m_model(model), m_editorWnd(editorWnd),
      m_bigFont(std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 10.0F, Gdiplus::FontStyleBold,
                                                Gdiplus::UnitPoint)),
      m_font(std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0F, Gdiplus::FontStyleBold,
                                             Gdiplus::UnitPoint)),
      m_labelFont(std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0F, Gdiplus::FontStyleBold,
                                                  Gdiplus::UnitPoint))
{
    // Slots and rows count from 0, so -1 marks a row without a slot and a slot without a row.
    std::fill(std::begin(m_rowSlot), std::end(m_rowSlot), -1);
    std::fill(std::begin(m_slotRow), std::end(m_slotRow), -1);
    // Until Rebuild stores the real values, -1 makes the first Refresh take a row's controller
    // value as new.
    std::fill(std::begin(m_lastValue), std::end(m_lastValue), -1);
    std::fill(std::begin(m_lastMarker), std::end(m_lastMarker), -1);
    // Paired with the Release in the destructor, so the table is held for as long as FillRow may
    // ask it for controller names.
    CInstrParamTable::AddRef();
}

CDimensionsWnd::~CDimensionsWnd()
{
    CInstrParamTable::Release();
}

BOOL CDimensionsWnd::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("DimensionsWnd"), WS_CHILD | WS_VISIBLE, *rect, parent, id, nullptr,
                  owner))
        return FALSE;
    // The order matters: the height is noted so that Rebuild can tell when the parent must lay out
    // again, and the slots are mapped before the controls are made because PlaceRow reads them to
    // decide the width of the name in row 0.
    m_laidHeight = GetHeight();
    FillRowSlots();
    CreateControls();
    UpdateModeControls();
    if (drawNow)
        RedrawAll();
    return TRUE;
}

// Only the full mode grows with the rows, and it counts at least one. The fixed height is the same
// for any number of rows, which is why IsCompact exists.
int CDimensionsWnd::HeightFor(int mode, int rows)
{
    switch (mode) {
    case kHidden:
        return kHiddenHeight;
    case kFull:
        return std::clamp(rows, 1, kMaxRows) * kRowHeight + kHiddenHeight;
    default:
        return kFixedHeight;
    }
}

// Hidden wins over m_fixed, which SetDisplayMode also leaves true when it hides the rows.
int CDimensionsWnd::GetDisplayMode() const
{
    if (!m_shown)
        return kHidden;
    return m_fixed ? kFixed : kFull;
}

// The fixed height has two lines above the bottom line. One or two rows fit there at full width;
// from the third on, rows are packed side by side in columns.
bool CDimensionsWnd::IsCompact() const
{
    return m_shown && m_fixed && m_rowCount > 2;
}

// Besides a row out of range, a row at or beyond the current count also gives null, because
// CreateControls destroys its controls. Don't keep the pointer across a Rebuild.
CDimensionSplitControl* CDimensionsWnd::GetSplit(int row) const
{
    return row >= 0 && row < kMaxRows ? m_rows[row].split : nullptr;
}

CPopupMenuButtonControl* CDimensionsWnd::GetNamePopup(int row) const
{
    return row >= 0 && row < kMaxRows ? m_rows[row].name : nullptr;
}

CStaticTextControl* CDimensionsWnd::GetZoneNameText(int row) const
{
    return row >= 0 && row < kMaxRows ? m_rows[row].zoneName : nullptr;
}

CStaticTextControl* CDimensionsWnd::GetCounter(int row) const
{
    return row >= 0 && row < kMaxRows ? m_rows[row].counter : nullptr;
}

CPopupMenuButtonControl* CDimensionsWnd::GetBottomPopup(UINT id) const
{
    switch (id) {
    case kDisplayId:
        return m_display;
    case kEditModeId:
        return m_editMode;
    case kRegionModeId:
        return m_regionMode;
    case kSplitScopeId:
        return m_splitScope;
    default:
        return nullptr;
    }
}

// ---- Modes ----------------------------------------------------------------------------

void CDimensionsWnd::SetDisplayMode(int mode, bool rebuild)
{
    mode = std::clamp(mode, static_cast<int>(kHidden), static_cast<int>(kFull));
    m_shown = mode != kHidden;
    m_fixed = mode != kFull;
    // Hiding the rows moves the model to scope 4, all splits. Showing them again does not bring
    // the earlier scope back.
    if (!m_shown && m_model != nullptr)
        m_model->SetSelectScope(4);
    UpdateModeControls();
    // Without rebuild only the flags and the bottom line's texts change; the rows keep their old
    // layout and the parent is not asked for a new height until Rebuild runs.
    if (rebuild)
        Rebuild();
}

void CDimensionsWnd::UpdateModeControls()
{
    // The bottom line's controls are created together, so m_display stands for all of them. Before
    // that there is nothing to update, and the other pointers must not be used.
    if (m_display == nullptr)
        return;
    m_display->SetTextW(DisplayText(GetDisplayMode()));
    if (m_model != nullptr) {
        m_midiSelect->m_lit = m_model->GetFollowKey();
        m_editMode->SetTextW(EditModeText(m_model->GetChangeMode()));
        m_regionMode->SetTextW(RegionModeText(m_model->GetSelectMode()));
        m_splitScope->SetTextW(ScopeText(m_shown ? m_model->GetSelectScope() : 4));
    }
    m_splitScope->m_disabled = !m_shown;
    if (m_hWnd != nullptr)
        Redraw(true);
}

// ---- Rows -----------------------------------------------------------------------------

void CDimensionsWnd::FillRowSlots()
{
    // Both maps are cleared first, so that with no instrument every row counts as empty. The
    // second map is the inverse of the first: with stereo in slot 0, velocity in slot 1, a
    // controller in slot 2 and three rows, rows 0, 1, 2 hold slots 1, 0, 2, and slots 0, 1, 2 are
    // found in rows 1, 0, 2.
    std::fill(std::begin(m_rowSlot), std::end(m_rowSlot), -1);
    std::fill(std::begin(m_slotRow), std::end(m_slotRow), -1);
    if (m_model == nullptr || m_model->GetInstrument() == nullptr)
        return;
    // The velocity takes row 0 wherever its slot is; the others follow in slot order.
    const int velocity = m_model->FindDimension(kDimTypeVelocity);
    if (velocity >= 0)
        m_rowSlot[0] = velocity;
    // Starts at 1 even when there is no velocity dimension: row 0 then stays at -1, and FillRow
    // shows the plain key-down velocity there. Dimensions beyond the row count get no row.
    int row = 1;
    for (int slot = 0; slot < kMaxRows && row < m_rowCount; ++slot) {
        if (slot != velocity && m_model->GetDimensionType(slot) >= 0)
            m_rowSlot[row++] = slot;
    }
    for (int r = 0; r < kMaxRows; ++r) {
        if (m_rowSlot[r] >= 0)
            m_slotRow[m_rowSlot[r]] = r;
    }
}

// Row 0 answers velocity even without a slot, so that a drag on its split bar still sets the
// velocity in OnSplitValue. For other empty rows -1 means there is no controller to set.
int CDimensionsWnd::RowType(int row) const
{
    const int slot = GetRowSlot(row);
    if (slot >= 0)
        return m_model->GetDimensionType(slot);
    return row == 0 ? kDimTypeVelocity : -1;
}

int CDimensionsWnd::ZoneOfIndex(int slot, int index) const
{
    // A dimension region's index packs one zone number per slot into bit fields. With mask 12 and
    // shift 2, index 13 (binary 1101) gives 12 after the mask and zone 3 after the shift.
    const int shift = m_model->GetDimensionShift(slot);
    return (index & m_model->GetDimensionMask(slot)) >> shift;
}

void CDimensionsWnd::Rebuild()
{
    UpdateModeControls();
    int rows = 1;
    if (m_model != nullptr && m_model->GetInstrument() != nullptr) {
        // Every dimension of the current region needs a row, and the velocity row 0.
        int used = 0;
        for (int slot = 0; slot < kMaxRows; ++slot)
            used += m_model->GetDimensionType(slot) >= 0 ? 1 : 0;
        // Three dimensions without a velocity among them need four rows, since row 0 stays
        // reserved. The model's maximum can ask for more, and the extra rows are shown empty.
        const int needed = used + (m_model->FindDimension(kDimTypeVelocity) >= 0 ? 0 : 1);
        rows = std::clamp(std::max(m_model->GetMaxDimensions(), needed), 1, kMaxRows);
    }
    // Must be compared before m_rowCount is overwritten. It looks at rows only, so a height
    // changed by the display mode alone takes the later of the two layout requests.
    const bool grows = rows > m_rowCount;
    m_rowCount = rows;
    FillRowSlots();
    HWND parent = ::GetParent(m_hWnd);
    const bool relayout = parent != nullptr && GetHeight() != m_laidHeight;
    // Stored before the request is sent, because SendMessage runs the parent's layout at once and
    // a Rebuild reached from there would otherwise ask for the same height again.
    m_laidHeight = GetHeight();
    // With more rows the parent lays out first, so that CreateControls places the new ones in the
    // resized window. With fewer, the request waits until the surplus controls are gone.
    if (relayout && grows)
        ::SendMessage(parent, UWM_VIEW_RELAYOUT, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    CreateControls();
    if (relayout && !grows)
        ::SendMessage(parent, UWM_VIEW_RELAYOUT, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    // Rows without a slot keep -1, and values remembered for a dimension that used to be in a row
    // cannot be compared with those of its successor.
    std::fill(std::begin(m_lastValue), std::end(m_lastValue), -1);
    std::fill(std::begin(m_lastMarker), std::end(m_lastMarker), -1);
    for (int row = 0; row < m_rowCount; ++row) {
        FillRow(row);
        // The rows now show the controllers' values and the model's selection: the next
        // refresh must not take them for a new value and narrow the selection to one zone.
        const int slot = GetRowSlot(row);
        const int type = slot >= 0 && m_model != nullptr ? m_model->GetDimensionType(slot) : -1;
        if (type >= 0) {
            m_lastValue[row] = m_model->GetControllerValue(type, false);
            m_lastMarker[row] = m_model->GetControllerValue(type, true);
        }
    }
    if (m_hWnd != nullptr)
        Redraw(true);
}

void CDimensionsWnd::DestroyRow(int row)
{
    tRow& r = m_rows[row];
    Destroy(r.index);
    Destroy(r.name);
    Destroy(r.zoneName);
    Destroy(r.split);
    Destroy(r.counter);
}

void CDimensionsWnd::CreateControls()
{
    const tXS3WndStyle style = kBufferedWndStyle;
    // Surplus rows go first; rows that stay keep their controls, so the method can be called again
    // at any time and only adds what is lacking.
    for (int row = m_rowCount; row < kMaxRows; ++row)
        DestroyRow(row);
    // Controls are created at a dummy place and get their real one from PlaceRow and
    // PlaceBottomLine at the end, when the slots and the client width are known.
    const RECT nowhere{0, 0, 10, kControlHeight};
    for (int row = 0; row < m_rowCount; ++row) {
        tRow& r = m_rows[row];
        const UINT id = static_cast<UINT>(row);
        // The five controls of a row are created and destroyed together, so the index label alone
        // tells whether the row exists.
        if (r.index == nullptr) {
            const std::wstring text = row == 0 ? L"V" : std::to_wstring(row);
            r.index = new CLabelControl(&style, kIndexWidth, kControlHeight, CLabelControl::kPlain,
                                        text.c_str(), m_font.get());
            r.index->m_textColour = kTextColour;
            r.index->Create(&nowhere, this, kIndexId + id, this, false);
            r.name = new CPopupMenuButtonControl(&style, 10, L"", m_font.get());
            r.name->Create(&nowhere, this, kNameId + id, this, false);
            r.zoneName = new CStaticTextControl(&style, 10, L"", m_font.get());
            r.zoneName->Create(&nowhere, this, kZoneNameId + id, this, false);
            r.split = new CDimensionSplitControl(&style, CDimensionSplitControl::kHorizontal, kSplitWidth,
                                                 kSplitHeight, false);
            const RECT splitRect{0, 0, kSplitWidth, kSplitHeight};
            // The id is a base plus the row number. OnSplitValue subtracts kSplitId to get the row
            // back, and OnButtonState does the same with kNameId, so the ids of different kinds
            // must not overlap.
            r.split->Create(&splitRect, this, kSplitId + id, this, false);
            r.counter = new CStaticTextControl(&style, kCounterWidth, L"", m_font.get());
            r.counter->Create(&nowhere, this, kCounterId + id, this, false);
        }
    }
    if (m_display == nullptr) {
        auto popup = [&](UINT id, int width, const wchar_t* label) {
            auto* control = new CPopupMenuButtonControl(&style, width, L"", m_font.get());
            control->m_underAdornments.push_back(new CLabelAdornment(
                label, CLabelAdornment::kAnchorCentreY, Gdiplus::Color(kTextColour), m_labelFont.get()));
            control->Create(&nowhere, this, id, this, false);
            return control;
        };
        m_display = popup(kDisplayId, kDisplayWidth, kDisplayLabel);
        m_midiSelect = new CButtonControl(&style, kMidiSelectStyle, MidiSelectWidth(), kToggleBehaviour,
                                          kMidiSelectText, m_font.get());
        m_midiSelect->Create(&nowhere, this, kMidiSelectId, this, false);
        m_editMode = popup(kEditModeId, kEditModeWidth, kEditModeLabel);
        m_regionMode = popup(kRegionModeId, kRegionModeWidth, kRegionModeLabel);
        m_splitScope = popup(kSplitScopeId, kSplitScopeWidth, kSplitScopeLabel);
    }
    CRect client;
    GetClientRect(&client);
    for (int row = 0; row < m_rowCount; ++row)
        PlaceRow(row, client.Width());
    PlaceBottomLine();
}

void CDimensionsWnd::PlaceRow(int row, int width)
{
    tRow& r = m_rows[row];
    const bool shown = m_shown;
    // Row 0 without a velocity dimension shows the key-down velocity over the zone
    // name's room.
    const bool wideName = row == 0 && GetRowSlot(0) < 0;
    // Rows fill the columns downwards, two to a column. Five rows in 900 pixels make three columns
    // of 300: row 3 goes to column 1, at x 302 on the second line, with its split from 355 to 598,
    // four pixels before the next column. Index, zone name and counter are hidden, not destroyed,
    // so that a wider layout can show them again.
    if (IsCompact()) {
        const int columns = (m_rowCount + 1) / 2;
        const int columnWidth = width / columns;
        const int x = (row / 2) * columnWidth + 2;
        const int y = row % 2 == 0 ? kFirstRowY : kSecondLineY;
        Place(r.index, 0, 0, 0, 0, false);
        Place(r.name, x, y, kCompactNameWidth, kControlHeight, shown);
        Place(r.zoneName, 0, 0, 0, 0, false);
        Place(r.split, x + kCompactNameWidth + kSplitGap, y + 1, columnWidth - kCompactNameWidth - 7,
              kSplitHeight, shown);
        Place(r.counter, 0, 0, 0, 0, false);
        return;
    }
    const int y = row * kRowHeight + kFirstRowY;
    // At a width of 775 the room is 300: 210 for the name and 90 for the zone name, or 300 for a
    // wide name. Below 475 both shrink to nothing, while the split and the counter keep their
    // size.
    const int room = std::max(0, width - kFixedColumns);
    int nameWidth = room * 70 / 100;
    int zoneWidth = room * 30 / 100;
    if (wideName) {
        nameWidth += zoneWidth;
        zoneWidth = 0;
    }
    int x = 2;
    Place(r.index, x, y, kIndexWidth, kControlHeight, shown);
    x += kIndexWidth;
    Place(r.name, x, y, nameWidth, kControlHeight, shown);
    x += nameWidth;
    Place(r.zoneName, x, y, zoneWidth, kControlHeight, shown && zoneWidth > 0);
    x += zoneWidth + kSplitGap;
    Place(r.split, x, y + 1, kSplitWidth, kSplitHeight, shown);
    x += kSplitWidth + kSplitGap;
    Place(r.counter, x, y, kCounterWidth, kControlHeight, shown);
}

void CDimensionsWnd::PlaceBottomLine()
{
    int y = kBottomFixed;
    if (!m_shown)
        y = kBottomHidden;
    else if (!m_fixed)
        y = m_rowCount * kRowHeight + kBottomBelowRows;
    // Left to right at their places, each moved on as far as the name before it needs:
    // a name drawn beside its popup never runs into the control on its left.
    int end = 0;
    // The label is drawn left of its popup, so its width counts before the control. With a MIDI
    // button 70 wide ending at 285, the edit mode popup stays at 366 until its label is wider than
    // 77, then moves right by the excess. The calls must be made from left to right, since each
    // starts from the end left by the one before.
    auto next = [&](int place, const wchar_t* label, int width) {
        int at = std::max(place, end + kLabelSpace);
        if (label != nullptr)
            at = std::max(at, end + 2 * kLabelSpace + TextWidth(label, m_labelFont.get()));
        end = at + width;
        return at;
    };
    const int midiWidth = MidiSelectWidth();
    Place(m_display, next(kDisplayX, kDisplayLabel, kDisplayWidth), y, kDisplayWidth, kControlHeight, true);
    Place(m_midiSelect, next(kMidiSelectX, nullptr, midiWidth), y, midiWidth, kControlHeight, true);
    Place(m_editMode, next(kEditModeX, kEditModeLabel, kEditModeWidth), y, kEditModeWidth, kControlHeight,
          true);
    // The last two follow just their names, so that the line ends inside the view.
    Place(m_regionMode, next(0, kRegionModeLabel, kRegionModeWidth), y, kRegionModeWidth, kControlHeight,
          true);
    Place(m_splitScope, next(0, kSplitScopeLabel, kSplitScopeWidth), y, kSplitScopeWidth, kControlHeight,
          true);
}

int CDimensionsWnd::MidiSelectWidth() const
{
    // A text 65 wide gives a button of 77, and a shorter one keeps the minimum of 70. Creation and
    // placing both use this result, so the two agree.
    return std::max(kMidiSelectWidth, TextWidth(kMidiSelectText, m_font.get()) + kButtonTextMargin);
}

void CDimensionsWnd::ShowZone(int row, int slot, int zone)
{
    tRow& r = m_rows[row];
    const int type = m_model->GetDimensionType(slot);
    std::string name = m_model->GetZoneName(slot, zone);
    // A stereo zone without a name of its own is shown by its side, zone 0 being left.
    if (name.empty() && type == kDimTypeStereo)
        name = zone == 0 ? "Left" : "Right";
    r.zoneName->SetTextW(Widen(name).c_str());
    wchar_t counter[16];
    // Zones count from 0 but are shown from 1, so zone 2 of 5 reads 3/5. The total comes from the
    // split control, so SetZones has to be called before this.
    swprintf(counter, 16, L"%d/%d", zone + 1, r.split->GetZoneCount());
    r.counter->SetTextW(counter);
}

void CDimensionsWnd::FillRow(int row)
{
    if (row < 0 || row >= m_rowCount || m_model == nullptr)
        return;
    tRow& r = m_rows[row];
    const int slot = GetRowSlot(row);
    const int type = slot >= 0 ? m_model->GetDimensionType(slot) : -1;
    const int scope = m_model->GetSelectScope();
    const bool compact = IsCompact();
    // The all-zones look depends on the scope and, for scope 3, on the row holding the stereo
    // dimension. The old selection is cleared next, so zones of an earlier dimension cannot stay
    // selected.
    r.split->SetAllZonesLook(scope == 4 || (scope == 3 && type == kDimTypeStereo));
    r.split->ClearSelection();
    r.name->m_disabled = false;
    if (slot < 0 && row == 0) {
        r.name->SetStaticLook(true);
        r.name->SetTextW(compact ? L"Velocity" : L"Key down velocity");
        r.zoneName->SetTextW(L"");
        // With no velocity dimension the row shows a single zone reaching up to kMaxValue, held in
        // the high byte of its word. The marker still follows the velocity.
        const uint16_t whole = CDimensionSplitControl::kMaxValue << 8;
        r.split->SetZones(1, &whole);
        r.split->SetCurrentZone(0);
        r.split->SetMarker(m_model->GetControllerValue(kDimTypeVelocity, true));
        r.counter->SetTextW(L"1/1");
    } else if (slot < 0) {
        // A spare row stays in place but is blank: its popup is disabled, and its split has no
        // zones and no marker.
        r.name->SetStaticLook(true);
        r.name->m_disabled = true;
        r.name->SetTextW(L"");
        r.zoneName->SetTextW(L"");
        r.split->SetZones(0, nullptr);
        r.split->SetMarker(-1);
        r.counter->SetTextW(L"");
    } else {
        const int current = m_model->GetCurrentDimRegion();
        const int zone = ZoneOfIndex(slot, current);
        r.name->SetStaticLook(IsFixedType(type));
        std::wstring text;
        if (type == kDimTypeVelocity) {
            text = compact ? L"Velocity" : L"Key down velocity";
        } else {
            char name[kTextBytes] = {};
            CInstrParamTable::GetControllerName(name, type, compact);
            text = Widen(name);
            // The dimension's own name is added after the controller's as "controller: dimension",
            // except in the compact layout, where the name has only 50 pixels.
            const std::string dimension = m_model->GetDimensionName(slot);
            if (!compact && !dimension.empty())
                text += L": " + Widen(dimension);
        }
        r.name->SetTextW(text.c_str());
        uint16_t words[CDimensionSplitControl::kMaxZones] = {};
        const int count = m_model->GetZoneTable(slot, words, CDimensionSplitControl::kMaxZones);
        r.split->SetZones(count, words);
        r.split->SetCurrentZone(zone);
        r.split->SetAnchorZone(zone);
        r.split->SetMarker(HasNoMarker(type) ? -1 : m_model->GetControllerValue(type, true));
        const int mask = m_model->GetDimensionMask(slot);
        const int shift = m_model->GetDimensionShift(slot);
        // Each zone is tested by swapping it into the current index and leaving the other
        // dimensions as they are. With current 13, mask 12 and shift 2, zone 1 asks about region 1
        // + 4 = 5.
        for (int z = 0; z < count; ++z)
            r.split->SetZoneSelected(z, m_model->IsDimRegionInScope((current & ~mask) | (z << shift)));
        ShowZone(row, slot, zone);
    }
    // Placed again because the name's width depends on whether row 0 has a slot, which may have
    // changed since the last layout.
    PlaceRow(row, [&] {
        CRect client;
        GetClientRect(&client);
        return client.Width();
    }());
    if (m_hWnd != nullptr)
        Redraw(true);
}

// ---- Following the controllers -----------------------------------------------------------

void CDimensionsWnd::Refresh()
{
    if (m_model == nullptr || m_model->GetInstrument() == nullptr)
        return;
    // Read once and cleared before the loop, so it applies to each row of this pass and not to the
    // next. When it is set, the current zones move but the selection and its anchor are left
    // alone.
    const bool restored = m_model->restoredFromHistory;
    m_model->restoredFromHistory = false;
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    bool changed = false;
    for (int row = 0; row < m_rowCount; ++row) {
        const int slot = GetRowSlot(row);
        if (slot < 0)
            continue;
        CDimensionSplitControl* split = m_rows[row].split;
        const int type = m_model->GetDimensionType(slot);
        const int value = m_model->GetControllerValue(type, false);
        const int forced = m_model->GetControllerValue(type, true);
        // The two values are followed separately: this one chooses the zone and may change the
        // selection, while a change in the other, forced, only moves the marker in the branch
        // below.
        if (value != m_lastValue[row]) {
            m_lastValue[row] = value;
            m_lastMarker[row] = forced;
            changed = true;
            const int before = split->GetCurrentZone();
            const int zone = ZoneOfIndex(slot, m_model->GetCurrentDimRegion());
            if (!restored) {
                if (!ctrl)
                    split->ClearSelection();
                // Shift selects from the anchor to the new zone in either direction: anchor 1 and
                // zone 4 select 1 to 4. The anchor stays put, so a further Shift click measures
                // from the same zone; without Shift the new zone becomes the anchor. Ctrl keeps
                // what was selected before.
                if (shift && split->GetAnchorZone() >= 0) {
                    const int anchor = split->GetAnchorZone();
                    for (int z = std::min(anchor, zone); z <= std::max(anchor, zone); ++z)
                        split->SetZoneSelected(z, true);
                } else {
                    split->SetAnchorZone(zone);
                }
            }
            split->SetCurrentZone(zone);
            split->SetMarker(HasNoMarker(type) ? -1 : forced);
            if (zone != before)
                ShowZone(row, slot, zone);
            Redraw(true);
        } else if (forced != m_lastMarker[row] && !HasNoMarker(type)) {
            m_lastMarker[row] = forced;
            split->SetMarker(forced);
            split->Redraw(false);
        }
    }
    if (changed) {
        // Posted, so the editor does not handle it inside this loop of updates. The selection is
        // passed to the model once, after all rows have moved, because it combines the zones of
        // every row.
        NotifyEditor(UWM_DIMENSION_CHANGED, m_model->GetCurrentDimRegion());
        UpdateDimRegionSelection();
    } else if (m_refreshRequested) {
        // A click that left the value where it was can still have changed the zones
        // selected.
        UpdateDimRegionSelection();
    }
    m_refreshRequested = false;
}

std::bitset<256> CDimensionsWnd::SelectDimRegions(const tDimSlotSelection* slots, int count)
{
    int all = 0;
    for (int i = 0; i < count; ++i)
        all |= slots[i].mask;
    std::bitset<256> selection;
    // An index is chosen when each slot's bit field holds a selected zone. With mask 1 on zone 0,
    // and mask 6, shift 1, on zones 1 and 2, the result is regions 2 and 4. Without slots only
    // region 0 is chosen; a slot with no zone selected leaves the whole set empty.
    for (int index = 0; index <= all && index < 256; ++index) {
        // Masks may leave gaps between them; an index with a bit that belongs to no slot names no
        // region.
        if ((index & ~all) != 0)
            continue;
        bool chosen = true;
        for (int i = 0; i < count && chosen; ++i)
            chosen = slots[i].zones.test(static_cast<size_t>((index & slots[i].mask) >> slots[i].shift));
        selection.set(static_cast<size_t>(index), chosen);
    }
    return selection;
}

void CDimensionsWnd::UpdateDimRegionSelection()
{
    if (m_model == nullptr || m_model->GetInstrument() == nullptr)
        return;
    tDimSlotSelection slots[kMaxRows];
    int count = 0;
    for (int slot = 0; slot < kMaxRows; ++slot) {
        if (m_model->GetDimensionType(slot) < 0)
            continue;
        tDimSlotSelection& s = slots[count++];
        s.mask = m_model->GetDimensionMask(slot);
        s.shift = m_model->GetDimensionShift(slot);
        const int row = m_slotRow[slot];
        if (row < 0) {
            s.zones.set(); // a slot without a row does not narrow the selection
            continue;
        }
        for (int z = 0; z < m_rows[row].split->GetZoneCount(); ++z)
            s.zones.set(static_cast<size_t>(z), m_rows[row].split->IsZoneSelected(z));
    }
    m_model->SetDimRegionSelection(SelectDimRegions(slots, count));

    // The velocity follows the zone its row shows as current.
    const int velocitySlot = m_model->FindDimension(kDimTypeVelocity);
    const int row = velocitySlot >= 0 ? m_slotRow[velocitySlot] : -1;
    if (row < 0)
        return;
    const CDimensionSplitControl* split = m_rows[row].split;
    const int shown = split->GetCurrentZone();
    // When the model's velocity lies in another zone, it is set to the top value of the zone shown
    // and the row is filled again. m_lastValue is not updated here, so the next Refresh can see
    // the new velocity as a change.
    if (shown >= 0 && m_model->GetCurrentZone(kDimTypeVelocity) != shown) {
        m_model->SetControllerValue(kDimTypeVelocity, split->GetZoneUpper(shown));
        FillRow(row);
    }
}

// ---- Messages -------------------------------------------------------------------------

void CDimensionsWnd::NotifyEditor(UINT message, LPARAM lParam) const
{
    // Posts and returns at once, whereas SendEditor waits until the editor has handled the
    // message. Both pass this window's control id as wParam and do nothing when the editor has no
    // window.
    if (m_editorWnd != nullptr && m_editorWnd->m_hWnd != nullptr)
        ::PostMessage(m_editorWnd->m_hWnd, message, static_cast<WPARAM>(GetDlgCtrlID()), lParam);
}

void CDimensionsWnd::SendEditor(UINT message, LPARAM lParam) const
{
    if (m_editorWnd != nullptr && m_editorWnd->m_hWnd != nullptr)
        ::SendMessage(m_editorWnd->m_hWnd, message, static_cast<WPARAM>(GetDlgCtrlID()), lParam);
}

LRESULT CDimensionsWnd::OnSplitValue(WPARAM wParam, LPARAM lParam)
{
    // Only our own split controls' ids name a row.
    if (m_model == nullptr || wParam < kSplitId || wParam >= kSplitId + kMaxRows)
        return 0;
    const int row = static_cast<int>(wParam - kSplitId);
    const int type = row < m_rowCount ? RowType(row) : -1;
    if (type < 0)
        return 0;
    // The value is in the high word of lParam: 0x00200000 gives 32. Only the model is changed
    // here; the row follows when Refresh finds the value different from the remembered one.
    const int value = std::clamp(static_cast<int>(static_cast<uint32_t>(lParam) >> 16), 0,
                                 static_cast<int>(CDimensionSplitControl::kMaxValue));
    m_model->SetControllerValue(type, value);
    return 0;
}

LRESULT CDimensionsWnd::OnSplitReleased(WPARAM wParam, LPARAM lParam)
{
    // The note a Keyboard zone sounded lasts as long as the button is held.
    if (m_model != nullptr)
        m_model->ReleaseKeyboardNote();
    // A click inside the current zone may leave the value unchanged, so Refresh is told to pass on
    // the selection even if it finds no new value.
    m_refreshRequested = true;
    return 0;
}

LRESULT CDimensionsWnd::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    // Bit 16 of lParam carries the button's new state, unlike OnButtonState, which reads the low
    // word.
    if (wParam == kMidiSelectId && m_model != nullptr)
        m_model->SetFollowKey((static_cast<uint32_t>(lParam) & 0x10000) != 0);
    return 0;
}

LRESULT CDimensionsWnd::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    const bool on = LOWORD(static_cast<DWORD>(lParam)) != 0;
    const UINT id = static_cast<UINT>(wParam);
    // The MIDI button is a toggle and keeps its own state, with its effect applied in
    // OnControlClicked. The popups get the restore reply whether or not a menu was opened.
    if (id == kMidiSelectId)
        return kReplyGoOn;
    const bool popup = (id >= kNameId && id < kNameId + kMaxRows) || id == kDisplayId || id == kEditModeId ||
                       id == kRegionModeId || id == kSplitScopeId;
    // A popup acts on the message with state 0 only, so one click does not open its menu twice.
    if (!popup || on || m_model == nullptr)
        return kReplyRestore;
    switch (id) {
    case kDisplayId:
        ChooseDisplay();
        break;
    case kEditModeId:
        ChooseEditMode();
        break;
    case kRegionModeId:
        ChooseRegionMode();
        break;
    case kSplitScopeId:
        ChooseSplitScope();
        break;
    default:
        // The check above has let through only the bottom line's popups and the name popups, so
        // what remains is a name id and the difference is its row.
        ChooseDimensionType(static_cast<int>(id - kNameId));
        break;
    }
    return kReplyRestore;
}

void CDimensionsWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    // Windows sends a first WM_SIZE while CreateEx is still running, before CreateControls has
    // made anything to place.
    if (m_display == nullptr)
        return;
    for (int row = 0; row < m_rowCount; ++row)
        PlaceRow(row, cx);
    PlaceBottomLine();
}

void CDimensionsWnd::OnDestroy()
{
    // Goes through all possible rows, not just those in use; empty ones are skipped by Destroy.
    // The children are removed while this window still exists, and the base class is called last.
    for (int row = 0; row < kMaxRows; ++row)
        DestroyRow(row);
    Destroy(m_display);
    Destroy(m_midiSelect);
    Destroy(m_editMode);
    Destroy(m_regionMode);
    Destroy(m_splitScope);
    CXS3BaseWnd::OnDestroy();
}

// ---- Drawing --------------------------------------------------------------------------

void CDimensionsWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    toolkit::ClipTo(graphics, clip);
    const Gdiplus::Rect area(0, 0, client.Width(), client.Height());
    Gdiplus::SolidBrush background{Gdiplus::Color(GetSkinColors()->GetColor(CSkinColors::kStripsBackground))};
    graphics->FillRectangle(&background, area);
    // The height is taken as at least 1 because a gradient needs two different end points, even in
    // a window of no height.
    Gdiplus::LinearGradientBrush sheen(Gdiplus::Point(0, 0), Gdiplus::Point(0, std::max(1, client.Height())),
                                       Gdiplus::Color(0x00FFFFFF), Gdiplus::Color(kGradientEnd));
    // The white sheen stays faint for most of the height: halfway down it has 0.2 of the final
    // alpha of 72, about 14, and at 0.8 still only 0.3. The last fifth rises to the full value.
    const Gdiplus::REAL factors[] = {0.0F, 0.1F, 0.2F, 0.3F, 1.0F};
    const Gdiplus::REAL positions[] = {0.0F, 0.2F, 0.5F, 0.8F, 1.0F};
    sheen.SetBlend(factors, positions, 5);
    graphics->FillRectangle(&sheen, area);
    Gdiplus::Pen line(Gdiplus::Color(kBottomLine), 1.0F);
    graphics->DrawLine(&line, 0, client.Height() - 1, client.Width(), client.Height() - 1);
    // The Graphics belongs to the caller, so the clip set above must not stay on it for whatever
    // is drawn next.
    graphics->ResetClip();
}
