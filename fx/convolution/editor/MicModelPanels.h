// The microphone model panels inside the microphone group panel: a group can take the
// character of its recording microphones out ("ORIGINAL MIC") and put another's in
// ("REPLACEMENT MIC"). Each side shows the model's name on a menu button and the polar
// pattern and low-frequency filter in use as pictures; pressing any of them opens the
// menu of choices.
#pragma once

#include "fx/convolution/editor/VipPanel.h"

#include <memory>

class CVPulseUIData;
class CButtonControl;
class CPopupMenuButtonControl;

// One side: the model, its pattern and its filter (group parameters 27 to 29 for the
// original microphone, 30 to 32 for the replacement).
class CMicModelGroup : public CVipPanel
{
public:
    enum : int
    {
        kModelId = 0,
        kPatternId = 1,
        kFilterId = 2
    };
    // Pictures and menu names of patterns and filters by code (0 to 4); a model may
    // bring a picture of its own instead: code 6 for a pattern, 7 for a filter.
    struct tChoiceRow
    {
        int code;
        const wchar_t* name;
        const wchar_t* picture;
    };
    static const tChoiceRow kPatterns[5];
    static const tChoiceRow kFilters[5];
    static constexpr int kOwnPatternPicture = 6;
    static constexpr int kOwnFilterPicture = 7;

    CMicModelGroup(const tXS3WndStyle* style, CVPulseUIData* model, const wchar_t* caption, int group,
                   bool original, const Gdiplus::Font* font, bool singleRow);
    ~CMicModelGroup() override;
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;
    // Group parameters 27 to 32 of the shown group.
    void OnParamChanged(int parameter, const tFXValue& value, bool redraw) override;

    CPopupMenuButtonControl* GetModelButton() const { return m_modelButton; }
    CButtonControl* GetPatternButton() const { return m_patternButton; }
    CButtonControl* GetFilterButton() const { return m_filterButton; }
    // The picture a table row shows (null when it could not be loaded).
    static Gdiplus::Bitmap* TablePicture(bool filter, int code);
    // The model's own picture shown now, if any.
    Gdiplus::Bitmap* OwnPicture(bool filter) const;
    int ModelParam() const { return m_original ? 27 : 30; }

protected:
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam) { return 0; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void BuildControls();
    bool Replacement() const { return !m_original; }
    int Value(int parameter) const;
    void ShowModelName(bool redraw);
    void ShowPattern(bool redraw);
    void ShowFilter(bool redraw);
    void SetImageByCode(int code, const std::wstring& path, bool filter, bool redraw);
    void ChooseModel();
    void ChoosePatternOrFilter(bool filter);
    POINT MenuPoint(const CButtonControl* button) const;

    std::wstring m_captionCopy;
    CVPulseUIData* m_model;
    std::unique_ptr<Gdiplus::Font> m_font;
    CPopupMenuButtonControl* m_modelButton = nullptr;
    CButtonControl* m_patternButton = nullptr;
    CButtonControl* m_filterButton = nullptr;
    std::unique_ptr<CBitmapResLoader> m_ownPattern;
    std::unique_ptr<CBitmapResLoader> m_ownFilter;
    int m_group;
    bool m_original;
    bool m_singleRow;
    std::unique_ptr<Gdiplus::Font> m_font9;
};

// The strip holding the original and the replacement side by side.
class CMicModelPair : public CXS3BaseWnd
{
public:
    enum : int
    {
        kOriginalId = 0,
        kReplacementId = 1
    };

    CMicModelPair(const tXS3WndStyle* style, CVPulseUIData* model, int group, const Gdiplus::Font* font,
                  bool singleRow);
    ~CMicModelPair() override;
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    // Group parameters 27 to 29 go to the original side, 30 to 32 to the replacement.
    virtual void OnGroupParamChanged(int parameter, const tFXValue& value, bool redraw);

    CMicModelGroup* GetOriginal() const { return m_original; }
    CMicModelGroup* GetReplacement() const { return m_replacement; }

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CVPulseUIData* m_model;
    std::unique_ptr<Gdiplus::Font> m_font;
    CMicModelGroup* m_original = nullptr;
    CMicModelGroup* m_replacement = nullptr;
    int m_group;
    bool m_singleRow;
};
