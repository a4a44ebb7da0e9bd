// Texts of the template dialogs: what the template list shows of a template's valid-on
// flags (0x08 instruments, 0x10 stacks, 0x20 MIDI channels), and the check of the names
// a user types.
#pragma once

#include <cstdint>
#include <string>

// "Instrument", "Stack" and "Channel" for the flags set, joined by ", " in that order;
// empty without any.
std::string TemplateValidOnText(uint32_t flags);
// 0 for instruments, else 1 for stacks, else 2 for channels, else 3.
int TemplateValidOnIcon(uint32_t flags);

// Collection names become file names in the templates folder, and template names are
// held to the same rule: true when `name` may be used; otherwise the user is told why.
bool CheckTemplateNameUsable(const char* name);
