// The editor's readers that only a real window meets (these readers need a display): the
// rule host dialog's placement read back from the registry, the dialog opened as the
// strip's menu opens it ("rule-placement"), and the files dropped on the convolution
// editor's window ("convolution-drops"). Each judges what the window did by rules of its
// own: where the dialog stands against the monitors as this driver enumerates them, and
// what the convolution effect holds and plays after a drop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzReaders.h"

std::vector<std::string> WindowFuzzReaderNames();
// Null for a name that is not one of these readers.
std::unique_ptr<CFuzzReader> MakeWindowFuzzReader(const std::string& name);
