/*
 * Draws a piano keyboard from skin bitmaps and turns mouse input into note messages to the parent
 * window. The visible range of white keys, m_first to m_last, underlies all the geometry: drawing,
 * hit testing and label placement start from it, and a last key below the first means that nothing
 * is visible. The parent may refuse a note or destroy the control while handling one, so the mouse
 * handlers check both before they go on. Zones, markers and press counts are only stored by their
 * setters; a separate redraw shows them.
 */
#include "ui/toolkit/keyboard/KeyboardControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/Fonts.h"

#include <algorithm>
#include <string>

// One row per size, chosen by m_sizeStyle. The seven numbers in braces say how far from the left
// edge of each white key, C to B, the following black key starts; E and B have none and hold 0.
// The row order also fixes the image indexes, as KeyboardImages adds two names per row.
const tKeyboardSizeStyle CKeyboardControl::kSizeStyles[kSizeStyleCount] = {
    {L"res\\pngs\\KB_08_", 8, 59, 6, 37, 0, 2, {5, 6, 0, 4, 5, 6, 0}, 1, L"Arial", 6.0F, 0},
    {L"res\\pngs\\KB_09_", 9, 62, 6, 39, 1, 2, {6, 7, 0, 6, 7, 8, 0}, 1, L"Arial", 6.5F, 0},
    {L"res\\pngs\\KB_10_", 10, 68, 6, 43, 1, 3, {7, 8, 0, 7, 8, 9, 0}, 1, L"Arial", 7.0F, 0},
    {L"res\\pngs\\KB_11_", 11, 75, 7, 47, 1, 3, {7, 8, 0, 7, 8, 10, 0}, 2, L"Arial", 7.5F, 0},
    {L"res\\pngs\\KB_12_", 12, 82, 8, 52, 1, 3, {8, 9, 0, 8, 9, 10, 0}, 2, L"Arial", 8.0F, 0},
    {L"res\\pngs\\KB_13_", 13, 89, 8, 56, 1, 4, {8, 10, 0, 8, 10, 11, 0}, 2, L"Arial", 8.5F, 0},
    {L"res\\pngs\\KB_14_", 14, 96, 9, 60, 1, 4, {9, 11, 0, 9, 10, 12, 0}, 2, L"Arial", 9.0F, 0},
    {L"res\\pngs\\KB_15_", 15, 102, 9, 64, 2, 5, {10, 12, 0, 10, 11, 13, 0}, 2, L"Arial", 9.0F, 0},
    {L"res\\pngs\\KB_16_", 16, 110, 11, 69, 1, 5, {10, 12, 0, 9, 11, 13, 0}, 3, L"Arial", 9.0F, 0},
    {L"res\\pngs\\KB_17_", 17, 117, 11, 74, 1, 5, {11, 13, 0, 10, 12, 14, 0}, 3, L"Arial", 10.0F, 0},
};

namespace {

// One drawing kind per semitone from C. The numbers must match the control's kind constants, since
// KindOf returns them as they are.
constexpr int kKinds[12] = {2, 4, 3, 4, 1, 2, 4, 3, 4, 3, 4, 1};
// A black key has the index of the white key to its left, so C and C# both give 0. That makes
// ColumnX and blackOffsets work for black keys too.
constexpr int kWhiteIndexes[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// Goes from a white key's index to its semitone, the reverse of kWhiteIndexes for white keys.
constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
const wchar_t* const kNoteNames[12] = {L"C",     L"C#/Db", L"D",     L"D#/Eb", L"E",     L"F",
                                       L"F#/Gb", L"G",     L"G#/Ab", L"A",     L"A#/Bb", L"B"};

constexpr Gdiplus::ARGB kPressedOnBlack = 0x60FFFFFF;
constexpr Gdiplus::ARGB kPressedOnWhite = 0x60000000;
constexpr Gdiplus::ARGB kLabelInk = 0xFF141414;
constexpr Gdiplus::ARGB kDotOnBlack = 0xFFEBEBEB;
constexpr Gdiplus::ARGB kZoneTextOnBlack = 0xFFECECEC;
constexpr int kManyDirtyKeys = 21;
constexpr int kZoneTextMargin = 10;
constexpr uint32_t kNoteOffVelocity = 0x7F;

CSharedImages& KeyboardImages()
{
    // Built on the first call. For row r the octave image has index 2 * r and the white key image
    // 2 * r + 1, which OctaveImage and WhiteKeyImage rely on.
    static CSharedImages images([] {
        std::vector<std::wstring> names;
        for (const tKeyboardSizeStyle& row : CKeyboardControl::kSizeStyles) {
            names.push_back(std::wstring(row.prefix) + L"Octave.png");
            names.push_back(std::wstring(row.prefix) + L"WhiteKeyW.png");
        }
        return names;
    }());
    return images;
}

bool IsKey(int key)
{
    return key >= 0 && key < CKeyboardControl::kKeyCount;
}

// Priority of a key for its run's label, by how it is drawn: the widest free face first.
int LabelPriority(int kind)
{
    switch (kind) {
    case CKeyboardControl::kPlainWhite:
        return 5;
    case CKeyboardControl::kBlackOnRight:
        return 4;
    case CKeyboardControl::kBlackOnLeft:
        return 3;
    case CKeyboardControl::kBlackOnBoth:
        return 2;
    default:
        return 1;
    }
}

void FillRects(Gdiplus::Graphics* graphics, const Gdiplus::Brush& brush, const Gdiplus::Rect rects[2],
               int count)
{
    for (int i = 0; i < count; ++i)
        graphics->FillRectangle(&brush, rects[i]);
}

} // namespace

BEGIN_MESSAGE_MAP(CKeyboardControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_RBUTTONUP()
ON_WM_SIZE()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CKeyboardControl::CKeyboardControl(const tXS3WndStyle* style, int sizeStyle, uint32_t optionBits)
    : CXS3BaseWnd(style), m_optionBits(optionBits), m_keys(kKeyCount, tKeyRecord{0, -1, false, false}),
      m_images(KeyboardImages())
{
    // SetSizeStyle deletes the font it finds, so m_font has to be null before this first call.
    SetSizeStyle(sizeStyle);
}

CKeyboardControl::~CKeyboardControl()
{
    delete m_font;
}

BOOL CKeyboardControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    // The control is created without drawing, because the number of visible keys is known only
    // once the window has a width. The first picture follows after UpdateView.
    if (!CreateControl(TEXT("CKeyboardControl"), rect, parent, id, owner, false))
        return FALSE;
    UpdateView(m_first);
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

int CKeyboardControl::KindOf(int key)
{
    return IsKey(key) ? kKinds[key % 12] : kPlainWhite;
}

int CKeyboardControl::WhiteIndexOf(int key)
{
    return IsKey(key) ? kWhiteIndexes[key % 12] : 0;
}

int CKeyboardControl::MidiOfWhite(int whiteKey)
{
    whiteKey = std::clamp(whiteKey, 0, kWhiteKeyCount - 1);
    // White key 37 is 37 / 7 = 5 octaves and index 2, so 5 * 12 + 4 = 64, an E.
    return whiteKey / 7 * 12 + kWhiteSemitones[whiteKey % 7];
}

const wchar_t* CKeyboardControl::NoteName(int key)
{
    return IsKey(key) ? kNoteNames[key % 12] : L"";
}

std::wstring CKeyboardControl::OctaveName(int key)
{
    // Octaves count from -2: key 0 gives -2 and key 60 gives 3.
    return IsKey(key) ? std::to_wstring(key / 12 - 2) : std::wstring();
}

void CKeyboardControl::SetSizeStyle(int sizeStyle)
{
    delete m_font;
    // Only the row and the font change here; m_first and m_last stay as they are until UpdateView
    // or OnSize counts the columns again.
    m_sizeStyle = std::clamp(sizeStyle, 0, kSizeStyleCount - 1);
    const tKeyboardSizeStyle& row = Size();
    m_font =
        new Gdiplus::Font(toolkit::UsableFace(row.fontFace), row.fontSize, row.fontStyle, Gdiplus::UnitPixel);
}

SIZE CKeyboardControl::GetKeySize(int sizeStyle)
{
    const tKeyboardSizeStyle& row = kSizeStyles[std::clamp(sizeStyle, 0, kSizeStyleCount - 1)];
    return {row.whiteWidth, row.whiteHeight};
}

Gdiplus::Bitmap* CKeyboardControl::OctaveImage() const
{
    return m_images.Get().GetImage(static_cast<size_t>(m_sizeStyle) * 2);
}

Gdiplus::Bitmap* CKeyboardControl::WhiteKeyImage() const
{
    return m_images.Get().GetImage(static_cast<size_t>(m_sizeStyle) * 2 + 1);
}

int CKeyboardControl::ClientWidth() const
{
    if (m_hWnd == nullptr)
        return 0;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    return client.right;
}

void CKeyboardControl::UpdateView(int first)
{
    // Counts whole columns only: 100 pixels at 8 per key give 12 keys and leave 4 pixels unused.
    // Without a window the width is 0, so m_last ends up one below m_first, the mark of an empty
    // view.
    const int n = std::min(ClientWidth() / Size().whiteWidth, kWhiteKeyCount);
    // Keeps the last visible key within the keyboard, so callers may pass a start that is too low
    // or too high.
    m_first = std::clamp(first, 0, kWhiteKeyCount - n);
    m_last = m_first + n - 1;
    PlaceLabels();
}

void CKeyboardControl::SetFirstVisibleKey(int whiteIndex)
{
    UpdateView(whiteIndex);
}

void CKeyboardControl::EnsureKeyVisible(int key)
{
    if (m_last < m_first)
        return;
    // Scrolls by one white key at a time until the key is inside. For a black key the white key to
    // its right has to be visible too, as a black key past the last column is not drawn. Nothing
    // is repainted here; that is left to the caller.
    while (MidiOfWhite(m_last) < key && m_last < kWhiteKeyCount - 1) {
        const int before = m_first;
        SetFirstVisibleKey(m_first + 1);
        if (m_first == before)
            break;
    }
    while (MidiOfWhite(m_first) > key && m_first > 0) {
        const int before = m_first;
        SetFirstVisibleKey(m_first - 1);
        if (m_first == before)
            break;
    }
}

int CKeyboardControl::OctaveX(int key) const
{
    // The left edge of the key's octave, which is negative when the view starts inside it. With
    // m_first = 37 the view starts two white keys into octave 5, so for key 60 the result is -2
    // key widths.
    return ((key / 12 - m_first / 7) * 7 - m_first % 7) * Size().whiteWidth;
}

int CKeyboardControl::ColumnX(int key) const
{
    return OctaveX(key) + Size().whiteWidth * WhiteIndexOf(key);
}

int CKeyboardControl::PreviousOffset(int whiteIndex) const
{
    // Adding 6 steps back one white key without going below 0: for C, index 0, it takes the entry
    // of B.
    return Size().blackOffsets[(whiteIndex + 6) % 7];
}

int CKeyboardControl::EffectiveKind(int key) const
{
    // At the ends of the view a neighbouring black key outside it is not shown, so the white key
    // there has a free side. Without this, the lit area and the labels would leave a gap for a key
    // that is not there.
    const int kind = KindOf(key);
    if (kind == kBlack || m_last < m_first)
        return kind;
    if (key == MidiOfWhite(m_first)) {
        if (kind == kBlackOnLeft)
            return kPlainWhite;
        if (kind == kBlackOnBoth)
            return kBlackOnRight;
    }
    if (key == MidiOfWhite(m_last)) {
        if (kind == kBlackOnRight)
            return kPlainWhite;
        if (kind == kBlackOnBoth)
            return kBlackOnLeft;
    }
    return kind;
}

// Splits a key's visible face into one or two rectangles and returns how many are set; the array
// needs room for two. The pairs do not overlap, so a translucent fill covers each pixel just once.
int CKeyboardControl::KeyRects(int key, Gdiplus::Rect rects[2]) const
{
    const tKeyboardSizeStyle& s = Size();
    const int w = s.whiteWidth;
    const int hw = s.whiteHeight;
    const int hb = s.blackHeight;
    const int wb = s.blackWidth;
    const int x = ColumnX(key);
    const int i = WhiteIndexOf(key);
    const int o = s.blackOffsets[i];
    const int p = PreviousOffset(i);
    switch (EffectiveKind(key)) {
    case kBlackOnLeft: {
        // How far the black key on the left reaches into this column. With white keys 8 wide and a
        // black key 6 wide starting at 6, a = 6 + 6 - 8 = 4, so the full-height part starts 4
        // pixels in.
        const int a = p + wb - w;
        rects[0] = {x, hb, a, hw - hb - 1};
        rects[1] = {x + a, 1, w - a, hw - 2};
        return 2;
    }
    case kBlackOnRight:
        rects[0] = {x, 1, o, hw - 2};
        rects[1] = {x + o, hb, w - o, hw - hb - 1};
        return 2;
    case kBlackOnBoth:
        rects[0] = {x, hb, w, hw - hb - 1};
        // The strip between the two black keys. With w = 8, wb = 6, p = 5 and o = 6 it starts at x
        // + 3 and is 3 pixels wide, ending where the next black key begins.
        rects[1] = {x + wb + p - w, 1, o + w - wb - p, hb - 1};
        return 2;
    case kBlack:
        rects[0] = {x + o, 1, wb, hb - 1};
        return 1;
    default:
        rects[0] = {x, 1, w, hw - 2};
        return 1;
    }
}

int CKeyboardControl::KeyFromPoint(POINT point) const
{
    const tKeyboardSizeStyle& s = Size();
    RECT client{0, 0, 0, 0};
    if (m_hWnd != nullptr)
        ::GetClientRect(m_hWnd, &client);
    // A window lower than the keys still accepts points over their full height, which matters
    // while the mouse is captured.
    client.bottom = std::max<LONG>(client.bottom, s.whiteHeight);
    if (::PtInRect(&client, point) == FALSE || m_last < m_first)
        return -1;
    const int column = m_first + point.x / s.whiteWidth;
    // Right of the last whole column there may be a strip too narrow for a key.
    if (column > m_last)
        return -1;
    const int k = MidiOfWhite(column);
    const int xk = ColumnX(k);
    // Below the black keys the column alone decides.
    if (point.y > s.blackHeight)
        return k;
    // The black key on the left covers the start of this column. If a D column starts at 8, white
    // keys are 8 wide and C# is 6 wide at offset 5, x below 8 - 8 + 5 + 6 = 11 belongs to C#. The
    // first column has no such neighbour in view.
    if (column != m_first && IsBlack(k - 1) &&
        point.x < xk - s.whiteWidth + PreviousOffset(WhiteIndexOf(k)) + s.blackWidth)
        return k - 1;
    // The last column is left out because the black key after it is not drawn.
    if (k < MidiOfWhite(m_last) && IsBlack(k + 1))
        return point.x >= xk + s.blackOffsets[WhiteIndexOf(k)] ? k + 1 : k;
    return k;
}

int CKeyboardControl::KeyToX(int key) const
{
    if (m_last < m_first || key <= MidiOfWhite(m_first))
        return 0;
    if (key > MidiOfWhite(m_last))
        return ClientWidth();
    Gdiplus::Rect rects[2];
    const int count = KeyRects(key, rects);
    // Takes the rectangle that reaches the top of the keyboard, so positions follow the keys along
    // their upper edge. With white keys 8 wide, C at 0, C# at 5 and 6 wide, D starts at 11, not at
    // its column's 8.
    if (count == 2 && rects[1].Y <= rects[0].Y)
        return rects[1].X;
    return rects[0].X;
}

int CKeyboardControl::ClickVelocity(int key, int y) const
{
    const int height = IsBlack(key) ? Size().blackHeight : Size().whiteHeight;
    // The lower the click, the louder: y = 30 on a key 59 high gives 3810 / 59 = 64. The minimum
    // is 1 because MIDI reads a note-on of velocity 0 as a note-off.
    return std::clamp(y * 127 / height, 1, 127);
}

void CKeyboardControl::PressKey(int key)
{
    // Presses are counted, so a key held by two sources stays lit until both have released it.
    if (IsKey(key))
        ++m_keys[key].pressCount;
}

void CKeyboardControl::ReleaseKey(int key, bool clear)
{
    if (!IsKey(key))
        return;
    // Clearing drops every open press at once; otherwise each press needs a release of its own.
    if (clear)
        m_keys[key].pressCount = 0;
    else
        --m_keys[key].pressCount;
}

int CKeyboardControl::GetPressCount(int key) const
{
    return IsKey(key) ? m_keys[key].pressCount : 0;
}

void CKeyboardControl::InvalidateKey(int key)
{
    if (!IsKey(key))
        return;
    // One word per octave and one bit per semitone: key 61 is bit 1 of word 5. The count goes up
    // only for a new mark, so it stays equal to the number of marked keys.
    const uint32_t bit = 1U << (key % 12);
    if ((m_dirty[key / 12] & bit) == 0) {
        m_dirty[key / 12] |= bit;
        ++m_dirtyCount;
    }
}

RECT CKeyboardControl::KeyBounds(int key) const
{
    const tKeyboardSizeStyle& s = Size();
    const int x = ColumnX(key);
    if (IsBlack(key)) {
        const int left = x + s.blackOffsets[WhiteIndexOf(key)];
        return {left, 0, left + s.blackWidth, s.blackHeight};
    }
    // The whole column, including the parts its black neighbours cover. DrawKey fills only the
    // key's own rectangles, so those neighbours survive a single-key repaint.
    return {x, 0, x + s.whiteWidth, s.whiteHeight};
}

void CKeyboardControl::RedrawKey(int key, bool withBackground, bool present)
{
    RECT bounds = KeyBounds(key);
    HDC dc = GetBackBufferDC();
    if (dc == nullptr)
        return;
    {
        // The inner block ends the Graphics object before RestoreViewport and the copy to the
        // window use the buffer again; GDI+ should be finished with a device context before GDI
        // goes on with it.
        Gdiplus::Graphics graphics(dc);
        toolkit::ClipTo(&graphics, &bounds);
        DrawKey(&graphics, key, withBackground);
    }
    RestoreViewport();
    if (present)
        BlitToWindow(&bounds);
}

void CKeyboardControl::RedrawDirtyKeys()
{
    // Drawing clears the marks; the loops go by a copy.
    uint32_t dirty[11];
    std::copy(std::begin(m_dirty), std::end(m_dirty), std::begin(dirty));
    // With many marks, whole octaves are rendered instead of single keys, which saves a buffer
    // access and a copy for each key.
    if (m_dirtyCount > kManyDirtyKeys) {
        const int w = Size().whiteWidth;
        for (int octave = 0; octave < 11; ++octave) {
            if (dirty[octave] == 0)
                continue;
            const int x = OctaveX(octave * 12);
            // Cut to the window, as the first and last octaves may lie partly outside it; an
            // octave wholly outside gives an empty span and is skipped.
            RECT span{std::max(x, 0), 0, std::min(x + 7 * w, ClientWidth()), Size().whiteHeight};
            if (span.right <= span.left)
                continue;
            Render(false, &span);
            BlitToWindow(&span);
        }
    } else {
        for (int key = 0; key < kKeyCount; ++key) {
            if ((dirty[key / 12] & (1U << (key % 12))) != 0 && m_last >= m_first &&
                key >= MidiOfWhite(m_first) && key <= MidiOfWhite(m_last))
                RedrawKey(key, true, true);
        }
    }
    // Marks of keys outside the view are dropped as well. Their state is kept in m_keys and shows
    // once scrolling brings them in and they are drawn.
    std::fill(std::begin(m_dirty), std::end(m_dirty), 0U);
    m_dirtyCount = 0;
}

int CKeyboardControl::AddZone(const wchar_t* text, Gdiplus::ARGB colour, bool hatch)
{
    // The index returned is what SetKeyZone and SetRangeZone take; -1 means the table is full and
    // nothing was added.
    if (static_cast<int>(m_zones.size()) >= kMaxZones)
        return -1;
    m_zones.push_back({text != nullptr ? text : L"", colour, hatch});
    PlaceLabels();
    return static_cast<int>(m_zones.size()) - 1;
}

void CKeyboardControl::SetZoneText(int index, const wchar_t* text)
{
    // The text has no influence on where the labels go, so they are not placed again.
    if (index >= 0 && index < static_cast<int>(m_zones.size()))
        m_zones[static_cast<size_t>(index)].text = text != nullptr ? text : L"";
}

void CKeyboardControl::ClearZones()
{
    m_zones.clear();
    // The keys hold indexes into the zone list and must let go of them when it is emptied, or
    // zones added later would take over the old keys.
    for (tKeyRecord& record : m_keys)
        record.zone = -1;
    PlaceLabels();
}

void CKeyboardControl::SetKeyZone(int key, int zone)
{
    // Zone -1 takes the key out of its zone; an index without a zone is ignored, which keeps
    // stored indexes valid.
    if (!IsKey(key) || zone < -1 || zone >= static_cast<int>(m_zones.size()))
        return;
    m_keys[key].zone = zone;
    PlaceLabels();
}

void CKeyboardControl::SetRangeZone(int keyA, int keyB, int zone)
{
    if (zone < -1 || zone >= static_cast<int>(m_zones.size()))
        return;
    // The two ends may come in either order and may lie outside the keyboard. Labels are placed
    // once after the loop, since every placement goes over all the keys.
    const int low = std::clamp(std::min(keyA, keyB), 0, kKeyCount - 1);
    const int high = std::clamp(std::max(keyA, keyB), 0, kKeyCount - 1);
    for (int key = low; key <= high; ++key)
        m_keys[key].zone = zone;
    PlaceLabels();
}

void CKeyboardControl::SetKeyMarker(int key, bool marker)
{
    if (!IsKey(key))
        return;
    m_keys[key].marker = marker;
    PlaceLabels();
}

int CKeyboardControl::GetKeyZone(int key) const
{
    return IsKey(key) ? m_keys[key].zone : -1;
}

bool CKeyboardControl::HasLabel(int key) const
{
    return IsKey(key) && m_keys[key].label;
}

// Chooses which keys carry their zone's text, from the zones and the visible range. It starts from
// nothing each time and has to run after any change to either.
void CKeyboardControl::PlaceLabels()
{
    for (tKeyRecord& record : m_keys)
        record.label = false;
    if (m_last < m_first)
        return;
    const int firstKey = MidiOfWhite(m_first);
    const int lastKey = MidiOfWhite(m_last);
    // In this mode a zone gets one label at most, on its first visible key, even if it is made up
    // of several separate runs.
    if ((m_optionBits & kLabelFirstKeyOfZone) != 0) {
        for (int zone = 0; zone < static_cast<int>(m_zones.size()); ++zone) {
            for (int key = firstKey; key <= lastKey; ++key) {
                if (m_keys[key].zone == zone) {
                    m_keys[key].label = true;
                    break;
                }
            }
        }
        return;
    }
    int start = 0;
    while (start < kKeyCount) {
        int end = start;
        // A run is the longest stretch of neighbouring keys with the same zone; a zone split into
        // two runs gets a label on each visible one.
        while (end + 1 < kKeyCount && m_keys[end + 1].zone == m_keys[start].zone)
            ++end;
        if (m_keys[start].zone != -1 && end >= firstKey && start <= lastKey) {
            int best = -1;
            for (int key = std::max(start, firstKey); key <= std::min(end, lastKey); ++key) {
                // Only a higher priority replaces the choice, so the leftmost key wins a tie. In a
                // fully visible run from C to E with keys on both sides, C scores 4, D 2, E 3 and
                // the black keys 1, so C gets the label. EffectiveKind makes an E at the left end
                // of the view a plain white key with 5.
                if (best < 0 || LabelPriority(EffectiveKind(key)) > LabelPriority(EffectiveKind(best)))
                    best = key;
            }
            if (best >= 0)
                m_keys[best].label = true;
        }
        start = end + 1;
    }
}

LPARAM CKeyboardControl::NoteParam(int key, int velocity, uint32_t bits) const
{
    const int zone = GetKeyZone(key);
    // The key takes the lowest byte, the velocity the second and the zone the third, with 0xFF for
    // no zone. Key 60, velocity 100 and zone 2 without extra bits give 0x0002643C.
    const uint32_t zoneByte = zone < 0 ? 0xFFU : static_cast<uint32_t>(zone) & 0xFFU;
    return static_cast<LPARAM>(static_cast<uint32_t>(key) | (static_cast<uint32_t>(velocity) & 0xFFU) << 8 |
                               zoneByte << 16 | bits);
}

LRESULT CKeyboardControl::SendNote(UINT message, int key, int velocity, uint32_t bits)
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr)
        return 0;
    // Sent, not posted, because the answer matters: 0 accepts the note and anything else refuses
    // it. Without a parent the note counts as accepted. The handler may destroy this control, so
    // callers must check before touching a member again.
    return ::SendMessage(parent, message, static_cast<WPARAM>(GetDlgCtrlID()),
                         NoteParam(key, velocity, bits));
}

void CKeyboardControl::ForwardMouse(UINT message, UINT flags, CPoint point)
{
    HWND parent = ::GetParent(m_hWnd);
    if (!m_forwardMouse || parent == nullptr)
        return;
    ::MapWindowPoints(m_hWnd, parent, &point, 1);
    ::PostMessage(parent, message, flags, MAKELPARAM(point.x, point.y));
}

void CKeyboardControl::OnLButtonDown(UINT flags, CPoint point)
{
    if ((m_optionBits & kNoMouse) != 0)
        return;
    const int key = KeyFromPoint(point);
    if (key >= 0) {
        // A fixed velocity of 0 or more overrides the one taken from the height of the click.
        const int velocity = m_fixedVelocity >= 0 ? m_fixedVelocity : ClickVelocity(key, point.y);
        HWND self = m_hWnd;
        const LRESULT refused = SendNote(UWM_NOTE_ON, key, velocity, 0);
        if (!toolkit::IsStillAttached(self, this))
            return;
        // Only an accepted note takes the capture and lights the key, so a refused click leaves
        // nothing to undo on button up.
        if (refused == 0) {
            SetCapture();
            m_tracking = true;
            SetFocus();
            m_currentKey = key;
            m_pressVelocity = velocity;
            PressKey(key);
            RedrawKey(key, true, true);
        }
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CKeyboardControl::OnMouseMove(UINT flags, CPoint point)
{
    // While the button is held, moving to another key ends the old note and starts the next one.
    // Off the keys the note ends but tracking goes on, so coming back starts a new note.
    if (m_tracking) {
        const int key = KeyFromPoint(point);
        if (key != m_currentKey) {
            HWND self = m_hWnd;
            bool gliding = true;
            if (m_currentKey >= 0) {
                const LRESULT stop = SendNote(UWM_NOTE_OFF, m_currentKey, kNoteOffVelocity, kGlideBit);
                if (!toolkit::IsStillAttached(self, this))
                    return;
                if (stop != 0) {
                    gliding = false;
                } else if ((m_optionBits & kKeysStayLit) == 0) {
                    ReleaseKey(m_currentKey, false);
                    RedrawKey(m_currentKey, true, true);
                }
            }
            if (gliding && key >= 0) {
                // A glide keeps the velocity of the first click, whatever the height at which the
                // mouse enters the next key.
                const LRESULT refused = SendNote(UWM_NOTE_ON, key, m_pressVelocity, kGlideBit);
                if (!toolkit::IsStillAttached(self, this))
                    return;
                if (refused == 0) {
                    PressKey(key);
                    RedrawKey(key, true, true);
                } else {
                    gliding = false;
                }
            }
            m_currentKey = key;
            // Once the parent has refused, the drag is over: with tracking off, the later button
            // up sends no further note-off.
            if (!gliding) {
                m_tracking = false;
                ::ReleaseCapture();
            }
        }
    }
    ForwardMouse(WM_MOUSEMOVE, flags, point);
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CKeyboardControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_tracking) {
        // Cleared before the release, because ReleaseCapture notifies the window before it
        // returns.
        m_tracking = false;
        ::ReleaseCapture();
        if (m_currentKey >= 0) {
            HWND self = m_hWnd;
            // The answer is ignored here, as the button is up in any case. The extra bit lets the
            // parent tell a real release from a glide to another key.
            SendNote(UWM_NOTE_OFF, m_currentKey, kNoteOffVelocity, kReleasedBit);
            if (!toolkit::IsStillAttached(self, this))
                return;
            if ((m_optionBits & kKeysStayLit) == 0) {
                ReleaseKey(m_currentKey, false);
                RedrawKey(m_currentKey, true, true);
            }
        }
        m_currentKey = -1;
        ForwardMouse(WM_LBUTTONUP, flags, point);
    }
    Default();
}

void CKeyboardControl::OnRButtonUp(UINT flags, CPoint point)
{
    const int key = KeyFromPoint(point);
    HWND parent = ::GetParent(m_hWnd);
    if (key >= 0 && parent != nullptr)
        ::SendMessage(parent, UWM_KEY_RCLICK, static_cast<WPARAM>(GetDlgCtrlID()), key);
    Default();
}

void CKeyboardControl::OnSize(UINT type, int cx, int cy)
{
    // Takes the width from the message and repeats the count of UpdateView. The first key moves
    // left only if the wider view would run past the last key; otherwise it stays where it was.
    const int n = std::min(cx / Size().whiteWidth, kWhiteKeyCount);
    m_first = std::min(m_first, kWhiteKeyCount - n);
    m_last = m_first + n - 1;
    PlaceLabels();
    CXS3BaseWnd::OnSize(type, cx, cy);
}

void CKeyboardControl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // With Ctrl held, the arrows move by seven white keys, one octave. UpdateView limits a step
    // that goes too far.
    const int step = ::GetKeyState(VK_CONTROL) < 0 ? 7 : 1;
    if (key == VK_LEFT && m_arrowKeysScroll) {
        if (m_first > 0) {
            SetFirstVisibleKey(m_first - step);
            Redraw(false);
        }
    } else if (key == VK_RIGHT && m_arrowKeysScroll) {
        if (m_first <= kWhiteKeyCount - 2) {
            SetFirstVisibleKey(m_first + step);
            Redraw(false);
        }
    } else if (HWND parent = ::GetParent(m_hWnd); parent != nullptr) {
        ::PostMessage(parent, WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | (repeat & 0xFFFF)));
    }
    CXS3BaseWnd::OnKeyDown(key, repeat, flags);
}

void CKeyboardControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    Gdiplus::Bitmap* octave = OctaveImage();
    if (octave == nullptr || WhiteKeyImage() == nullptr)
        return;
    toolkit::ClipTo(graphics, clip);
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
    const tKeyboardSizeStyle& s = Size();
    const int w = s.whiteWidth;
    const int h = s.whiteHeight;
    const int n = std::min(ClientWidth() / w, kWhiteKeyCount - m_first);
    if (n <= 0)
        return;
    const int m = m_first % 7;
    // The view may start inside an octave, so the first piece runs from there to the octave's end.
    // With m_first = 37 and 12 visible keys, m is 2, the head has 5 keys and one full octave of 7
    // follows.
    const int head = std::min(n, 7 - m);
    graphics->DrawImage(octave, Gdiplus::Rect(0, 0, head * w, h), m * w, 0, head * w, h, Gdiplus::UnitPixel);
    int x = head * w;
    int left = n - head;
    while (left > 6) {
        graphics->DrawImage(octave, Gdiplus::Rect(x, 0, 7 * w, h), 0, 0, 7 * w, h, Gdiplus::UnitPixel);
        x += 7 * w;
        left -= 7;
    }
    // The piece of an octave at the right end is one pixel wider than its keys, to take in the
    // first pixel column of what follows in the image.
    if (left > 0)
        graphics->DrawImage(octave, Gdiplus::Rect(x, 0, w * left + 1, h), 0, 0, w * left + 1, h,
                            Gdiplus::UnitPixel);
    const int firstKey = MidiOfWhite(m_first);
    const int lastKey = MidiOfWhite(m_last);
    // The octave images already show the other keys correctly; only the two end keys need their
    // background redone, because a black key there may be cut off.
    for (int key = firstKey; key <= lastKey; ++key)
        DrawKey(graphics, key, key == firstKey || key == lastKey);
    // Every visible key has just been painted in its current state, so no mark is left to serve.
    std::fill(std::begin(m_dirty), std::end(m_dirty), 0U);
    m_dirtyCount = 0;
}

void CKeyboardControl::DrawKey(Gdiplus::Graphics* graphics, int key, bool withBackground)
{
    Gdiplus::Bitmap* octave = OctaveImage();
    Gdiplus::Bitmap* whiteKey = WhiteKeyImage();
    if (octave == nullptr || whiteKey == nullptr || !IsKey(key))
        return;
    const tKeyboardSizeStyle& s = Size();
    Gdiplus::Rect rects[2];
    const int count = KeyRects(key, rects);
    const int x = ColumnX(key);
    const bool black = IsBlack(key);
    // Copies the key's face out of the octave image again. Without this, a repaint would lay the
    // translucent lit and zone colours over the earlier ones. Subtracting octaveX turns a window
    // position into one in the image.
    if (withBackground) {
        const int octaveX = OctaveX(key);
        for (int i = 0; i < count; ++i)
            graphics->DrawImage(octave, rects[i], rects[i].X - octaveX, rects[i].Y, rects[i].Width,
                                rects[i].Height, Gdiplus::UnitPixel);
        // The unadjusted kind is needed here: EffectiveKind has already dropped the cut-off
        // neighbour, but the octave image still shows it.
        const int kind = KindOf(key);
        const int i = WhiteIndexOf(key);
        if (key == MidiOfWhite(m_first) && (kind == kBlackOnLeft || kind == kBlackOnBoth)) {
            // The black key before the first visible one is cut off: white key face over it.
            const int width = PreviousOffset(i) + s.leftOverdraw + s.blackWidth - s.whiteWidth + 1;
            // The hidden black key reaches into this column by its offset plus its width less one
            // white key, for example 6 + 6 - 8 = 4 pixels. The left overdraw and one more pixel
            // are added to cover its edge.
            graphics->DrawImage(whiteKey, Gdiplus::Rect(x, 0, width, s.whiteHeight), 0, 0, width,
                                s.whiteHeight, Gdiplus::UnitPixel);
        }
        if (key == MidiOfWhite(m_last) && (kind == kBlackOnRight || kind == kBlackOnBoth)) {
            const int from = s.blackOffsets[i] - s.rightOverdraw;
            // Limited to the width of the white key image, so that nothing is read past its right
            // edge.
            const int width = std::min(s.whiteWidth + s.rightOverdraw, toolkit::ImageWidth(whiteKey)) - from;
            if (width > 0)
                graphics->DrawImage(whiteKey, Gdiplus::Rect(x + from, 0, width, s.whiteHeight), from, 0,
                                    width, s.whiteHeight, Gdiplus::UnitPixel);
        }
    }
    if (m_keys[key].pressCount > 0) {
        Gdiplus::SolidBrush lit{Gdiplus::Color(black ? kPressedOnBlack : kPressedOnWhite)};
        FillRects(graphics, lit, rects, count);
    }
    DrawLabels(graphics, key, rects, count);
}

void CKeyboardControl::DrawLabels(Gdiplus::Graphics* graphics, int key, const Gdiplus::Rect rects[2],
                                  int count)
{
    const tKeyboardSizeStyle& s = Size();
    const bool black = IsBlack(key);
    const bool fast = GetSkinColors()->m_fastDrawing;
    const int spacing = s.labelSpacing;
    const int half = std::max(1, spacing / 2);
    // The items stack upwards from the lower end of the key: bottom is the edge still free, and
    // the octave number and the dot each move it up for what follows.
    int bottom = 0;
    int top = rects[0].Y;
    int upper = 0;
    for (int i = 0; i < count; ++i) {
        bottom = std::max(bottom, rects[i].Y + rects[i].Height);
        // Finds the rectangle that reaches highest; the zone text goes there, as the other one may
        // lie below a black key.
        if (rects[i].Y <= top) {
            top = rects[i].Y;
            upper = i;
        }
    }
    const int keyX = black ? rects[0].X : ColumnX(key);
    const int keyWidth = black ? s.blackWidth : s.whiteWidth;
    const auto fontPixels = static_cast<int>(s.fontSize);
    graphics->SetTextRenderingHint(fast ? Gdiplus::TextRenderingHintSingleBitPerPixelGridFit
                                        : Gdiplus::TextRenderingHintAntiAlias);
    if ((m_optionBits & kOctaveNumbers) != 0 && key % 12 == 0) {
        // Key 60 shows m_octaveNumberBase itself, and each octave up or down changes it by one.
        const std::wstring number = std::to_wstring(m_octaveNumberBase + key / 12 - 5);
        Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
        format.SetAlignment(Gdiplus::StringAlignmentCenter);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        format.SetTrimming(Gdiplus::StringTrimmingCharacter);
        const Gdiplus::RectF box(static_cast<float>(keyX), static_cast<float>(bottom - spacing) - s.fontSize,
                                 static_cast<float>(keyWidth), s.fontSize);
        Gdiplus::SolidBrush ink{Gdiplus::Color(kLabelInk)};
        graphics->DrawString(number.c_str(), static_cast<int>(number.size()), m_font, box, &format, &ink);
        // Room for the number and the gaps around it: with a spacing of 1 and a 6 pixel font, 2 +
        // 1 + 6 = 9 pixels.
        bottom -= 2 * spacing + half + fontPixels;
    } else {
        bottom -= black ? 4 * spacing : fontPixels / 2;
    }
    if ((m_optionBits & kMarkerDots) != 0 && m_keys[key].marker) {
        const int d = s.blackWidth / 2 - 1;
        const float centre = static_cast<float>(keyX) + static_cast<float>(keyWidth - 1) / 2.0F;
        graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::SolidBrush dot{Gdiplus::Color(black ? kDotOnBlack : kLabelInk)};
        graphics->FillEllipse(&dot, centre - static_cast<float>(d) / 2.0F, static_cast<float>(bottom - d),
                              static_cast<float>(d), static_cast<float>(d));
        // Sets the mode Draw works with again, since smoothing was switched on just for the round
        // dot.
        graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
            GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
        bottom -= 2 * spacing;
    }
    const int zone = m_keys[key].zone;
    // Zone texts depend on this option as well: without zone colours neither text nor fill is
    // drawn.
    if ((m_optionBits & kZoneColours) == 0 || zone < 0 || zone >= static_cast<int>(m_zones.size()))
        return;
    const tKeyZone& z = m_zones[static_cast<size_t>(zone)];
    // Sizes with black keys of 6 pixels or less are too narrow for text, and the number and dot
    // may have used up the height.
    if ((m_optionBits & kZoneTexts) != 0 && s.blackWidth > 6 && m_keys[key].label && bottom > top) {
        Gdiplus::StringFormat format;
        if ((m_optionBits & kZoneTextsHorizontal) != 0) {
            format.SetAlignment(Gdiplus::StringAlignmentCenter);
        } else {
            format.SetFormatFlags(Gdiplus::StringFormatFlagsDirectionVertical);
            format.SetAlignment(Gdiplus::StringAlignmentNear);
        }
        format.SetTrimming(Gdiplus::StringTrimmingCharacter);
        // Wider than the key's face by the margin on both sides, so that a narrow face does not
        // cut the text short.
        const Gdiplus::RectF column(
            static_cast<float>(rects[upper].X - kZoneTextMargin), static_cast<float>(top),
            static_cast<float>(rects[upper].Width + 2 * kZoneTextMargin), static_cast<float>(bottom - top));
        Gdiplus::SolidBrush ink{Gdiplus::Color(black ? kZoneTextOnBlack : kLabelInk)};
        graphics->DrawString(z.text.c_str(), static_cast<int>(z.text.size()), m_font, column, &format, &ink);
    }
    // The zone colour goes on last, over the number, the dot and the text, so it has to be
    // translucent for them to show through.
    if (z.hatch) {
        Gdiplus::HatchBrush hatch(Gdiplus::HatchStyleForwardDiagonal, Gdiplus::Color(m_hatchForeground),
                                  Gdiplus::Color(z.colour));
        FillRects(graphics, hatch, rects, count);
    } else {
        Gdiplus::SolidBrush fill{Gdiplus::Color(z.colour)};
        FillRects(graphics, fill, rects, count);
    }
}
