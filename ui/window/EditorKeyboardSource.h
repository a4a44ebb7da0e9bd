// What the editor's keyboard strip reads of the engine, through the editor window: the
// engine client's key activity, the selected instrument's key map, the stack rule of the
// stack it plays in and the stack's live keyswitch, and the note output of the editor.
// Of the window it uses only what IKeyboardSourceHost offers.
#pragma once

#include "ui/window/PluginKeyboardWnd.h"

class CLXInstrument;
class CVexaUserInterface;

// What the keyboard source uses of the editor window (CPluginEditorWnd supplies it).
class IKeyboardSourceHost
{
public:
    // The engine client whose key activity the strip shows, null without one.
    virtual CVexaUserInterface* EngineClient() const = 0;
    // The instrument chosen (a stack's member or the stack), null for none; and the
    // instrument on the selected channel, null for none.
    virtual CLXInstrument* SelectedInstrument() const = 0;
    virtual CLXInstrument* CurrentInstrument() const = 0;
    // A key the strip plays goes to the engine as the editor's note output.
    virtual void SendNoteEvent(int key, int velocity, bool on) = 0;

protected:
    ~IKeyboardSourceHost() = default;
};

class CEditorKeyboardSource : public IKeyboardStripSource
{
public:
    explicit CEditorKeyboardSource(IKeyboardSourceHost& editor) : m_editor(editor) {}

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

    IKeyboardSourceHost& m_editor;
};
