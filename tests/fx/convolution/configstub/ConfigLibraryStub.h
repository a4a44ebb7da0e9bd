// What the configuration-library stand-in records about the calls it received.
#pragma once

#include <cstdint>

struct tConfigStubLog
{
    int launchCalls;
    int reSearchCalls;
    int addCalls;
    char lastFolder[260];
    uint32_t lastLists;
    uint32_t lastOption;
};

typedef tConfigStubLog* (*PFN_STUB_CALL_LOG)();
