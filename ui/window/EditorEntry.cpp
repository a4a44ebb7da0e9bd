/*
 * Connects the plug-in's editor object to the editor window through free functions, which a link
 * object registered once forwards to. One process-wide state counts the users of the UI, holds the
 * GDI+ token and keeps the loading progress window; the editor window itself hangs on its
 * instance, in m_pEditorWnd. StartEditorUI and ShutdownEditorUI must be paired, with the windows
 * opened and closed between them. Calls for an instance without a window do nothing or give a
 * default answer.
 */
#include "ui/window/EditorEntry.h"

#include <gdiplus.h>

#include "platform/mfc/ModuleState.h"
#include "plugin/XSInstance.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/PluginProgressWnd.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/SkinColors.h"

namespace {

constexpr size_t kMaxModuleName = 260;

bool RealGdiplusStartup(ULONG_PTR* token)
{
    // Version 1, no debug callback, GDI+'s own background thread and codecs.
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(token, &input, nullptr) == Gdiplus::Ok;
}

void RealGdiplusShutdown(ULONG_PTR token)
{
    Gdiplus::GdiplusShutdown(token);
}

// The loading progress window as the entry layer keeps it: deleting it ends the polling
// thread first, then destroys the window.
class CProgressWndHolder : public ILoadingProgressWnd
{
public:
    explicit CProgressWndHolder(CXSLoader* loader) : m_wnd(loader) {}
    ~CProgressWndHolder() override
    {
        // ShowLoadingProgress has already called StopThread when it deletes the holder, so a
        // second call must do no harm.
        m_wnd.StopThread();
        // The handle is null when Create failed and MakeProgressWindow deletes the holder.
        if (m_wnd.m_hWnd != nullptr)
            m_wnd.DestroyWindow();
    }
    CProgressWndHolder(const CProgressWndHolder&) = delete;
    CProgressWndHolder& operator=(const CProgressWndHolder&) = delete;

    bool Create() { return m_wnd.Create() != FALSE; }
    void StopThread() override { m_wnd.StopThread(); }

private:
    CPluginProgressWnd m_wnd;
};

// Gives null when the window can't be created, which leaves the state's progress pointer null, so
// the next request to show progress tries again.
ILoadingProgressWnd* MakeProgressWindow(CXSLoader* loader)
{
    auto* holder = new CProgressWndHolder(loader);
    if (!holder->Create()) {
        delete holder;
        return nullptr;
    }
    return holder;
}

struct tEntryState
{
    int uiUsers = 0;
    bool gdiplusRunning = false;
    ULONG_PTR gdiplusToken = 0;
    PFN_GDIPLUS_STARTUP startup = &RealGdiplusStartup;
    PFN_GDIPLUS_SHUTDOWN shutdown = &RealGdiplusShutdown;
    bool editorOpened = false;
    ILoadingProgressWnd* progress = nullptr;
    PFN_MAKE_PROGRESS_WND makeProgress = &MakeProgressWindow;
};

// Built on first use and shared by every instance, which is why the UI users are counted rather
// than flagged.
tEntryState& State()
{
    static tEntryState state;
    return state;
}

// The library's own resources, window classes and dialogs for the rest of the scope.
#define ENTER_LIBRARY() AFX_MANAGE_STATE(AfxGetStaticModuleState())

// Null stands both for no instance and for an instance with no window, so callers need one test
// for the two cases.
CPluginEditorWnd* WindowOf(CXSInstance* context)
{
    return context != nullptr ? context->m_pEditorWnd : nullptr;
}

// The entry layer as the plug-in's editor object sees it.
class CEditorEntryLink : public IEditorWindowLink
{
public:
    void StartUI(const char* moduleName) override { StartEditorUI(moduleName); }
    void ShutdownUI() override { ShutdownEditorUI(); }
    void Open(CXSInstance* context, HWND parent, PFN_EDITOR_HOST_CALLBACK callback) override
    {
        OpenEditorWindow(context, parent, callback);
    }
    void Close(CXSInstance* context) override { CloseEditorWindow(context); }
    bool QueryClose(CXSInstance* context) override { return QueryCloseEditor(context); }
    void GetSize(CXSInstance* context, int* width, int* height) override
    {
        GetEditorSize(context, width, height);
    }
    void SetOptions(CXSInstance* context, uint32_t options, int value) override
    {
        SetEditorOptions(context, options, value);
    }
    void Idle(CXSInstance* context) override { IdleEditorWindow(context); }
    uint32_t GetStateSize(CXSInstance* context) override { return GetEditorStateSize(context); }
    bool SaveState(CXSInstance* context, CMemoryReader* cursor) override
    {
        return SaveEditorState(context, cursor);
    }
    bool RestoreState(CXSInstance* context, CMemoryReader* cursor) override
    {
        return RestoreEditorState(context, cursor);
    }
    // The leading :: picks the free function; without it the member would call itself without end.
    void ShowLoadingProgress(bool create, CXSLoader* loader) override
    {
        ::ShowLoadingProgress(create, loader);
    }
    bool ShowLoadingWarnings(CXSInstance* context, const std::vector<tLoadProblem>& problems,
                             const std::string& logPath) override
    {
        return ShowEditorLoadingWarnings(context, problems, logPath);
    }
};

} // namespace

void RegisterEditorWindow()
{
    // Static because the link is registered by address and has to outlive this call.
    static CEditorEntryLink link;
    SetEditorWindowLink(&link);
}

// Null puts the real call back. Swap the pair only while the UI has no users, or a token from one
// startup would go to the other's shutdown.
void SetGdiplusCalls(PFN_GDIPLUS_STARTUP startup, PFN_GDIPLUS_SHUTDOWN shutdown)
{
    State().startup = startup != nullptr ? startup : &RealGdiplusStartup;
    State().shutdown = shutdown != nullptr ? shutdown : &RealGdiplusShutdown;
}

void StartEditorUI(const char* moduleName)
{
    ENTER_LIBRARY();
    tEntryState& s = State();
    // Only the step from 0 to 1 goes on; a second user raises the count to 2 and returns.
    if (s.uiUsers++ != 0)
        return;
    wchar_t wide[kMaxModuleName + 1] = {};
    if (moduleName != nullptr)
        ::MultiByteToWideChar(CP_ACP, 0, moduleName, -1, wide, static_cast<int>(kMaxModuleName));
    // The conversion gets 260 of the 261 elements, so the last one is free for this terminator. A
    // null name leaves the string empty.
    wide[kMaxModuleName] = 0;
    SetResourceModuleName(wide);
    // A failed startup still counts as a user: the flag stays false, pictures are not kept, and
    // the shutdown call is skipped later.
    s.gdiplusRunning = s.startup(&s.gdiplusToken);
    // Pictures stay decoded from one open of the editor to the next while GDI+ runs.
    KeepSharedPictures(s.gdiplusRunning);
    EditorTextureKeep(s.gdiplusRunning);
}

void ShutdownEditorUI()
{
    ENTER_LIBRARY();
    tEntryState& s = State();
    // With two users the first call takes 2 to 1 and returns, the second takes 1 to 0 and cleans
    // up. A call at 0 returns before the decrement, so the count can't go negative.
    if (s.uiUsers == 0 || --s.uiUsers != 0)
        return;
    // The colour scheme and the pictures kept between opens hold GDI+ objects: they go
    // before GDI+ does.
    DeleteSkinColors();
    EditorTextureKeep(false);
    KeepSharedPictures(false);
    if (s.gdiplusRunning)
        s.shutdown(s.gdiplusToken);
    s.gdiplusRunning = false;
    s.gdiplusToken = 0;
}

int GetEditorUIUsers()
{
    return State().uiUsers;
}

void OpenEditorWindow(CXSInstance* context, HWND parent, PFN_EDITOR_HOST_CALLBACK callback)
{
    ENTER_LIBRARY();
    if (context == nullptr)
        return;
    // Opening again only shows the existing window; the new parent and callback are not used.
    if (CPluginEditorWnd* wnd = WindowOf(context)) {
        wnd->ShowWindow(SW_SHOW);
        return;
    }
    auto* wnd = new CPluginEditorWnd(callback, context);
    // Set before Create so that entry functions called while the window is being made already find
    // it. The failure path below must clear it again before the delete.
    context->m_pEditorWnd = wnd;
    // Laid out as it is made, the window takes the height GetEditorSize answers.
    const RECT rect{0, 0, kEditorWidth, kEditorHeight};
    if (!wnd->Create(kEditorWindowName, WS_CHILD | WS_VISIBLE, rect, CWnd::FromHandle(parent))) {
        context->m_pEditorWnd = nullptr;
        delete wnd;
        return;
    }
    // Set after a successful creation and not cleared on close: from then on ShowLoadingProgress
    // makes no window.
    State().editorOpened = true;
}

void CloseEditorWindow(CXSInstance* context)
{
    ENTER_LIBRARY();
    CPluginEditorWnd* wnd = WindowOf(context);
    if (wnd == nullptr)
        return;
    wnd->SetBusy(1);
    // The instance keeps its pointer until this returns, so messages handled during the
    // destruction still reach the window through WindowOf. The object is deleted last.
    wnd->DestroyWindow();
    context->m_pEditorWnd = nullptr;
    delete wnd;
}

bool QueryCloseEditor(CXSInstance* context)
{
    ENTER_LIBRARY();
    CPluginEditorWnd* wnd = WindowOf(context);
    // With no window there is nothing to ask about, so closing is allowed.
    return wnd == nullptr || wnd->State().QuerySave();
}

void GetEditorSize(CXSInstance* context, int* width, int* height)
{
    ENTER_LIBRARY();
    // An open window reports its own size; without one the opening figures are given, and either
    // pointer may be null.
    if (CPluginEditorWnd* wnd = WindowOf(context)) {
        wnd->Frames().GetEditorSize(width, height);
        return;
    }
    if (width != nullptr)
        *width = kEditorWidth;
    if (height != nullptr)
        *height = CEditorHostFrames::OpeningHeight();
}

void SetEditorOptions(CXSInstance* context, uint32_t options, int value)
{
    ENTER_LIBRARY();
    if (CPluginEditorWnd* wnd = WindowOf(context))
        wnd->SetOptions(options, value);
}

void IdleEditorWindow(CXSInstance* context)
{
    ENTER_LIBRARY();
    if (CPluginEditorWnd* wnd = WindowOf(context))
        wnd->OnIdle();
}

bool ShowEditorLoadingWarnings(CXSInstance* context, const std::vector<tLoadProblem>& problems,
                               const std::string& logPath)
{
    ENTER_LIBRARY();
    CPluginEditorWnd* wnd = WindowOf(context);
    return wnd != nullptr && wnd->Loads().ShowRestoreWarnings(problems, logPath);
}

// Calls no DestroyWindow, unlike CloseEditorWindow, and clears the instance's pointer before the
// delete, so a lookup made during the destructor finds no window.
void DeleteEditorWindow(CXSInstance* context)
{
    CPluginEditorWnd* wnd = WindowOf(context);
    if (wnd == nullptr)
        return;
    context->m_pEditorWnd = nullptr;
    delete wnd;
}

uint32_t GetEditorStateSize(CXSInstance* context)
{
    CPluginEditorWnd* wnd = WindowOf(context);
    // Size 0 means there is no window and so no state to write.
    return wnd != nullptr ? wnd->State().GetStateSize() : 0;
}

bool SaveEditorState(CXSInstance* context, CMemoryReader* cursor)
{
    CPluginEditorWnd* wnd = WindowOf(context);
    return wnd != nullptr && cursor != nullptr && wnd->State().SaveState(cursor);
}

bool RestoreEditorState(CXSInstance* context, CMemoryReader* cursor)
{
    ENTER_LIBRARY();
    CPluginEditorWnd* wnd = WindowOf(context);
    return wnd != nullptr && cursor != nullptr && wnd->State().RestoreState(cursor);
}

bool WasEditorEverOpened()
{
    return State().editorOpened;
}

void ShowLoadingProgress(bool create, CXSLoader* loader)
{
    ENTER_LIBRARY();
    tEntryState& s = State();
    // Once an editor has opened, even a request to create ends here and removes a progress window
    // that is still up.
    if (!create || s.editorOpened) {
        if (s.progress != nullptr) {
            s.progress->StopThread();
            delete s.progress;
            s.progress = nullptr;
        }
        return;
    }
    // A repeated request keeps the window already there, and its loader is not replaced.
    if (s.progress == nullptr && s.makeProgress != nullptr)
        s.progress = s.makeProgress(loader);
}

// Returns the maker it replaces so the caller can put it back. Null turns the progress window off,
// since ShowLoadingProgress tests for it.
PFN_MAKE_PROGRESS_WND SetLoadingProgressMaker(PFN_MAKE_PROGRESS_WND make)
{
    PFN_MAKE_PROGRESS_WND before = State().makeProgress;
    State().makeProgress = make;
    return before;
}

bool IsLoadingProgressShown()
{
    return State().progress != nullptr;
}
