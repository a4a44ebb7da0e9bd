/*
 * Drives the built binaries from outside, in four steps joined by && so that the first failure
 * ends the run. The instrument step writes a demo instrument, restores it through a project chunk,
 * plays a note, then does the same in a second instance with the chunk the first one saved. That
 * saved chunk is handed on to the editor step, so the order of the two matters. The effects
 * library and the stand-alone program are then tried on their own. Steps report through Say and
 * Fail, and the plug-in steps each work on a CVstHost of their own.
 */
#include "tools/smoke/HostSmoke.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/services/fxhost/QfxInterface.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/VstHost.h"
#include "tools/smoke/EditorShot.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr int kKey = 69; // the demo instrument's A4 tone

// Flushed at once, so the line is already out if a later step brings the process down.
void Say(const char* step, const std::string& what)
{
    printf("smoke: %-8s %s\n", step, what.c_str());
    fflush(stdout);
}

// The result is false in every case, so a step can report and leave in one return statement.
bool Fail(const char* step, const std::string& why)
{
    printf("smoke: %-8s FAILED: %s\n", step, why.c_str());
    fflush(stdout);
    return false;
}

std::string Join(const std::string& folder, const char* name)
{
    // Adds a backslash when the folder does not end in a separator: "C:\bin" and "C:\bin\" both
    // give "C:\bin\VXI.dll". An empty folder gives the bare name.
    return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder + name
                                                                           : folder + "\\" + name;
}

// What a note sounded like on the first two outputs.
struct tHeard
{
    // Cleared by the first NaN or infinity. Such samples stay out of peak and rms, which therefore
    // remain printable.
    bool finite = true;
    float peak = 0.0f;
    double rms = 0.0; // over the held part of the note
};

// Plays the key for `heldSeconds` and renders half a second of release after it.
tHeard PlayNote(CVstHost& host, double heldSeconds)
{
    const int outputs = host.GetOutputCount();
    // One block per output, laid end to end. The minimum of one keeps the memory from being empty
    // when there are no outputs, and pins has one more entry that stays null.
    std::vector<float> memory(size_t(std::max(outputs, 1)) * kBlock, 0.0f);
    std::vector<float*> pins(size_t(std::max(outputs, 1)) + 1, nullptr);
    for (int i = 0; i < outputs; ++i)
        pins[size_t(i)] = memory.data() + size_t(i) * kBlock;
    std::vector<float> silentIn(kBlock, 0.0f);
    // Every input reads the same silent block. The extra entry keeps the array non-empty for an
    // instrument without inputs.
    std::vector<float*> inputs(size_t(host.GetInputCount()) + 1, silentIn.data());

    VstMidiEvent event = {};
    event.type = kVstMidiType;
    // The size leaves out the two leading 32-bit fields, type and byteSize itself, as VST 2 counts
    // it.
    event.byteSize = int32_t(sizeof(VstMidiEvent) - 2 * sizeof(VstInt32));
    tVstEventBlock<1> list = {};
    // The list points at the event, so rewriting midiData in the loop changes what the next block
    // sends.
    list.events[0] = reinterpret_cast<VstEvent*>(&event);

    // Whole blocks, rounded down: one second gives 86 held blocks and the half second of release
    // 43 more, 129 in all. The held time must fill at least one block, or the note-off has no
    // block to go out in.
    const int heldBlocks = int(heldSeconds * kRate / kBlock);
    const int totalBlocks = heldBlocks + int(0.5 * kRate / kBlock);
    tHeard heard;
    double sum = 0.0;
    uint64_t counted = 0;
    for (int b = 0; b < totalBlocks; ++b) {
        // The event stays in the list all the time; the count decides whether the plug-in sees it.
        list.numEvents = 0;
        if (b == 0 || b == heldBlocks) {
            event.midiData[0] = char(b == 0 ? 0x90 : 0x80);
            event.midiData[1] = char(kKey);
            event.midiData[2] = char(b == 0 ? 100 : 0);
            list.numEvents = 1;
        }
        // Cleared for each block, so an output the plug-in leaves alone reads as silence and not
        // as the block before.
        std::fill(memory.begin(), memory.end(), 0.0f);
        host.Process(list.AsEvents(), inputs.data(), pins.data(), kBlock);
        for (int c = 0; c < std::min(outputs, 2); ++c)
            for (int i = 0; i < kBlock; ++i) {
                const float v = pins[size_t(c)][i];
                // One NaN in the sum would turn the whole level into NaN, so the sample is noted
                // and skipped.
                if (!std::isfinite(v)) {
                    heard.finite = false;
                    continue;
                }
                heard.peak = std::max(heard.peak, std::fabs(v));
                // The held part after the attack (the first tenth of a second).
                if (b < heldBlocks && b * kBlock > int(kRate / 10)) {
                    // The attack ends at 4410 frames: block 8 starts at 4096 and is left out,
                    // block 9 starts at 4608 and counts. A one-second note is thus measured over
                    // blocks 9 to 85.
                    sum += double(v) * v;
                    ++counted;
                }
            }
    }
    // With nothing counted the level is 0, which Audible reports as a note not heard.
    heard.rms = counted ? std::sqrt(sum / double(counted)) : 0.0;
    return heard;
}

bool Audible(const char* step, const tHeard& heard)
{
    char text[128];
    // The logarithm of 0 is minus infinity, so a silent note prints as -999.
    snprintf(text, sizeof text, "peak %.3f, level over the held note %.1f dBFS", double(heard.peak),
             heard.rms > 0.0 ? 20.0 * std::log10(heard.rms) : -999.0);
    // Judged before the level, because the level ignores these samples and could pass by itself.
    if (!heard.finite)
        return Fail(step, std::string("a sample that is not a number; ") + text);
    // The demo tone at velocity 100 plays near -20 dBFS; -50 dBFS is plainly not it.
    if (heard.rms < std::pow(10.0, -50.0 / 20.0))
        return Fail(step, std::string("the note was not heard: ") + text);
    Say(step, text);
    return true;
}

// The chunk the plug-in saves for a project; empty when it saves none.
std::vector<uint8_t> SaveChunk(CVstHost& host)
{
    AEffect* effect = host.GetEffect();
    void* data = nullptr;
    // The plug-in answers with the size and points data at memory of its own.
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || !data)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied out, since the caller goes on using the bytes after this instance is unloaded.
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The step name comes from the caller, so a failed load is reported under the step that needed it.
// Two outputs are required because PlayNote measures the first two.
bool LoadPlugin(CVstHost& host, const std::string& dll, const char* step)
{
    std::string error;
    if (!host.Load(dll.c_str(), kRate, kBlock, error))
        return Fail(step, error);
    if (host.GetOutputCount() < 2)
        return Fail(step, "the plug-in has fewer than two outputs");
    return true;
}

bool InstrumentSteps(const tSmokeOptions& options, std::vector<uint8_t>& saved)
{
    const std::string dll = Join(options.binFolder, "VXI.dll");
    const std::string instrument = Join(options.workFolder, "smoke.vxa");
    if (!MakeDemoInstrument(instrument.c_str()))
        return Fail("load", "the demo instrument could not be written to " + instrument);

    CVstHost host;
    if (!LoadPlugin(host, dll, "load"))
        return false;
    // The chunk is built with the product info of the loaded plug-in, so loading has to come
    // before building.
    uint8_t productInfo[kProductInfoSize] = {};
    host.GetProductInfo(productInfo);
    std::vector<uint8_t> chunk;
    std::string error;
    if (!BuildInstrumentChunk(instrument.c_str(), productInfo, chunk, error))
        return Fail("load", error);
    host.Start();
    host.SetChunk(chunk.data(), uint32_t(chunk.size()));
    Say("load", "VXI.dll through its VST 2 entry, " + std::to_string(host.GetOutputCount()) +
                    " outputs, the demo instrument restored from a project chunk");
    // This is also the check of the restore above: if the instrument did not come back from the
    // chunk, no note is heard.
    if (!Audible("note", PlayNote(host, 1.0)))
        return false;
    saved = SaveChunk(host);
    if (saved.empty())
        return Fail("chunk", "the plug-in saved no chunk");
    // The first instance is let go before the second loads, so the restored note cannot lean on
    // it.
    host.Unload();

    // The project reopened: a fresh instance restores what the first one saved.
    CVstHost reopened;
    if (!LoadPlugin(reopened, dll, "chunk"))
        return false;
    reopened.Start();
    if (reopened.SetChunk(saved.data(), uint32_t(saved.size())) == 0)
        return Fail("chunk", "the plug-in refused the chunk it saved");
    Say("chunk", "saved " + std::to_string(saved.size()) + " bytes, restored in a new instance");
    return Audible("restored", PlayNote(reopened, 0.5));
}

bool EditorStep(const tSmokeOptions& options, const std::vector<uint8_t>& saved)
{
    // A third instance, set up from the saved chunk, so the editor opens on a loaded instrument.
    CVstHost host;
    if (!LoadPlugin(host, Join(options.binFolder, "VXI.dll"), "editor"))
        return false;
    host.Start();
    host.SetChunk(saved.data(), uint32_t(saved.size()));
    tEditorShot shot;
    std::string error;
    // One picture per work folder: runs in other prefixes keep theirs apart.
    const size_t slash = options.workFolder.find_last_of("\\/");
    // The last part of the work folder names the picture: "C:\work\win32" gives "win32-editor".
    // Without a separator the whole name is taken.
    const std::string picture =
        options.workFolder.substr(slash == std::string::npos ? 0 : slash + 1) + "-editor";
    if (!OpenEditorAndLook(host.GetEffect(), picture.c_str(), shot, error))
        return Fail("editor", error);
    char text[200];
    snprintf(text, sizeof text, "%dx%d, %d windows, captions drawn in %d of %d buttons; %s", shot.width,
             shot.height, shot.windows, shot.labelsWithText, shot.labelsLookedAt, shot.picture.c_str());
    Say("editor", text);
    return true;
}

// The host callback given to the effects: it ignores the request and answers 0.
uint32_t QuietHost(void*, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

bool EffectsStep(const tSmokeOptions& options)
{
    const std::string path = Join(options.binFolder, "QFX.dll");
    // With this flag Windows looks for the library's own dependencies in the library's folder. It
    // needs a full path, which RunHostSmoke has made.
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return Fail("effects", "QFX.dll could not be loaded from " + path);
    auto get = reinterpret_cast<PFN_QFX_GET_INTERFACE_EX>(
        reinterpret_cast<void*>(GetProcAddress(library, kQfxGetInterfaceEx)));
    auto release = reinterpret_cast<PFN_QFX_RELEASE_INTERFACE_EX>(
        reinterpret_cast<void*>(GetProcAddress(library, kQfxReleaseInterfaceEx)));
    if (!get || !release) {
        FreeLibrary(library);
        return Fail("effects", "QFX.dll lacks its interface exports");
    }
    std::string names;
    int count = 0;
    // The limit ends the loop even if the library never answers null. With four effects it stops
    // at index 4.
    for (uint32_t index = 0; index < 16; ++index) {
        CQFXInterface* effect = get(nullptr, QuietHost, index);
        if (!effect)
            break;
        FXDescriptor descriptor = {};
        effect->GetDescriptor(&descriptor);
        // Ends the name inside its array, so that building the string cannot read past it.
        descriptor.name[sizeof(descriptor.name) - 1] = 0;
        names += (count ? ", \"" : "\"") + std::string(descriptor.name) + "\"";
        ++count;
        // Given back under the index it was asked for, and before the library is freed, since the
        // code of the effect lives there.
        release(effect, index);
    }
    FreeLibrary(library);
    if (count != 4)
        return Fail("effects", "QFX.dll offers " + std::to_string(count) + " effects, not 4: " + names);
    Say("effects", names);
    return true;
}

// The first visible top-level window of a process.
struct tFindWindow
{
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindInProcess(HWND wnd, LPARAM param)
{
    // Returning FALSE ends the enumeration at the first match; TRUE moves on to the next window.
    auto* find = reinterpret_cast<tFindWindow*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    if (owner == find->process && IsWindowVisible(wnd)) {
        find->found = wnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindProcessWindow(DWORD process)
{
    tFindWindow find = {process, nullptr};
    EnumWindows(FindInProcess, reinterpret_cast<LPARAM>(&find));
    // Null while the process shows no window, which is why StandaloneStep asks repeatedly.
    return find.found;
}

bool StandaloneStep(const tSmokeOptions& options)
{
    const std::string exe = Join(options.binFolder, "VXIx.exe");
    // Kept in a string of its own because CreateProcess takes a writable command line. The quotes
    // hold paths with spaces together.
    std::string line = "\"" + exe + "\" -config -p\"" + Join(options.binFolder, "VXI.dll") + "\"";
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        options.binFolder.c_str(), &start, &process))
        return Fail("vxix", "VXIx.exe could not be started (" + std::to_string(GetLastError()) + ")");
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        // The wait is both the pause between looks and the notice of an early exit: 300 rounds of
        // 100 ms allow about 30 seconds for the window.
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
            break;
        window = FindProcessWindow(process.dwProcessId);
    }
    char title[128] = {};
    if (window) {
        GetWindowTextA(window, title, sizeof title);
        // Posted, not sent, so a window that does not react cannot block this process; the wait
        // below sets the limit.
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    DWORD code = 0;
    // Read before any TerminateProcess, so a process that is still running shows as 259
    // (STILL_ACTIVE) and not as the 1 given below.
    GetExitCodeProcess(process.hProcess, &code);
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    // The verdicts come after the clean-up, so both handles are closed on each way out.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!window)
        return Fail("vxix", "VXIx.exe -config showed no window (exit code " + std::to_string(code) + ")");
    if (!ended)
        return Fail("vxix", "VXIx.exe did not end after its configuration window was closed");
    Say("vxix", std::string("-config showed \"") + title + "\", closed, exit code " + std::to_string(code));
    return true;
}

} // namespace

bool RunHostSmoke(const tSmokeOptions& given)
{
    // Full paths: the chunk names the instrument by its path, and VXIx.exe starts in the
    // binaries' folder.
    tSmokeOptions options;
    char full[MAX_PATH] = {};
    for (auto [from, to] : {std::pair{&given.binFolder, &options.binFolder},
                            std::pair{&given.workFolder, &options.workFolder}}) {
        // The length is 0 on failure. When the buffer is too small it is the size needed, so
        // MAX_PATH or more means that full holds no usable path.
        const DWORD length = GetFullPathNameA(from->c_str(), MAX_PATH, full, nullptr);
        if (length == 0 || length >= MAX_PATH)
            return Fail("start", "the folder " + *from + " has no full path under " +
                                     std::to_string(MAX_PATH) + " characters");
        *to = full;
    }
    // A folder that exists already is fine. One level is created; the parent has to be there.
    CreateDirectoryA(options.workFolder.c_str(), nullptr);
    std::vector<uint8_t> saved;
    // EditorStep relies on the chunk InstrumentSteps leaves in saved, which is not empty once that
    // step has passed.
    return InstrumentSteps(options, saved) && EditorStep(options, saved) && EffectsStep(options) &&
           StandaloneStep(options);
}
