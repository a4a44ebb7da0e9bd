// Text between the impulse-set files (8-bit) and the editor (16-bit): each byte becomes
// one character by sign extension and goes back as its low byte, with no code page.
#pragma once

#include <string>

std::wstring WidenText(const std::string& text);
// With `doubleAmpersands` every "&" is written twice (menu texts).
std::string NarrowText(const std::wstring& text, bool doubleAmpersands = false);
// Both texts lowered character by character; the difference of the first pair that
// differs, 0 when equal up to the end of a.
int CompareNoCase(const std::string& a, const std::string& b);
