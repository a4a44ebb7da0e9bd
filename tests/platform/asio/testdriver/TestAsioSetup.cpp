/*
 * Returns a fresh set-up by value, so a test can change single fields without affecting another.
 */
#include "tests/platform/asio/testdriver/TestAsioDriver.h"

#include "platform/asio/AsioAbi.h"

tTestAsioSetup TestAsioDefaultSetup()
{
    // Zeroing starts rateCount at 0 for the loop below and leaves the failure switches off.
    tTestAsioSetup setup = {};
    setup.inputs = 2;
    setup.outputs = 8;
    setup.minSize = 64;
    setup.maxSize = 2048;
    setup.preferredSize = 256;
    // In ASIO, -1 means power-of-two sizes: 64, 128, up to 2048.
    setup.granularity = -1;
    setup.rate = 44100.0;
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0};
    for (double rate : rates)
        setup.rates[setup.rateCount++] = rate;
    setup.sampleType = ASIOSTInt32LSB;
    setup.outputReady = true;
    setup.periodMs = 5;
    setup.watchChannels = 2;
    // 262144 frames, about 5.9 s at 44100 Hz.
    setup.captureFrames = 1 << 18;
    return setup;
}
