// The slot table, the selection and the thunks. No Windows header here: the dispatch
// and the engine built on it also compile natively, for measuring them.
#include <atomic>

#include "fx/convolution/engine/SignalDispatch.h"

namespace {

// The slots. Relaxed atomics: a selection by another instance may rewrite a slot while
// the audio thread calls through it, and any column's routine is right.
struct tSlotTable
{
    // Filling from the plain column here means a thunk called before any selection still reaches a
    // routine, and `selected` starts at the matching number.
    tSlotTable()
    {
        const tSigEntry* generic = SigColumn(kSigColumnGeneric);
        for (int s = 0; s < kSigSlotCount; ++s)
            slots[s].store(generic[s], std::memory_order_relaxed);
    }
    // Entries are held as the untyped tSigEntry, so one array serves routines of different
    // signatures; the signature is put back at the call.
    std::atomic<tSigEntry> slots[kSigSlotCount];
    std::atomic<int> selected{kSigVariantGeneric};
};

tSlotTable& Table()
{
    // Built on first use, which the language makes thread-safe, so a static initialiser elsewhere
    // may call a thunk without depending on initialisation order.
    static tSlotTable table;
    return table;
}

// F must be the exact signature of the routine in that slot. The cast is unchecked, and so is the
// index, unlike in Slot().
template <typename F> F SlotAs(int slot)
{
    return reinterpret_cast<F>(Table().slots[slot].load(std::memory_order_relaxed));
}

struct tVariantTable
{
    tVariantTable()
    {
        const tSigEntry* generic = SigColumn(kSigColumnGeneric);
        // The SSE2 level runs the widest column of that level this process runs.
        const tSigEntry* sse2 = SigColumn(SigBestColumn());
        // Row s describes slot s. The first three variants share the plain entry, so choosing 1 or
        // 2 stores the same pointers as 0 and only the selected number differs.
        for (int s = 0; s < kSigSlotCount; ++s)
            rows[s] = {s, {generic[s], generic[s], generic[s], sse2[s]}};
    }
    tSigVariantRow rows[kSigSlotCount];
};

// Complete means that every slot is named by some row and has an entry for this variant. With
// exactly kSigSlotCount rows, a repeated slot leaves another unnamed: rows for slots 0, 0, 2 and
// up leave seen[1] false.
bool VariantComplete(const tSigVariantRow* rows, int variant)
{
    bool seen[kSigSlotCount] = {};
    for (int r = 0; r < kSigSlotCount; ++r) {
        const int slot = rows[r].slot;
        // The range test must precede the write to `seen` below; SelectFor also relies on it when
        // it stores by slot number.
        if (slot < 0 || slot >= kSigSlotCount || rows[r].variant[variant] == nullptr)
            return false;
        seen[slot] = true;
    }
    for (bool s : seen)
        if (!s)
            return false;
    return true;
}

} // namespace

const tSigVariantRow* CSignalDispatch::LibraryVariants()
{
    // Built on the first call and kept, so the best column is asked for once and the returned rows
    // stay valid between calls.
    static const tVariantTable table;
    return table.rows;
}

int CSignalDispatch::SelectFor(uint32_t features, const tSigVariantRow* rows)
{
    tSlotTable& table = Table();
    // Tested before the SSE flags, so a processor reporting both takes this path; `rows` is not
    // read and the earlier selection is returned.
    if (features & kCpu3DNow) {
        // The layer prepares itself for the processor; the slots stay as they are.
        reinterpret_cast<tSigCpuInitFn>(SigColumn(kSigColumnGeneric)[kSigSlotCpuInit])();
        return table.selected.load(std::memory_order_relaxed);
    }
    // Also the starting point when no flag is set. Features 7 (MMX, SSE, SSE2) start at 3,
    // features 3 at 2, and 1 or 0 at 1.
    int preferred = kSigVariantMmx;
    if (features & kCpuSse2)
        preferred = kSigVariantSse2;
    else if (features & kCpuSse)
        preferred = kSigVariantSse;
    // For example, features 3 start at 2; if that variant lacks an entry, 1 is tried and then 0.
    for (int v = preferred; v >= kSigVariantGeneric; --v) {
        if (!VariantComplete(rows, v))
            continue;
        // Storing begins only after the whole variant has passed, so a rejected one leaves no
        // trace. A thread calling thunks meanwhile may meet old and new entries mixed, which is
        // why variants must be interchangeable slot by slot.
        for (int r = 0; r < kSigSlotCount; ++r)
            table.slots[rows[r].slot].store(rows[r].variant[v], std::memory_order_relaxed);
        table.selected.store(v, std::memory_order_relaxed);
        return v;
    }
    ReportNoSignalVariant();
    return -1;
}

int CSignalDispatch::SelectedVariant()
{
    return Table().selected.load(std::memory_order_relaxed);
}

tSigEntry CSignalDispatch::Slot(int slot)
{
    if (slot < 0 || slot >= kSigSlotCount)
        return nullptr;
    return Table().slots[slot].load(std::memory_order_relaxed);
}

void CSignalDispatch::ResetToGeneric()
{
    tSlotTable& table = Table();
    const tSigEntry* generic = SigColumn(kSigColumnGeneric);
    for (int s = 0; s < kSigSlotCount; ++s)
        table.slots[s].store(generic[s], std::memory_order_relaxed);
    table.selected.store(kSigVariantGeneric, std::memory_order_relaxed);
}

int SelectIppVariant()
{
    // The selected variant, or -1, is dropped here; SelectedVariant() tells which one is in force.
    CSignalDispatch::SelectFor(DetectCpuFeatures(), CSignalDispatch::LibraryVariants());
    return kDspFailed;
}

// The spec outlives this call and later calls load their slots afresh, so after a new selection
// another column's routines may receive it. Columns must therefore agree on its layout.
SigStatus DspFftCreate(tSigFftSpec** spec, int order, int flag, int hint)
{
    return SlotAs<tSigFftCreateFn>(kSigSlotFftCreate)(spec, order, flag, hint);
}

SigStatus DspFftFree(tSigFftSpec* spec)
{
    return SlotAs<tSigFftFreeFn>(kSigSlotFftFree)(spec);
}

SigStatus DspFftWorkSize(const tSigFftSpec* spec, int* bytes)
{
    return SlotAs<tSigFftWorkSizeFn>(kSigSlotFftWorkSize)(spec, bytes);
}

// Forward and inverse share one function type, so the compiler would not notice the wrong slot
// constant in either.
SigStatus DspFftFwdPerm(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    return SlotAs<tSigFftFn>(kSigSlotFftFwdPerm)(src, dst, spec, work);
}

SigStatus DspFftInvPerm(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    return SlotAs<tSigFftFn>(kSigSlotFftInvPerm)(src, dst, spec, work);
}

SigStatus DspMulPerm(const float* src1, const float* src2, float* dst, int len)
{
    return SlotAs<tSigPermMulFn>(kSigSlotMulPerm)(src1, src2, dst, len);
}

SigStatus DspMulPermAdd(const float* src1, const float* src2, float* dst, int len)
{
    return SlotAs<tSigPermMulFn>(kSigSlotMulPermAdd)(src1, src2, dst, len);
}

SigStatus DspPermToBlocks(const float* src, float* dst, int len)
{
    return SlotAs<tSigRegroupFn>(kSigSlotPermToBlocks)(src, dst, len);
}

SigStatus DspBlocksToPerm(const float* src, float* dst, int len)
{
    return SlotAs<tSigRegroupFn>(kSigSlotBlocksToPerm)(src, dst, len);
}

SigStatus DspMulBlocksAdd(const float* src1, const float* src2, float* dst, int len)
{
    return SlotAs<tSigPermMulFn>(kSigSlotMulBlocksAdd)(src1, src2, dst, len);
}

SigStatus DspMulC(const float* src, float value, float* dst, int len)
{
    return SlotAs<tSigMulCFn>(kSigSlotMulC)(src, value, dst, len);
}

SigStatus DspMul(const float* src1, const float* src2, float* dst, int len)
{
    return SlotAs<tSigMulFn>(kSigSlotMul)(src1, src2, dst, len);
}

SigStatus DspMulI(const float* src, float* srcdst, int len)
{
    return SlotAs<tSigInPlaceFn>(kSigSlotMulI)(src, srcdst, len);
}

SigStatus DspAddI(const float* src, float* srcdst, int len)
{
    return SlotAs<tSigInPlaceFn>(kSigSlotAddI)(src, srcdst, len);
}

SigStatus DspSubI(const float* src, float* srcdst, int len)
{
    return SlotAs<tSigInPlaceFn>(kSigSlotSubI)(src, srcdst, len);
}

SigStatus DspDivCI(float value, float* srcdst, int len)
{
    return SlotAs<tSigDivCIFn>(kSigSlotDivCI)(value, srcdst, len);
}

SigStatus DspCopy(const float* src, float* dst, int len)
{
    return SlotAs<tSigCopyFn>(kSigSlotCopy)(src, dst, len);
}

SigStatus DspZero(float* dst, int len)
{
    return SlotAs<tSigZeroFn>(kSigSlotZero)(dst, len);
}

SigStatus DspRamp(float* dst, int len, float offset, float slope)
{
    return SlotAs<tSigRampFn>(kSigSlotRamp)(dst, len, offset, slope);
}

SigStatus DspConv(const float* src1, int len1, const float* src2, int len2, float* dst)
{
    return SlotAs<tSigConvFn>(kSigSlotConv)(src1, len1, src2, len2, dst);
}

// The matching DspFree loads its own slot later, perhaps after a new selection, so each column's
// free must accept memory from the others' malloc.
void* DspMalloc(int bytes)
{
    return SlotAs<tSigMallocFn>(kSigSlotMalloc)(bytes);
}

void DspFree(void* ptr)
{
    SlotAs<tSigFreeFn>(kSigSlotFree)(ptr);
}

SigStatus DspFlushDenormals(int on)
{
    return SlotAs<tSigFlushDenormalsFn>(kSigSlotFlushDenormals)(on);
}

// Folds the layer's status into 0 or 1287; a caller that needs the actual status calls DspFftFree
// instead.
int FreeFftSpec(tSigFftSpec* spec)
{
    return DspFftFree(spec) != kSigOk ? kDspFailed : 0;
}

int CopySignal(const float* src, float* dst, int len)
{
    return DspCopy(src, dst, len) != kSigOk ? kDspFailed : 0;
}

int ConvolveSignal(const float* src1, int len1, const float* src2, int len2, float* dst)
{
    return DspConv(src1, len1, src2, len2, dst) != kSigOk ? kDspFailed : 0;
}
