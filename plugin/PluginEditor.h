// The plug-in's editor object: the seam where the editor window attaches. Until the
// editor window is part of this library it offers no window: the host sees an editor
// flag, but opening fails and there is no rectangle; closing is always allowed and
// there is no editor state to save.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vst2/AEffEditor.h"

class CXSLoader;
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
    // Writes the editor's UI state records (GetEditorStateSize bytes); false when there
    // is nothing to write.
    bool SaveEditorState(void* records, uint32_t size) const;
    // UI state records restored from a chunk: kept until the editor window opens and
    // takes them.
    void SetRestoredState(std::vector<uint8_t>&& records) { m_restored = std::move(records); }
    const std::vector<uint8_t>& GetRestoredState() const { return m_restored; }
    // Around a chunk restore: phase 0 before the instruments load, phase 1 after. The
    // loading progress window belongs to the editor window; without one there is
    // nothing to show.
    static int ShowLoadingProgress(int phase, void* context, CXSLoader* loader);

    VexaPlugin* GetPlugin() const { return m_plugin; }

private:
    VexaPlugin* m_plugin;
    std::vector<uint8_t> m_restored;
};
