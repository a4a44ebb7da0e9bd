// The names the stack rule editor gives MIDI controllers 1-119: the number and the name
// of the controller, "64 Sustain Pedal"; controllers without a name of their own read
// "Undefined".
#pragma once

#include <string>

std::string ControllerName(int controller);
