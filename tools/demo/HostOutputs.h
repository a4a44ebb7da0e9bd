// The main output pair of an engine linked to two float rings of our own, as a host's
// render call links its buffers: what the tools that drive the engine directly (the
// benchmarks, the mutation campaign) render into.
#pragma once

#include <vector>

struct tLumoraEngine;

// Sizes each ring to 4096 samples and links host ports 0 and 1 to them.
void LinkFloatHostOutputs(tLumoraEngine* e, std::vector<float> (&rings)[2]);
