// Checks on the names and relative paths that the content library and the user presets
// turn into paths below their own folders. Such names come from index files, preset
// files and the editor, so a name that could leave its folder is refused, never cleaned.
#pragma once

// True for a name that can be one folder or file name: not empty, and without "\",
// "/", ":" or "..".
bool IsPlainContentName(const char* name);

// True for a path below a folder: one or more plain names joined by "\" (or "/"),
// with no drive, no leading separator and no empty part.
bool IsRelativeContentPath(const char* path);
