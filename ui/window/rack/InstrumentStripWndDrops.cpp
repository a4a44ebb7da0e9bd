// CInstrumentStripWnd's drops on its name: instruments dragged from the loaded-instruments
// window, files from the shell and download lists, read by the readers of DropPayloads.h
// and loaded onto the strip's channel.
#include "ui/window/rack/InstrumentStripWnd.h"

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/window/rack/DropPayloads.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "utils/LoadPaths.h"
#include "utils/MessageBox.h"

namespace {

bool IsControlHeld()
{
    return (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

CLIPFORMAT RegisteredFormat(const char* name)
{
    return static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(name));
}

// A global block's bytes, copied out while it is locked.
std::vector<uint8_t> ReadGlobal(HGLOBAL block)
{
    std::vector<uint8_t> bytes;
    if (block == nullptr)
        return bytes;
    const SIZE_T size = ::GlobalSize(block);
    const void* data = ::GlobalLock(block);
    if (data != nullptr) {
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        ::GlobalUnlock(block);
    }
    ::GlobalFree(block);
    return bytes;
}

} // namespace

bool CInstrumentStripWnd::IsOverName(CPoint screen) const
{
    if (IsMemberStrip() || m_name == nullptr || m_channel < 0)
        return false;
    RECT name{0, 0, 0, 0};
    ::GetWindowRect(m_name->m_hWnd, &name);
    const POINT at{screen.x, screen.y};
    return ::PtInRect(&name, at) != FALSE;
}

bool CInstrumentStripWnd::CanAcceptDrop(COleDataObject* data, CPoint screen)
{
    if (!IsOverName(screen))
        return false;
    return data->IsDataAvailable(RegisteredFormat(kInstrumentListFormat)) ||
           data->IsDataAvailable(CF_HDROP) || data->IsDataAvailable(RegisteredFormat(kDownloadListFormat));
}

bool CInstrumentStripWnd::DropInstrumentList(COleDataObject* data, CPoint screen)
{
    IRackEngine* engine = m_rack->GetEngine();
    IRackHost* host = m_rack->GetHost();
    if (!IsOverName(screen) || !engine->HasPort())
        return false;
    const std::vector<uint8_t> bytes =
        ReadGlobal(data->GetGlobalData(RegisteredFormat(kInstrumentListFormat)));
    tInstrumentListDrop drop;
    if (!ParseInstrumentList(bytes.data(), bytes.size(), &drop) || drop.owner != host->GetInstanceTag())
        return false;
    // Each instrument must still be loaded: it may have gone during the drag.
    std::vector<tRackItem*> items;
    for (uintptr_t word : drop.instruments) {
        auto* item = reinterpret_cast<tRackItem*>(word);
        if (engine->Contains(item))
            items.push_back(item);
    }
    if (items.empty())
        return false;
    const bool replace = m_item == nullptr || !IsControlHeld();
    for (size_t i = 0; i < items.size(); ++i)
        engine->AssignInstrument(items[i], m_channel, i == 0 && replace ? -1 : 0);
    CWnd* editor = host->GetEditorWnd();
    if (editor != nullptr && editor->m_hWnd != nullptr) {
        if (replace) {
            editor->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
            editor->PostMessage(UWM_SELECT_INSTRUMENT, 0, m_channel);
        } else {
            editor->PostMessage(UWM_SELECT_INSTRUMENT, 0, m_channel | kSelectLastMember);
        }
    }
    return true;
}

bool CInstrumentStripWnd::DropFiles(COleDataObject* data, CPoint screen)
{
    if (!IsOverName(screen))
        return false;
    std::vector<tDropEntry> entries;
    std::vector<tDropSkipped> skipped;
    const CLIPFORMAT downloads = RegisteredFormat(kDownloadListFormat);
    bool read = false;
    if (data->IsDataAvailable(downloads)) {
        const std::vector<uint8_t> bytes = ReadGlobal(data->GetGlobalData(downloads));
        read = ParseDownloadList(bytes.data(), bytes.size(), &entries);
    } else if (data->IsDataAvailable(CF_HDROP)) {
        const std::vector<uint8_t> bytes = ReadGlobal(data->GetGlobalData(CF_HDROP));
        read = ParseFileDrop(bytes.data(), bytes.size(), &entries, &skipped);
    }
    if (!read)
        return false;
    const bool stackFirst = IsControlHeld() && m_item != nullptr;
    // No more than the strip's stack holds and the rack shows: the rest are told as left.
    static_assert(kRackStackMembers == 255, "the text of DropSkip::StripFull names the count");
    IRackEngine* engine = m_rack->GetEngine();
    const size_t held = !stackFirst                                 ? 0
                        : engine->GetType(m_item) == kRackItemStack ? engine->GetMembers(m_item).size()
                                                                    : 1;
    const std::vector<tDropLoad> plan =
        PlanDropLoads(entries, stackFirst, &skipped, held < kRackStackMembers ? kRackStackMembers - held : 0);
    const size_t named = plan.size() + skipped.size();
    // One name the drop cannot take is told as the strip tells it of one file.
    if (plan.empty() && skipped.size() == 1) {
        const tDropSkipped& only = skipped.front();
        if (only.why == DropSkip::TooLong)
            ShowMessageBoxStr(LoadPathTooLongText(only.name), nullptr, MB_OK | MB_ICONEXCLAMATION);
        else if (only.why == DropSkip::UnusableName)
            ShowMessageBoxStr(UnusableNameText(only.name), nullptr, MB_OK | MB_ICONEXCLAMATION);
        else
            ShowMessageBoxStr("The file " + PrintableText(only.name) +
                                  " was not loaded: " + DescribeDropSkip(only.why) + ".",
                              nullptr, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (plan.size() == 1 && plan.front().index == -1 &&
        DropKindOfPath(plan.front().path) == kDropKindPerformance) {
        // A performance loads by the strip's own road, with its questions and warnings.
        const std::weak_ptr<void> rack = m_rack->GetLifeToken();
        const tDropLoad& load = plan.front();
        const bool done = LoadFile(load.path.c_str(), load.stack, load.index);
        if (done)
            AddRecentInstrumentFile(load.path.c_str(), load.index);
        if (!rack.expired() && m_hWnd != nullptr)
            TellDropOutcome(named, done ? 1 : 0, skipped, {});
        return done;
    }

    // Instrument files load in one run, with its progress; missing files are left out
    // (and out of the recent list) before it starts.
    std::vector<tRackLoad> loads;
    std::vector<tDropFailure> notLoaded;
    bool stackFromFirst = stackFirst;
    for (const tDropLoad& load : plan) {
        const DWORD attributes = ::GetFileAttributesA(load.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (plan.size() == 1 && skipped.empty()) {
                ReportMissingFile(load.path.c_str());
                return false;
            }
            ForgetRecentFile(load.path.c_str());
            notLoaded.push_back({load.path, "the file could not be found", false});
            continue;
        }
        if (loads.empty())
            stackFromFirst = load.stack;
        loads.push_back({load.path, load.index});
    }
    if (loads.empty()) {
        TellDropOutcome(named, 0, skipped, notLoaded);
        return false;
    }
    // The load serves the host's messages: the editor may close meanwhile, deleting the
    // rack with this strip; from then on nothing of it is touched.
    std::vector<tRackLoadResult> results;
    if (!m_rack->GetHost()->LoadFilesOntoChannel(loads, m_channel, stackFromFirst, &results))
        return false;
    // The recent list keeps the newest of what loaded (it holds at most 32 entries: the
    // older ones would only fall off again).
    std::vector<size_t> loaded;
    for (size_t i = 0; i < loads.size() && i < results.size(); ++i) {
        if (results[i].outcome == RackLoadOutcome::Loaded)
            loaded.push_back(i);
        else
            notLoaded.push_back(
                {loads[i].path, results[i].reason, results[i].outcome == RackLoadOutcome::Cancelled});
    }
    const size_t first =
        loaded.size() > size_t(kRecentListCapacity) ? loaded.size() - kRecentListCapacity : 0;
    for (size_t k = first; k < loaded.size(); ++k)
        AddRecentInstrumentFile(loads[loaded[k]].path.c_str(), loads[loaded[k]].index);
    if (named == 1 && notLoaded.size() == 1 && results.size() == 1 &&
        results[0].outcome == RackLoadOutcome::NotLoaded) {
        ShowMessageBoxStr(loads[0].path + "\r\ncould not be loaded: " + results[0].reason + ".", nullptr,
                          MB_OK | MB_ICONEXCLAMATION);
    } else {
        TellDropOutcome(named, loaded.size(), skipped, notLoaded);
    }
    return !loaded.empty();
}

void CInstrumentStripWnd::TellDropOutcome(size_t named, size_t loaded,
                                          const std::vector<tDropSkipped>& skipped,
                                          const std::vector<tDropFailure>& failed)
{
    const std::string text = DropOutcomeText(named, loaded, skipped, failed);
    if (!text.empty())
        ShowMessageBoxStr(text, nullptr, MB_OK | (loaded == 0 ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
}
