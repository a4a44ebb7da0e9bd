// The command line of vxi_render:
//   vxi_render --plugin <dll> (--instrument <file> [--mixer <file>] [--effect <library>[:index]]
//                                [--convolution <impulse set>]
//              | --chunk <file> |
//              --performance <file>) --midi <file.mid> --out <file.wav>
//              [--rate 44100] [--block 512] [--tail <seconds>] [--channels 2] [--float]
//              [--real-time] [--label <name shown for the output>]
#pragma once

#include <string>

#include "tools/render/Renderer.h"

extern const char* const kRenderUsage;

// False with a one-line reason for an unknown option, a missing value, a value that is
// not a number in its range, or a missing required option.
bool ParseRenderCommandLine(int argc, const char* const* argv, tRenderOptions& options, std::string& error);
