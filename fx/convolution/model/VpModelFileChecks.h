// Checks of the files the model's commands name: whether a path names an existing file
// (not a folder), and whether it names an impulse set of the INI kind (".ini" in any
// case).
#pragma once

#include <windows.h>

#include <string>

#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VpPathText.h"

inline bool VpIsFile(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool VpIsIniSet(const std::string& path)
{
    const std::string extension = PathExtension(path);
    return extension.size() == 4 && CompareNoCase(extension, ".ini") == 0;
}
