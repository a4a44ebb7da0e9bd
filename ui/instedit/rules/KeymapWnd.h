// The key map editor: the panel inside the rule host dialog that edits what each key of
// one MIDI channel of a port plays (rule 261). Two keyboards show the keys as played
// ("SOURCE KEYS") and what each key plays now ("DESTINATION KEYS"); source keys dragged
// onto a destination key are remapped, and two more tools revert a key or silence it.
// A learn mode builds the map from a MIDI keyboard (with a controller as the pedal that
// marks the source key) or by clicking destinations and playing the keys that should
// land there. Every change is written to the engine at once.
//
// While the user previews source keys or learns, the port's flag of rule 261 is set so
// that the keys sound as played; it is cleared again on every way out of the dialog.
#pragma once

#include "platform/mfc/Button.h"
#include "ui/instedit/rules/GhostWindow.h"
#include "ui/instedit/rules/KeymapEdit.h"
#include "ui/instedit/rules/RuleEngine.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CButtonControl;
class CKeyboardControl;
class CPopupMenuButtonControl;
class CGroupControl;

class CRXKeymapWnd : public CXS3BaseWnd, public IRuleEditorPanel
{
public:
    enum : UINT
    {
        kSourceCaptionId = 1001,
        kHelpId = 1002,
        kSourceKeysId = 1003,
        kDestinationCaptionId = 1004,
        kDestinationKeysId = 1005,
        kToolsId = 1008,
        kRemapToolId = 1009,
        kRevertToolId = 1011,
        kSilenceToolId = 1013,
        kLearnModeId = 1015,
        kDisplayId = 1016,
        kStatusId = 1017,
        kScrollLeftId = 1018,
        kScrollRightId = 1019,
        kClearId = 1020,
        kLoadTemplateId = 1021,
        kSaveTemplateId = 1022,
        kEditTemplatesId = 1023,
        kOkId = 1024,
        kCancelId = 1025,
    };
    enum Tool
    {
        kToolRemap = 0,
        kToolRevert = 1,
        kToolSilence = 2
    };
    enum LearnMode
    {
        kLearnOff = 1,
        kLearnController = 2,
        kLearnKeyboard = 3
    };
    // Learn steps.
    enum
    {
        kWaitController = 0,
        kWaitSource = 1,
        kWaitDestination = 2
    };
    static constexpr UINT kTimerId = 1001;
    static constexpr UINT kTimerPeriod = 75;
    static constexpr Gdiplus::ARGB kActiveCaption = 0xFFFFFF00;
    static constexpr Gdiplus::ARGB kQuietCaption = 0xFFA8A8A8;

    // engine: the channel's instrument and port of the dialog (never null).
    CRXKeymapWnd(const tXS3WndStyle* style, IRuleEngine* engine, CRXRule* rule, uint8_t* record, int channel,
                 int middleCOctave);
    ~CRXKeymapWnd() override;
    CRXKeymapWnd(const CRXKeymapWnd&) = delete;
    CRXKeymapWnd& operator=(const CRXKeymapWnd&) = delete;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // The rule host dialog's side.
    CWnd* GetPanelWindow() override { return this; }
    void GetMinimumSize(int out[2]) override;
    void OnHostClosing() override;

    // One pass of the 75 ms timer: the learn machine reads the engine's learn slots.
    void OnLearnTick();

    // What the panel shows, for its owner and tests.
    int GetTool() const { return m_tool; }
    int GetLearnMode() const { return m_learnMode; }
    int GetLearnStep() const { return m_learnStep; }
    int GetRuleFlag() const { return m_ruleFlag; }
    int GetDisplayMode() const { return m_displayMode; }
    const KeymapEdit::Selection& GetSelection() const { return m_selection; }
    CKeyboardControl* GetKeyboard(bool destination) const { return destination ? m_destKeys : m_sourceKeys; }
    CButtonControl* GetButton(UINT id) const;
    CBitmapButton& GetToolButton(int tool) { return m_toolButtons[static_cast<size_t>(tool)]; }
    CGhostWindow& GetGhost() { return m_ghost; }
    bool IsDragging() const { return m_dragging; }

protected:
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnRemapTool();
    afx_msg void OnRevertTool();
    afx_msg void OnSilenceTool();
    afx_msg LRESULT OnNoteOn(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void BuildControls(const RECT& rect);
    void Layout(int width, int height);
    void SetTool(int tool);
    void ShowTool();
    void SetRuleFlag(int value);
    void SetStatus(const char* text);
    void WriteRecord();
    void ReadRecord();
    uint8_t& Entry(int key);
    void ClearSelection() { m_selection.fill(0); }
    std::wstring Label(int key) const;
    void ColourSource();
    void ColourDestination();
    void ColourBoth();
    void PlayPreview(int key);
    void EndPreview();
    void UpdateGhost();
    int KeyAt(CKeyboardControl* keys, CPoint panelPoint) const;
    void ChooseLearnMode();
    void ChooseDisplay();
    void Scroll(int whiteKeys);
    void ResetLearnSlots();
    void Tick(int32_t controllerSlot, int32_t noteSlot);

    std::array<CBitmapButton, 3> m_toolButtons;
    CGhostWindow m_ghost;
    std::unique_ptr<Gdiplus::Font> m_font;
    CButtonControl* m_sourceCaption = nullptr;
    CButtonControl* m_help = nullptr;
    CKeyboardControl* m_sourceKeys = nullptr;
    CButtonControl* m_destCaption = nullptr;
    CKeyboardControl* m_destKeys = nullptr;
    CGroupControl* m_tools = nullptr;
    std::array<CButtonControl*, 3> m_toolCaptions{};
    CPopupMenuButtonControl* m_learnPopup = nullptr;
    CPopupMenuButtonControl* m_displayPopup = nullptr;
    CButtonControl* m_status = nullptr;
    CButtonControl* m_scrollLeft = nullptr;
    CButtonControl* m_scrollRight = nullptr;
    std::array<CButtonControl*, 4> m_bottom{};
    CButtonControl* m_ok = nullptr;
    CButtonControl* m_cancel = nullptr;
    CRect m_pressRect;

    IRuleEngine* m_engine;
    int m_middleCOctave;
    CRXRule* m_rule;
    uint8_t* m_record;
    HCURSOR m_cursors[3] = {};

    int m_anchor = -1;
    int m_hover = -1;
    bool m_pressing = false;
    bool m_pressPointTaken = false;
    bool m_dragging = false;
    bool m_selectionLabels = false;
    int m_ctrlKey = -1;
    int m_shiftAnchor = -1;
    int m_tool = kToolRemap;
    int m_displayMode = 0;
    int m_learnMode = kLearnOff;
    int m_learnStep = kWaitController;
    int m_learnController = 0;
    int m_learnSource = -1;
    int m_learnDestination = -1;
    int m_auditionKey = -1;
    int m_auditionSaved = -1;
    std::array<uint8_t, 128> m_keyMask{};
    std::array<uint8_t, 128> m_controllerMask{};
    KeymapEdit::Selection m_selection{};
    int m_channel;
    int m_previewKey = -1;
    int m_ruleFlag = 0;
    CSharedImagesUser m_texture;
};
