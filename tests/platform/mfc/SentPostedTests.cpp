// Sent messages run before SendMessage returns and give their result back; posted ones
// wait in the queue until the thread's loop delivers them; a message sent from another
// thread runs on the window's own thread.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT kRecord = WM_APP + 20;

class CRecorderWnd : public CWnd
{
public:
    struct Seen
    {
        WPARAM wParam;
        bool fromOtherThread;
        DWORD thread;
    };
    std::vector<Seen> seen;

protected:
    afx_msg LRESULT OnRecord(WPARAM wParam, LPARAM lParam)
    {
        seen.push_back({wParam, ::InSendMessage() != FALSE, ::GetCurrentThreadId()});
        return static_cast<LRESULT>(wParam * 2);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRecorderWnd, CWnd)
ON_MESSAGE(kRecord, OnRecord)
END_MESSAGE_MAP()

struct SendFromThread
{
    HWND target;
    LRESULT result;
};

UINT __cdecl SendFromWorker(LPVOID param)
{
    auto* job = static_cast<SendFromThread*>(param);
    job->result = ::SendMessage(job->target, kRecord, 21, 0);
    return 5;
}

} // namespace

TEST(SentAndPosted, SentRunsAtOncePostedWaitsForTheLoop)
{
    CRecorderWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    EXPECT_EQ(14, wnd.SendMessage(kRecord, 7, 0));
    ASSERT_EQ(1u, wnd.seen.size());
    EXPECT_EQ(7u, wnd.seen[0].wParam);

    EXPECT_TRUE(wnd.PostMessage(kRecord, 8, 0));
    EXPECT_TRUE(wnd.PostMessage(kRecord, 9, 0));
    EXPECT_EQ(1u, wnd.seen.size());
    mfctest::Pump();
    ASSERT_EQ(3u, wnd.seen.size());
    EXPECT_EQ(8u, wnd.seen[1].wParam);
    EXPECT_EQ(9u, wnd.seen[2].wParam);
    EXPECT_FALSE(wnd.seen[1].fromOtherThread);
}

TEST(SentAndPosted, MessageSentFromAnotherThreadRunsOnTheWindowsThread)
{
    CRecorderWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    SendFromThread job{wnd.m_hWnd, 0};
    CWinThread* worker = AfxBeginThread(&SendFromWorker, &job, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, worker);
    worker->m_bAutoDelete = FALSE;
    worker->ResumeThread();
    // The worker's send is delivered while this thread waits for messages.
    while (::MsgWaitForMultipleObjects(1, &worker->m_hThread, FALSE, 10000, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1)
        mfctest::Pump();
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeThread(worker->m_hThread, &code));
    EXPECT_EQ(5u, code);
    delete worker;
    EXPECT_EQ(42, job.result);
    ASSERT_EQ(1u, wnd.seen.size());
    EXPECT_TRUE(wnd.seen[0].fromOtherThread);
    EXPECT_EQ(::GetCurrentThreadId(), wnd.seen[0].thread);
}
