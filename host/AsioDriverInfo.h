// What the host learns from an audio-stream driver while it sets it up: the driver's
// information, channels, buffer sizes, rate, latencies, the buffers and channel records
// of its outputs, the rate asked for and the rates it supports. One process-wide record
// serves the audio thread; a probe fills one of its own.
#pragma once

#include "platform/asio/AsioAbi.h"
#include "platform/asio/AsioDriverList.h"

// Entries of the buffer and channel tables; at most kAsioMaxOutputBuffers buffers are made.
constexpr int kAsioMaxChannelEntries = 64;
constexpr int kAsioMaxOutputBuffers = 32;

struct AsioDriverInfo
{
    ASIODriverInfo driverInfo;
    long inputChannels;
    long outputChannels;
    long minSize;
    long maxSize;
    long preferredSize;
    long granularity;
    ASIOSampleRate sampleRate;
    bool postOutput; // the driver supports outputReady
    long inputLatency;
    long outputLatency;
    long inputBuffers; // always 0
    long outputBuffers;
    ASIOBufferInfo bufferInfos[kAsioMaxChannelEntries];
    ASIOChannelInfo channelInfos[kAsioMaxChannelEntries];
    int requestedRate;  // asked of the driver before its rate is read; 0 in a probe
    int supportedRates; // bits of the sample-rate table
    char driverName[kAsioDriverNameLen];
};

// Rates the host offers, with their bits in a device's format mask.
struct tRateBit
{
    int rate;
    int bit;
};
constexpr tRateBit SampleRateTable[5] = {{32000, 1}, {44100, 2}, {48000, 4}, {88200, 8}, {96000, 16}};
// Bit depths the host offers, with their bits in a device's format mask.
constexpr tRateBit BitDepthTable[4] = {{16, 256}, {20, 512}, {24, 1024}, {32, 2048}};

// Reads the driver's channels, sizes, rates and channel records into `info` after a
// successful ASIOInit; 0, or the negative number of the step that failed.
int AsioInitStaticData(AsioDriverInfo* info);
// Makes the output buffers (at most kAsioMaxOutputBuffers) with the host's callbacks.
bool AsioCreateBuffers(AsioDriverInfo* info);

// The host's callbacks.
void AsioBufferSwitch(long index, ASIOBool processNow);
ASIOTime* AsioBufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool processNow);
void AsioSampleRateDidChange(ASIOSampleRate rate);
long AsioMessages(long selector, long value, void* message, double* opt);

// The audio thread of the driver path; its parameter is the host object.
DWORD WINAPI AsioThreadProc(LPVOID host);

// The process-wide record the audio thread sets up.
AsioDriverInfo* GetAsioDriverInfo();
