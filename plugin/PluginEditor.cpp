#include "plugin/PluginEditor.h"

#include <cstring>
#include <string>

#include "engine/services/client/VexaUserInterface.h"
#include "plugin/EditorWindowLink.h"
#include "plugin/ProductInfo.h"
#include "plugin/VexaPlugin.h"
#include "utils/MemoryReader.h"

PluginEditor::PluginEditor(VexaPlugin* plugin) : AEffEditor(plugin), m_rect(), m_plugin(plugin)
{
    m_rect.top = 0;
    m_rect.left = 0;
    m_rect.bottom = static_cast<VstInt16>(kEditorHeight);
    m_rect.right = static_cast<VstInt16>(kEditorWidth);
    // The toolkit takes its pictures from the library named after the product, and from
    // the module in force when no product is named: a bare ".dll" names no module, and
    // each picture's look-up of it would search the whole library path.
    tProductInfo info;
    const tProductInfo* block = plugin != nullptr ? plugin->GetProductInfoBlock() : nullptr;
    if (block == nullptr) {
        GetProductInfo(&info);
        block = &info;
    }
    std::string module(block->szShortName, strnlen(block->szShortName, sizeof(block->szShortName)));
    if (!module.empty())
        module += ".dll";
    GetEditorWindowLink().StartUI(module.c_str());
}

PluginEditor::~PluginEditor()
{
    // This class's own close: the window goes before GDI+ does.
    PluginEditor::close();
    GetEditorWindowLink().ShutdownUI();
}

bool PluginEditor::getRect(ERect** rect)
{
    int width = kEditorWidth;
    int height = kEditorHeight;
    GetEditorWindowLink().GetSize(m_plugin, &width, &height);
    m_rect.right = static_cast<VstInt16>(width);
    m_rect.bottom = static_cast<VstInt16>(height);
    *rect = &m_rect;
    return true;
}

bool PluginEditor::open(void* parentWindow)
{
    systemWindow = parentWindow;
    GetEditorWindowLink().Open(m_plugin, static_cast<HWND>(parentWindow), &EditorHostCallback);
    if (m_plugin != nullptr && m_plugin->IsStandAlone())
        GetEditorWindowLink().SetOptions(m_plugin, 1, 1);
    if (!m_kept.empty()) {
        CMemoryReader cursor;
        cursor.Init(m_kept.data(), static_cast<uint32_t>(m_kept.size()));
        GetEditorWindowLink().RestoreState(m_plugin, &cursor);
        m_kept.clear();
    }
    return true;
}

void PluginEditor::close()
{
    GetEditorWindowLink().Close(m_plugin);
    systemWindow = nullptr;
}

void PluginEditor::idle()
{
    if (m_plugin != nullptr) {
        if (CVexaUserInterface* client = m_plugin->GetEngineClient())
            client->FlushNotifyQueue();
    }
    GetEditorWindowLink().Idle(m_plugin);
    if (!m_warnings.empty()) {
        // Taken before the dialog runs: the host idles the editor again while it is up.
        std::vector<tLoadProblem> problems = std::move(m_warnings);
        m_warnings.clear();
        if (!GetEditorWindowLink().ShowLoadingWarnings(m_plugin, problems, m_warningsLog) &&
            m_warnings.empty())
            m_warnings = std::move(problems);
    }
}

void PluginEditor::KeepLoadingWarnings(std::vector<tLoadProblem> problems, const std::string& logPath)
{
    m_warnings = std::move(problems);
    m_warningsLog = logPath;
}

void PluginEditor::IdleWindowOnly()
{
    GetEditorWindowLink().Idle(m_plugin);
}

bool PluginEditor::QueryClose()
{
    return GetEditorWindowLink().QueryClose(m_plugin);
}

uint32_t PluginEditor::GetEditorStateSize() const
{
    return GetEditorWindowLink().GetStateSize(m_plugin);
}

bool PluginEditor::SaveEditorState(void* records, uint32_t size) const
{
    if (records == nullptr || size == 0)
        return false;
    CMemoryReader cursor;
    cursor.Init(records, size);
    return GetEditorWindowLink().SaveState(m_plugin, &cursor);
}

bool PluginEditor::KeepUIState(const void* records, uint32_t size)
{
    // Each restore replaces what an earlier one kept: a project without UI records must
    // not open with the editor state of the project restored before it.
    m_kept.clear();
    if (records == nullptr || size == 0)
        return true;
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(records),
                              static_cast<const uint8_t*>(records) + size);
    // The open window takes them now; what it refuses it has reported, and it is dropped
    // rather than offered again at the next open. The window's state has a size only
    // while there is a window.
    if (GetEditorWindowLink().GetStateSize(m_plugin) != 0) {
        CMemoryReader cursor;
        cursor.Init(copy.data(), size);
        GetEditorWindowLink().RestoreState(m_plugin, &cursor);
        return true;
    }
    m_kept = std::move(copy);
    return true;
}

int PluginEditor::ShowLoadingProgress(int phase, void* context, CXSLoader* loader)
{
    if (context == nullptr)
        return 0;
    if (phase == 0)
        GetEditorWindowLink().ShowLoadingProgress(true, loader);
    else if (phase == 1)
        GetEditorWindowLink().ShowLoadingProgress(false, loader);
    return 0;
}
