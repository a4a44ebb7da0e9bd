/*
 * Feeds damaged or unusual editor UI records to a live plug-in and checks how its editor copes.
 * For each input, Run wraps the bytes in an otherwise valid performance file or preset, loads that
 * file, lets the editor idle, and then inspects the boxes shown and the state kept. Boxes arrive
 * through a message-box handler that appends to one shared list, so the points where that list is
 * emptied decide which step a box is charged to. Setup has to come first: it creates the host, the
 * file path, the preset head and the seeds that every later run uses.
 */
#include "tools/fuzz/FuzzEditorDocuments.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetFile.h"
#include "engine/services/instruments/InstrumentList.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VexaPlugin.h"
#include "plugin/VexaPresetPerformance.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tools/fuzz/FuzzSupport.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/EditorUiState.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

// Exit code of a worker whose editor misbehaved before its user (a box too many, records
// offered twice, a value out of its range), counted with the crashes.
constexpr UINT kDocumentFaultSeen = 11;

// Does not return, so the checks that call it can carry on below as if their condition held; for
// instance, code after a failed open never runs with a null window.
[[noreturn]] void DocumentFault(const char* reader, const char* what,
                                const std::string& detail = std::string())
{
    ReaderFault(kDocumentFaultSeen, reader, what, detail);
}

// The boxes the plug-in showed, each answered as no one there would (SilentBox).
std::vector<std::string> g_boxes;

// A null text is recorded as an empty string, so that box still counts. The answer returned is the
// one SilentBox gives.
int CountingBox(const char* text, const char* caption, UINT style)
{
    g_boxes.emplace_back(text != nullptr ? text : "");
    return SilentBox(text, caption, style);
}

// Between runs the editor stays open for the performance and preset kinds and closed for the
// preset-closed kind. Setup establishes this and each completed Run restores it, because the next
// load depends on it.
class CDocumentUiReader : public CFuzzReader
{
public:
    enum EKind
    {
        kPerformance,
        kPreset,
        kPresetClosed
    };
    // The re-open and the round trip of the editor's own records cost an open: they run on
    // the first input, every kCheckEvery-th after it, and on every input replayed alone.
    static constexpr uint64_t kCheckEvery = 8;

    explicit CDocumentUiReader(EKind kind) : m_kind(kind) {}
    const char* Name() const override
    {
        return m_kind == kPerformance ? "performance-ui"
               : m_kind == kPreset    ? "preset-ui"
                                      : "preset-ui-closed";
    }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        char full[MAX_PATH] = {};
        // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too short,
        // so only a result from 1 to MAX_PATH - 1 is a usable path; otherwise the folder is used
        // as given. The process id keeps workers apart: process 1234 running preset-ui writes to
        // preset-ui-1234\Input.vxipreset.
        const DWORD n = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
        const std::string here = (n != 0 && n < MAX_PATH ? std::string(full) : folder) + "\\" + Name() + "-" +
                                 std::to_string(GetCurrentProcessId());
        CreateDirectoryA(here.c_str(), nullptr);
        m_path = here + (m_kind == kPerformance ? "\\Input.xsp" : "\\Input.vxipreset");
        // Installed before the plug-in is created, so that boxes raised while it starts are also
        // recorded and make Setup fail below.
        SetMessageBoxHandler(&CountingBox);
        // The editor window's calls handed to the plug-in's editor object, as VXI.dll
        // hands them over when it loads.
        RegisterEditorWindow();
        m_host = std::make_unique<CEditorTestHost>();
        if (m_host->Plugin() == nullptr || m_host->Plugin()->GetEngineClient() == nullptr) {
            error = "the plug-in has no engine";
            return false;
        }
        if (!Open()) {
            error = "the editor does not open (no display?)";
            return false;
        }
        CVexaUserInterface* client = m_host->Plugin()->GetEngineClient();
        CContentManager* content = client->GetContentManager();
        std::vector<uint8_t> preset;
        if (content == nullptr || !content->BuildPresetBuffer(preset) || preset.size() < kPresetHeadSize) {
            error = "the plug-in builds no preset";
            return false;
        }
        // The size test above guarantees that this many bytes exist. Write starts every preset
        // from this copy, so the inputs vary only what follows the head.
        m_head.assign(preset.begin(), preset.begin() + std::ptrdiff_t(kPresetHeadSize));
        // The records the editor writes: its defaults, and with a velocity, a keyboard
        // style and collapsed stacks with a slider assignment.
        CPluginEditorWnd* wnd = m_host->Window();
        // OwnRecords gives an empty result when there is no window or the save fails; the combined
        // test below turns either case into a setup error.
        seeds.push_back(OwnRecords());
        CEditorUiState busy;
        busy.Editor().followKey = true;
        busy.Editor().velocity = 64;
        busy.Editor().sizeStyle = 4;
        busy.Editor().firstWhiteKey = 14;
        busy.Editor().view = 1;
        busy.Rack().SetExpanded(0, false);
        busy.Rack().StoreAssignment(3, tRackMemberKey{}, 1, 2, 3);
        tFuzzBytes bytes(busy.GetStateSize());
        CMemoryReader cursor;
        cursor.Init(bytes.data(), uint32_t(bytes.size()));
        if (wnd == nullptr || seeds.back().empty() || !busy.SaveState(cursor)) {
            error = "cannot write the UI-state seeds";
            return false;
        }
        seeds.push_back(bytes);
        if (!g_boxes.empty()) {
            error = "the plug-in showed a box while the driver set up: " + g_boxes[0];
            return false;
        }
        if (m_kind == kPresetClosed)
            m_host->Close();
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        // The counter is tested before it is incremented, so runs 0, 8, 16 and so on take the
        // longer check.
        const bool check = m_runs++ % kCheckEvery == 0 || IsReplayingAlone();
        if (!Write(input))
            return false;
        // Cleared after the write and before the load, so that only boxes from the load itself are
        // charged to the input.
        g_boxes.clear();
        CVexaUserInterface* client = m_host->Plugin()->GetEngineClient();
        if (m_kind == kPerformance) {
            // Everything around the UI records comes from the plug-in's own writers, so a load
            // that fails outright is a fault, whatever the records hold. A refusal of the records
            // may show as a single box instead.
            if (!m_host->Window()->Loads().LoadFileOntoChannel(m_path.c_str(), 0, -1, false, 0))
                DocumentFault(Name(), "did not load a performance file the plug-in wrote itself");
        } else {
            PresetEditorResult editor = kPresetEditorNone;
            if (client->GetContentManager()->ImportPresetFile(m_path.c_str(), &editor) != 1)
                DocumentFault(Name(), "did not apply a preset the plug-in wrote itself");
        }
        m_host->Idle(3);
        RequireClosed(m_path, Name());
        std::vector<std::string> boxes;
        // The swap also leaves g_boxes empty, so the later tests of it see only boxes raised after
        // this point.
        boxes.swap(g_boxes);
        if (m_kind == kPresetClosed) {
            if (!boxes.empty())
                DocumentFault(Name(), "showed a box for a preset applied with the editor closed", boxes[0]);
            // The records went with the closed editor: the next open offers nothing.
            if (!Open())
                DocumentFault(Name(), "made no editor window at the open after the preset");
            boxes.swap(g_boxes);
            if (!boxes.empty())
                DocumentFault(Name(), "offered a preset's records at the next open", boxes[0]);
        }
        if (boxes.size() > 1)
            DocumentFault(Name(), "showed more than one box for one load", boxes[0] + " / " + boxes[1]);
        // The editor is open here for all three kinds, since the preset-closed branch has just
        // opened it.
        Judge(*client);
        if (check) {
            m_host->Close();
            if (!Open())
                DocumentFault(Name(), "made no editor window at an open");
            if (!g_boxes.empty())
                DocumentFault(Name(), "offered the loaded records again at the next open", g_boxes[0]);
            // What the editor writes, it takes back without a word.
            if (!Write(OwnRecords()))
                return false;
            // The result of this second load is not looked at; only a box counts. The editor is
            // open here even for the preset-closed kind, unlike at its first load.
            if (m_kind == kPerformance)
                m_host->Window()->Loads().LoadFileOntoChannel(m_path.c_str(), 0, -1, false, 0);
            else
                client->GetContentManager()->ImportPresetFile(m_path.c_str(), nullptr);
            m_host->Idle(3);
            if (!g_boxes.empty())
                DocumentFault(Name(), "refused the UI records it wrote itself", g_boxes[0]);
        }
        if (m_kind == kPresetClosed)
            m_host->Close();
        // A single box is a permitted refusal and gives false; true means the records were loaded
        // without one.
        return boxes.empty();
    }
    void Teardown() override
    {
        // The host goes first, so that a box raised while it is destroyed still reaches the
        // counting handler.
        m_host.reset();
        SetMessageBoxHandler(&SilentBox);
    }

private:
    bool Open()
    {
        // The window is tested as well as the result, because callers use it straight after a
        // successful open.
        const bool open = m_host->Open();
        m_host->Idle(3);
        return open && m_host->Window() != nullptr;
    }
    // The records the open editor writes now.
    tFuzzBytes OwnRecords() const
    {
        CPluginEditorWnd* wnd = m_host->Window();
        if (wnd == nullptr)
            return {};
        tFuzzBytes bytes(wnd->State().GetStateSize());
        CMemoryReader cursor;
        cursor.Init(bytes.data(), uint32_t(bytes.size()));
        return wnd->State().SaveState(&cursor) ? bytes : tFuzzBytes();
    }
    // The input as the UI part of a performance file or preset the plug-in writes with
    // its own writers, the rest of it the performance the instance holds.
    bool Write(const tFuzzBytes& records)
    {
        CVexaUserInterface* client = m_host->Plugin()->GetEngineClient();
        // Empty records are passed as a null pointer with length 0, whatever data() would return
        // for an empty vector.
        const void* ui = records.empty() ? nullptr : records.data();
        if (m_kind == kPerformance) {
            CPerformanceMgr manager(client);
            manager.SetUIStateBuffer(const_cast<void*>(ui), uint32_t(records.size()));
            const bool saved = manager.OnSavePerformance(m_path.c_str());
            manager.SetUIStateBuffer(nullptr, 0);
            return saved;
        }
        std::vector<uint8_t> image = m_head;
        CVexaPresetPerformance performance(client);
        // If building the image fails, nothing is written and the file from the previous run
        // stays; Run then stops before loading it.
        return performance.SavePerformance(ui, uint32_t(records.size()), image) && WriteWhole(m_path, image);
    }
    // What the open editor keeps is within its ranges, and what it chose is loaded.
    void Judge(CVexaUserInterface& client) const
    {
        CPluginEditorWnd* wnd = m_host->Window();
        if (wnd == nullptr)
            return;
        const tEditorUiFields& f = wnd->State().GetUiState().Editor();
        if (f.velocity < 1 || f.velocity > 127)
            DocumentFault(Name(), "kept a play velocity outside 1 to 127");
        if (f.sizeStyle < -1 || f.sizeStyle > 9)
            DocumentFault(Name(), "kept a keyboard size style outside -1 to 9");
        if (wnd->Selection().GetSelectedChannel() < -1 || wnd->Selection().GetSelectedChannel() > 15)
            DocumentFault(Name(), "shows a channel outside -1 to 15");
        if (wnd->Views().GetView() < 0 || wnd->Views().GetView() > 3)
            DocumentFault(Name(), "shows a view outside 0 to 3");
        // No chosen instrument is fine. A chosen one is looked up in the engine's list by its
        // pointer, which catches a selection that points at something the list does not hold.
        if (CLXInstrument* chosen = wnd->Selection().GetSelectedInstrument()) {
            CInstrumentList* list = client.GetInstrumentList();
            if (list == nullptr || !list->Contains(chosen))
                DocumentFault(Name(), "chose an instrument that is not loaded");
        }
    }

    EKind m_kind;
    std::unique_ptr<CEditorTestHost> m_host;
    std::string m_path;
    std::vector<uint8_t> m_head; // the head of every preset of this instance
    uint64_t m_runs = 0;
};

} // namespace

std::vector<std::string> DocumentFuzzReaderNames()
{
    return {"performance-ui", "preset-ui", "preset-ui-closed"};
}

// The names here must match those in DocumentFuzzReaderNames and in Name(), so a new kind needs a
// change in all three places.
std::unique_ptr<CFuzzReader> MakeDocumentFuzzReader(const std::string& name)
{
    if (name == "performance-ui")
        return std::make_unique<CDocumentUiReader>(CDocumentUiReader::kPerformance);
    if (name == "preset-ui")
        return std::make_unique<CDocumentUiReader>(CDocumentUiReader::kPreset);
    if (name == "preset-ui-closed")
        return std::make_unique<CDocumentUiReader>(CDocumentUiReader::kPresetClosed);
    return nullptr;
}
