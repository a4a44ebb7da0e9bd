#include "tools/render/CaughtBoxes.h"

#include <vector>

namespace {
// The boxes of the one catcher alive (a message-box handler takes no context).
std::vector<std::string> g_boxes;
} // namespace

CCaughtBoxes::CCaughtBoxes()
{
    g_boxes.clear();
    m_previous = SetMessageBoxHandler(&CCaughtBoxes::Catch);
}

CCaughtBoxes::~CCaughtBoxes()
{
    SetMessageBoxHandler(m_previous);
    g_boxes.clear();
}

bool CCaughtBoxes::Empty() const
{
    return g_boxes.empty();
}

std::string CCaughtBoxes::First() const
{
    return g_boxes.empty() ? std::string() : g_boxes.front();
}

int CCaughtBoxes::Catch(const char* text, const char* caption, UINT style)
{
    // The caption and the text's first line, which says what is wrong; the rest of a
    // box is advice for the user at the screen.
    std::string line = std::string(caption ? caption : "message") + ": ";
    const char* c = text ? text : "";
    while (*c == '\r' || *c == '\n' || *c == ' ')
        ++c;
    for (; *c != 0 && *c != '\r' && *c != '\n'; ++c)
        line += *c == '\t' ? ' ' : *c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    g_boxes.push_back(line);
    switch (style & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_YESNOCANCEL:
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}
