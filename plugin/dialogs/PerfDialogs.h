// The performance manager's dialogs as it opens them: the open and save dialog, and the
// dialog about a performance whose items are missing (the loading warnings when the
// host asked for them, else the conflict dialog).
#pragma once

#include <string>
#include <vector>

#include "plugin/PerformanceMgr.h"

int RunPerformanceFileDialog(tPerfFileDialogRequest* request);
// IDOK goes on loading; anything else aborts.
int RunMissingItemsDialog(CPerformanceMgr* manager, bool warningsOnly);
// "Performance Loading Warnings" over the manager's dialog owner, for problems taken
// earlier (a project the host restored); IDOK.
int RunLoadProblemsDialog(CPerformanceMgr* manager, const std::vector<tLoadProblem>& problems,
                          const std::string& logPath);
