// Mutations of a RIFF file's chunk structure that a reader must bound its walks against:
// a chunk's data grown or shrunk with its size (and the sizes around it) kept true, a
// chunk repeated many times over, runs of tiny chunks (headers of size 0, or lists that
// hold only their type) put between two chunks, the file cut at a chunk's start or end,
// and a size field set to 0 or 0xFFFFFFFF. A blind or size-only mutation seldom makes a
// file whose every size holds together but whose shape no real file has.
#pragma once

#include "tools/fuzz/Mutator.h"

// One such mutation of `input`; false (and `input` unchanged) when it holds no chunk.
bool MutateChunkShape(tFuzzBytes& input, CFuzzRandom& random);
