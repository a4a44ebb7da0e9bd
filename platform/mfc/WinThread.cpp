#include "platform/mfc/WinThread.h"

CWinThread::~CWinThread()
{
    if (m_hThread != nullptr)
        ::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES security)
{
    // Started suspended so that the handle and id are stored before the thread can end
    // and delete this object.
    m_hThread = ::CreateThread(security, stackSize, &Entry, this, CREATE_SUSPENDED, &m_nThreadID);
    if (m_hThread == nullptr)
        return FALSE;
    if ((flags & CREATE_SUSPENDED) == 0)
        ::ResumeThread(m_hThread);
    return TRUE;
}

// Threads start with the 4-byte stack alignment Windows promises on x86.
__attribute__((force_align_arg_pointer)) DWORD WINAPI CWinThread::Entry(LPVOID self)
{
    auto* thread = static_cast<CWinThread*>(self);
    const UINT code = thread->m_proc != nullptr ? thread->m_proc(thread->m_param) : 0;
    if (thread->m_bAutoDelete)
        delete thread;
    return code;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security)
{
    auto* thread = new CWinThread(proc, param);
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if ((flags & CREATE_SUSPENDED) == 0)
        thread->ResumeThread();
    return thread;
}
