// Creating a folder together with any missing folders above it.
#pragma once

// Creates every missing folder of path ("C:\a\b\c", "\\server\share\a\b"); returns
// true when path is a folder at the end. Stops at the first level that cannot be
// created or that exists as a file.
bool CreateFolderPath(const char* path);
