// Copies between narrow and wide text for image names and captions.
#pragma once

#include <cstddef>

// Narrow into wide up to and including the terminator; answers the length.
size_t CopyNarrowToWide(wchar_t* dst, const char* src);
// At most count cells of dst, the last one always the terminator (count 0 writes
// nothing); answers the characters copied.
size_t CopyNarrowToWideN(wchar_t* dst, const char* src, size_t count);
// Wide into narrow keeping the low byte of each character, bounded the same way.
size_t CopyWideToNarrowN(char* dst, const wchar_t* src, size_t count);
