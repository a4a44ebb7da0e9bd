/*
 * Forwards the host's plain C calls to one process-wide driver object, held in g_driver.
 * AsioSetCurrentDriver installs or clears that pointer, and the forwarding calls test it first,
 * answering ASE_NotPresent when it is null and otherwise handing back the driver's own result. No
 * reference is taken or released here, so whoever sets the pointer must keep the object alive
 * while it is current, and clear it before letting go.
 */
#include "platform/asio/AsioCalls.h"

#include <cstring>

namespace {

IAsio* g_driver = nullptr;
unsigned g_generation = 0;

} // namespace

void AsioSetCurrentDriver(IAsio* driver)
{
    g_driver = driver;
    // Clearing to null counts too. A driver loaded as generation 1, cleared (2) and replaced by
    // one at the same address (3) no longer matches a loader that remembered 1.
    ++g_generation;
}

unsigned AsioGetDriverGeneration()
{
    return g_generation;
}

IAsio* AsioGetCurrentDriver()
{
    return g_driver;
}

ASIOError ASIOInit(ASIODriverInfo* info)
{
    // Only `sysRef` is read from the record; the name, version and error text are written, and
    // `asioVersion` is left as it was.
    if (info == nullptr)
        return ASE_InvalidParameter;
    // The outputs are filled before the driver is looked at, so a failed call still leaves
    // terminated strings and version 0.
    info->driverVersion = 0;
    memset(info->name, 0, sizeof(info->name));
    memset(info->errorMessage, 0, sizeof(info->errorMessage));
    strcpy(info->name, "No ASIO Driver");
    if (g_driver == nullptr) {
        strcpy(info->errorMessage, "No ASIO Driver loaded");
        return ASE_NotPresent;
    }
    // init answers an ASIOBool, not an ASIOError: its failure value 0 equals ASE_OK, so the result
    // must not be returned as an error code.
    if (g_driver->init(info->sysRef) == ASIOFalse) {
        g_driver->getErrorMessage(info->errorMessage);
        info->errorMessage[sizeof(info->errorMessage) - 1] = 0;
        return ASE_NotPresent;
    }
    strcpy(info->errorMessage, "No ASIO Driver Error");
    g_driver->getDriverName(info->name);
    info->name[sizeof(info->name) - 1] = 0;
    info->driverVersion = g_driver->getDriverVersion();
    return ASE_OK;
}

ASIOError ASIOExit()
{
    // The driver is not touched and stays current; CAsioDriverList::RemoveCurrentDriver is what
    // releases it.
    return ASE_OK;
}

ASIOError ASIOStart()
{
    return g_driver != nullptr ? g_driver->start() : ASE_NotPresent;
}

ASIOError ASIOStop()
{
    return g_driver != nullptr ? g_driver->stop() : ASE_NotPresent;
}

ASIOError ASIOGetChannels(long* numInputChannels, long* numOutputChannels)
{
    // Without a driver the counts become 0, either pointer being optional here. The other getters
    // leave their outputs untouched in that case.
    if (g_driver == nullptr) {
        if (numInputChannels != nullptr)
            *numInputChannels = 0;
        if (numOutputChannels != nullptr)
            *numOutputChannels = 0;
        return ASE_NotPresent;
    }
    return g_driver->getChannels(numInputChannels, numOutputChannels);
}

ASIOError ASIOGetLatencies(long* inputLatency, long* outputLatency)
{
    return g_driver != nullptr ? g_driver->getLatencies(inputLatency, outputLatency) : ASE_NotPresent;
}

ASIOError ASIOGetBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity)
{
    return g_driver != nullptr ? g_driver->getBufferSize(minSize, maxSize, preferredSize, granularity)
                               : ASE_NotPresent;
}

ASIOError ASIOCanSampleRate(ASIOSampleRate sampleRate)
{
    return g_driver != nullptr ? g_driver->canSampleRate(sampleRate) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* currentRate)
{
    return g_driver != nullptr ? g_driver->getSampleRate(currentRate) : ASE_NotPresent;
}

ASIOError ASIOSetSampleRate(ASIOSampleRate sampleRate)
{
    return g_driver != nullptr ? g_driver->setSampleRate(sampleRate) : ASE_NotPresent;
}

ASIOError ASIOGetSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp)
{
    return g_driver != nullptr ? g_driver->getSamplePosition(sPos, tStamp) : ASE_NotPresent;
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info)
{
    return g_driver != nullptr ? g_driver->getChannelInfo(info) : ASE_NotPresent;
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks)
{
    // Both pointers reach the driver as given; no copy of the callbacks record is made on this
    // side.
    return g_driver != nullptr ? g_driver->createBuffers(bufferInfos, numChannels, bufferSize, callbacks)
                               : ASE_NotPresent;
}

ASIOError ASIODisposeBuffers()
{
    return g_driver != nullptr ? g_driver->disposeBuffers() : ASE_NotPresent;
}

ASIOError ASIOControlPanel()
{
    return g_driver != nullptr ? g_driver->controlPanel() : ASE_NotPresent;
}

ASIOError ASIOOutputReady()
{
    return g_driver != nullptr ? g_driver->outputReady() : ASE_NotPresent;
}
