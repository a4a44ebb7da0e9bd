// The stack rule editor: the panel inside the rule host dialog that edits the stack rule
// (rule 260) of one stacked instrument. The rule decides which members sound (all of
// them, the one a controller picks, or the one the last key of a keyswitch range picks)
// and gives every member a play zone. The panel shows the stack's name, the selection
// settings with a Learn button that takes a controller or a keyswitch range from the
// player, a keyboard coloured by the selected member's keys and zones, and one row per
// member with its zone bar and an activity lamp. Every change is written to the engine
// at once.
#pragma once

#include "ui/instedit/rules/RuleEngine.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/StackRuleEdit.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CButtonControl;
class CEditTextControl;
class CGroupControl;
class CKeyboardControl;
class CKeyboardRangeControl;
class CLedControl;
class CPopupMenuButtonControl;
class CVexaScrollBar;

class CRXStackruleWnd : public CXS3BaseWnd, public IRuleEditorPanel
{
public:
    enum : UINT
    {
        kNameId = 1000,
        kSelectGroupId = 1001,
        kModeId = 1002,
        kModeCaptionId = 1003,
        kControllerId = 1004,
        kSwitchLowId = 1005,
        kSwitchHighId = 1006,
        kLearnId = 1007,
        kStatusId = 1008,
        kUseId = 1009,
        kMembersUsedId = 1010,
        kInstrumentsId = 1011,
        kZonesGroupId = 1012,
        kKeyboardId = 1013,
        kScrollId = 1014,
        kClearId = 1015,
        kLoadTemplateId = 1016,
        kSaveTemplateId = 1017,
        kEditTemplatesId = 1018,
        kOkId = 1019,
        kCancelId = 1020,
        kFirstBarId = 1021,
        kFirstLedId = 2000,
    };
    static constexpr int kMaxRows = 25;
    static constexpr int kRowPitch = 30;
    static constexpr UINT kTimerId = 1000;
    static constexpr UINT kTimerPeriod = 75;

    // engine: the stack and the port of the dialog (never null).
    CRXStackruleWnd(const tXS3WndStyle* style, IRuleEngine* engine, CRXRule* rule, uint8_t* record,
                    int channel, int middleCOctave);
    ~CRXStackruleWnd() override;
    CRXStackruleWnd(const CRXStackruleWnd&) = delete;
    CRXStackruleWnd& operator=(const CRXStackruleWnd&) = delete;

    // Answers FALSE when the window could not be made.
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The rule host dialog's side.
    CWnd* GetPanelWindow() override { return this; }
    void GetMinimumSize(int out[2]) override;
    // Commits a pending edit of the name field first.
    const char* GetStackName() override;

    // One pass of the 75 ms timer: the active member's lamp, learning, the keys played.
    void OnTick();
    // Rows that fit between the keyboard and the bottom of the zones frame (0-25).
    int RowsThatFit() const;

    // What the panel shows, for its owner and tests.
    int GetMemberCount() const { return static_cast<int>(m_memberCount); }
    int GetSelectedMember() const { return m_selected; }
    int GetFirstVisible() const { return m_firstVisible; }
    int GetVisibleRows() const { return m_visibleRows; }
    const CStackRuleEdit& GetEdit() const { return m_edit; }
    CKeyboardControl* GetKeyboard() const { return m_keyboard; }
    CKeyboardRangeControl* GetBar(int row) const;
    CLedControl* GetLed(int row) const;
    CVexaScrollBar* GetScrollBar() const { return m_scroll; }
    CButtonControl* GetButton(UINT id) const;
    CEditTextControl* GetField(UINT id) const;
    void SelectMember(int member);

protected:
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueEditEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNoteOn(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNoteOff(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Replies to a button's state change: let it change, or put it back.
    static constexpr LRESULT kReplyGoOn = 0;
    static constexpr LRESULT kReplyRestore = 2;

    void BuildControls();
    void Layout(int width, int height);
    void Refresh();
    void FillRow(int row);
    void FillRows();
    void Colour();
    void WriteRecord();
    void ShowSwitchKeys();
    void ShowController();
    void LearnButtonOff();
    void ChooseMode();
    void ChooseController();
    void ChooseMembersUsed();
    void StartLearn();
    void ClearSettings();
    void ScrollTo(int first);
    void StoreZone(int row, LPARAM lParam);
    RuleRecords::Zone MemberZone(int member) const;
    void EchoKeys();

    std::unique_ptr<Gdiplus::Font> m_font;
    char m_name[261] = {};
    CEditTextControl* m_nameField = nullptr;
    CGroupControl* m_selectGroup = nullptr;
    CPopupMenuButtonControl* m_mode = nullptr;
    CButtonControl* m_modeCaption = nullptr;
    CPopupMenuButtonControl* m_controller = nullptr;
    CEditTextControl* m_switchLow = nullptr;
    CEditTextControl* m_switchHigh = nullptr;
    CButtonControl* m_learn = nullptr;
    CButtonControl* m_status = nullptr;
    CButtonControl* m_use = nullptr;
    CPopupMenuButtonControl* m_membersUsed = nullptr;
    CButtonControl* m_instruments = nullptr;
    CGroupControl* m_zonesGroup = nullptr;
    CKeyboardControl* m_keyboard = nullptr;
    CVexaScrollBar* m_scroll = nullptr;
    std::array<CButtonControl*, 4> m_bottom{};
    CButtonControl* m_ok = nullptr;
    CButtonControl* m_cancel = nullptr;
    std::array<CKeyboardRangeControl*, kMaxRows> m_bars{};
    std::array<CLedControl*, kMaxRows> m_leds{};
    CRect m_controllerFull;

    uint32_t m_memberCount = 0;
    int m_selected = -1;
    int m_activeShown = -1;
    int m_visibleRows = 0;
    int m_firstVisible = 0;
    int m_middleCOctave;
    IRuleEngine* m_engine;
    CRXRule* m_rule;
    uint8_t* m_record;
    CStackRuleEdit m_edit;
    int m_channel;
    int m_previewKey = -1;
    std::array<uint8_t, 128> m_stackMask{};
    std::array<uint8_t, 128> m_memberMask{};
    const uint8_t* m_keyDown = nullptr;
    const uint8_t* m_noteEvents = nullptr;
    std::array<bool, 128> m_lit{};
    std::array<uint8_t, 128> m_lastEvent{};
    std::array<int, 128> m_hold{};
    bool m_firstPass = true;
    CSharedImagesUser m_texture;
};
