// What the editor's keyboard strip reads of the engine, through the editor window: the
// engine client's key activity, the selected instrument's key map, the stack rule of the
// stack it plays in and the stack's live keyswitch, and the note output of the editor.
#pragma once

#include "ui/window/PluginKeyboardWnd.h"

class CLXInstrument;
class CPluginEditorWnd;

class CEditorKeyboardSource : public IKeyboardStripSource
{
public:
    explicit CEditorKeyboardSource(CPluginEditorWnd* editor) : m_editor(editor) {}

    const uint8_t* GetKeyEvents() override;
    const uint8_t* GetKeyVelocities() override;
    bool GetKeyMap(uint8_t map[128]) override;
    bool GetStackKeyswitch(tStackKeyswitch* keyswitch) override;
    int GetKeyswitchSelection() override;
    void SendNoteEvent(int key, int velocity, bool on) override;

private:
    // The instrument the editor shows, and the stack it plays in (itself for a stack).
    CLXInstrument* Shown() const;
    CLXInstrument* StackOf(CLXInstrument* shown) const;

    CPluginEditorWnd* m_editor;
};
