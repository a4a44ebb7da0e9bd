// One line of a content index file ("*.vxk"), a plain text file that lists a content
// library's instruments as a tree of named folders:
//
//     ; comment
//     Strings
//         Violins|Strings\Violin.vxa
//         Cellos|Strings\Cello.vxa:2
//
// The leading blanks give the line's depth (every four blanks one level, at most 3),
// the name runs to "|", the path (relative to the content folder) runs to ":", and the
// decimal after ":" is the instrument's index inside its file. A line without a path
// opens a folder; a line with one names an instrument. This file only takes a line
// apart; the tree is built from the fields by the content manager.
#pragma once

#include <cstdint>

// Longest line read at once; a longer line is read as several lines.
constexpr int kContentLineChars = 199;
// Buffers the parser fills: name (64 characters) and path (260 characters), each with
// its terminating zero.
constexpr int kContentNameBytes = 65;
constexpr int kContentPathBytes = 261;
// Deepest level a line can have.
constexpr int kContentMaxDepth = 3;

// Answers 0 for a comment line; otherwise 1 with the line's depth, its name and path
// (cut and trimmed of trailing " \t\n\r") and its index (-1 when none was written, when
// it cannot be read, or when the path names a ".xsi" or ".xsp" file). name must hold
// kContentNameBytes and path kContentPathBytes.
int ParseContentIndexLine(const char* line, int& depth, char* name, char* path, int32_t& index);
