#include "tools/fuzz/FuzzEditorWindows.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/core/base/RenderFence.h"
#include "engine/services/client/VexaUserInterface.h"
#include "platform/mfc/Dialog.h"
#include "tools/fuzz/FuzzSupport.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/RuleRecords.h"

namespace {

// Exit code of a worker whose window stood where its user cannot use it, or did what
// the input does not ask for.
constexpr UINT kFaultMisplaced = 10;

[[noreturn]] void Fault(const char* reader, const char* what, const std::string& detail = std::string())
{
    fprintf(stderr, "vxi_fuzz: the %s reader %s%s%s\n", reader, what, detail.empty() ? "" : ": ",
            detail.c_str());
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kFaultMisplaced);
    for (;;)
        Sleep(INFINITE);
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
        m_value = CRuleHostDlg::PlacementValueName(RuleRecords::kKeyMapCode);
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
            Fault(Name(), "did not show the dialog");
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
            Fault(Name(), "opened the dialog on no monitor", Describe(at));
        if (zoomed) {
            if (!Inside(client, on->whole))
                Fault(Name(), "maximised the dialog beyond its monitor", Describe(client));
        } else {
            const RECT& work = on->work;
            const bool fits =
                int64_t(at.right) - at.left <= std::max<int64_t>(work.right - work.left, minimum.cx) &&
                int64_t(at.bottom) - at.top <= std::max<int64_t>(work.bottom - work.top, minimum.cy);
            if (!fits)
                Fault(Name(), "opened the dialog larger than its monitor shows", Describe(at));
            const bool roomFor = work.right - work.left >= minimum.cx && work.bottom - work.top >= minimum.cy;
            if (roomFor && !Inside(at, work))
                Fault(Name(), "opened the dialog partly off its monitor", Describe(at));
        }
        const std::optional<WINDOWPLACEMENT> stored = Acceptable(type, data, size);
        if (!stored) {
            // Refused: the dialog's own default width (the height is the window's top and
            // the kind's, which a move onto the monitor may shift).
            const RECT& work = on->work;
            const int64_t width = std::max<int64_t>((int64_t(work.right) - work.left) * 70 / 100, minimum.cx);
            if (!zoomed && int64_t(at.right) - at.left != width)
                Fault(Name(), "opened a refused placement at another width than the default", Describe(at));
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
            Fault(Name(), "did not open where its placement on the screen says",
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

} // namespace

std::vector<std::string> WindowFuzzReaderNames()
{
    return {"rule-placement"};
}

std::unique_ptr<CFuzzReader> MakeWindowFuzzReader(const std::string& name)
{
    if (name == "rule-placement")
        return std::make_unique<CRulePlacementReader>();
    return nullptr;
}
