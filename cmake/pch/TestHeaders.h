// The headers precompiled for the test sources (see cmake/Pch.cmake): the system
// headers of the other targets, GoogleTest and GoogleMock, and the C++ library headers
// the tests use most. Parsing these is most of a test source's compile time.
#pragma once
#include "SystemHeaders.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>
