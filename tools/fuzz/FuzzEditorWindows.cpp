#include "tools/fuzz/FuzzEditorWindows.h"

#include "tools/fuzz/FuzzEditorDocuments.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <shlobj.h>

#include "engine/core/base/RenderFence.h"
#include "engine/services/client/VexaUserInterface.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngState.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/FileDialog.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tools/fuzz/FuzzSupport.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/RuleRecords.h"

namespace {

// Exit code of a worker whose window stood where its user cannot use it, or did what
// the input does not ask for.
constexpr UINT kFaultMisplaced = 10;

[[noreturn]] void PlacementFault(const char* reader, const char* what,
                                 const std::string& detail = std::string())
{
    ReaderFault(kFaultMisplaced, reader, what, detail);
}

std::string Describe(const RECT& r)
{
    char text[64] = {};
    snprintf(text, sizeof(text), "(%ld,%ld)-(%ld,%ld)", long(r.left), long(r.top), long(r.right),
             long(r.bottom));
    return text;
}

// ---- The rule host dialog's placement -----------------------------------------------------

// The monitors as this driver sees them: each one's whole rectangle and its work area.
struct tMonitor
{
    RECT whole;
    RECT work;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info))
        reinterpret_cast<std::vector<tMonitor>*>(list)->push_back({info.rcMonitor, info.rcWork});
    return TRUE;
}

std::vector<tMonitor> Monitors()
{
    std::vector<tMonitor> list;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

int64_t Overlap(const RECT& a, const RECT& b)
{
    const int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
    const int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The placement of the key map's dialog as the registry holds it: the input's first byte
// picks the value's type (REG_BINARY for most), the second its length (up to 60 bytes),
// the rest its bytes. The dialog is then opened as the strip's menu opens it, on a port
// of an engine made here, and looked at once it is shown. Rules of this driver: a whole
// record on a monitor, large enough for the editor, opens exactly where it says; any
// other value opens 70 percent of the work area wide; and wherever it opens, the dialog
// lies whole on one monitor's work area, no larger than that area (unless the editor
// needs more), or fills the monitor maximised.
class CRulePlacementReader : public CFuzzReader
{
public:
    const char* Name() const override { return "rule-placement"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string&, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_monitors = Monitors();
        if (m_monitors.empty()) {
            error = "no monitor (no display?)";
            return false;
        }
        if (!m_instance.Start(error))
            return false;
        m_port = m_instance.Client()->GetPort(0);
        if (m_port == nullptr) {
            error = "the engine has no port";
            return false;
        }
        m_value = CRuleHostDlg::PlacementValueName(kRuleKeyMap);
        // The workers share one registry: a write and the dialog that reads it are one step.
        m_lock = CreateMutexA(nullptr, FALSE, "vxi_fuzz_rule_placement");
        if (m_lock == nullptr) {
            error = "cannot make the placement lock";
            return false;
        }
        WaitForSingleObject(m_lock, INFINITE);
        m_before = ReadValue();
        ReleaseMutex(m_lock);
        // Placements a user leaves: on the screen, near its far corner, and maximised (the
        // mutations make the ones from monitors that are gone).
        const RECT work = m_monitors[0].work;
        const RECT rects[] = {{50, 60, 750, 560},
                              {work.right - 700, work.bottom - 500, work.right - 10, work.bottom - 10},
                              {0, 0, 640, 480}};
        const UINT shows[] = {SW_SHOWNORMAL, SW_SHOWNORMAL, SW_SHOWMAXIMIZED};
        for (size_t i = 0; i < 3; ++i) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            placement.showCmd = shows[i];
            placement.rcNormalPosition = rects[i];
            tFuzzBytes seed = {uint8_t(REG_BINARY), uint8_t(sizeof(placement))};
            seed.insert(seed.end(), reinterpret_cast<const uint8_t*>(&placement),
                        reinterpret_cast<const uint8_t*>(&placement) + sizeof(placement));
            seeds.push_back(seed);
        }
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        const DWORD type = input.empty() || input[0] < 0xC0 ? DWORD(REG_BINARY) : DWORD(input[0] % 12);
        const size_t size = input.size() > 1 ? std::min<size_t>(input[1] % 61, input.size() - 2) : 0;
        const uint8_t* data = input.size() > 2 ? input.data() + 2 : nullptr;

        WaitForSingleObject(m_lock, INFINITE);
        Store(type, data, size);
        CRuleHostDlg dialog("Channel properties", nullptr, m_port, 0, nullptr, CRuleHostDlg::kKeyMap);
        RECT at{};
        RECT client{};
        bool zoomed = false;
        bool shown = false;
        const AfxDialogHook previous = AfxSetDialogHook([&](CDialog& open) {
            shown = true;
            open.GetWindowRect(&at);
            open.GetClientRect(&client);
            MapWindowPoints(open.m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
            zoomed = IsZoomed(open.m_hWnd) != FALSE;
            open.SendMessage(WM_COMMAND, IDCANCEL);
        });
        {
            // The driver is the engine's host with no audio thread: the rule's reads and
            // writes meet a held render, which does their work at once.
            CRenderHold held(m_instance.Client()->GetEngine());
            dialog.DoModal();
        }
        AfxSetDialogHook(previous);
        ReleaseMutex(m_lock);
        if (!shown)
            PlacementFault(Name(), "did not show the dialog");
        const CSize minimum = dialog.MinimumTrackSize();
        Judge(type, data, size, at, client, zoomed, minimum);
        return Acceptable(type, data, size).has_value();
    }
    void Teardown() override
    {
        if (m_lock == nullptr)
            return;
        WaitForSingleObject(m_lock, INFINITE);
        if (m_before.has_value())
            Store(REG_BINARY, m_before->data(), m_before->size());
        else
            Forget();
        ReleaseMutex(m_lock);
        CloseHandle(m_lock);
        m_lock = nullptr;
        m_instance.Stop();
    }

private:
    static constexpr const char* kKey = "Software\\Korvel\\VexaStudio 4\\Rulix";

    // The stored value as this driver reads it: a placement record is whole when it is a
    // REG_BINARY of 44 bytes that says it is 44 bytes long, with a rectangle of some size
    // that meets a monitor.
    std::optional<WINDOWPLACEMENT> Acceptable(DWORD type, const uint8_t* data, size_t size) const
    {
        WINDOWPLACEMENT placement{};
        if (type != REG_BINARY || size != sizeof(placement) || data == nullptr)
            return std::nullopt;
        memcpy(&placement, data, sizeof(placement));
        const RECT& r = placement.rcNormalPosition;
        if (placement.length != sizeof(placement) || r.right <= r.left || r.bottom <= r.top)
            return std::nullopt;
        for (const tMonitor& m : m_monitors)
            if (Overlap(r, m.whole) > 0)
                return placement;
        return std::nullopt;
    }

    void Judge(DWORD type, const uint8_t* data, size_t size, const RECT& at, const RECT& client, bool zoomed,
               const CSize& minimum) const
    {
        // The monitor the dialog stands on: the one it covers most.
        const tMonitor* on = nullptr;
        int64_t most = 0;
        for (const tMonitor& m : m_monitors) {
            if (Overlap(at, m.whole) > most) {
                most = Overlap(at, m.whole);
                on = &m;
            }
        }
        if (on == nullptr)
            PlacementFault(Name(), "opened the dialog on no monitor", Describe(at));
        if (zoomed) {
            if (!Inside(client, on->whole))
                PlacementFault(Name(), "maximised the dialog beyond its monitor", Describe(client));
        } else {
            const RECT& work = on->work;
            const bool fits =
                int64_t(at.right) - at.left <= std::max<int64_t>(work.right - work.left, minimum.cx) &&
                int64_t(at.bottom) - at.top <= std::max<int64_t>(work.bottom - work.top, minimum.cy);
            if (!fits)
                PlacementFault(Name(), "opened the dialog larger than its monitor shows", Describe(at));
            const bool roomFor = work.right - work.left >= minimum.cx && work.bottom - work.top >= minimum.cy;
            if (roomFor && !Inside(at, work))
                PlacementFault(Name(), "opened the dialog partly off its monitor", Describe(at));
        }
        const std::optional<WINDOWPLACEMENT> stored = Acceptable(type, data, size);
        if (!stored) {
            // Refused: the dialog's own default width (the height is the window's top and
            // the kind's, which a move onto the monitor may shift).
            const RECT& work = on->work;
            const int64_t width = std::max<int64_t>((int64_t(work.right) - work.left) * 70 / 100, minimum.cx);
            if (!zoomed && int64_t(at.right) - at.left != width)
                PlacementFault(Name(), "opened a refused placement at another width than the default",
                               Describe(at));
            return;
        }
        // A whole record that lies on a monitor's work area and leaves the editor room is
        // taken as it is.
        const RECT& r = stored->rcNormalPosition;
        bool onWork = false;
        for (const tMonitor& m : m_monitors)
            onWork |= Inside(r, m.work);
        if (stored->showCmd != SW_SHOWMAXIMIZED && onWork && r.right - r.left >= minimum.cx &&
            r.bottom - r.top >= minimum.cy && memcmp(&r, &at, sizeof(r)) != 0)
            PlacementFault(Name(), "did not open where its placement on the screen says",
                           Describe(r) + " stored, " + Describe(at) + " shown");
    }

    std::optional<tFuzzBytes> ReadValue() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return std::nullopt;
        tFuzzBytes bytes(64);
        DWORD size = DWORD(bytes.size());
        const LONG read = RegQueryValueExA(key, m_value.c_str(), nullptr, nullptr, bytes.data(), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS)
            return std::nullopt;
        bytes.resize(size);
        return bytes;
    }
    void Store(DWORD type, const uint8_t* data, size_t size) const
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        RegSetValueExA(key, m_value.c_str(), 0, type, size != 0 ? data : nullptr, DWORD(size));
        RegCloseKey(key);
    }
    void Forget() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, m_value.c_str());
        RegCloseKey(key);
    }

    CFuzzInstance m_instance;
    CMPort* m_port = nullptr;
    std::vector<tMonitor> m_monitors;
    std::string m_value;
    HANDLE m_lock = nullptr;
    std::optional<tFuzzBytes> m_before; // the user's placement before the run
};

// ---- The convolution editor's dropped files ------------------------------------------------

// Files dropped on the convolution editor's window: a convolution effect made as the
// engine makes it, its editor opened in a host window of this driver, and WM_DROPFILES
// sent to it with a block this driver builds. The input: a flags byte (bit 0 wide names,
// bits 1-2 the kind of file the payload is written as: bank, preset or bank), a 16-bit
// length of the names, the names (narrow bytes, or 16-bit units when wide, each name
// ended by a zero; '*' stands for the worker's folder), and the payload, written as
// "Drop.fxb" or "Drop.fxp" in that folder. Beside it lies a trap: a bank whose name is
// a dropped name of MAX_PATH characters cut by one. Rules of this driver: the effect
// opens no file it was not given whole (its current bank file is the one before the
// drop or one of the dropped names under MAX_PATH characters), leaves the payload
// closed, asks for a file (a name that names none) at most once a name, and plays only
// numbers after the drop. An input counts as taken when it names a bank or preset file
// that is there, whole.
class CConvolutionDropReader : public CFuzzReader
{
    // The file dialogs the effect opened during a drop, each cancelled as a user would.
    static int s_fileDialogs;
    static void CancelFileDialog(CFileDialog* dialog)
    {
        ++s_fileDialogs;
        dialog->EndDialog(IDCANCEL);
    }

public:
    ~CConvolutionDropReader() override { Release(); }
    const char* Name() const override { return "convolution-drops"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        char full[MAX_PATH] = {};
        const DWORD n = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
        // The workers share the folder: each drops files of its own.
        m_folder = (n != 0 && n < MAX_PATH ? std::string(full) : folder) + "\\drops-" +
                   std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_folder.c_str(), nullptr);
        if (!Open(error))
            return false;
        // A bank of two presets and a preset, written by the effect's own file layer.
        CMapsFileIO_Master layer(false, nullptr, nullptr);
        std::vector<uint8_t> records;
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> record =
                MakePresetRecord(kPresetFormatCurrent, L"Drop " + std::to_wstring(i));
            records.insert(records.end(), record.begin(), record.end());
        }
        const std::string bank = m_folder + "\\Seed.fxb";
        const std::string preset = m_folder + "\\Seed.fxp";
        DeleteFileA(preset.c_str());
        if (layer.SaveBankFile(bank.c_str(), records.data(), 2, true) != 0 ||
            layer.SavePresetFile(preset.c_str(), records.data() + records.size() / 2, true) != 0) {
            error = "cannot write the convolution bank and preset seeds";
            return false;
        }
        const tFuzzBytes bankBytes = ReadWhole(bank);
        const tFuzzBytes presetBytes = ReadWhole(preset);
        // The trap: the longest name a path holds, a bank; the dropped name is one longer.
        const std::string head = m_folder + "\\";
        const size_t pad = MAX_PATH - 1 - head.size() - 4;
        if (head.size() + 4 >= MAX_PATH - 1 || pad > 250) {
            error = "the worker's folder is too long for the trap";
            return false;
        }
        m_trap = head + std::string(pad, 't') + ".fxb";
        if (!WriteWhole(m_trap, bankBytes)) {
            error = "cannot write the trap bank";
            return false;
        }
        const std::string trapName = "*\\" + std::string(pad, 't') + ".fxbx";
        struct tSeed
        {
            bool wide;
            int kind;
            std::vector<std::string> names;
            const tFuzzBytes* payload;
        };
        const tSeed list[] = {
            {false, 0, {"*\\Drop.fxb"}, &bankBytes},
            {true, 1, {"*\\Drop.fxp"}, &presetBytes},
            {false, 0, {trapName, "*\\Drop.fxb"}, &bankBytes},
            {true, 1, {trapName, "*\\nowhere.fxb", "*\\Drop.fxp"}, &presetBytes},
        };
        for (const tSeed& seed : list) {
            tFuzzBytes names;
            for (const std::string& name : seed.names) {
                for (char c : name) {
                    names.push_back(uint8_t(c));
                    if (seed.wide)
                        names.push_back(0);
                }
                names.insert(names.end(), seed.wide ? 2 : 1, 0);
            }
            tFuzzBytes bytes = {uint8_t((seed.wide ? 1 : 0) | (seed.kind << 1)), uint8_t(names.size() & 0xFF),
                                uint8_t(names.size() >> 8)};
            bytes.insert(bytes.end(), names.begin(), names.end());
            bytes.insert(bytes.end(), seed.payload->begin(), seed.payload->end());
            seeds.push_back(bytes);
        }
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        const bool wide = !input.empty() && (input[0] & 1) != 0;
        const int kind = input.empty() ? 0 : (input[0] >> 1) & 3;
        const size_t length =
            input.size() >= 3 ? std::min<size_t>(input[1] | (input[2] << 8), input.size() - 3) : 0;
        const uint8_t* names = input.size() >= 3 ? input.data() + 3 : nullptr;
        const std::string payload = m_folder + (kind == 1 ? "\\Drop.fxp" : "\\Drop.fxb");
        if (!WriteWhole(payload, tFuzzBytes(input.begin() + std::ptrdiff_t(3 + length), input.end())))
            return false;

        // The drop's file list: the names with '*' spelled out, ended by an empty name.
        std::vector<uint8_t> list;
        std::vector<std::string> whole; // the names a path holds, as the effect may meet them
        std::wstring currentWide;
        const size_t unit = wide ? 2 : 1;
        auto put = [&](wchar_t c) {
            list.push_back(uint8_t(c & 0xFF));
            if (wide)
                list.push_back(uint8_t(c >> 8));
        };
        for (size_t at = 0; at + unit <= length; at += unit) {
            const wchar_t c = wide ? wchar_t(names[at] | (names[at + 1] << 8)) : wchar_t(names[at]);
            if (c == L'*') {
                for (char f : m_folder) {
                    put(wchar_t(uint8_t(f)));
                    currentWide.push_back(wchar_t(uint8_t(f)));
                }
                continue;
            }
            put(c);
            if (c != 0) {
                currentWide.push_back(c);
                continue;
            }
            if (currentWide.size() < MAX_PATH)
                whole.push_back(Narrow(currentWide, wide));
            currentWide.clear();
        }
        put(0);
        put(0);
        HGLOBAL drop = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
        if (drop == nullptr)
            return false;
        auto* header = static_cast<DROPFILES*>(GlobalLock(drop));
        header->pFiles = sizeof(DROPFILES);
        header->fWide = wide ? TRUE : FALSE;
        memcpy(header + 1, list.data(), list.size());
        GlobalUnlock(drop);

        CVPulseUIData* model = m_fx->Model();
        const std::string before = model->GetBankFileName(model->GetCurrentBank());
        s_fileDialogs = 0;
        CFileDialog::SetInitDoneHook(&CancelFileDialog);
        SendMessageA(m_editor, WM_DROPFILES, WPARAM(drop), 0);
        Idle();
        CFileDialog::SetInitDoneHook(nullptr);
        // A bank or preset name that names no file makes the effect ask for one (the
        // user cancels each): never more often than the drop holds names.
        if (size_t(s_fileDialogs) > whole.size())
            PlacementFault(Name(), "asked for more files than the drop names");
        RequireClosed(payload, Name());
        const std::string after = model->GetBankFileName(model->GetCurrentBank());
        if (lstrcmpiA(after.c_str(), m_trap.c_str()) == 0 && lstrcmpiA(before.c_str(), m_trap.c_str()) != 0)
            PlacementFault(Name(), "opened the bank a dropped name names only once cut", after);
        bool given = after.empty() || lstrcmpiA(after.c_str(), before.c_str()) == 0;
        for (const std::string& name : whole)
            given |= lstrcmpiA(after.c_str(), name.c_str()) == 0;
        if (!given)
            PlacementFault(Name(), "opened a bank it was not given whole", after);
        Play();
        // Taken: the drop named a file the effect reads, whole, that is there.
        bool reached = false;
        for (const std::string& name : whole) {
            const char* dot = strrchr(name.c_str(), '.');
            const DWORD attributes = GetFileAttributesA(name.c_str());
            reached |= dot != nullptr && (lstrcmpiA(dot, ".fxb") == 0 || lstrcmpiA(dot, ".fxp") == 0) &&
                       attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }
        return reached;
    }
    void Teardown() override { Release(); }

private:
    static std::string Narrow(const std::wstring& name, bool wide)
    {
        if (!wide) {
            std::string out;
            for (wchar_t c : name)
                out.push_back(char(c));
            return out;
        }
        const int n =
            WideCharToMultiByte(CP_ACP, 0, name.data(), int(name.size()), nullptr, 0, nullptr, nullptr);
        std::string out(size_t(std::max(n, 0)), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_ACP, 0, name.data(), int(name.size()), &out[0], n, nullptr, nullptr);
        return out;
    }
    bool Open(std::string& error)
    {
        m_memory = DspMalloc(int(sizeof(tVpEngState)));
        if (m_memory == nullptr) {
            error = "cannot make the effect's state";
            return false;
        }
        memset(m_memory, 0, sizeof(tVpEngState));
        m_state = static_cast<tVpEngState*>(m_memory);
        const uint32_t setup[5] = {9, 48000, 2080, 2, 0};
        VPulseTableInit(nullptr, m_state, setup);
        m_fx = CreateVPulseInterface(&m_context, nullptr, m_state);
        if (m_fx == nullptr) {
            error = "cannot make the convolution effect";
            return false;
        }
        m_fx->AttachInstrument(nullptr, nullptr);
        if (m_fx->Model() == nullptr || m_fx->Model()->Files() == nullptr) {
            error = "the convolution effect has no model";
            return false;
        }
        RegisterVipEditor();
        WNDCLASSA cls{};
        cls.lpfnWndProc = DefWindowProcA;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "VxiFuzzEffectHost";
        RegisterClassA(&cls);
        m_host = CreateWindowExA(0, cls.lpszClassName, "vxi_fuzz effect host", WS_POPUP | WS_CLIPCHILDREN, 0,
                                 0, 900, 700, nullptr, nullptr, cls.hInstance, nullptr);
        m_editor = m_host != nullptr ? m_fx->OpenEditor(m_host) : nullptr;
        if (m_editor == nullptr) {
            error = "the convolution editor does not open (no display?)";
            return false;
        }
        Idle();
        return true;
    }
    void Release()
    {
        if (m_fx != nullptr) {
            if (m_editor != nullptr)
                m_fx->CloseEditor();
            QFXReleaseInterface(m_fx);
        }
        m_fx = nullptr;
        m_editor = nullptr;
        if (m_host != nullptr)
            DestroyWindow(m_host);
        m_host = nullptr;
        if (m_memory != nullptr)
            DspFree(m_memory);
        m_memory = nullptr;
    }
    // The host's idle call, as a host makes it from its timer, and the messages it
    // posted.
    void Idle()
    {
        for (int i = 0; i < 2; ++i) {
            m_fx->EditorIdle();
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    // A click through the effect as it plays now, a few blocks long: every sample a number.
    void Play()
    {
        const int stride = m_state->setup.strideBytes / int(sizeof(float));
        std::vector<float> bus(size_t(stride) * 2, 0.0f);
        for (int b = 0; b < 16; ++b) {
            std::fill(bus.begin(), bus.end(), 0.0f);
            if (b == 0)
                bus[0] = 0.5f;
            m_fx->Process(bus.data(), nullptr, kVpBlock);
            RequireFinite(bus.data(), bus.size(), Name());
        }
    }

    std::string m_folder;
    std::string m_trap;
    void* m_memory = nullptr;
    tVpEngState* m_state = nullptr;
    int m_context = 0;
    CVPulseInterface* m_fx = nullptr;
    HWND m_host = nullptr;
    HWND m_editor = nullptr;
};

int CConvolutionDropReader::s_fileDialogs = 0;

} // namespace

std::vector<std::string> WindowFuzzReaderNames()
{
    return {"rule-placement", "convolution-drops"};
}

std::unique_ptr<CFuzzReader> MakeWindowFuzzReader(const std::string& name)
{
    if (name == "rule-placement")
        return std::make_unique<CRulePlacementReader>();
    if (name == "convolution-drops")
        return std::make_unique<CConvolutionDropReader>();
    return MakeDocumentFuzzReader(name);
}
