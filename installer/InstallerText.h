// Text helpers of the installer helper. Names of registry values, driver files and
// folders compare without regard to case, in the system's ANSI code page.
#pragma once

#include <string>

// True when both texts are equal ignoring case.
bool SameTextIgnoringCase(const char* a, const char* b);
// True when text begins with prefix, ignoring case over the prefix's length.
bool StartsWithIgnoringCase(const char* text, const char* prefix);
// The text without the path separators at its end.
std::string WithoutTrailingSeparators(std::string text);
