// The editor's readers reached through VXI.dll as a host drives it, the editor's windows
// really made (these readers need a display): the UI-state records of a project's chunk
// restored while the editor is closed and the editor opened after it ("chunk-ui-closed"),
// and restored into the open editor ("chunk-ui-open"). Every box the plug-in shows is
// answered by a watch thread and counted. They judge by what a host and its user see:
// at most one box per restore, no box at all when the editor opens again with no restore
// between (nothing refused is offered twice, nothing applied is applied twice), the
// editor's own records taken back without a word, no windows left behind by a close;
// the campaign adds no crash, no hang and no memory growth.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzReaders.h"

std::vector<std::string> HostedEditorFuzzReaderNames();
// Null for a name that is not one of these readers.
std::unique_ptr<CFuzzReader> MakeHostedEditorFuzzReader(const std::string& name);
