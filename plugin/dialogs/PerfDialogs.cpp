/*
 * Runs the performance manager's dialogs modally and hands their outcome back as a plain int. The
 * file dialog gets its input from a request structure and writes the chosen path and instrument
 * offset back into it. The two load dialogs sit over the manager's dialog owner, and without a
 * manager they run with no owner.
 */
#include "plugin/dialogs/PerfDialogs.h"

#include <string>

#include "plugin/dialogs/ConflictDialog.h"
#include "plugin/dialogs/LoadingWarningsDlg.h"
#include "plugin/dialogs/PerformanceFileDialog.h"

int RunPerformanceFileDialog(tPerfFileDialogRequest* request)
{
    if (request == nullptr)
        return IDCANCEL;
    CPerformanceFileDialog dialog(request->save ? FALSE : TRUE, request->defaultExtension, request->fileName,
                                  request->flags, request->filter, CWnd::FromHandle(request->parent),
                                  request->manager);
    if (request->initialDir != nullptr)
        dialog.m_ofn.lpstrInitialDir = request->initialDir;
    const INT_PTR result = dialog.DoModal();
    const std::string chosen = dialog.GetPathName();
    // The dialog answers only with paths that fit; one that did not is no choice.
    if (result == IDOK && chosen.size() >= sizeof(request->path))
        return IDCANCEL;
    // Path and offset are written for IDOK alone; after any other result, such as the project
    // management one, the request keeps what it held.
    if (result == IDOK) {
        lstrcpynA(request->path, chosen.c_str(), sizeof(request->path));
        request->instrumentOffset = dialog.GetInstrumentOffset();
    }
    return static_cast<int>(result);
}

int RunMissingItemsDialog(CPerformanceMgr* manager, bool warningsOnly)
{
    // Over the window the load was asked from, which takes no input meanwhile.
    HWND ownerWnd = manager != nullptr ? manager->GetDialogOwner() : nullptr;
    // IsWindow is false for a null handle as well as for a window already destroyed, so both cases
    // give no owner.
    CWnd* owner = ::IsWindow(ownerWnd) ? CWnd::FromHandle(ownerWnd) : nullptr;
    if (warningsOnly) {
        CLoadingWarningsDlg dialog(manager, owner);
        // The answer is dropped: warnings inform the user and cannot stop the load, while the
        // conflict dialog's result below can.
        dialog.DoModal();
        return IDOK;
    }
    CConflictDialog dialog(owner);
    return static_cast<int>(dialog.DoModal());
}

int RunLoadProblemsDialog(CPerformanceMgr* manager, const std::vector<tLoadProblem>& problems,
                          const std::string& logPath)
{
    HWND ownerWnd = manager != nullptr ? manager->GetDialogOwner() : nullptr;
    CWnd* owner = ::IsWindow(ownerWnd) ? CWnd::FromHandle(ownerWnd) : nullptr;
    CLoadingWarningsDlg dialog(problems, std::string(), logPath, owner);
    dialog.DoModal();
    return IDOK;
}
