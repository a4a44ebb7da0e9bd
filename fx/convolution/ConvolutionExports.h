// The convolution effect's part of the instrument's interface for outside host programs:
// the calls that make and release an effect object and the impulse-set utility classes.
// Whatever binary links their objects exports them, under their C++ names (a lookup by
// the bare function name finds nothing, so an effect host does not take the instrument
// for an effect library). A program that links to VXI.dll defines VXI_STATE_IMPORT.
#pragma once

#if defined(VXI_STATE_IMPORT)
#define VXI_CONVOLUTION_API __declspec(dllimport)
#else
#define VXI_CONVOLUTION_API __declspec(dllexport)
#endif
