// The system headers precompiled for the C++ sources of the build (see cmake/Pch.cmake).
#pragma once
#include <windows.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
