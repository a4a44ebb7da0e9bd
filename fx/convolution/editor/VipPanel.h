// The panels of the convolution editor: framed toolkit groups that the editor window
// makes, places and tells about changed model values, and what they share: the style of
// their controls, the colour of their labels, pictures shared by every live panel of a
// kind, and the control under a right click.
#pragma once

#include "fx/convolution/model/VexaFXData.h"
#include "ui/toolkit/controls/GroupControl.h"

#include <string>
#include <vector>

class CBitmapResLoader;

// Colours of the editor's panel frames and captions.
constexpr Gdiplus::ARGB kVipGroupText = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kVipGroupFrame = 0xFF505860;
constexpr Gdiplus::ARGB kVipGroupActiveFrame = 0xFF707880;
// Light labels: the editor's background texture is dark, and dark labels on it could
// not be read.
constexpr Gdiplus::ARGB kVipLabelColour = 0xFFE4E4E4;
// Labels on the grey the editor paints without its texture (when it cannot be loaded,
// in plain drawing, or with no editor window about the panel): near-black ink.
constexpr Gdiplus::ARGB kVipLabelOnGreyColour = 0xFF101010;
// The ink of the labels for the background the editor window draws now.
Gdiplus::ARGB VipLabelColour();
// Every control of the panels is made with this style record.
constexpr tXS3WndStyle kVipControlStyle = kBufferedWndStyle;

// A picture from the module's resources (or a file beside the module); null when it
// cannot be loaded.
CBitmapResLoader* LoadVipPicture(const wchar_t* name);
// The image a model source names: bytes inside the impulse set, or a file name.
bool LoadModelImage(CBitmapResLoader& image, const std::wstring& name, const uint8_t* data, uint32_t size);
// A value of a parameter model (the effect's or a group's) as a word, and the range of
// a parameter as floats; zeros without a model.
int VipModelInt(const CVexaFXData* model, int id);
void VipModelRange(const CVexaFXData* model, int id, double* minimum, double* maximum);
// The middle of a range, rounded: the value a field that counts from the middle shows
// as 0 (64 for 0 to 127, 1024 for 0 to 2047).
int VipRangeCentre(double minimum, double maximum);
// Width and height of a loaded picture; 0 for none.
int PictureWidth(const CBitmapResLoader* image);
int PictureHeight(const CBitmapResLoader* image);

// Pictures every live panel of one kind shares: loaded by the first panel, freed with
// the last. A picture that cannot be loaded stays null.
class CVipSharedPictures
{
public:
    explicit CVipSharedPictures(std::vector<std::wstring> names) : m_names(std::move(names)) {}
    ~CVipSharedPictures();
    CVipSharedPictures(const CVipSharedPictures&) = delete;
    CVipSharedPictures& operator=(const CVipSharedPictures&) = delete;

    void Acquire();
    void Release();
    CBitmapResLoader* Get(size_t index) const
    {
        return index < m_pictures.size() ? m_pictures[index] : nullptr;
    }
    int Live() const { return m_live; }

private:
    void FreeAll();

    std::vector<std::wstring> m_names;
    std::vector<CBitmapResLoader*> m_pictures;
    int m_live = 0;
};

// Open while a menu of the editor's panels or window is tracked. The menu's loop runs the
// host's idle calls, whose refresh may make panels again: the editor holds its refresh
// until every such menu is closed, so no menu returns into a panel that is gone.
class CVipMenuScope
{
public:
    CVipMenuScope() { ++s_open; }
    ~CVipMenuScope() { --s_open; }
    CVipMenuScope(const CVipMenuScope&) = delete;
    CVipMenuScope& operator=(const CVipMenuScope&) = delete;
    static bool AnyOpen() { return s_open > 0; }

private:
    static inline int s_open = 0;
};

class CVipPanel : public CGroupControl
{
public:
    CVipPanel(const tXS3WndStyle* style, int groupStyle, const wchar_t* caption, const Gdiplus::Font* font)
        : CGroupControl(style, groupStyle, caption, font, kVipGroupText, kVipGroupFrame,
                        kVipGroupActiveFrame),
          serial(++s_made)
    {}
    // A model value changed: the model id, or the group parameter for the group panel.
    virtual void OnParamChanged(int id, const tFXValue& value, bool redraw) {}

    // Each panel made in the process has its own number: a panel made again is told
    // from the one before.
    const int serial;

protected:
    // A right click on the panel: the id of the visible control under it (one level
    // further down when that control holds controls of its own; -1 on the panel's
    // background) and where it was, in panel pixels.
    virtual void OnControlRightClick(int controlId, POINT at) {}
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
    int ControlIdAt(POINT point) const;
    // Renders the panel and shows it, once it exists.
    void RenderAndPresent();
    // The same after controls were shown: a label drawn for the first time is measured
    // by that drawing, which its window's area did not include yet; a second pass draws
    // it whole.
    void RenderShownControls();
    // A menu of choices opened at a point of the panel, the current one checked and
    // default (-1 none): the chosen item's number from 1, 0 when closed without a choice.
    int TrackChoiceMenu(const std::vector<std::string>& items, int current, POINT at);

private:
    static inline int s_made = 0;
};
