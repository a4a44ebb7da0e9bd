// The keyboard panel: an on-screen keyboard with two columns of small buttons that
// enlarge or shrink the keys and scroll by a key (an octave with Ctrl), a velocity fader
// with its value display, and an "Auto" button that takes the velocity from the height
// of the click instead. It lives as a child or as a floating top-level window, sizes
// itself to the height its key size needs and tells its parent. The panel accepts every
// note request and sounds nothing; the editor's keyboard strip derives from it.
#pragma once

#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/XS3BaseWnd.h"
#include "ui/toolkit/controls/FaderControl.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"

#include <cstdint>

class CKeyboardWnd : public CXS3BaseWnd
{
public:
    // Option bits.
    static constexpr uint32_t kFixedKeySize = 0x1; // the size buttons do nothing and are not drawn
    static constexpr uint32_t kNoGradient = 0x2;

    // Child ids.
    enum
    {
        kKeyboardId = 1000,
        kLargerId = 1001,
        kSmallerId = 1002,
        kScrollLeftId = 1003,
        kScrollRightId = 1004,
        kVelCaptionId = 1005,
        kVelocityDisplayId = 1006,
        kAutoId = 1007,
        kVelocityFaderId = 1008,
    };
    static constexpr int kSideMargin = 24;
    static constexpr int kTopMargin = 20;
    static constexpr int kMaxPath = 259;

    CKeyboardWnd(const tXS3WndStyle* style, uint32_t optionBits);
    ~CKeyboardWnd() override;

    // The texture under the panel's gradient, for the next first panel of the process.
    static void SetBackgroundTexture(const wchar_t* imagePath, const wchar_t* resourceType);

    virtual BOOL Create(bool topLevel, int sizeStyle, const RECT* rect, CWnd* parent, UINT id,
                        CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    static int GetKeyboardHeight(int sizeStyle);
    // With resize the panel takes the height, redraws and (as a child) tells its parent.
    void SetSizeStyle(int sizeStyle, bool resize);
    // Moves the first visible key right or left by step white keys, and redraws.
    void Scroll(bool right, int step);

    CKeyboardControl* GetKeyboard() const { return m_keyboard; }
    CButtonControl* GetButton(int id, bool rightColumn = false) const;
    CFaderControl* GetVelocityFader() const { return m_fader; }
    const RECT& GetKeyboardRect() const { return m_keyboardRect; }
    int GetBarHeight() const { return m_barHeight; }
    int GetVelocity() const { return m_velocity; }
    bool IsAutoVelocity() const { return m_autoVelocity; }
    bool IsTopLevel() const { return m_topLevel; }

    Gdiplus::ARGB m_gradientEdge;
    Gdiplus::ARGB m_gradientCentre;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNote(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    void Layout(int width, int height);
    void BuildChildren();

    CKeyboardControl* m_keyboard = nullptr;
    RECT m_keyboardRect{};
    int32_t m_barHeight = 3;
    int32_t m_sideMargin = kSideMargin;
    int32_t m_topMargin = kTopMargin;
    uint32_t m_optionBits;
    bool m_topLevel = true;
    HWND m_notifyWnd = nullptr; // the parent given at creation
    int32_t m_velocity = 100;
    bool m_autoVelocity = false;
    CButtonControl* m_columns[2][4] = {};
    CButtonControl* m_velCaption = nullptr;
    CButtonControl* m_velocityDisplay = nullptr;
    CButtonControl* m_auto = nullptr;
    CFaderControl* m_fader = nullptr;
    int32_t m_sizeStyle = 9;
};
