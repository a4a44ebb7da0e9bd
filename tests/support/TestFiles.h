// Files the tests read and the built binaries they load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file in the folder of the built binaries (VXI_BIN_DIR, a host path that Wine reaches
// through drive Z:), or beside the test executable when that is not set.
std::string BinaryPath(const char* name);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);
