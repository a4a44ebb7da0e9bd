// The modal, resizable dialog that hosts one MIDI-rule editor: the key map of a port's
// channel (rule 261) or the stack rule of a stacked instrument (rule 260). It reads the
// rule into a working record and keeps a saved copy; the editor writes each change of
// the working record to the engine at once. OK keeps the working record (removing a rule
// left at its defaults), Cancel puts the saved copy back (removing it when it was at the
// defaults). The window's placement is remembered per rule type for the user. A stack
// rule's dialog whose stack is about to be unloaded while it is up (a host restoring its
// project) ends as cancelled and puts nothing back: what it holds belongs to the stack
// that goes.
#pragma once

#include "platform/mfc/Dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLXInstrument;
class CMPort;
class CRuleEngineLink;
class CRXRule;
class IRuleEngine;

// The editor panel inside the dialog, its only child; it fills the client area.
class IRuleEditorPanel
{
public:
    virtual ~IRuleEditorPanel() = default;
    virtual CWnd* GetPanelWindow() = 0;
    // The smallest client size the panel works in: width, height.
    virtual void GetMinimumSize(int out[2]) = 0;
    // The stack rule editor's name field, with a pending edit committed; null for others.
    virtual const char* GetStackName() { return nullptr; }
    // The dialog closes, whichever way: the panel undoes what it holds only while open
    // (the key map editor's rule flag).
    virtual void OnHostClosing() {}
};

// What an editor panel is made with.
struct tRuleEditorArgs
{
    int kind;            // CRuleHostDlg::kKeyMap or kStackRule
    IRuleEngine* engine; // the instrument and port the dialog was opened for
    int channel;
    CRXRule* rule;
    uint8_t* record; // the working record; the dialog owns it
    int middleCOctave;
};

class CRuleHostDlg : public CDialog
{
public:
    enum Kind
    {
        kKeyMap = 0,
        kStackRule = 1
    };

    // The parent strip window is not kept: the dialog has no owner, as the editor it
    // sits in may be a child of a host's window.
    CRuleHostDlg(const char* title, CLXInstrument* instrument, CMPort* port, int channel, CWnd* parentStrip,
                 int kind);
    ~CRuleHostDlg() override;

    // True when a stored placement was applied.
    bool RestorePlacement();
    void SavePlacement();

    // The registry value the placement of a rule type is kept in ("RuleHost" + its name).
    static std::string PlacementValueName(uint32_t code);
    // The rule records as they stand (empty before OnInitDialog).
    const std::vector<uint8_t>& WorkingRecord() const { return m_data; }
    const std::vector<uint8_t>& SavedRecord() const { return m_saved; }
    IRuleEditorPanel* Editor() const { return m_editor.get(); }
    CSize MinimumTrackSize() const { return {m_minTrackWidth, m_minTrackHeight}; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // Makes the editor panel of the kind, created as the dialog's child.
    virtual std::unique_ptr<IRuleEditorPanel> CreateEditor(const tRuleEditorArgs& args);

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    afx_msg LRESULT OnEngineNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    uint32_t RuleCode() const;
    // Reads the rule, adding it with its default data when the target has none yet.
    void ReadRule();
    // Keeps `record` in the engine, or removes the rule when it is at its defaults.
    void Apply(std::vector<uint8_t>& record);
    std::vector<std::pair<uint8_t, uint8_t>> DefaultZones() const;
    // Where the dialog opens without a stored placement.
    CRect DefaultPlacement() const;

    std::string m_title;
    int m_kind;
    // The instrument and the port the dialog was opened for, as its editors see them.
    std::unique_ptr<CRuleEngineLink> m_engine;
    int m_channel;
    std::unique_ptr<IRuleEditorPanel> m_editor;
    std::unique_ptr<CRXRule> m_rule;
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_saved;
    int m_minTrackWidth = 200;
    int m_minTrackHeight = 200;
    bool m_closing = false;
    // The dialog hears of its stack's unload (stack rules only), and has heard it.
    bool m_watching = false;
    bool m_targetGone = false;
};
