// The toolkit's button: three PNG slices (left cap, stretched middle, right cap) from
// one of 27 image styles, a caption or a small image centred on it, plain, push or
// toggle behaviour, and a press protocol in which the parent may refuse or undo a
// press. Text buttons, static text fields and popup-menu buttons are the same control
// with other defaults.
//
// Messages to the parent (wParam the button's id):
//   UWM_BUTTON_STATE (sent)     lParam = lit << 16 | up
//   UWM_BUTTON_HIT (sent)       lParam = part << 8 | (lit ? 2 : 0) | (up ? 0 : 1),
//                               part 0 left cap, 1 middle, 2 right cap
//   UWM_CONTROL_CLICKED (posted after a click nobody refused)   lParam = lit << 16 | up
// A nonzero reply to either sent message ends the press; a reply of 2 also puts the
// state back as it was when the press began.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/controls/ButtonFaces.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <cstdint>
#include <memory>
#include <string>

// One image style: three sets of six slices named <set name> + UB, UM, UE (up: left
// cap, middle, right cap) and DB, DM, DE (pressed), a point and the image type.
struct tButtonImageStyle
{
    enum Set
    {
        kBase,
        kLit,
        kAlternate,
        kSetCount
    };
    enum Slice
    {
        kUpLeft,
        kUpMiddle,
        kUpRight,
        kDownLeft,
        kDownMiddle,
        kDownRight,
        kSliceCount
    };

    const wchar_t* names[kSetCount]; // null when the style has no such set
    int32_t insetLeft;               // the caption rectangle inside the button
    int32_t insetTop;
    int32_t insetRight;
    int32_t insetBottom;
};

class CButtonControl : public CXS3BaseWnd
{
public:
    enum Behaviour : int32_t
    {
        kPlain = 0,  // no pressed look
        kPush = 1,   // down while held
        kToggle = 2, // each click flips lit (or, without a lit set, up)
    };
    // Option bits.
    static constexpr uint32_t kCaptionOnly = 0x1;   // no slices drawn
    static constexpr uint32_t kSingleBitText = 0x2; // text hint single bit per pixel, not ClearType
    static constexpr uint32_t kCaptionShadow = 0x4; // a shadow under the caption
    // A caption wider than its box is drawn in a smaller size of the font, whole.
    static constexpr uint32_t kFitCaption = 0x8;
    // A rim in the shadow colour around the caption, so that a light caption reads on a
    // light face.
    static constexpr uint32_t kCaptionOutline = 0x10;
    static constexpr int kImageStyleCount = 27;
    static constexpr int kOwnImageStyle = -1;

    CButtonControl(const tXS3WndStyle* style, int imageStyle, int width, int behaviour,
                   const wchar_t* caption, const Gdiplus::Font* font);
    ~CButtonControl() override;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    bool IsDisabled() override { return m_disabled; }

    void SetImageStyle(int index);
    int GetImageStyle() const { return m_imageStyle; }
    void SetImageFiles(const wchar_t* base, const wchar_t* lit, const wchar_t* type);
    void SetImageFiles(const wchar_t* base, const wchar_t* lit, const wchar_t* alternate, int left, int top,
                       int right, int bottom, const wchar_t* type);
    void SetTextW(const wchar_t* text);
    // At most 259 characters of the narrow text are used.
    void SetText(const char* text);
    void SetNumber(int value);
    // Exactly digits places after the point, the last one rounded half up (away from
    // zero for negative values).
    void SetDecimal(double value, int digits);
    const std::wstring& GetCaption() const { return m_caption; }
    void SetImage(Gdiplus::Bitmap* image, bool owns);
    Gdiplus::Bitmap* GetImage() const { return m_image; }
    void SetState(bool up) { m_up = up; }
    void SetStatePair(bool up, bool lit);
    void SetStateTriple(bool up, bool lit, bool normal);
    void GetStatePair(bool* up, bool* lit) const;
    void GetStateTriple(bool* up, bool* lit, bool* normal) const;
    // Finishes a held press from outside as a release inside would, without messages.
    void CommitClick();
    void GetImageSize(int* width, int* height);
    bool IsTracking() const { return m_tracking; }
    // The font the caption was last drawn with, at the size it was drawn, and the box it
    // was laid out in (empty before the first drawing).
    const Gdiplus::Font* GetFont() const { return m_font; }
    float GetDrawnCaptionSize() const { return m_drawnCaptionSize; }
    const Gdiplus::RectF& GetCaptionBox() const { return m_captionBox; }

    // The state and looks, written by the owning panels.
    bool m_visible = true;
    bool m_disabled = false;
    bool m_dimmed = false;
    bool m_arrowOnly = false; // popup styles 15, 17-20: only a press on the right cap counts
    uint32_t m_optionBits = 0;
    int32_t m_behaviour = kPlain;
    bool m_up = true;
    bool m_lit = false;
    bool m_normal = true; // false selects the alternate set
    Gdiplus::StringAlignment m_textAlignment = Gdiplus::StringAlignmentCenter;
    Gdiplus::StringTrimming m_trimming = Gdiplus::StringTrimmingCharacter;
    Gdiplus::ARGB m_textColour = 0xFF000000;
    Gdiplus::ARGB m_shadowColour = 0x80000000;

protected:
    // A slice of the style in use; null when it does not exist.
    Gdiplus::Bitmap* GetSlice(int set, int slice) const;
    bool HasLitSet() const;
    bool HasAlternateSet() const;
    // The set the current state shows (marks the button dimmed for the alternate set).
    int ChooseSet();
    int PartAt(int x) const;
    // Lives on the stack of a handler that sends to the parent; the destructor of the
    // button marks every running one, so a handler whose button the parent deleted
    // during a sent message stops at once.
    struct CAliveGuard
    {
        explicit CAliveGuard(CAliveGuard*& list) : outer(list), head(list) { head = this; }
        ~CAliveGuard()
        {
            if (alive)
                head = outer;
        }
        CAliveGuard(const CAliveGuard&) = delete;
        CAliveGuard& operator=(const CAliveGuard&) = delete;

        bool alive = true;
        CAliveGuard* outer;
        CAliveGuard*& head;
    };

    // Sends UWM_BUTTON_STATE and UWM_BUTTON_HIT; true when the press may go on. False
    // also when the button was deleted meanwhile (then the caller touches nothing).
    bool ReportState(int x, const CAliveGuard& guard);
    void ApplyRelease();
    bool IsArrowOnlyStyle() const;

    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

    int32_t m_imageStyle = 0;
    int32_t m_buttonWidth = 0; // from the constructor, then from each WM_SIZE
    std::wstring m_caption;
    bool m_tracking = false;
    bool m_savedUp = true;
    bool m_savedLit = false;
    Gdiplus::Font* m_font = nullptr;
    Gdiplus::Font* m_fastFont = nullptr;
    bool m_ownsImage = false;
    Gdiplus::Bitmap* m_image = nullptr;

private:
    void FreeOwnStyle();
    // The font the caption fits its box in: the given one, or with kFitCaption a smaller
    // size of it made into fitted when the caption is wider than the box.
    const Gdiplus::Font* FitCaption(Gdiplus::Graphics* graphics, const Gdiplus::Font* font,
                                    const Gdiplus::RectF& box, const Gdiplus::StringFormat& format,
                                    std::unique_ptr<Gdiplus::Font>* fitted) const;

    CSharedImagesUser m_sharedImages;
    // After the images: the faces joined from them go first.
    CButtonFacesUser m_faces;
    // The button's own record (style -1), filled by SetImageFiles. Its pictures come
    // from the toolkit's shared store: the many cells of a matrix that name the same
    // files decode each of them once.
    std::wstring m_ownNames[tButtonImageStyle::kSetCount];
    tButtonImageStyle m_ownStyle{};
    std::unique_ptr<CSharedImages> m_ownImages; // by set, then slice; held while set
    CAliveGuard* m_aliveHead = nullptr;
    float m_drawnCaptionSize = 0;
    Gdiplus::RectF m_captionBox;
};

class CTextButtonControl : public CButtonControl
{
public:
    using CButtonControl::CButtonControl;
};

// A value display drawn with the StaticText slices; clicks do not change its look.
class CStaticTextControl : public CTextButtonControl
{
public:
    // type 1 selects the yellow field of brightness 230, type 2 that of 210.
    CStaticTextControl(const tXS3WndStyle* style, int width, const wchar_t* caption,
                       const Gdiplus::Font* font, int type = 0);
};

// A button drawn with the popup slices; its owner opens a menu when it is clicked.
class CPopupMenuButtonControl : public CButtonControl
{
public:
    CPopupMenuButtonControl(const tXS3WndStyle* style, int width, const wchar_t* caption,
                            const Gdiplus::Font* font);
    CPopupMenuButtonControl(const tXS3WndStyle* style, int type, int width, const wchar_t* caption,
                            const Gdiplus::Font* font);

    // 0 to 3: image style 15, 16, 18 or 17.
    void SetMenuType(int type);
    // On: the StaticText look of the same colour, plain; off: the popup look, push.
    void SetStaticLook(bool on);
    int GetMenuType() const { return m_menuType; }

private:
    int32_t m_menuType = 0;
    int32_t m_idleStyle = 0;
};
