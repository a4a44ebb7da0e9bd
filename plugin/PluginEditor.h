// The plug-in's editor object: the seam where the editor window attaches. Until the
// editor window is part of this library it offers no window: the host sees an editor
// flag, but opening fails and there is no rectangle; closing is always allowed and
// there is no editor state to save.
#pragma once

#include <cstdint>

#include "platform/vst2/AEffEditor.h"

class VexaPlugin;

class PluginEditor : public AEffEditor
{
public:
    explicit PluginEditor(VexaPlugin* plugin);
    ~PluginEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override {}

    // The host wants to close the editor or the instance: true when it may (the user
    // did not cancel a save prompt).
    bool QueryClose();
    // Size of the editor's UI state records that travel in the chunk.
    uint32_t GetEditorStateSize() const { return 0; }

    VexaPlugin* GetPlugin() const { return m_plugin; }

private:
    VexaPlugin* m_plugin;
};
