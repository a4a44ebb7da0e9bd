/*
 * Takes one index line apart from left to right: the leading blanks give the depth, then come the
 * name up to the bar, the path and the number. Both text parts go through one helper that bounds,
 * trims and terminates them.
 */
#include "engine/services/content/ContentIndexLine.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies at most limit characters of [begin, end) into out and removes the trailing
// blanks, tabs and line ends.
void CopyTrimmed(const char* begin, const char* end, size_t limit, char* out)
{
    size_t length = size_t(end - begin);
    if (length > limit)
        length = limit;
    memcpy(out, begin, length);
    while (length > 0 && strchr(" \t\n\r", out[length - 1]))
        --length;
    out[length] = 0;
}

bool HasIndexlessExtension(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot && (_stricmp(dot + 1, "xsi") == 0 || _stricmp(dot + 1, "xsp") == 0);
}

} // namespace

int ParseContentIndexLine(const char* line, int& depth, char* name, char* path, int32_t& index)
{
    if (line[0] == ';')
        return 0;

    const char* p = line;
    int blanks = 0;
    while (*p == ' ') {
        ++blanks;
        ++p;
    }
    // Rounds up, so an uneven indent counts as the next level: 4 blanks give (4 + 3) / 4 = 1, 5
    // give 2, and 13 give 4, which is then cut to 3.
    depth = (blanks + 3) / 4;
    if (depth > kContentMaxDepth)
        depth = kContentMaxDepth;

    const char* bar = strchr(p, '|');
    const char* nameEnd = bar ? bar : p + strlen(p);
    CopyTrimmed(p, nameEnd, kContentNameBytes - 1, name);

    path[0] = 0;
    index = -1;
    if (bar) {
        const char* q = bar + 1;
        while (*q == ' ' || *q == '\t')
            ++q;
        const char* colon = strchr(q, ':');
        CopyTrimmed(q, colon ? colon : q + strlen(q), kContentPathBytes - 1, path);
        int value = 0;
        if (colon && sscanf(colon + 1, "%d", &value) == 1)
            index = value;
    }
    // Runs last, so it overrides a number already read from the line.
    if (HasIndexlessExtension(path))
        index = -1;
    return 1;
}
