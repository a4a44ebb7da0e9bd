// The test driver object, its class factory and its registration.
#include "tests/platform/asio/testdriver/TestAsioDriver.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/asio/AsioAbi.h"

namespace {

// Set when the library is attached; DllRegisterServer needs it to find the path of this library
// and not that of the program.
HMODULE g_module = nullptr;
// Must be the same id as TEST_ASIO_CLSID_TEXT, which goes into the registry: COM hands the
// registered id to DllGetClassObject, which compares it with this one.
CLSID g_clsid = {0xf6bc7b1f, 0x92ac, 0x4101, {0xb9, 0xe9, 0xc5, 0x51, 0xc2, 0x6c, 0x36, 0x67}};

// Shared by every object of the library; written by the driver's threads, read by the test.
tTestAsioSetup g_setup = TestAsioDefaultSetup();
// TestAsioSetup zeroes all of it but instances and created, which follow the objects and not the
// set-up.
tTestAsioState g_state = {};
// One run of bytes for each captured output, in the order the buffers were created. Guarded by
// g_captureLock, as the driver's thread appends while the test may read or clear.
std::vector<unsigned char> g_capture[kTestAsioCaptureChannels];
CRITICAL_SECTION g_captureLock;
// The record other processes read, and the loudest sample captured so far.
HANDLE g_publishedMapping = nullptr;
// Stays null when the mapping or its view could not be made; Publish then does nothing and the
// driver works as usual.
tTestAsioPublished* g_published = nullptr;
float g_peak = 0.0f;

// Called by the driver's thread at the end of each switch, so other processes see a switch's
// counts only once its wait and capture are over.
void Publish()
{
    if (g_published == nullptr)
        return;
    g_published->state = g_state;
    g_published->peak = g_peak;
}

// The magnitude of the loudest sample of a captured half of a channel, for the sample
// types a host writes most (32-bit integers and floats, little-endian); 0 for others.
float HalfPeak(const unsigned char* data, size_t bytes, long type)
{
    float peak = 0.0f;
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        float value = 0.0f;
        if (type == ASIOSTInt32LSB) {
            int32_t sample = 0;
            memcpy(&sample, data + i, 4);
            // Scales full range to 1.0: -2147483648 gives -1.0 and 1073741824 gives 0.5. The
            // division is done in double, which holds every 32-bit integer exactly.
            value = float(double(sample) / 2147483648.0);
        } else if (type == ASIOSTFloat32LSB) {
            memcpy(&value, data + i, 4);
        } else {
            return 0.0f;
        }
        // Keeps the larger of the peak and the sample's magnitude. A NaN fails both comparisons
        // and leaves the peak as it was.
        peak = value > peak ? value : (-value > peak ? -value : peak);
    }
    return peak;
}

// Sizes the buffers and finds the last sample in them, so a type of another width needs its own
// case here; whatever isn't listed counts as 4 bytes.
int BytesPerSample(long type)
{
    switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
        return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
        return 3;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
        return 8;
    default:
        return 4;
    }
}

// The type of an output: its own entry when the set-up lists one, else the common sampleType. With
// channelTypeCount 2, outputs 0 and 1 have their own and output 2 falls back. createBuffers and
// getChannelInfo both ask here, so the type told to the host is the one its buffers are sized for.
long ChannelType(long channel)
{
    if (channel >= 0 && channel < g_setup.channelTypeCount && channel < kTestAsioMaxTypes)
        return g_setup.channelTypes[channel];
    return g_setup.sampleType;
}

class CTestAsioDriver : public IAsio
{
public:
    CTestAsioDriver()
    {
        InterlockedIncrement(&g_state.instances);
        InterlockedIncrement(&g_state.created);
    }
    virtual ~CTestAsioDriver()
    {
        // The thread uses this object and its buffers, so it has to end before either goes away.
        stop();
        disposeBuffers();
        InterlockedDecrement(&g_state.instances);
    }
    CTestAsioDriver(const CTestAsioDriver&) = delete;
    CTestAsioDriver& operator=(const CTestAsioDriver&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // ASIO defines no interface id of its own: a host passes the driver's class id as the
        // interface id too, so that must be answered like IUnknown.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, g_clsid)) {
            *object = static_cast<IAsio*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because m_refs no longer exists after the delete.
        const long refs = --m_refs;
        if (refs == 0)
            delete this;
        return ULONG(refs);
    }

    ASIOBool ASIO_METHOD init(void*) override
    {
        // Counted, and the rate set, even when the set-up makes init fail. The answer is an
        // ASIOBool, where true means success, unlike the ASIOError of the other calls.
        InterlockedIncrement(&g_state.inits);
        m_rate = g_setup.rate;
        g_state.rate = m_rate;
        return g_setup.initFails ? ASIOFalse : ASIOTrue;
    }
    void ASIO_METHOD getDriverName(char* name) override { strcpy(name, kTestAsioDriverName); }
    long ASIO_METHOD getDriverVersion() override { return 3; }
    void ASIO_METHOD getErrorMessage(char* text) override
    {
        strcpy(text, g_setup.initFails ? "The test driver was told to fail" : "");
    }

    ASIOError ASIO_METHOD start() override
    {
        // Needs buffers and no earlier start still in force; m_thread stays set until stop clears
        // it.
        if (m_buffers.empty() || m_thread != nullptr)
            return ASE_InvalidMode;
        InterlockedIncrement(&g_state.starts);
        // Set before the thread exists, or its loop could find false and end at once.
        m_running = true;
        m_thread = CreateThread(nullptr, 0, &CTestAsioDriver::TimerThread, this, 0, nullptr);
        return m_thread != nullptr ? ASE_OK : ASE_HWMalfunction;
    }
    // Does nothing when not started, so disposeBuffers and the destructor can call it freely, and
    // only real stops are counted.
    ASIOError ASIO_METHOD stop() override
    {
        if (m_thread == nullptr)
            return ASE_OK;
        InterlockedIncrement(&g_state.stops);
        m_running = false;
        // Returns once the thread has left its loop, after which the buffers may be freed. A call
        // from inside a host callback on that thread would wait for itself.
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
        return ASE_OK;
    }

    ASIOError ASIO_METHOD getChannels(long* numInputChannels, long* numOutputChannels) override
    {
        *numInputChannels = g_setup.inputs;
        *numOutputChannels = g_setup.outputs;
        return ASE_OK;
    }
    // Taken from the preferred size and not from the size the buffers were created with: 256 gives
    // 256 in and 512 out.
    ASIOError ASIO_METHOD getLatencies(long* inputLatency, long* outputLatency) override
    {
        *inputLatency = g_setup.preferredSize;
        *outputLatency = g_setup.preferredSize * 2;
        return ASE_OK;
    }
    ASIOError ASIO_METHOD getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                        long* granularity) override
    {
        *minSize = g_setup.minSize;
        *maxSize = g_setup.maxSize;
        *preferredSize = g_setup.preferredSize;
        *granularity = g_setup.granularity;
        return ASE_OK;
    }
    ASIOError ASIO_METHOD canSampleRate(ASIOSampleRate sampleRate) override
    {
        // Rates are compared exactly, so a host must ask with the very value listed in the set-up.
        for (int i = 0; i < g_setup.rateCount; ++i) {
            if (g_setup.rates[i] == sampleRate)
                return ASE_OK;
        }
        return ASE_NoClock;
    }
    ASIOError ASIO_METHOD getSampleRate(ASIOSampleRate* sampleRate) override
    {
        *sampleRate = m_rate;
        return ASE_OK;
    }
    ASIOError ASIO_METHOD setSampleRate(ASIOSampleRate sampleRate) override
    {
        // Each request is logged before it is judged, so refused rates show up too. The first 16
        // are kept; the count goes on beyond them.
        const long n = g_state.setRateCalls++;
        if (n < 16)
            g_state.setRates[n] = sampleRate;
        if (canSampleRate(sampleRate) != ASE_OK)
            return ASE_NoClock;
        m_rate = sampleRate;
        g_state.rate = m_rate;
        return ASE_OK;
    }
    ASIOError ASIO_METHOD getClockSources(ASIOClockSource* clocks, long* numSources) override
    {
        // Zeroing also sets the source's index to 0, the one reference that setClockSource
        // accepts.
        memset(clocks, 0, sizeof(*clocks));
        clocks->isCurrentSource = ASIOTrue;
        strcpy(clocks->name, "Internal");
        *numSources = 1;
        return ASE_OK;
    }
    ASIOError ASIO_METHOD setClockSource(long reference) override
    {
        return reference == 0 ? ASE_OK : ASE_InvalidParameter;
    }
    ASIOError ASIO_METHOD getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override
    {
        InterlockedIncrement(&g_state.samplePositionCalls);
        // Every switch counts as one buffer: 3 switches of 256 make 768. The count is raised
        // before the host's callback, so a host asking from its first callback after a set-up gets
        // one buffer and not 0.
        const unsigned long long position = (unsigned long long)(g_state.switches) * unsigned(m_size);
        sPos->hi = (unsigned long)(position >> 32);
        sPos->lo = (unsigned long)(position & 0xFFFFFFFFu);
        // Widened to 64 bits before the multiplication, as milliseconds times a million soon pass
        // 32 bits.
        const unsigned long long nanoseconds = (unsigned long long)(GetTickCount()) * 1000000ull;
        tStamp->hi = (unsigned long)(nanoseconds >> 32);
        tStamp->lo = (unsigned long)(nanoseconds & 0xFFFFFFFFu);
        return ASE_OK;
    }
    ASIOError ASIO_METHOD getChannelInfo(ASIOChannelInfo* info) override
    {
        InterlockedIncrement(&g_state.channelInfoCalls);
        // Noted ahead of the range check, so a test can see when a host asks beyond the last
        // channel.
        if (info->channel > g_state.highestInfoChannel)
            g_state.highestInfoChannel = info->channel;
        const long count = info->isInput != ASIOFalse ? g_setup.inputs : g_setup.outputs;
        if (info->channel < 0 || info->channel >= count)
            return ASE_InvalidParameter;
        info->isActive = ASIOFalse;
        // A channel is active while a buffer exists for it. The direction is compared as well,
        // since inputs and outputs are both numbered from 0.
        for (const tBuffer& buffer : m_buffers) {
            if (buffer.channel == info->channel && buffer.isInput == info->isInput)
                info->isActive = ASIOTrue;
        }
        info->channelGroup = 0;
        info->type = info->isInput != ASIOFalse ? g_setup.sampleType : ChannelType(info->channel);
        snprintf(info->name, sizeof(info->name), "%s %ld", info->isInput != ASIOFalse ? "In" : "Out",
                 info->channel + 1);
        return ASE_OK;
    }
    ASIOError ASIO_METHOD createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                        ASIOCallbacks* callbacks) override
    {
        InterlockedIncrement(&g_state.createCalls);
        // Comes before the checks, so a second call replaces the former buffers and a refused call
        // leaves none. It also stops a running driver.
        disposeBuffers();
        if (numChannels < 1 || numChannels > kTestAsioMaxBuffers || callbacks == nullptr || bufferSize < 1)
            return ASE_InvalidParameter;
        g_state.createdInputs = 0;
        // All channels are checked in a pass of their own, so a bad one is refused before any of
        // the host's records is filled in.
        for (long i = 0; i < numChannels; ++i) {
            const ASIOBufferInfo& info = bufferInfos[i];
            const long count = info.isInput != ASIOFalse ? g_setup.inputs : g_setup.outputs;
            if (info.channelNum < 0 || info.channelNum >= count) {
                m_buffers.clear();
                return ASE_InvalidParameter;
            }
        }
        for (long i = 0; i < numChannels; ++i) {
            ASIOBufferInfo& info = bufferInfos[i];
            tBuffer buffer;
            buffer.isInput = info.isInput;
            buffer.channel = info.channelNum;
            buffer.type = info.isInput != ASIOFalse ? g_setup.sampleType : ChannelType(info.channelNum);
            buffer.bytes = size_t(bufferSize) * size_t(BytesPerSample(buffer.type));
            // Both halves lie in one zeroed block: 256 frames of a 4-byte type make 1024 bytes a
            // half and 2048 in all, with the second half at offset 1024.
            buffer.data.assign(buffer.bytes * 2, 0);
            m_buffers.push_back(buffer);
            g_state.createdChannels[i] = info.channelNum;
            if (info.isInput != ASIOFalse)
                ++g_state.createdInputs;
        }
        // The pointers are taken in a separate pass from the stored buffers: push_back copies the
        // local one, whose memory goes away, and the vector may move its elements while it grows.
        for (long i = 0; i < numChannels; ++i) {
            tBuffer& buffer = m_buffers[size_t(i)];
            bufferInfos[i].buffers[0] = buffer.data.data();
            bufferInfos[i].buffers[1] = buffer.data.data() + buffer.bytes;
        }
        m_size = bufferSize;
        // Copied, so the thread doesn't depend on the host keeping its structure.
        m_callbacks = *callbacks;
        g_state.createdCount = numChannels;
        g_state.createdSize = bufferSize;
        return ASE_OK;
    }
    // The thread reads m_buffers, so it is stopped before they are cleared. ASE_InvalidMode for no
    // buffers matters only to a host; createBuffers and the destructor ignore it.
    ASIOError ASIO_METHOD disposeBuffers() override
    {
        stop();
        if (m_buffers.empty())
            return ASE_InvalidMode;
        InterlockedIncrement(&g_state.disposeCalls);
        m_buffers.clear();
        return ASE_OK;
    }
    ASIOError ASIO_METHOD controlPanel() override
    {
        InterlockedIncrement(&g_state.controlPanelCalls);
        return g_setup.noControlPanel ? ASE_NotPresent : ASE_OK;
    }
    ASIOError ASIO_METHOD future(long, void*) override { return ASE_InvalidParameter; }
    ASIOError ASIO_METHOD outputReady() override
    {
        // A host told ASE_NotPresent isn't counted, so outputReadyCalls holds accepted calls only.
        if (!g_setup.outputReady)
            return ASE_NotPresent;
        InterlockedIncrement(&g_state.outputReadyCalls);
        return ASE_OK;
    }

private:
    // Memory of one channel. The bytes field is the length of one half, while data holds both, so
    // half h starts at h * bytes.
    struct tBuffer
    {
        ASIOBool isInput = ASIOFalse;
        long channel = 0;
        long type = 0;
        size_t bytes = 0;
        std::vector<unsigned char> data;
    };

    // CreateThread takes a plain function, so the object travels as the parameter. It outlives the
    // thread because the destructor waits in stop.
    static DWORD WINAPI TimerThread(LPVOID self)
    {
        static_cast<CTestAsioDriver*>(self)->RunSwitches();
        return 0;
    }

    // The output buffers the host's writes are watched in: the first watchChannels outputs.
    std::vector<const tBuffer*> WatchedBuffers() const
    {
        std::vector<const tBuffer*> watched;
        for (const tBuffer& buffer : m_buffers) {
            // Taken in creation order. With watchChannels 0 the list is empty and Written is true
            // at once, so the driver doesn't wait for the host.
            if (buffer.isInput == ASIOFalse && int(watched.size()) < g_setup.watchChannels)
                watched.push_back(&buffer);
        }
        return watched;
    }

    // Fills a half, of inputs as well as outputs, before the host is told of it; the marker's
    // disappearance then shows that the host has written. Written looks for bytes of 0x7F, so both
    // marker constants have to consist of them.
    void Mark(long half)
    {
        for (tBuffer& buffer : m_buffers) {
            unsigned char* data = buffer.data.data() + size_t(half) * buffer.bytes;
            if (BytesPerSample(buffer.type) == 2) {
                for (size_t i = 0; i + 2 <= buffer.bytes; i += 2)
                    memcpy(data + i, &kTestAsioMarker16, 2);
            } else {
                for (size_t i = 0; i + 4 <= buffer.bytes; i += 4)
                    memcpy(data + i, &kTestAsioMarker32, 4);
            }
        }
    }

    // True once the last sample of every watched buffer no longer holds the marker.
    static bool Written(const std::vector<const tBuffer*>& watched, long half)
    {
        for (const tBuffer* buffer : watched) {
            const int width = BytesPerSample(buffer->type);
            // For half 1 of a 1024-byte half with 4-byte samples this is offset 1024 + 1024 - 4 =
            // 2044. Volatile makes each poll read memory again, as the host may write from another
            // thread.
            const volatile unsigned char* last =
                buffer->data.data() + size_t(half) * buffer->bytes + buffer->bytes - size_t(width);
            bool marked = true;
            // At most four bytes are compared, which for 8-byte samples is the first half of the
            // last one. A host whose last sample equals the marker counts as not having written.
            for (int i = 0; i < width && i < 4; ++i)
                marked = marked && last[i] == 0x7F;
            if (marked)
                return false;
        }
        return true;
    }

    void Capture(long half)
    {
        EnterCriticalSection(&g_captureLock);
        int index = 0;
        for (const tBuffer& buffer : m_buffers) {
            // Inputs don't advance the index, so capture 0 is the first output created, whatever
            // its channel number.
            if (buffer.isInput != ASIOFalse || index >= kTestAsioCaptureChannels)
                continue;
            std::vector<unsigned char>& capture = g_capture[index++];
            const unsigned char* data = buffer.data.data() + size_t(half) * buffer.bytes;
            // The index has already moved on, so this covers the first two outputs. The peak is
            // taken before the size limit is checked and goes on after the capture is full.
            if (index <= 2) {
                const float peak = HalfPeak(data, buffer.bytes, buffer.type);
                g_peak = peak > g_peak ? peak : g_peak;
            }
            // Halves are kept whole or not at all. With captureFrames 1000 and 256 frames a half,
            // three fit (768) and the fourth would reach 1024, so it is skipped.
            const size_t limit = size_t(g_setup.captureFrames) * size_t(BytesPerSample(buffer.type));
            if (capture.size() + buffer.bytes > limit)
                continue;
            capture.insert(capture.end(), data, data + buffer.bytes);
        }
        LeaveCriticalSection(&g_captureLock);
    }

    void RunSwitches()
    {
        // Collected once: the pointers into m_buffers hold for the whole run, because the buffers
        // change only after stop has ended this thread.
        const std::vector<const tBuffer*> watched = WatchedBuffers();
        long half = 0;
        g_state.firstHalf = half;
        bool timeInfo = false;
        // The host chooses the callback: only an answer of 1 selects bufferSwitchTimeInfo, and a
        // host without asioMessage gets the plain bufferSwitch.
        if (g_setup.useTimeInfo && m_callbacks.asioMessage != nullptr)
            timeInfo = m_callbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
        while (m_running) {
            Sleep(DWORD(g_setup.periodMs));
            // Has to come before the callback, or it would wipe what the host writes there.
            Mark(half);
            InterlockedIncrement(&g_state.switches);
            if (timeInfo) {
                ASIOTime time = {};
                time.timeInfo.sampleRate = m_rate;
                time.timeInfo.flags = kSamplePositionValid;
                m_callbacks.bufferSwitchTimeInfo(&time, half, ASIOTrue);
            } else {
                m_callbacks.bufferSwitch(half, ASIOTrue);
            }
            // Wait for the host's write; give up when told to stop.
            bool written = false;
            // The host may return from its callback and write later from a thread of its own, so
            // the half is polled. 5000 rounds of at least about a millisecond give it some five
            // seconds; a stop ends the wait early.
            for (int waited = 0; waited < 5000 && m_running; ++waited) {
                if (Written(watched, half)) {
                    written = true;
                    break;
                }
                Sleep(1);
            }
            if (written) {
                // The last sample seen is the host's last write; let any store in flight land.
                Sleep(1);
                Capture(half);
                InterlockedIncrement(&g_state.captured);
            } else if (m_running) {
                // A wait cut short by stop counts neither as captured nor as missed, so switches
                // may be one more than the two together.
                InterlockedIncrement(&g_state.missed);
            }
            Publish();
            half ^= 1;
        }
    }

    // Starts at 1 for the creator; CreateInstance gives that reference back.
    std::atomic<long> m_refs{1};
    // Atomic because stop clears it on the host's thread while the driver's thread polls it.
    std::atomic<bool> m_running{false};
    HANDLE m_thread = nullptr;
    double m_rate = 0.0;
    long m_size = 0;
    ASIOCallbacks m_callbacks = {};
    std::vector<tBuffer> m_buffers;
};

// A single static object that isn't freed, so its reference counts are fixed numbers and
// LockServer has nothing to do.
class CTestAsioFactory : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The new object holds one reference and QueryInterface adds the caller's. Release then
        // drops the first, which leaves the caller as sole owner, or deletes the object when the
        // interface was refused.
        auto* driver = new CTestAsioDriver();
        const HRESULT hr = driver->QueryInterface(riid, object);
        driver->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

CTestAsioFactory g_factory;

// Creates the key with any missing parents, or opens the one already there. A null name writes the
// key's default value, where COM looks for the server path.
bool SetString(HKEY root, const char* path, const char* name, const char* value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result =
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        InitializeCriticalSection(&g_captureLock);
        // The process id in the name gives each process that loads the driver a record of its own,
        // and a reader that knows the id can build the same name.
        char name[64];
        snprintf(name, sizeof(name), "%s%lu", kTestAsioPublishedName, GetCurrentProcessId());
        // No file on disk: INVALID_HANDLE_VALUE asks for memory backed by the paging file, which
        // starts out zeroed.
        g_publishedMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(tTestAsioPublished), name);
        if (g_publishedMapping != nullptr)
            g_published = static_cast<tTestAsioPublished*>(
                MapViewOfFile(g_publishedMapping, FILE_MAP_WRITE, 0, 0, sizeof(tTestAsioPublished)));
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!IsEqualCLSID(clsid, g_clsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // The test reads the library's record after the host let the driver go.
    return S_FALSE;
}

// Registers in two places: the class under CLSID, so that COM can create it, and the entry under
// SOFTWARE\ASIO, so that hosts list it. The first failed write ends the chain, and keys written
// before it stay.
HRESULT STDAPICALLTYPE DllRegisterServer()
{
    char path[MAX_PATH] = {};
    if (GetModuleFileNameA(g_module, path, sizeof(path)) == 0)
        return E_FAIL;
    const char* classKey = "CLSID\\" TEST_ASIO_CLSID_TEXT;
    const char* serverKey = "CLSID\\" TEST_ASIO_CLSID_TEXT "\\InprocServer32";
    char driverKey[MAX_PATH];
    snprintf(driverKey, sizeof(driverKey), "SOFTWARE\\ASIO\\%s", kTestAsioDriverName);
    const bool ok = SetString(HKEY_CLASSES_ROOT, classKey, nullptr, kTestAsioDriverName) &&
                    SetString(HKEY_CLASSES_ROOT, serverKey, nullptr, path) &&
                    SetString(HKEY_CLASSES_ROOT, serverKey, "ThreadingModel", "Apartment") &&
                    SetString(HKEY_LOCAL_MACHINE, driverKey, "CLSID", TEST_ASIO_CLSID_TEXT) &&
                    SetString(HKEY_LOCAL_MACHINE, driverKey, "Description", kTestAsioDriverName);
    return ok ? S_OK : E_FAIL;
}

// RegDeleteKeyA doesn't delete a key that has subkeys, so InprocServer32 goes before its parent.
// The results are ignored, and keys already gone still give S_OK.
HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    char driverKey[MAX_PATH];
    snprintf(driverKey, sizeof(driverKey), "SOFTWARE\\ASIO\\%s", kTestAsioDriverName);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, driverKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\" TEST_ASIO_CLSID_TEXT "\\InprocServer32");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\" TEST_ASIO_CLSID_TEXT);
    return S_OK;
}

// Starts a fresh record under a new set-up; null means the default one. Call it with the driver
// stopped, as the thread reads g_setup without taking a lock.
void TestAsioSetup(const tTestAsioSetup* setup)
{
    g_setup = setup != nullptr ? *setup : TestAsioDefaultSetup();
    // Carried over because live objects still count themselves out: with instances zeroed under a
    // live driver, its destructor would bring the count to -1.
    const long instances = g_state.instances;
    const long created = g_state.created;
    g_state = tTestAsioState{};
    g_peak = 0.0f;
    g_state.instances = instances;
    g_state.created = created;
    EnterCriticalSection(&g_captureLock);
    for (std::vector<unsigned char>& capture : g_capture)
        capture.clear();
    LeaveCriticalSection(&g_captureLock);
}

// Copies the record as it stands at the call. Once stop has returned, the driver's thread no
// longer changes it.
void TestAsioGetState(tTestAsioState* state)
{
    if (state != nullptr)
        *state = g_state;
}

// Returns how much was captured and not how much was copied: with 3072 bytes held and a size of
// 1024, it copies 1024 and returns 3072. A caller can thus ask for the size with a null
// destination. A channel out of range gives 0.
size_t TestAsioCapture(int channel, void* destination, size_t size)
{
    if (channel < 0 || channel >= kTestAsioCaptureChannels)
        return 0;
    EnterCriticalSection(&g_captureLock);
    const std::vector<unsigned char>& capture = g_capture[channel];
    const size_t n = capture.size() < size ? capture.size() : size;
    if (destination != nullptr && n > 0)
        memcpy(destination, capture.data(), n);
    const size_t total = capture.size();
    LeaveCriticalSection(&g_captureLock);
    return total;
}

} // extern "C"
