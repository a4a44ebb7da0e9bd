// The on-screen keyboard of 128 MIDI keys (75 white), drawn from two pictures per size:
// an octave and a single white key. It shows a scrollable run of whole white keys,
// lights pressed keys, colours keys by zone (key ranges with a text, a colour and a
// hatch flag), marks single keys with a dot, labels the octaves, and turns presses and
// glides into note requests to its parent.
//
// Sent to the parent (wParam the keyboard's id; lParam bits 0-7 key, 8-15 velocity,
// 16-23 zone index (255 none), bit 24 the note comes from a glide, bit 25 the button
// was released):
//   UWM_NOTE_ON   a nonzero reply refuses the note (and ends a glide)
//   UWM_NOTE_OFF  velocity 0x7F; a nonzero reply during a glide ends the glide
//   UWM_KEY_RCLICK  lParam the key, on a right button release over a key
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <cstdint>
#include <string>
#include <vector>

// One key size: its pictures "<prefix>Octave.png" and "<prefix>WhiteKeyW.png" and the
// keys' measures in pixels.
struct tKeyboardSizeStyle
{
    const wchar_t* prefix;
    int32_t whiteWidth, whiteHeight;
    int32_t blackWidth, blackHeight;
    int32_t rightOverdraw, leftOverdraw; // drawn past the last and first visible keys
    int32_t blackOffsets[7];             // per white key C..B: where the black key after it starts
    int32_t labelSpacing;
    const wchar_t* fontFace;
    float fontSize; // pixels
    int32_t fontStyle;
};

// A key zone: a range of keys shown in one colour with a label.
struct tKeyZone
{
    std::wstring text;
    Gdiplus::ARGB colour;
    bool hatch;
};

class CKeyboardControl : public CXS3BaseWnd
{
public:
    // Option bits.
    static constexpr uint32_t kOctaveNumbers = 0x01;
    static constexpr uint32_t kMarkerDots = 0x02;
    static constexpr uint32_t kZoneColours = 0x04;
    static constexpr uint32_t kZoneTexts = 0x08;
    static constexpr uint32_t kZoneTextsHorizontal = 0x10;
    static constexpr uint32_t kLabelFirstKeyOfZone = 0x20;
    static constexpr uint32_t kKeysStayLit = 0x40;
    static constexpr uint32_t kNoMouse = 0x80;

    // Key kinds by the black keys beside a white key.
    enum KeyKind
    {
        kPlainWhite = 0,
        kBlackOnLeft = 1,  // E, B
        kBlackOnRight = 2, // C, F
        kBlackOnBoth = 3,  // D, G, A
        kBlack = 4,
    };

    static constexpr int kKeyCount = 128;
    static constexpr int kWhiteKeyCount = 75;
    static constexpr int kSizeStyleCount = 10;
    static constexpr int kMaxZones = 128;
    static constexpr uint32_t kGlideBit = 1U << 24;
    static constexpr uint32_t kReleasedBit = 1U << 25;
    static const tKeyboardSizeStyle kSizeStyles[kSizeStyleCount];

    CKeyboardControl(const tXS3WndStyle* style, int sizeStyle, uint32_t optionBits);
    ~CKeyboardControl() override;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // The key table.
    static int KindOf(int key);
    static int WhiteIndexOf(int key); // 0 C .. 6 B; a black key has its left white key's
    static bool IsBlack(int key) { return KindOf(key) == kBlack; }
    static int MidiOfWhite(int whiteKey); // 0..74 -> MIDI key
    static const wchar_t* NoteName(int key);
    static std::wstring OctaveName(int key);

    // Takes the size's font; does not scroll or redraw.
    void SetSizeStyle(int sizeStyle);
    int GetSizeStyle() const { return m_sizeStyle; }
    SIZE GetKeySize() const { return GetKeySize(m_sizeStyle); }
    static SIZE GetKeySize(int sizeStyle);

    void SetFirstVisibleKey(int whiteIndex);
    int GetFirstVisibleKey() const { return m_first; }
    int GetLastVisibleKey() const { return m_last; }
    void EnsureKeyVisible(int key);

    int KeyFromPoint(POINT point) const;
    int KeyToX(int key) const;
    // The velocity of a press at height y on the key.
    int ClickVelocity(int key, int y) const;
    // The key's kind as drawn: the first and last visible white keys show no cut-off
    // black key beside them.
    int EffectiveKind(int key) const;
    // The key's one or two rectangles (x, y, width, height) in client coordinates;
    // answers how many.
    int KeyRects(int key, Gdiplus::Rect rects[2]) const;

    // Keys outside 0..127 are ignored by all of these.
    void PressKey(int key);
    void ReleaseKey(int key, bool clear);
    int GetPressCount(int key) const;
    void InvalidateKey(int key);
    void RedrawDirtyKeys();
    int GetDirtyCount() const { return m_dirtyCount; }

    // Answers the new zone's index, or -1 when the keyboard holds the most zones it
    // takes already.
    int AddZone(const wchar_t* text, Gdiplus::ARGB colour, bool hatch);
    void SetZoneText(int index, const wchar_t* text);
    int GetZoneCount() const { return static_cast<int>(m_zones.size()); }
    // The zone of an index, null for none.
    const tKeyZone* GetZone(int index) const
    {
        return index >= 0 && index < GetZoneCount() ? &m_zones[static_cast<size_t>(index)] : nullptr;
    }
    bool HasKeyMarker(int key) const
    {
        return key >= 0 && key < kKeyCount && m_keys[static_cast<size_t>(key)].marker;
    }
    void ClearZones();
    // A zone index must be -1 or a zone that exists; key ranges are clipped to 0..127.
    void SetKeyZone(int key, int zone);
    void SetRangeZone(int keyA, int keyB, int zone);
    void SetKeyMarker(int key, bool marker);
    int GetKeyZone(int key) const;
    bool HasLabel(int key) const;

    int GetCurrentKey() const { return m_currentKey; }
    bool IsTracking() const { return m_tracking; }

    // Written by the owners.
    uint32_t m_optionBits;
    Gdiplus::ARGB m_hatchForeground = 0x80000000;
    int32_t m_fixedVelocity = 127; // -1: from the height of the click
    bool m_arrowKeysScroll = true;
    int32_t m_octaveNumberBase = 3; // the C of key k reads base + k / 12 - 5
    bool m_forwardMouse = false;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    struct tKeyRecord
    {
        int32_t pressCount;
        int32_t zone;
        bool label;
        bool marker;
    };

    const tKeyboardSizeStyle& Size() const { return kSizeStyles[m_sizeStyle]; }
    Gdiplus::Bitmap* OctaveImage() const;
    Gdiplus::Bitmap* WhiteKeyImage() const;
    int ClientWidth() const;
    // How many white keys fit, and the view after a change of first key or width.
    void UpdateView(int first);
    int OctaveX(int key) const;
    int ColumnX(int key) const;
    int PreviousOffset(int whiteIndex) const;
    LPARAM NoteParam(int key, int velocity, uint32_t bits) const;
    LRESULT SendNote(UINT message, int key, int velocity, uint32_t bits);
    void PlaceLabels();
    void DrawKey(Gdiplus::Graphics* graphics, int key, bool withBackground);
    void DrawLabels(Gdiplus::Graphics* graphics, int key, const Gdiplus::Rect rects[2], int count);
    // Draws the key into the back buffer, and shows it on screen when present is set.
    void RedrawKey(int key, bool withBackground, bool present);
    RECT KeyBounds(int key) const;
    void ForwardMouse(UINT message, UINT flags, CPoint point);

    int32_t m_sizeStyle = 0;
    Gdiplus::Font* m_font = nullptr;
    int32_t m_first = 21;
    int32_t m_last = 20;
    std::vector<tKeyRecord> m_keys;
    std::vector<tKeyZone> m_zones;
    uint32_t m_dirty[11] = {};
    int32_t m_dirtyCount = 0;
    bool m_tracking = false;
    int32_t m_currentKey = -1;
    int32_t m_pressVelocity = 0;
    CSharedImagesUser m_images;
};
