#include "instfile/LoadRequirements.h"

namespace {
// Set once by the engine side when it starts, read by the writer on the UI thread.
PFN_LOAD_REQUIREMENTS g_provider = nullptr;
void* g_context = nullptr;
}

void SetLoadRequirementsProvider(PFN_LOAD_REQUIREMENTS provider, void* context)
{
    g_provider = provider;
    g_context = provider ? context : nullptr;
}

PFN_LOAD_REQUIREMENTS GetLoadRequirementsProvider(void** context)
{
    if (context)
        *context = g_context;
    return g_provider;
}
