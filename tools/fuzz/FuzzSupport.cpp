#include "tools/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>

bool WriteWhole(const std::string& path, const tFuzzBytes& bytes)
{
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return ok && done == bytes.size();
}

tFuzzBytes ReadWhole(const std::string& path)
{
    tFuzzBytes out;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart < (64 << 20)) {
        out.resize(size_t(size.QuadPart));
        DWORD done = 0;
        if (!out.empty() &&
            (!ReadFile(h, out.data(), DWORD(out.size()), &done, nullptr) || done != out.size()))
            out.clear();
    }
    CloseHandle(h);
    return out;
}

void RequireClosed(const std::string& path, const char* reader)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return;
    }
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        return;
    fprintf(stderr, "vxi_fuzz: the %s reader left %s open (error %lu)\n", reader, path.c_str(),
            static_cast<unsigned long>(GetLastError()));
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kFaultLeftOpen);
}

void RequireFinite(const float* samples, size_t count, const char* reader)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::isfinite(samples[i]))
            continue;
        fprintf(stderr, "vxi_fuzz: the %s reader's input made a sample that is not a number (%g at %zu)\n",
                reader, double(samples[i]), i);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kFaultNotFinite);
    }
}

int SilentBox(const char*, const char*, UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDNO;
    case MB_RETRYCANCEL:
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

bool CFuzzPluginHost::Load(std::string& error)
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dll = exe;
    dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "VXI.dll";
    if (!m_host.Load(dll.c_str(), 44100, 128, error))
        return false;
    m_host.Start();
    m_host.GetProductInfo(m_product);
    m_outputCount = m_host.GetOutputCount();
    const int inputs = m_host.GetInputCount();
    m_memory.assign(size_t(m_outputCount + inputs) * 128, 0.0f);
    m_outputs.clear();
    m_inputs.clear();
    for (int i = 0; i < m_outputCount; ++i)
        m_outputs.push_back(m_memory.data() + i * 128);
    for (int i = 0; i < inputs; ++i)
        m_inputs.push_back(m_memory.data() + (m_outputCount + i) * 128);
    m_outputs.push_back(nullptr);
    m_inputs.push_back(nullptr);
    return true;
}

bool CFuzzPluginHost::Play(const tFuzzBytes& chunk, const char* reader)
{
    const bool accepted = m_host.SetChunk(chunk.data(), uint32_t(chunk.size())) != 0;
    // A chord over the keyboard on two channels, held, then released.
    VstMidiEvent events[16] = {};
    VstEvents* list = reinterpret_cast<VstEvents*>(m_eventMemory);
    for (int pass = 0; pass < 2; ++pass) {
        int n = 0;
        for (int k = 24; k < 120 && n < 16; k += 12, ++n) {
            VstMidiEvent& e = events[n];
            e.type = kVstMidiType;
            e.byteSize = int32_t(sizeof(VstMidiEvent));
            e.deltaFrames = n * 7;
            e.midiData[0] = char(pass == 0 ? 0x90 | (n & 1) : 0x80 | (n & 1));
            e.midiData[1] = char(k + n);
            e.midiData[2] = char(pass == 0 ? 30 + n * 12 : 0);
        }
        list->numEvents = n;
        list->reserved = 0;
        for (int i = 0; i < n; ++i)
            list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
        // Long enough for an impulse of a test set to come through whole after each pass.
        for (int b = 0; b < 12; ++b) {
            m_host.Process(b == 0 ? list : nullptr, m_inputs.data(), m_outputs.data(), 128);
            RequireFinite(m_memory.data(), size_t(m_outputCount) * 128, reader);
        }
    }
    (void)Save();
    return accepted;
}

tFuzzBytes CFuzzPluginHost::Save()
{
    AEffect* effect = m_host.GetEffect();
    if (!effect)
        return {};
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || !data)
        return {};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return tFuzzBytes(p, p + size);
}
