#include "engine/services/fxhost/FxProbeGuard.h"

#include <cstdint>

namespace {
constexpr DWORD kCrashedExitCode = 0xFA17;

// The thread-local mark of a guarded probe thread; the fault handler acts only there.
DWORD ProbeTlsIndex()
{
    static const DWORD index = TlsAlloc();
    return index;
}

struct tProbeStart
{
    PFN_FX_PROBE probe;
    void* context;
};

__attribute__((noreturn)) void AbandonProbeThread()
{
    ExitThread(kCrashedExitCode);
}

bool IsHardFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return true;
    default:
        return false;
    }
}

// Sends a faulting probe thread to its end instead of letting the fault end the
// process: execution resumes in AbandonProbeThread on a fresh part of the thread's
// stack. Faults of every other thread take their normal course.
LONG CALLBACK ProbeFaultHandler(EXCEPTION_POINTERS* info)
{
    DWORD index = ProbeTlsIndex();
    if (index == TLS_OUT_OF_INDEXES || TlsGetValue(index) == nullptr ||
        !IsHardFault(info->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* c = info->ContextRecord;
#if defined(_WIN64)
    c->Rsp = ((c->Rsp - 4096) & ~DWORD64(15)) - 8; // as if called: return address slot
    c->Rip = DWORD64(reinterpret_cast<uintptr_t>(&AbandonProbeThread));
#else
    c->Esp = ((c->Esp - 4096) & ~DWORD(15)) - 4;
    c->Eip = DWORD(reinterpret_cast<uintptr_t>(&AbandonProbeThread));
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The handler is installed while this module is loaded and goes with it: a plug-in
// unloaded with its handler still installed would have the process call into memory
// that no longer holds the handler at its next exception, which ends the process.
class CFaultHandlerInstall
{
public:
    CFaultHandlerInstall() : m_handler(AddVectoredExceptionHandler(1, ProbeFaultHandler)) {}
    ~CFaultHandlerInstall()
    {
        if (m_handler != nullptr)
            RemoveVectoredExceptionHandler(m_handler);
    }
    CFaultHandlerInstall(const CFaultHandlerInstall&) = delete;
    CFaultHandlerInstall& operator=(const CFaultHandlerInstall&) = delete;

private:
    PVOID m_handler;
};

void InstallFaultHandler()
{
    static CFaultHandlerInstall install;
}

__attribute__((force_align_arg_pointer)) DWORD WINAPI ProbeThread(LPVOID parameter)
{
    auto* start = static_cast<tProbeStart*>(parameter);
    TlsSetValue(ProbeTlsIndex(), start);
    start->probe(start->context);
    TlsSetValue(ProbeTlsIndex(), nullptr);
    return 0;
}
} // namespace

eFxProbeOutcome RunGuardedProbe(PFN_FX_PROBE probe, void* context, DWORD timeoutMs)
{
    if (ProbeTlsIndex() == TLS_OUT_OF_INDEXES)
        return kFxProbeNotRun;
    InstallFaultHandler();
    // The start record outlives a hung thread, like the context.
    auto* start = new tProbeStart{probe, context};
    HANDLE thread = CreateThread(nullptr, 0, ProbeThread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return kFxProbeNotRun;
    }
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        CloseHandle(thread);
        return kFxProbeHung;
    }
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    delete start;
    return code == kCrashedExitCode ? kFxProbeCrashed : kFxProbeFinished;
}
