// Mutations that know the layout of a compound file (the performance files): the few
// words the structured-storage library follows - entries of the allocation and mini
// allocation tables, the header's table fields and list of allocation sectors, the
// links, first sectors, sizes and types of directory entries - set to values that make a
// chain loop, run past the end of the file or end early, and cuts at sector boundaries.
// A blind mutation seldom lands on one of these words among the streams' data.
#pragma once

#include "tools/fuzz/Mutator.h"

// One such mutation of `input`; false (and `input` unchanged) when it is no compound file
// whose tables can be found.
bool MutateCompoundTables(tFuzzBytes& input, CFuzzRandom& random);
