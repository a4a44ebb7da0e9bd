// The argument checks every routine of the layer makes before it touches memory.
#pragma once

#include "platform/sigproc/SigLib.h"

// kSigNullPtr when a pointer is null, kSigBadSize for a length below 1.
template <typename... P> SigStatus CheckVectorArgs(int len, const P*... ptrs)
{
    if (((ptrs == nullptr) || ...))
        return kSigNullPtr;
    return len > 0 ? kSigOk : kSigBadSize;
}

// The same for spectra in blocks of four: the length is a positive multiple of 8.
template <typename... P> SigStatus CheckBlockArgs(int len, const P*... ptrs)
{
    if (((ptrs == nullptr) || ...))
        return kSigNullPtr;
    return len >= 8 && len % 8 == 0 ? kSigOk : kSigBadSize;
}

// The same for Perm spectra, whose length is even and at least 2.
template <typename... P> SigStatus CheckPermArgs(int len, const P*... ptrs)
{
    if (((ptrs == nullptr) || ...))
        return kSigNullPtr;
    return len >= 2 && len % 2 == 0 ? kSigOk : kSigBadSize;
}
