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

// The rules for the names the user gives banks and presets (the organiser's dialogs, its
// label editing, the save dialog, and the names a preset bundle brings), each of which
// becomes a file or folder name: at most 63 characters, none of the nine characters
// Windows forbids in file names nor a control character, not "." or "..", and a name
// Windows keeps as written (no device name such as NUL or COM1, no space at the start,
// no dot or space at the end).
enum UserNameCheck : int
{
    kUserNameOk = 0,
    kUserNameEmpty = 1,     // also "." and ".."
    kUserNameTooLong = 2,   // more than kUserNameMaxChars characters
    kUserNameForbidden = 3, // one of kUserNameForbiddenChars
    kUserNameNotAFile = 4,  // a device name, a control character, a leading space, a trailing dot or space
};
constexpr int kUserNameMaxChars = 63;
constexpr char kUserNameForbiddenChars[] = "\\/:*?\"<>|";
// What the dialogs say about a forbidden character.
constexpr char kUserNameForbiddenText[] =
    "Bank and preset names cannot contain the characters \\ / : * ? \" < > |";
// What the dialogs say about a name Windows would not keep as written.
constexpr char kUserNameNotAFileText[] =
    "Bank and preset names cannot be a device name such as CON, NUL, COM1 or LPT1, hold a "
    "control character, start with a space, or end with a dot or a space";

// The check of a bank or preset name; an empty name is refused (the bank without a name
// is never named by the user).
UserNameCheck CheckUserName(const char* name);
// What to tell the user of a name the check refused; empty for kUserNameOk.
const char* UserNameText(UserNameCheck check);
