// The rules for the bank and preset names the user types in the organiser and its
// dialogs, and the names the organiser makes up. A name becomes a folder or file name
// below the user presets folder, so one that breaks a rule is refused with a message that
// says which rule, never cleaned.
#pragma once

#include <functional>
#include <string>

class CWnd;

// The label of the bank without a name.
constexpr char kNoBankLabel[] = "<No bank>";
// What the dialogs accept in a name field.
constexpr int kPresetNameLimit = 63;

// The message for a name that breaks a rule; empty for a valid name. `bank` says what
// an empty name was meant to name.
std::string PresetNameProblem(const char* name, bool bank = false);

// A combo box's or edit box's text.
std::string ControlText(const CWnd& control);

// Whether the text names the bank without a name: in any mix of capitals (the move
// dialog) or only exactly (the save dialog).
bool IsNoBankText(const char* text, bool ignoreCase);

// The name "New bank" gets: "New bank", else "New bank (2)" up to "New bank (98)", the
// first that `taken` does not report; empty when all of them are taken.
std::string NextNewBankName(const std::function<bool(const std::string&)>& taken);
