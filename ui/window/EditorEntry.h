// The editor entry layer: plain functions through which the plug-in's editor object
// reaches the editor window of one instance (its CXSInstance), handed to the plug-in
// library as its editor window link by RegisterEditorWindow, each run under this
// library's own resource context so that dialogs, bitmaps, strings and pictures come from
// this library even inside a host whose resources use the same ids. The layer also keeps
// GDI+ and the toolkit's shared colour scheme alive while any editor object exists, and
// the one loading progress window that a chunk restore shows while no editor was ever
// opened in the process.
//
// Everything here runs on the host's UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/EditorWindowLink.h"
#include "plugin/VendorProtocol.h"

class CMemoryReader;
class CXSInstance;
class CXSLoader;

// Hands the plug-in library these calls as its editor window link (EditorWindowLink.h).
// The binary that carries the editor window calls it once as it loads.
void RegisterEditorWindow();

// GDI+ and the shared colour scheme: the first StartEditorUI starts them, the matching
// last ShutdownEditorUI stops them. moduleName names the library whose resources and
// folder the toolkit uses (at most 260 characters are taken).
void StartEditorUI(const char* moduleName);
void ShutdownEditorUI();
// Editor objects holding the UI started (0 when GDI+ is not running through this layer).
int GetEditorUIUsers();

// Creates the instance's editor window inside parent, or shows the one it has.
void OpenEditorWindow(CXSInstance* context, HWND parent, PFN_EDITOR_HOST_CALLBACK callback);
// Destroys the instance's editor window, if any.
void CloseEditorWindow(CXSInstance* context);
// The window asks to save a modified performance; true without a window.
bool QueryCloseEditor(CXSInstance* context);
// 850 x 603 without a window.
void GetEditorSize(CXSInstance* context, int* width, int* height);
void SetEditorOptions(CXSInstance* context, uint32_t options, int value);
void IdleEditorWindow(CXSInstance* context);
// The loading warnings of a restored project in the open window; false without a window
// or while it is not free for a dialog.
bool ShowEditorLoadingWarnings(CXSInstance* context, const std::vector<tLoadProblem>& problems,
                               const std::string& logPath);
// The window closed itself: it is deleted and the context forgets it.
void DeleteEditorWindow(CXSInstance* context);
// The editor's UI state records: 0 and false without a window.
uint32_t GetEditorStateSize(CXSInstance* context);
bool SaveEditorState(CXSInstance* context, CMemoryReader* cursor);
bool RestoreEditorState(CXSInstance* context, CMemoryReader* cursor);

// True once any editor window was opened in this process; never cleared.
bool WasEditorEverOpened();

// The loading progress window as the entry layer sees it: deleting it destroys its
// window, after StopThread has ended its polling thread.
class ILoadingProgressWnd
{
public:
    virtual ~ILoadingProgressWnd() = default;
    virtual void StopThread() = 0;
};
typedef ILoadingProgressWnd* (*PFN_MAKE_PROGRESS_WND)(CXSLoader* loader);
// create and no editor ever opened: makes the progress window when none exists;
// otherwise stops and destroys the one there is.
void ShowLoadingProgress(bool create, CXSLoader* loader);
// Who makes the progress window: the loading progress window itself unless replaced (null:
// no window is made). Returns the previous maker.
PFN_MAKE_PROGRESS_WND SetLoadingProgressMaker(PFN_MAKE_PROGRESS_WND make);
bool IsLoadingProgressShown();

// The calls that start and stop GDI+, replaceable so that tests can count them. Null
// arguments put the real calls back.
typedef bool (*PFN_GDIPLUS_STARTUP)(ULONG_PTR* token);
typedef void (*PFN_GDIPLUS_SHUTDOWN)(ULONG_PTR token);
void SetGdiplusCalls(PFN_GDIPLUS_STARTUP startup, PFN_GDIPLUS_SHUTDOWN shutdown);
