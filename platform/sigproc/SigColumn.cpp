// The columns' tables. All share the description routines, memory and requests; they
// differ in the arithmetic.
#include "platform/sigproc/SigLib.h"
#include "platform/sigproc/SigRoutines.h"
#include "utils/SimdLevel.h"

namespace {

// Builds one table of function pointers per instruction-set level and hands out the table asked
// for. MakeColumn picks the plain or SSE2 routine slot by slot, then lays AVX2 routines over the
// result. SigColumn keeps the finished tables for the life of the process, and SigBestColumn gives
// the column number to pass to it. The cast in Entry accepts a function of any signature, so a
// routine put in the wrong slot still compiles.
template <typename F> tSigEntry Entry(F fn)
{
    return reinterpret_cast<tSigEntry>(fn);
}

struct tColumnTable
{
    tSigEntry entries[kSigSlotCount];
};

// avx2 goes with sse2 set: it replaces three slots only, and the others keep what sse2 chose.
tColumnTable MakeColumn(bool sse2, bool avx2 = false)
{
    tColumnTable t{};
    t.entries[kSigSlotFftCreate] = Entry(&SigFftCreate);
    t.entries[kSigSlotFftFree] = Entry(&SigFftFree);
    t.entries[kSigSlotFftWorkSize] = Entry(&SigFftWorkSize);
    t.entries[kSigSlotFftFwdPerm] = Entry(sse2 ? &SigFftFwdPerm_Sse2 : &SigFftFwdPerm_C);
    t.entries[kSigSlotFftInvPerm] = Entry(sse2 ? &SigFftInvPerm_Sse2 : &SigFftInvPerm_C);
    t.entries[kSigSlotMulPerm] = Entry(sse2 ? &SigMulPerm_Sse2 : &SigMulPerm_C);
    t.entries[kSigSlotMulPermAdd] = Entry(sse2 ? &SigMulPermAdd_Sse2 : &SigMulPermAdd_C);
    t.entries[kSigSlotMulC] = Entry(sse2 ? &SigMulC_Sse2 : &SigMulC_C);
    t.entries[kSigSlotMul] = Entry(sse2 ? &SigMul_Sse2 : &SigMul_C);
    t.entries[kSigSlotMulI] = Entry(sse2 ? &SigMulI_Sse2 : &SigMulI_C);
    t.entries[kSigSlotAddI] = Entry(sse2 ? &SigAddI_Sse2 : &SigAddI_C);
    t.entries[kSigSlotSubI] = Entry(sse2 ? &SigSubI_Sse2 : &SigSubI_C);
    t.entries[kSigSlotDivCI] = Entry(sse2 ? &SigDivCI_Sse2 : &SigDivCI_C);
    t.entries[kSigSlotCopy] = Entry(&SigCopy);
    t.entries[kSigSlotZero] = Entry(&SigZero);
    t.entries[kSigSlotRamp] = Entry(sse2 ? &SigRamp_Sse2 : &SigRamp_C);
    t.entries[kSigSlotConv] = Entry(sse2 ? &SigConv_Sse2 : &SigConv_C);
    t.entries[kSigSlotMalloc] = Entry(&SigMalloc);
    t.entries[kSigSlotFree] = Entry(&SigFree);
    t.entries[kSigSlotFlushDenormals] = Entry(&SigFlushDenormals);
    t.entries[kSigSlotCpuInit] = Entry(&SigCpuInit);
    t.entries[kSigSlotPermToBlocks] = Entry(sse2 ? &SigPermToBlocks_Sse2 : &SigPermToBlocks_C);
    t.entries[kSigSlotBlocksToPerm] = Entry(sse2 ? &SigBlocksToPerm_Sse2 : &SigBlocksToPerm_C);
    t.entries[kSigSlotMulBlocksAdd] = Entry(sse2 ? &SigMulBlocksAdd_Sse2 : &SigMulBlocksAdd_C);
    // Slots 24 to 31. A slot added to the enum before kSigSlotFirstReserved needs its own
    // assignment above, or it stays null from the zero initialisation.
    for (int s = kSigSlotFirstReserved; s < kSigSlotCount; ++s)
        t.entries[s] = Entry(&SigReserved);
    // Has to come after the assignments above, since it overwrites them.
    if (avx2) {
        t.entries[kSigSlotFftFwdPerm] = Entry(&SigFftFwdPerm_Avx2);
        t.entries[kSigSlotFftInvPerm] = Entry(&SigFftInvPerm_Avx2);
        t.entries[kSigSlotMulBlocksAdd] = Entry(&SigMulBlocksAdd_Avx2);
    }
    return t;
}

} // namespace

// Built on first use, so that callers' own start-up code may already ask for them.
const tSigEntry* SigColumn(int column)
{
    // Making a table only takes addresses, so the AVX2 one can be built on a processor that cannot
    // run it.
    static const tColumnTable generic = MakeColumn(false);
    static const tColumnTable sse2 = MakeColumn(true);
    static const tColumnTable avx2 = MakeColumn(true, true);
    static const bool runsAvx2 = CpuRunsAvx2Fma();
    switch (column) {
    case kSigColumnGeneric:
        return generic.entries;
    case kSigColumnSse2:
        return sse2.entries;
    case kSigColumnAvx2:
        return runsAvx2 ? avx2.entries : nullptr;
    default:
        return nullptr;
    }
}

int SigBestColumn()
{
    // The generic column is never the answer here; a caller gets it only by asking SigColumn for
    // it.
    return SimdLevel() == kSimdAvx2 ? kSigColumnAvx2 : kSigColumnSse2;
}
