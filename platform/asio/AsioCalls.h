// The calls a host makes on the process's current audio-stream driver (the one a
// driver list loaded). Without a driver every call answers ASE_NotPresent.
#pragma once

#include "platform/asio/AsioAbi.h"

class IAsio;

// Makes `driver` (may be null) the current driver; the caller keeps its reference.
// Each change counts one generation, so that a loader can tell its driver from one
// loaded later at the same address.
void AsioSetCurrentDriver(IAsio* driver);
IAsio* AsioGetCurrentDriver();
unsigned AsioGetDriverGeneration();

// init on the driver, then its name, version and error text into `info`.
ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(long* numInputChannels, long* numOutputChannels);
ASIOError ASIOGetLatencies(long* inputLatency, long* outputLatency);
ASIOError ASIOGetBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate sampleRate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* currentRate);
ASIOError ASIOSetSampleRate(ASIOSampleRate sampleRate);
ASIOError ASIOGetSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOControlPanel();
ASIOError ASIOOutputReady();
