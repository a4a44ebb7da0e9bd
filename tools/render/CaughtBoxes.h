// Message boxes caught while the renderer builds a project in its own engine. A box
// there is a question the plug-in would put to the user when it restores the same
// project inside a host, where nobody answers: the renderer takes it as a reason to
// stop rather than render on without what was asked for.
#pragma once

#include <windows.h>

#include <string>

#include "utils/MessageBox.h"

// Catches every box of this process for as long as it lives; each one is answered
// "no" (or cancel, abort, OK where "no" is not offered). Not nested, not shared
// between threads.
class CCaughtBoxes
{
public:
    CCaughtBoxes();
    ~CCaughtBoxes();
    CCaughtBoxes(const CCaughtBoxes&) = delete;
    CCaughtBoxes& operator=(const CCaughtBoxes&) = delete;

    bool Empty() const;
    // "caption: first line of the text" of the first box caught.
    std::string First() const;

private:
    static int Catch(const char* text, const char* caption, UINT style);
    PFN_MESSAGEBOX_HANDLER m_previous;
};
