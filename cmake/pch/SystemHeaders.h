// The system headers precompiled for every C++ source of the build (see cmake/Pch.cmake).
// Only C headers beside <windows.h>: GCC loses the system-header mark of code restored
// from a precompiled header, and the standard C++ library's inline code then raises its
// known false -Warray-bounds at -O3 in our sources.
#pragma once
#include <windows.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
