#include "tools/fuzz/FuzzEditorHosted.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/VstHost.h"
#include "ui/window/EditorUiState.h"
#include "utils/MemoryReader.h"

namespace {

// Exit code of a worker whose plug-in misbehaved before its user (a box too many, records
// offered twice, windows left behind), counted with the crashes.
constexpr UINT kHostedFaultSeen = 9;

[[noreturn]] void HostedFault(const char* reader, const char* what, const std::string& detail = std::string())
{
    ReaderFault(kHostedFaultSeen, reader, what, detail);
}

// ---- The chunk as this driver reads it ---------------------------------------------------

// After the 4-byte magic and the 4096-byte product block: the state's record count, its
// 320-byte header and 136-byte configuration, then records of a 32-bit id, a 32-bit size
// and the data. The editor's UI records travel in the record of id 0x2000.
constexpr size_t kCountAt = 4 + 4096;
constexpr size_t kRecordsAt = kCountAt + 4 + 320 + 136;
constexpr uint32_t kUiRecordId = 0x2000;

uint32_t U32At(const tFuzzBytes& bytes, size_t at)
{
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The chunk with its UI records replaced by `records` (added at the end when it had none,
// left out when `records` is empty); empty when the chunk's records do not walk.
tFuzzBytes WithUiRecords(const tFuzzBytes& chunk, const tFuzzBytes& records)
{
    if (chunk.size() < kRecordsAt)
        return {};
    tFuzzBytes out(chunk.begin(), chunk.begin() + std::ptrdiff_t(kRecordsAt));
    const uint32_t count = U32At(chunk, kCountAt);
    uint32_t written = 0;
    bool placed = false;
    auto put = [&](uint32_t id, const uint8_t* data, size_t size) {
        const uint32_t head[2] = {id, uint32_t(size)};
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(head),
                   reinterpret_cast<const uint8_t*>(head) + 8);
        out.insert(out.end(), data, data + size);
        ++written;
    };
    size_t at = kRecordsAt;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 8 > chunk.size())
            return {};
        const uint32_t id = U32At(chunk, at);
        const uint32_t size = U32At(chunk, at + 4);
        if (size > chunk.size() - at - 8)
            return {};
        if (id != kUiRecordId)
            put(id, chunk.data() + at + 8, size);
        else if (!records.empty() && !placed)
            put(id, records.data(), records.size());
        placed |= id == kUiRecordId;
        at += 8 + size;
    }
    if (!placed && !records.empty())
        put(kUiRecordId, records.data(), records.size());
    memcpy(out.data() + kCountAt, &written, 4);
    return out;
}

// The chunk's UI records; empty when it has none.
tFuzzBytes UiRecordsOf(const tFuzzBytes& chunk)
{
    if (chunk.size() < kRecordsAt)
        return {};
    size_t at = kRecordsAt;
    for (uint32_t i = U32At(chunk, kCountAt); i > 0 && at + 8 <= chunk.size(); --i) {
        const uint32_t size = U32At(chunk, at + 4);
        if (size > chunk.size() - at - 8)
            return {};
        if (U32At(chunk, at) == kUiRecordId)
            return tFuzzBytes(chunk.begin() + std::ptrdiff_t(at + 8),
                              chunk.begin() + std::ptrdiff_t(at + 8 + size));
        at += 8 + size;
    }
    return {};
}

// ---- Boxes and windows ---------------------------------------------------------------------

// A thread that answers every dialog box of this process as a user would (No where there
// is one, else OK, else Cancel) and keeps what each said: the box's text, or "dialog: " and
// its caption for a dialog that is no message box.
class CBoxWatch
{
public:
    ~CBoxWatch() { Stop(); }
    bool Start()
    {
        m_stop = false;
        m_thread = CreateThread(nullptr, 0, &CBoxWatch::Main, this, 0, nullptr);
        return m_thread != nullptr;
    }
    void Stop()
    {
        if (m_thread == nullptr)
            return;
        m_stop = true;
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // What was answered since the last call.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        out.swap(m_seen);
        return out;
    }

private:
    static DWORD WINAPI Main(void* self)
    {
        auto* watch = static_cast<CBoxWatch*>(self);
        while (!watch->m_stop) {
            // Boxes gone are forgotten: their handles may name new boxes.
            std::vector<HWND>& answered = watch->m_answered;
            answered.erase(
                std::remove_if(answered.begin(), answered.end(), [](HWND w) { return !IsWindow(w); }),
                answered.end());
            EnumWindows(&CBoxWatch::Visit, reinterpret_cast<LPARAM>(watch));
            Sleep(20);
        }
        return 0;
    }
    static BOOL CALLBACK Visit(HWND wnd, LPARAM self)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(wnd, &process);
        char cls[16] = {};
        if (process != GetCurrentProcessId() || !IsWindowVisible(wnd) ||
            GetClassNameA(wnd, cls, sizeof(cls)) == 0 || strcmp(cls, "#32770") != 0)
            return TRUE;
        auto* watch = reinterpret_cast<CBoxWatch*>(self);
        // A box answered once is counted once, however long a loaded machine takes to
        // close it.
        for (HWND answered : watch->m_answered)
            if (answered == wnd)
                return TRUE;
        char text[512] = {};
        std::string seen;
        if (GetDlgItemTextA(wnd, 0xFFFF, text, sizeof(text)) > 0) {
            seen = text;
        } else {
            GetWindowTextA(wnd, text, sizeof(text));
            seen = std::string("dialog: ") + text;
        }
        const int button = GetDlgItem(wnd, IDNO) != nullptr   ? IDNO
                           : GetDlgItem(wnd, IDOK) != nullptr ? IDOK
                                                              : IDCANCEL;
        PostMessageA(wnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        watch->m_answered.push_back(wnd);
        std::lock_guard<std::mutex> lock(watch->m_lock);
        watch->m_seen.push_back(seen);
        return TRUE;
    }

    HANDLE m_thread = nullptr;
    volatile bool m_stop = false;
    std::mutex m_lock;
    std::vector<std::string> m_seen;
    std::vector<HWND> m_answered; // boxes answered and not yet gone (the watch's own)
};

// Delivers every message waiting for this thread's windows.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

BOOL CALLBACK CountWindow(HWND wnd, LPARAM count)
{
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    if (process == GetCurrentProcessId())
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// This process's top-level windows.
int TopLevelWindows()
{
    int count = 0;
    EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

int ChildWindows(HWND parent)
{
    int count = 0;
    EnumChildWindows(parent, &CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// ---- The readers ------------------------------------------------------------------------

class CChunkUiReader : public CFuzzReader
{
    // The re-open and the round trip of the editor's own records cost an open and a
    // restore: they run on the first input, every kCheckEvery-th after it, and on every
    // input replayed alone.
    static constexpr uint64_t kCheckEvery = 8;
    // Windows a close may leave beyond those after the first close (windows a first use
    // makes once and keeps); a close that leaves its windows behind passes this soon.
    static constexpr int kWindowAllowance = 8;

public:
    explicit CChunkUiReader(bool openFirst) : m_openFirst(openFirst) {}
    ~CChunkUiReader() override { Release(); }
    const char* Name() const override { return m_openFirst ? "chunk-ui-open" : "chunk-ui-closed"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        char full[MAX_PATH] = {};
        const DWORD n = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
        const std::string here = n != 0 && n < MAX_PATH ? full : folder;
        const std::string demo = here + "\\Demo.vxi";
        if (!MakeDemoInstrument(demo.c_str())) {
            error = "cannot make the demo instrument";
            return false;
        }
        if (!m_host.Load(PluginBesideProgram().c_str(), 44100, 128, error))
            return false;
        m_host.Start();
        if (!StartAudio()) {
            error = "cannot start the host's audio thread";
            return false;
        }
        uint8_t product[kProductInfoSize] = {};
        m_host.GetProductInfo(product);
        if (!BuildInstrumentChunk(demo.c_str(), product, m_plain, error))
            return false;
        if (!m_watch.Start() || !MakeFrame(error))
            return false;
        // The plug-in's own chunk with the editor open: the records it writes are the
        // first seed, and the chunk carries every input's records in their place.
        m_host.SetChunk(m_plain.data(), uint32_t(m_plain.size()));
        if (!Open()) {
            error = "the editor does not open (no display?)";
            return false;
        }
        m_base = GetChunk();
        const tFuzzBytes own = UiRecordsOf(m_base);
        if (own.empty() || WithUiRecords(m_base, own) != m_base) {
            error = "the plug-in's chunk carries no UI records this driver can find";
            return false;
        }
        seeds.push_back(own);
        if (!BusySeed(demo, product, seeds, error))
            return false;
        if (!m_watch.Take().empty()) {
            error = "the plug-in showed a box while the driver set up";
            return false;
        }
        if (!m_openFirst)
            Close();
        m_windows = TopLevelWindows();
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        const bool check = m_runs++ % kCheckEvery == 0 || IsReplayingAlone();
        const tFuzzBytes chunk = WithUiRecords(m_base, input);
        m_host.SetChunk(chunk.data(), uint32_t(chunk.size()));
        Idle();
        std::vector<std::string> boxes = m_watch.Take();
        if (!m_openFirst) {
            if (!boxes.empty())
                HostedFault(Name(), "showed a box for a project restored with the editor closed", boxes[0]);
            if (!Open())
                HostedFault(Name(), "made no editor window at the open after a restore");
            boxes = m_watch.Take();
        }
        RequireOneBox(boxes,
                      m_openFirst ? "at the restore into the open editor" : "at the open after the restore");
        if (check) {
            // Nothing is offered again at the next open: taken or refused, the records are
            // done with.
            Close();
            if (!Open())
                HostedFault(Name(), "made no editor window at an open");
            const std::vector<std::string> again = m_watch.Take();
            if (!again.empty())
                HostedFault(Name(), "offered the restored UI records again at the next open", again[0]);
            // What the editor writes, it takes back without a word.
            const tFuzzBytes own = UiRecordsOf(GetChunk());
            if (own.empty())
                HostedFault(Name(), "saves no UI records with the editor open");
            const tFuzzBytes back = WithUiRecords(m_base, own);
            m_host.SetChunk(back.data(), uint32_t(back.size()));
            Idle();
            const std::vector<std::string> refused = m_watch.Take();
            if (!refused.empty())
                HostedFault(Name(), "refused the UI records it wrote itself", refused[0]);
        }
        if (!m_openFirst) {
            Close();
            if (ChildWindows(m_frame) != 0)
                HostedFault(Name(), "left windows in the host's frame after the close");
            const int windows = TopLevelWindows();
            if (windows > m_windows + kWindowAllowance)
                HostedFault(Name(), "leaves windows behind at every close",
                            std::to_string(windows) + " after the close, " + std::to_string(m_windows) +
                                " after the first");
        }
        return boxes.empty();
    }
    void Teardown() override { Release(); }

private:
    // The editor closed, the audio thread ended, the plug-in and the frame gone; safe to
    // call more than once.
    void Release()
    {
        if (m_open)
            Close();
        StopAudio();
        m_host.Unload();
        m_watch.Stop();
        if (m_frame != nullptr)
            DestroyWindow(m_frame);
        m_frame = nullptr;
    }
    void RequireOneBox(const std::vector<std::string>& boxes, const char* when) const
    {
        for (const std::string& box : boxes)
            if (box.compare(0, 8, "dialog: ") == 0)
                HostedFault(Name(), (std::string("showed a dialog that is no message box ") + when).c_str(),
                            box);
        if (boxes.size() > 1)
            HostedFault(Name(), (std::string("showed more than one box ") + when).c_str(),
                        boxes[0] + " / " + boxes[1]);
    }
    // The records of an editor with much chosen: the demo instrument chosen on channel 0
    // with the edit page shown, a velocity and a keyboard style, collapsed stacks and
    // slider assignments.
    bool BusySeed(const std::string& demo, const uint8_t* product, std::vector<tFuzzBytes>& seeds,
                  std::string& error)
    {
        uint8_t guid[16] = {};
        if (!DemoGuid(demo, product, guid, error))
            return false;
        CEditorUiState busy;
        busy.Editor().followKey = true;
        busy.Editor().velocity = 64;
        busy.Editor().sizeStyle = 4;
        busy.Editor().firstWhiteKey = 14;
        memcpy(busy.Editor().instrumentId, guid, sizeof(guid));
        busy.Editor().channel = 0;
        busy.Editor().view = 1;
        busy.SetDimensionDisplay(kDimensionsFull);
        busy.Rack().SetExpanded(0, false);
        busy.Rack().SetExpanded(15, false);
        tRackMemberKey member{};
        memcpy(&member, guid, sizeof(member));
        busy.Rack().StoreAssignment(0, member, 1, 2, 3);
        tFuzzBytes bytes(busy.GetStateSize());
        CMemoryReader cursor;
        cursor.Init(bytes.data(), uint32_t(bytes.size()));
        if (!busy.SaveState(cursor)) {
            error = "cannot write the busy UI-state seed";
            return false;
        }
        seeds.push_back(bytes);
        return true;
    }
    // The demo instrument's id, as an instance of the engine made here loads it.
    static bool DemoGuid(const std::string& demo, const uint8_t*, uint8_t* guid, std::string& error)
    {
        CFuzzInstance instance;
        if (!instance.Start(error))
            return false;
        tFuzzBytes chunk;
        bool found = false;
        if (BuildInstrumentChunk(demo.c_str(), instance.ProductInfo(), chunk, error) &&
            instance.Restore(chunk)) {
            CInstrumentList* list = instance.Client()->GetInstrumentList();
            CLXInstrument* first = list != nullptr ? list->GetFirst() : nullptr;
            if (first != nullptr) {
                memcpy(guid, first->GetGuid(), 16);
                found = true;
            }
        }
        instance.Stop();
        if (!found && error.empty())
            error = "the demo instrument has no id in an instance";
        return found;
    }
    bool MakeFrame(std::string& error)
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VxiFuzzHostFrame";
        RegisterClassA(&wc);
        ERect* rect = nullptr;
        Dispatch(effEditGetRect, 0, 0, &rect);
        const int width = rect != nullptr ? rect->right - rect->left : 800;
        const int height = rect != nullptr ? rect->bottom - rect->top : 600;
        m_frame = CreateWindowExA(0, wc.lpszClassName, "vxi_fuzz host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  0, 0, width + 16, height + 40, nullptr, nullptr, wc.hInstance, nullptr);
        if (m_frame == nullptr) {
            error = "cannot make the host's frame window (no display?)";
            return false;
        }
        // The frame stays hidden: the editor's windows are all made and laid out as in a
        // shown frame, without the painting, which the records do not reach.
        Pump();
        return true;
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) const
    {
        AEffect* effect = m_host.GetEffect();
        return effect != nullptr ? effect->dispatcher(effect, opcode, index, value, ptr, 0.0f) : 0;
    }
    // As a host opens the editor: its rectangle asked first, then the open on the frame,
    // and the idle a host's timer gives.
    bool Open()
    {
        ERect* rect = nullptr;
        Dispatch(effEditGetRect, 0, 0, &rect);
        Dispatch(effEditOpen, 0, 0, m_frame);
        m_open = true;
        Idle();
        return ChildWindows(m_frame) != 0;
    }
    void Close()
    {
        Dispatch(effEditClose);
        m_open = false;
        Pump();
    }
    void Idle()
    {
        for (int i = 0; i < 3; ++i) {
            Pump();
            if (m_open)
                Dispatch(effEditIdle);
        }
        Pump();
    }
    // A host's audio thread: a block of 128 frames about every 3 ms, as the plug-in meets
    // it in any host (the restore and the editor's notifications wait for the render's
    // ticks). Every sample it hands out is a number.
    bool StartAudio()
    {
        const int outputs = m_host.GetOutputCount();
        const int inputs = m_host.GetInputCount();
        m_memory.assign(size_t(outputs + inputs) * 128, 0.0f);
        m_outputs.clear();
        m_inputs.clear();
        for (int i = 0; i < outputs; ++i)
            m_outputs.push_back(m_memory.data() + size_t(i) * 128);
        for (int i = 0; i < inputs; ++i)
            m_inputs.push_back(m_memory.data() + size_t(outputs + i) * 128);
        m_outputs.push_back(nullptr);
        m_inputs.push_back(nullptr);
        m_audioStop = false;
        m_audio = CreateThread(nullptr, 0, &CChunkUiReader::AudioMain, this, 0, nullptr);
        return m_audio != nullptr;
    }
    void StopAudio()
    {
        if (m_audio == nullptr)
            return;
        m_audioStop = true;
        WaitForSingleObject(m_audio, INFINITE);
        CloseHandle(m_audio);
        m_audio = nullptr;
    }
    static DWORD WINAPI AudioMain(void* self)
    {
        auto* reader = static_cast<CChunkUiReader*>(self);
        const size_t outputs = reader->m_outputs.size() - 1;
        while (!reader->m_audioStop) {
            reader->m_host.Process(nullptr, reader->m_inputs.data(), reader->m_outputs.data(), 128);
            RequireFinite(reader->m_memory.data(), outputs * 128, reader->Name());
            Sleep(3);
        }
        return 0;
    }
    tFuzzBytes GetChunk() const
    {
        void* data = nullptr;
        const VstIntPtr size = Dispatch(effGetChunk, 0, 0, &data);
        if (data == nullptr || size <= 0)
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        return tFuzzBytes(bytes, bytes + size);
    }

    bool m_openFirst;
    CVstHost m_host;
    CBoxWatch m_watch;
    HWND m_frame = nullptr;
    bool m_open = false;
    tFuzzBytes m_plain; // the demo instrument's project, without UI records
    tFuzzBytes m_base;  // the same project as the plug-in saves it with the editor open
    int m_windows = 0;  // this process's top-level windows after the first close
    HANDLE m_audio = nullptr;
    volatile bool m_audioStop = false;
    std::vector<float> m_memory;
    std::vector<float*> m_inputs, m_outputs;
    uint64_t m_runs = 0;
};

} // namespace

std::vector<std::string> HostedEditorFuzzReaderNames()
{
    return {"chunk-ui-closed", "chunk-ui-open"};
}

std::unique_ptr<CFuzzReader> MakeHostedEditorFuzzReader(const std::string& name)
{
    if (name == "chunk-ui-closed")
        return std::make_unique<CChunkUiReader>(false);
    if (name == "chunk-ui-open")
        return std::make_unique<CChunkUiReader>(true);
    return nullptr;
}
