#include "plugin/PluginEditor.h"

#include "plugin/VexaPlugin.h"

PluginEditor::PluginEditor(VexaPlugin* plugin) : AEffEditor(plugin), m_plugin(plugin) {}

PluginEditor::~PluginEditor()
{
    // This class's own close: a derived editor has already gone by now.
    PluginEditor::close();
}

bool PluginEditor::getRect(ERect** rect)
{
    *rect = nullptr;
    return false;
}

bool PluginEditor::open(void* parentWindow)
{
    // No window to show: the host keeps its own frame empty and closes it again.
    systemWindow = nullptr;
    return false;
}

void PluginEditor::close()
{
    systemWindow = nullptr;
}

bool PluginEditor::QueryClose()
{
    // Nothing can be modified without a window, so nothing needs saving.
    return true;
}

bool PluginEditor::SaveEditorState(void* records, uint32_t size) const
{
    (void)records;
    (void)size;
    return false;
}

int PluginEditor::ShowLoadingProgress(int phase, void* context, CXSLoader* loader)
{
    (void)phase;
    (void)context;
    (void)loader;
    return 0;
}
