// Transform descriptions shared by every engine of the process. A description holds only
// tables (bit reversal, twiddles, split factors) that depend on the order alone and are
// read, never written, by a transform; making them costs sines and cosines for every
// point, so each order is made once, on first use, and kept until the module unloads.
#pragma once

#include "platform/sigproc/SigLib.h"

// The description of `order` (forward unscaled, inverse scaled by 1/N), made on first
// use; null for an order the transforms do not support or when memory is short (a later
// call tries again). Safe to call from any thread but meant for the loading side: the
// first call of an order allocates. The audio thread only reads descriptions it was
// handed after they were made.
const tSigFftSpec* VpSharedFftSpec(int order);
