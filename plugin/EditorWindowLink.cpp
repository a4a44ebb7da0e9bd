/*
 * Keeps the one link through which the editor object reaches its window, so that callers get a
 * usable object whether or not a window has registered. Until one does, calls land on a closed
 * editor that holds no state and leaves its arguments alone, apart from the size it reports.
 */
#include "plugin/EditorWindowLink.h"

namespace {

// A binary without the editor window: an editor that stays closed.
class CClosedEditorLink : public IEditorWindowLink
{
public:
    void StartUI(const char*) override {}
    void ShutdownUI() override {}
    void Open(CXSInstance*, HWND, PFN_EDITOR_HOST_CALLBACK) override {}
    void Close(CXSInstance*) override {}
    bool QueryClose(CXSInstance*) override { return true; }
    void GetSize(CXSInstance*, int* width, int* height) override
    {
        // Either pointer may be null when the caller wants only one measure.
        if (width != nullptr)
            *width = kEditorWidth;
        if (height != nullptr)
            *height = kEditorHeight;
    }
    void SetOptions(CXSInstance*, uint32_t, int) override {}
    void Idle(CXSInstance*) override {}
    uint32_t GetStateSize(CXSInstance*) override { return 0; }
    bool SaveState(CXSInstance*, CMemoryReader*) override { return false; }
    bool RestoreState(CXSInstance*, CMemoryReader*) override { return false; }
    void ShowLoadingProgress(bool, CXSLoader*) override {}
    bool ShowLoadingWarnings(CXSInstance*, const std::vector<tLoadProblem>&, const std::string&) override
    {
        return false;
    }
};

CClosedEditorLink gClosedEditor;
IEditorWindowLink* gLink = &gClosedEditor;

} // namespace

IEditorWindowLink& GetEditorWindowLink()
{
    return *gLink;
}

void SetEditorWindowLink(IEditorWindowLink* link)
{
    // Null is never stored, so GetEditorWindowLink can dereference gLink unchecked.
    gLink = link != nullptr ? link : &gClosedEditor;
}
