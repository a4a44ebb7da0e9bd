// The texts of the program's string table.
#pragma once

#include <windows.h>

#include <string>

// Text `id` from the resource module; "" when it has none.
std::string LoadHostString(UINT id);
