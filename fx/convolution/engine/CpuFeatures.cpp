// Processor identification through cpuid. Kept apart from the Windows headers, whose
// intrinsics declare a cpuid of their own.
#include <cpuid.h>

#include "fx/convolution/engine/SignalDispatch.h"

uint32_t CpuFeaturesFrom(const tCpuidAnswers& answers)
{
    if (!answers.hasCpuid)
        return 0;
    uint32_t flags = 0;
    if (answers.leaf1Edx & (1u << 23))
        flags |= kCpuMmx;
    if (answers.leaf1Edx & (1u << 25))
        flags |= kCpuSse;
    if (answers.leaf1Edx & (1u << 26))
        flags |= kCpuSse2;
    // The extended leaf means something only when the processor reports it.
    if (answers.maxExtendedLeaf >= 0x80000001u && (answers.extendedLeaf1Edx & (1u << 31)))
        flags |= kCpu3DNow;
    return flags;
}

uint32_t DetectCpuFeatures()
{
    tCpuidAnswers answers{};
    // A processor without cpuid reports a maximum leaf of 0 here (the identification flag
    // of EFLAGS cannot be toggled), so the instruction is never executed on it.
    if (__get_cpuid_max(0, nullptr) == 0)
        return CpuFeaturesFrom(answers);
    answers.hasCpuid = true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    answers.leaf1Edx = d;
    answers.maxExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
    if (answers.maxExtendedLeaf >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        answers.extendedLeaf1Edx = d;
    }
    return CpuFeaturesFrom(answers);
}
