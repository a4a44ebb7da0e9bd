#include "fx/convolution/engine/VpSharedFft.h"

#include <atomic>

#include "fx/convolution/engine/SignalDispatch.h"

namespace {

// One description per order; published with a compare-exchange so that two loading
// threads that race on a first use keep one and free the other.
struct tSharedSpecs
{
    std::atomic<tSigFftSpec*> specs[kSigFftMaxOrder + 1] = {};
    ~tSharedSpecs()
    {
        for (std::atomic<tSigFftSpec*>& spec : specs)
            if (tSigFftSpec* s = spec.exchange(nullptr))
                DspFftFree(s);
    }
};

tSharedSpecs& Shared()
{
    static tSharedSpecs shared;
    return shared;
}

} // namespace

const tSigFftSpec* VpSharedFftSpec(int order)
{
    if (order < kSigFftMinOrder || order > kSigFftMaxOrder)
        return nullptr;
    std::atomic<tSigFftSpec*>& slot = Shared().specs[order];
    tSigFftSpec* spec = slot.load(std::memory_order_acquire);
    if (spec != nullptr)
        return spec;
    tSigFftSpec* made = nullptr;
    if (DspFftCreate(&made, order, kSigFftDivInvByN, kSigHintNone) != kSigOk || made == nullptr)
        return nullptr;
    if (slot.compare_exchange_strong(spec, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    DspFftFree(made);
    return spec;
}
