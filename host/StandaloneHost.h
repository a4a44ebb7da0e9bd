// The stand-alone program's host object: it loads the instrument library and is its
// VST 2 host (the audioMaster callback the instrument talks to), drives it through its
// dispatcher and processReplacing, keeps the list of MIDI inputs, starts and stops the
// audio thread of the chosen interface and forwards MIDI input to the instrument.
// One per process, reachable through GetStandaloneHost.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ChannelBuffers.h"
#include "platform/vst2/VstAbi.h"

struct tProductInfo;
struct AsioDriverInfo;
class CAsioDriverList;
class CKsEnumFilters;
class IKsRenderFilter;

// Interface types (settings row "InterfaceType").
enum eHostInterfaceType : int
{
    kInterfaceKernelStreaming = 0, // shown to the user as "Windows Driver"
    kInterfaceAsio = 1,
};

// The five control events the audio threads wait on, in this order.
enum eHostControlEvent : int
{
    kEventQuit = 0,
    kEventStop = 1,
    kEventPause = 2,
    kEventRun = 3,
    kEventSpare = 4, // nothing signals it
    kControlEventCount = 5,
};

// Defaults of the settings rows the host reads.
constexpr DWORD kDefaultBlockFrames = 1024;
constexpr DWORD kDefaultHostSampleRate = 48000;
constexpr DWORD kDefaultBitWidth = 16;
constexpr DWORD kDefaultChannelCount = 2;

// One entry of the MIDI input list: 16 zero bytes, then the device's product name.
struct tMidiInDeviceRecord
{
    uint8_t reserved[16];
    char szName[260];
};
static_assert(sizeof(tMidiInDeviceRecord) == 276);

// Message posted to the main window to show an error text (wParam 0, lParam its string id).
constexpr UINT WM_HOST_ERROR = WM_USER + 0x100;

// The thread procedure of an interface type's audio path (its parameter is the host
// object). The device paths register theirs; a type without one starts no audio.
void SetHostAudioThreadProc(int interfaceType, LPTHREAD_START_ROUTINE proc);

class CStandaloneHost
{
public:
    // Loads the instrument: the library at libraryPath (when it names a file), its
    // "VSTPluginMain" or else "main" entry, then the product-information question.
    // loadPath (may be null) is handed to the instrument each time audio starts.
    CStandaloneHost(const char* libraryPath, const char* loadPath);
    ~CStandaloneHost(); // Destroy
    CStandaloneHost(const CStandaloneHost&) = delete;
    CStandaloneHost& operator=(const CStandaloneHost&) = delete;

    // effClose, the library freed, the lists and the events released. Safe to call
    // more than once.
    void Destroy();

    // Starts (true) or stops (false) audio, processing and MIDI input.
    void Run(bool start);

    AEffect* GetEffect() const { return m_effect; }
    // The instrument's product information; null when the library is no usable instrument.
    const tProductInfo* GetProductInfoPointer() const { return m_productInfo; }

    // Devices of an interface type (-1: the current one): the kernel-streaming render
    // devices or the installed audio-stream drivers.
    int GetDeviceCount(int type) const;
    // Device `index` of interface type 0 or 1: its name (the kernel-streaming device's
    // friendly name, or the driver's name copied into the host's 64-byte buffer), null
    // when there is no such device; its formats as bits of the rate and bit-depth tables
    // (for a driver, probed: its supported rates), 0 when it is unusable.
    const char* GetDeviceName(int index, int type);
    int GetDeviceFormats(int index, int type);
    // The kernel-streaming render devices: the list rebuilt from the system; the list
    // replaced by the given devices (not owned); the device audio goes to (the one whose
    // friendly name is the stored device name, else the first; null when none exists).
    void EnumerateKsRenderDevices();
    void SetKsRenderDevices(const std::vector<IKsRenderFilter*>& devices);
    IKsRenderFilter* FindWaveOutDevice() const;
    int FindMidiInDevice() const;
    int GetMidiInDeviceCount() const { return int(m_midiInputs.size()); }
    const char* GetMidiInDeviceName(int index) const;
    // Replaces the MIDI input list (the list the constructor built from the system's devices).
    void SetMidiInDeviceNames(const std::vector<const char*>& names);

    // Settings of the audio interface.
    int GetInterfaceType() const;
    void SetInterfaceType(int type);
    void SetChannelCount(int count);
    int GetChannelCount() const { return m_channelCount; }
    void SetBitWidth(int bits);
    int GetBitWidth() const { return m_bitWidth; }
    int GetBitWidthSetting() const;
    int GetSampleRateSetting() const;
    int GetSampleRate() const { return m_sampleRate; }
    // Held to the channel buffers' length, then handed to the instrument.
    void SetBlockSize(int frames);
    int GetBlockSize() const { return m_blockSize; }

    // The audio-stream drivers: the host's list rebuilt; a probe of driver `index` that
    // fills `info` (true when it loaded, initialised and answered every question); the
    // audio thread started or stopped; the width a driver's output sample type is
    // written at (16, 32, or -1 for a type the host cannot write); the driver's own
    // settings dialog; the stored driver name (MAX_PATH bytes); the list rebuilt and
    // the instrument told to ask the channel count again; the name of an output channel
    // of the running driver.
    void ResetAsioDriverList();
    bool LoadAsioDriver(int index, AsioDriverInfo* info);
    void StartAsioThread(bool start);
    static int GetAsioSampleWidth(const AsioDriverInfo* info);
    bool ShowAsioControlPanel(int index);
    void GetAsioDriverName(char* text) const;
    void OnAsioReset();
    const char* GetAsioChannelName(int channel) const;

    // The name of the device audio goes to, for messages: the stored ASIO driver with the
    // ASIO interface, else the kernel-streaming device's friendly name (the stored name
    // when no device exists).
    std::string GetCurrentDeviceName() const;

    // Vendor-specific requests.
    void ApplyVoiceSettings();
    void GetMemoryStats(uint32_t* words7);
    bool CanClose();

    // The instrument's editor.
    bool GetEditorRect(RECT* rect);
    bool OpenEditor(HWND parent);
    void CloseEditor();
    void SendEditorIdle();

    // The name of output `channel` (or of the pair from it) for the instrument's
    // question; at most 64 characters with the zero. Returns 1.
    int GetVendorChannelName(char* text, int channel, bool pair);

    // One audio block: processReplacing into the channel buffers, then the conversion.
    // Interleaved stereo for the kernel-streaming device (16-bit samples at bit width
    // 16, else 32-bit); one 32-bit or 16-bit buffer per channel for the ASIO device.
    void RenderInterleaved(void* deviceBuffer);
    void RenderDeinterleaved(void* const* destinations);

    HANDLE GetControlEvent(int which) const;
    float* GetChannelBuffer(int channel) const { return m_buffers.GetChannel(channel); }

    // The callbacks handed to the instrument and to the MIDI input device.
    static VstIntPtr VSTCALLBACK HostAudioMasterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                         VstIntPtr value, void* ptr, float opt);
    static void CALLBACK MidiInProc(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                    DWORD_PTR param2);

private:
    void LoadInstrument();
    void EnumerateMidiInputs();
    void OpenMidiInput();
    void CloseMidiInput();
    void StartAudioThread(int type);
    void StopAudioThread();
    // processReplacing over the channel buffers; null when nothing was rendered.
    float** ProcessBlock();

    HANDLE m_audioThread = nullptr;
    HANDLE m_events[kControlEventCount] = {};
    AEffect* m_effect = nullptr;
    HMODULE m_library = nullptr;
    char m_libraryPath[MAX_PATH] = {};
    char m_loadPath[MAX_PATH] = {};
    const tProductInfo* m_productInfo = nullptr;
    int m_interfaceType = kInterfaceKernelStreaming;
    CChannelBuffers m_buffers;
    std::vector<tMidiInDeviceRecord> m_midiInputs;
    int m_sampleRate = int(kDefaultHostSampleRate);
    int m_bitWidth = int(kDefaultBitWidth);
    int m_blockSize = int(kDefaultBlockFrames);
    int m_channelCount = int(kDefaultChannelCount);
    HMIDIIN m_midiIn = nullptr;
    std::unique_ptr<CAsioDriverList> m_asioDrivers;
    std::unique_ptr<CKsEnumFilters> m_ksFilters;
    std::vector<IKsRenderFilter*> m_ksDevices;
    char m_deviceName[64] = {};
};

// The process's host object (null when none exists).
CStandaloneHost* GetStandaloneHost();

// Asks the main window to show error text `stringId` (when a main window exists).
void PostHostErrorMessage(UINT stringId);
