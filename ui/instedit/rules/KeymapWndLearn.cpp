// CRXKeymapWnd's learning: the source and destination keys taken from what is played,
// step by step, with the status line telling the user what to play next.
#include "ui/instedit/rules/KeymapWnd.h"

#include "engine/services/rules/RXRule.h"
#include "platform/mfc/Cursor.h"
#include "ui/toolkit/PopupAtCorner.h"
#include "ui/instedit/rules/EditTemplatesDlg.h"
#include "ui/instedit/rules/RulePanelLook.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/SaveTemplateDlg.h"
#include "ui/instedit/rules/TemplateMenu.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/GroupControl.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"

#include <algorithm>
#include <map>
#include <string>

// ---- Learning ----------------------------------------------------------------------------

void CRXKeymapWnd::OnTimer(UINT_PTR id)
{
    if (id == kTimerId)
        OnLearnTick();
    else
        CXS3BaseWnd::OnTimer(id);
}

void CRXKeymapWnd::OnLearnTick()
{
    if (m_learnMode == kLearnOff || m_rule == nullptr)
        return;
    Tick(m_rule->GetLearnValue(0), m_rule->GetLearnValue2(0));
}

// Runs one timer pass of the learn state machine. Controller mode goes round three steps: pedal
// down starts the source step, pedal up moves on to the destination, and a key played there writes
// the pair and returns to waiting. Keyboard mode uses only the code after the controller block.
void CRXKeymapWnd::Tick(int32_t controllerSlot, int32_t noteSlot)
{
    // The controller slot holds (controller << 8) | value, the note slot (key << 8) |
    // velocity with bit 15 set while empty; a negative slot holds nothing.
    const bool controllerSeen = controllerSlot >= 0 && ((controllerSlot >> 8) & 0xFF) == m_learnController;
    // With m_learnController at 64, a slot of 0x407F gives pedalDown and 0x4000 gives pedalUp.
    // Another controller's number, or a negative slot, leaves both false, so neither branch can be
    // taken by mistake.
    const bool pedalDown = controllerSeen && (controllerSlot & 0xFF) != 0;
    const bool pedalUp = controllerSeen && (controllerSlot & 0xFF) == 0;
    const bool played = noteSlot >= 0 && (noteSlot & 0x8000) == 0 && (noteSlot & 0xFF) != 0;
    // 0x3C64 gives key 60 at velocity 100. The mask keeps the key within 0 to 127, the range of
    // the 128-entry tables it indexes, and -1 stands for no key in this pass.
    const int key = played ? (noteSlot >> 8) & 0x7F : -1;

    if (m_learnMode == kLearnController) {
        if (m_learnStep == kWaitController) {
            if (!pedalDown)
                return;
            m_rule->GetLearnValue2(1);
            SetRuleFlag(1);
            m_learnStep = kWaitSource;
            SetStatus("Waiting for source key");
            // Cleared so that a pedal released before any key was played can be told apart and
            // drops back to the controller step.
            m_learnSource = -1;
            ClearSelection();
            ColourSource();
            if (m_selectionLabels) {
                m_selectionLabels = false;
                ColourDestination();
            }
        } else if (m_learnStep == kWaitSource) {
            // The release is tested before the note, so a source key has to be read in a pass
            // before the one that sees the pedal up. While the pedal stays down, a later key
            // replaces an earlier one.
            if (pedalUp) {
                if (m_learnSource < 0) {
                    m_rule->GetLearnValue(1);
                    m_learnStep = kWaitController;
                    SetStatus("Waiting for controller");
                    SetRuleFlag(0);
                } else {
                    m_rule->GetLearnValue2(1);
                    m_learnStep = kWaitDestination;
                    SetStatus("Waiting for destination key");
                    SetRuleFlag(1);
                }
            } else if (key >= 0) {
                m_learnSource = key;
                ClearSelection();
                m_selection[static_cast<size_t>(key)] = 1;
                ColourSource();
            }
        } else if (pedalDown) {
            // Pressing the pedal again before a destination is played reopens the source step.
            // m_learnSource keeps its key, so releasing without playing another returns to the
            // destination step with the same source.
            m_rule->GetLearnValue2(1);
            m_learnStep = kWaitSource;
            SetStatus("Waiting for source key");
            SetRuleFlag(1);
        } else if (key >= 0 && m_learnSource >= 0) {
            // Source 60 followed by destination 72 stores 72 in the entry of key 60.
            Entry(m_learnSource) = static_cast<uint8_t>(key);
            WriteRecord();
            m_selectionLabels = true;
            ColourDestination();
            m_rule->GetLearnValue(1);
            m_learnStep = kWaitController;
            SetStatus("Waiting for controller");
            SetRuleFlag(0);
        }
        return;
    }
    // Keyboard learning: each key played lands on the chosen destination until the next
    // one is chosen; the key heard before it gets its own mapping back.
    if (m_learnMode != kLearnKeyboard || m_learnStep != kWaitSource || key < 0 || m_learnDestination < 0)
        return;
    // With destination 48, playing 60 and then 62 gives 60 its saved value back and sets 62 to 48.
    // Repeating the same key skips this block, otherwise the saved value would be overwritten with
    // 48 and the original mapping lost.
    if (key != m_auditionKey) {
        if (m_auditionKey >= 0)
            Entry(m_auditionKey) = static_cast<uint8_t>(m_auditionSaved);
        m_auditionKey = key;
        m_auditionSaved = Entry(key);
    }
    Entry(key) = static_cast<uint8_t>(m_learnDestination);
    WriteRecord();
    ColourDestination();
    m_rule->GetLearnValue2(1);
}
