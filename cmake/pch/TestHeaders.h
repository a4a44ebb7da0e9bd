// The headers precompiled for the test executables (see cmake/Pch.cmake), which are
// compiled at -O1, where the false warnings of the C++ library's code do not arise.
#pragma once
#include "cmake/pch/SystemHeaders.h"
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
