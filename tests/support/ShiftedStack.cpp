#include "tests/support/ShiftedStack.h"

// The trampoline: keeps the caller's frame, aligns the stack pointer to 32 bytes, moves
// it down by the shift and calls fn(context) from there; callee-saved registers are the
// callee's to keep.
extern "C" void VxiCallShifted(PFN_SHIFTED_CALL fn, void* context,
                               uintptr_t shift) __asm__("vxi_call_shifted");

#if defined(__x86_64__)
// Windows x64: fn in rcx, context in rdx, shift in r8; the callee gets its 32 bytes of
// home space above the return address.
__asm__(".text\n"
        ".globl vxi_call_shifted\n"
        "vxi_call_shifted:\n"
        "    pushq %rbp\n"
        "    movq %rsp, %rbp\n"
        "    andq $-32, %rsp\n"
        "    subq %r8, %rsp\n"
        "    subq $32, %rsp\n"
        "    movq %rcx, %rax\n"
        "    movq %rdx, %rcx\n"
        "    callq *%rax\n"
        "    movq %rbp, %rsp\n"
        "    popq %rbp\n"
        "    retq\n");
#else
// 32-bit cdecl: the arguments on the stack; the context goes in the slot the call reads.
__asm__(".text\n"
        ".globl vxi_call_shifted\n"
        "vxi_call_shifted:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    movl 8(%ebp), %edx\n"
        "    movl 12(%ebp), %ecx\n"
        "    movl 16(%ebp), %eax\n"
        "    andl $-32, %esp\n"
        "    subl %eax, %esp\n"
        "    subl $32, %esp\n"
        "    movl %ecx, (%esp)\n"
        "    calll *%edx\n"
        "    movl %ebp, %esp\n"
        "    popl %ebp\n"
        "    retl\n");
#endif

std::vector<uint32_t> LegalStackShifts()
{
    std::vector<uint32_t> shifts;
    const uint32_t step = sizeof(void*) == 8 ? 16 : 4;
    for (uint32_t s = 0; s < 32; s += step)
        shifts.push_back(s);
    return shifts;
}

bool CallOnShiftedStack(PFN_SHIFTED_CALL fn, void* context, uint32_t shift)
{
    if (shift >= 32 || shift % (sizeof(void*) == 8 ? 16 : 4) != 0)
        return false;
    VxiCallShifted(fn, context, shift);
    return true;
}
