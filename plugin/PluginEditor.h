// The plug-in's VST 2 editor object. It draws nothing itself: every request goes to the
// editor entry layer, which reaches the instance's editor window. It also keeps the UI
// state records of a chunk restored while the editor is closed, until the next open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/loader/LoaderRecords.h"

#include "platform/vst2/AEffEditor.h"

class CXSLoader;
class VexaPlugin;

class PluginEditor : public AEffEditor
{
public:
    explicit PluginEditor(VexaPlugin* plugin);
    ~PluginEditor() override;
    PluginEditor(const PluginEditor&) = delete;
    PluginEditor& operator=(const PluginEditor&) = delete;

    bool getRect(ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    // The window's idle alone, without delivering the engine's queued notifications.
    virtual void IdleWindowOnly();

    // The host wants to close the editor or the instance: true when it may (the user
    // did not cancel a save prompt).
    bool QueryClose();
    // Size of the editor's UI state records that travel in the chunk (0 while closed).
    uint32_t GetEditorStateSize() const;
    // Writes the editor's UI state records (exactly size bytes); false when there is
    // nothing to write.
    bool SaveEditorState(void* records, uint32_t size) const;
    // UI state records of a restored chunk (none: size 0): applied to the open window,
    // else kept until the next open, replacing what an earlier restore kept. Records the
    // open window refuses are not kept. Always true.
    bool KeepUIState(const void* records, uint32_t size);
    const std::vector<uint8_t>& GetKeptUIState() const { return m_kept; }
    // Around a chunk restore (the restore's UI callback, context this object): phase 0
    // before the instruments load, phase 1 after.
    static int ShowLoadingProgress(int phase, void* context, CXSLoader* loader);
    // The instruments a restored project could not bring back (none: nothing to tell),
    // replacing what an earlier restore left untold: the open window shows them in its
    // loading warnings at the next idle, a closed one at the first idle after it opens.
    void KeepLoadingWarnings(std::vector<tLoadProblem> problems, const std::string& logPath);
    const std::vector<tLoadProblem>& GetKeptLoadingWarnings() const { return m_warnings; }

    VexaPlugin* GetPlugin() const { return m_plugin; }

private:
    ERect m_rect;
    VexaPlugin* m_plugin;
    std::vector<uint8_t> m_kept;
    std::vector<tLoadProblem> m_warnings;
    std::string m_warningsLog;
};
