/*
 * Acts as the message box handler: Record stores each box and answers from a queue, then with the
 * default. The state is shared by the whole program, so it carries over between tests until Reset.
 */
#include "tests/support/MessageBoxRecorder.h"

#include "utils/MessageBox.h"

namespace {
std::vector<tRecordedBox> g_boxes;
std::deque<int> g_answers;
int g_defaultAnswer = IDOK;
}

void CMessageBoxRecorder::Install()
{
    SetMessageBoxHandler(&CMessageBoxRecorder::Record);
}

void CMessageBoxRecorder::Reset()
{
    g_boxes.clear();
    g_answers.clear();
    g_defaultAnswer = IDOK;
}

void CMessageBoxRecorder::QueueAnswer(int answer)
{
    g_answers.push_back(answer);
}
void CMessageBoxRecorder::SetDefaultAnswer(int answer)
{
    g_defaultAnswer = answer;
}
const std::vector<tRecordedBox>& CMessageBoxRecorder::Boxes()
{
    return g_boxes;
}

int CMessageBoxRecorder::Record(const char* text, const char* caption, UINT style)
{
    // Text and caption become strings here, so the record outlives the caller's buffers.
    g_boxes.push_back({text, caption, style, MessageBoxOwner()});
    if (g_answers.empty())
        return g_defaultAnswer;
    int answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}
