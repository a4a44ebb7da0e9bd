// A test audio-stream driver: an in-process COM server that registers itself like an
// installed driver, fires buffer switches from a timer thread once started and records
// what the host asks of it and what the host writes into its buffers. Before each switch
// the driver fills the half it hands over with a marker, then waits (up to a bound) for
// the host to have written it before it captures that half and hands over the next one,
// so the capture shows every block the host delivered, in order, and a block the host
// left unwritten shows as markers.
// The test loads the library first (the host's COM creation then finds it loaded),
// sets it up through TestAsioSetup and reads it through TestAsioGetState/TestAsioCapture.
#pragma once

#include <cstddef>

// {F6BC7B1F-92AC-4101-B9E9-C551C26C3667}
#define TEST_ASIO_CLSID_TEXT "{F6BC7B1F-92AC-4101-B9E9-C551C26C3667}"
constexpr const char* kTestAsioDriverName = "VXI Test Driver";
constexpr const char* kTestAsioFile = "TestAsioDriver.dll";

constexpr int kTestAsioMaxRates = 8;
constexpr int kTestAsioMaxTypes = 8;
constexpr int kTestAsioCaptureChannels = 4;
constexpr int kTestAsioMaxBuffers = 128;
// The marker written into a half before it is handed to the host: odd 32-bit values
// above 2^24 are no result of the host's float-to-integer conversion.
constexpr unsigned kTestAsioMarker32 = 0x7F7F7F7Fu;
constexpr unsigned short kTestAsioMarker16 = 0x7F7F;

struct tTestAsioSetup
{
    long inputs;
    long outputs;
    long minSize, maxSize, preferredSize, granularity;
    double rate;                     // current rate; 0 is allowed
    double rates[kTestAsioMaxRates]; // rates canSampleRate and setSampleRate accept
    int rateCount;
    long sampleType;                      // type of every channel not listed below
    long channelTypes[kTestAsioMaxTypes]; // types of the first channels
    int channelTypeCount;
    bool outputReady; // outputReady answers ASE_OK
    bool initFails;
    bool noControlPanel; // controlPanel answers ASE_NotPresent
    bool useTimeInfo;    // switch through bufferSwitchTimeInfo
    int periodMs;        // timer period between switches
    int watchChannels;   // channels whose last sample shows the host wrote a half
    int captureFrames;   // frames kept per captured channel
};

struct tTestAsioState
{
    long instances; // objects alive
    long created;   // objects made
    long inits;
    long starts;
    long stops;
    long switches; // switches fired
    long captured; // halves captured after the host wrote them
    long missed;   // halves the host did not write in time
    long outputReadyCalls;
    long createCalls;
    long disposeCalls;
    long createdCount;                         // buffers of the last createBuffers
    long createdSize;                          // frames of the last createBuffers
    long createdInputs;                        // input buffers asked for
    long createdChannels[kTestAsioMaxBuffers]; // channel numbers asked for, in order
    long setRateCalls;
    double setRates[16]; // rates asked for, in order
    long channelInfoCalls;
    long highestInfoChannel;
    long controlPanelCalls;
    long samplePositionCalls;
    long firstHalf; // index of the first switch
    double rate;    // current rate
};

// What the driver shows of itself to other processes (a program that started a host with
// the driver registered): a named file mapping, kTestAsioPublishedName followed by the
// host process's id in decimal, holding this record, rewritten after every switch.
constexpr const char* kTestAsioPublishedName = "VxiTestAsioDriver-";
struct tTestAsioPublished
{
    tTestAsioState state;
    float peak; // the largest sample magnitude captured on the first two outputs, 0 to 1
};

// Exports of the library (see TestAsioDriver.def).
using TestAsioSetupProc = void (*)(const tTestAsioSetup* setup);
using TestAsioGetStateProc = void (*)(tTestAsioState* state);
// Copies the captured bytes of output channel `channel`; returns the bytes it holds.
using TestAsioCaptureProc = size_t (*)(int channel, void* destination, size_t size);

// The set-up a test starts from: 2 in, 8 out, 32-bit little-endian samples, 256-frame
// buffers, 44100 Hz of the usual rates, switches every 5 ms.
tTestAsioSetup TestAsioDefaultSetup();
