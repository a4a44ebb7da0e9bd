// The end-to-end editor tests' host and user: a host built on the renderer's host code opens
// the editor through the linked VST 2 entry, and the fixture's steps are window messages and
// keyboard input to real windows, with the real menus and common dialogs driven while they
// are up. Shared by the test files of this folder.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/loader/LoaderRecords.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "plugin/VstEntry.h"
#include "plugin/dialogs/LoadingWarningsDlg.h"
#include "tests/e2e/editor/UserInput.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowShot.h"
#include "tests/support/instrument/TestInstrument.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/VstHost.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/StatusBarManager.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

namespace e2efixture {

using namespace e2e;

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 512;
// The note every step plays: the low tone, held for a second, then two seconds for the
// release to end.
constexpr int kKey = 57;
constexpr int kHoldFrames = 44100;
constexpr int kNoteFrames = 3 * 44100;
// Parameter ids of the amplitude envelope and the Amplitude/Pitch tab.
constexpr int kAttack = kParamEg1Attack;
constexpr int kDecay = kParamEg1Decay2; // the decay while the key is held (the demo holds full sustain)
constexpr int kAmplitudeTab = 1;
constexpr double kInfiniteTime = 61.0;
constexpr const char* kTypedDecay = "1.5";
constexpr const char* kShotFolder = "e2e-editor";
constexpr const char* kFrameClass = "VxiEndToEndFrame";
// The instrument of the performances with failing instruments that loads and plays.
constexpr double kGoodHz = 441.0;
// The sound-database browser's copy-data code of a load request.
constexpr ULONG_PTR kBrowserLoadFile = 0xA713;

// What the edit page shows and the engine holds for the two edited parameters.
struct tEditState
{
    double attackField = 0, decayField = 0;   // the value fields' texts
    double attackRecord = 0, decayRecord = 0; // read back from the live record
    bool undoEnabled = false, redoEnabled = false;
};

// The level of a rendered note in windows of 256 samples.
inline std::vector<float> Envelope(const std::vector<float>& wave)
{
    std::vector<float> level;
    for (size_t at = 0; at + 256 <= wave.size(); at += 256) {
        float peak = 0;
        for (size_t i = at; i < at + 256; ++i)
            peak = std::max(peak, std::fabs(wave[i]));
        level.push_back(peak);
    }
    return level;
}

// Samples until the note first reaches nine tenths of its loudest.
inline int Onset(const std::vector<float>& wave)
{
    const std::vector<float> level = Envelope(wave);
    const float loudest = *std::max_element(level.begin(), level.end());
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] >= 0.9f * loudest)
            return static_cast<int>(i * 256);
    }
    return -1;
}

// The level just before the key is released against the loudest: about 1 for a tone
// that holds, less for one that decays while held.
inline double HeldLevel(const std::vector<float>& wave)
{
    const std::vector<float> level = Envelope(wave);
    const float loudest = *std::max_element(level.begin(), level.end());
    return loudest > 0 ? level[kHoldFrames / 256 - 2] / loudest : 0.0;
}

inline LRESULT CALLBACK FrameProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(wnd, message, wParam, lParam);
}

// What one "Performance Loading Warnings" dialog showed.
struct tWarningsSeen
{
    std::vector<std::string> rows;    // "instrument | file", in the list's order
    std::vector<std::string> reasons; // the details after a click on each row, in order
    bool ownedByFrame = false;        // owned by the host's frame, which takes no input
    bool frameDisabled = false;
};

inline std::string ListText(HWND list, int row, int column)
{
    char text[MAX_PATH + 40] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    ::SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// The whole list shows: every column inside the list's width, and the instrument's name
// and its file's name inside their columns (the folder may end in an ellipsis).
inline void ExpectRowsFit(HWND list, const std::string& name)
{
    RECT client{};
    ::GetClientRect(list, &client);
    int right = 0;
    for (int column = 0; column < 3; ++column)
        right += static_cast<int>(::SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    EXPECT_LE(right, static_cast<int>(client.right)) << name << ": the columns run past the list's edge";
    const int rows = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 2; ++column) {
            const std::string text = ListText(list, row, column);
            const int width = static_cast<int>(
                ::SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
            const int room =
                static_cast<int>(::SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
            EXPECT_LE(width + 12, room) << name << ": \"" << text << "\" is cut in its column";
        }
    }
    // The rows' text is drawn, dark on the list's light ground.
    EXPECT_GT(shot::TextPixels(list), 40 * rows) << name << ": the rows show no text";
}

// A held note as a listener hears it: it sounds from its start until the key is released
// without a gap, at the pitch of `hz`, and is silent at its end.
inline void ExpectHeldTone(const std::vector<float>& wave, double hz, const std::string& step)
{
    const std::vector<float> level = Envelope(wave);
    ASSERT_FALSE(level.empty()) << step;
    const float loudest = *std::max_element(level.begin(), level.end());
    ASSERT_GT(loudest, 0.05f) << step << ": the note is silent";
    for (size_t i = 2; i + 1 < static_cast<size_t>(kHoldFrames / 256); ++i) {
        ASSERT_GE(level[i], 0.5f * loudest) << step << ": the note drops out at frame " << i * 256;
    }
    int crossings = 0;
    for (size_t i = 2049; i < static_cast<size_t>(kHoldFrames - 2048); ++i)
        crossings += (wave[i - 1] < 0.0f) != (wave[i] < 0.0f) ? 1 : 0;
    const double heard = crossings / 2.0 / ((kHoldFrames - 4097) / static_cast<double>(kRate));
    EXPECT_NEAR(hz, heard, 0.03 * hz) << step << ": the note's pitch";
    EXPECT_LT(level.back(), 0.01f * loudest) << step << ": the note does not end";
}

inline std::vector<std::string> g_startedPrograms;
inline bool RecordProgram(const std::string& program, const std::string&)
{
    g_startedPrograms.push_back(program);
    return true;
}

class CEditorEndToEnd : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        demoPath = dir.File("Demo.vxa");
        ASSERT_TRUE(MakeDemoInstrument(demoPath.c_str()));
        WNDCLASSA wc{};
        wc.lpfnWndProc = &FrameProc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kFrameClass;
        ::RegisterClassA(&wc);
    }

    void TearDown() override
    {
        CloseInstance();
        CKorvelRegistryTest::TearDown();
    }

    // ---- The host ----------------------------------------------------------------------

    VstIntPtr Dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return VstDispatch(host.GetEffect(), opcode, 0, value, ptr, 0.0f);
    }
    VexaPlugin* Plugin() const
    {
        return static_cast<VexaPlugin*>(static_cast<AudioEffect*>(host.GetEffect()->object));
    }
    CPluginEditorWnd* Editor() const { return Plugin()->m_pEditorWnd; }
    void Idle() { Dispatch(effEditIdle); }

    // A new instance through the linked entry, switched on, with the editor open in a
    // top-level frame sized to the rectangle the editor asks for.
    void OpenInstance(const char* step)
    {
        std::string error;
        ASSERT_TRUE(host.Load(&VSTPluginMain, kRate, kBlock, error)) << step << ": " << error;
        host.Start();
        ERect* rect = nullptr;
        ASSERT_NE(0, Dispatch(effEditGetRect, 0, &rect)) << step;
        ASSERT_NE(nullptr, rect) << step;
        RECT outer{0, 0, rect->right - rect->left, rect->bottom - rect->top};
        ::AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
        frame = ::CreateWindowA(kFrameClass, "VXI end-to-end host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                0, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                ::GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, frame) << step;
        ::ShowWindow(frame, SW_SHOW);
        ::SetForegroundWindow(frame);
        Dispatch(effEditOpen, 0, frame);
        editorOpen = true;
        ASSERT_NE(nullptr, Editor()) << step << ": no editor window";
        ASSERT_TRUE(WaitFor([&] { return Editor()->GetStatusBarManager().IsThreadRunning(); }, Idler()))
            << step << ": the status bar does not run";
        // The host idles the editor; from its first idle the frame holds all of it, down
        // to the status bar.
        ASSERT_TRUE(
            WaitFor([&] { return Editor()->Frames().GetIdleCount() >= 2 && StatusBarShows(); }, Idler()))
            << step << ": the status bar lies outside the frame";
    }

    bool StatusBarShows() const
    {
        CWnd* bar = Editor()->GetChild(CPluginEditorWnd::kStatusBarId);
        RECT shown{};
        RECT client{};
        if (bar == nullptr || !bar->IsWindowVisible() || !::GetWindowRect(bar->GetSafeHwnd(), &shown) ||
            !::GetClientRect(frame, &client))
            return false;
        POINT corner{client.right, client.bottom};
        ::ClientToScreen(frame, &corner);
        return shown.bottom <= corner.y && shown.right <= corner.x && shown.bottom > shown.top;
    }

    void CloseInstance()
    {
        if (editorOpen && host.GetEffect() != nullptr)
            Dispatch(effEditClose);
        editorOpen = false;
        host.Unload();
        if (frame != nullptr)
            ::DestroyWindow(frame);
        frame = nullptr;
        Pump();
    }

    std::function<void()> Idler()
    {
        return [this] { Idle(); };
    }

    // Renders the note through the host's process call; the left output.
    std::vector<float> RenderNote()
    {
        const int outputs = host.GetOutputCount();
        const int inputs = host.GetInputCount();
        std::vector<float> outMemory(static_cast<size_t>(outputs) * kBlock);
        std::vector<float> inMemory(static_cast<size_t>(std::max(inputs, 1)) * kBlock, 0.0f);
        std::vector<float*> outs(static_cast<size_t>(outputs));
        std::vector<float*> ins(static_cast<size_t>(std::max(inputs, 1)));
        for (int i = 0; i < outputs; ++i)
            outs[static_cast<size_t>(i)] = outMemory.data() + static_cast<size_t>(i) * kBlock;
        for (size_t i = 0; i < ins.size(); ++i)
            ins[i] = inMemory.data() + i * kBlock;
        std::vector<float> left;
        for (int start = 0; start < kNoteFrames; start += kBlock) {
            VstMidiEvent note{};
            note.type = kVstMidiType;
            note.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
            VstEvents events{};
            events.events[0] = reinterpret_cast<VstEvent*>(&note);
            if (start == 0) {
                note.midiData[0] = static_cast<char>(0x90);
                note.midiData[1] = static_cast<char>(kKey);
                note.midiData[2] = 100;
                events.numEvents = 1;
            } else if (start <= kHoldFrames && kHoldFrames < start + kBlock) {
                note.deltaFrames = kHoldFrames - start;
                note.midiData[0] = static_cast<char>(0x80);
                note.midiData[1] = static_cast<char>(kKey);
                events.numEvents = 1;
            }
            std::fill(outMemory.begin(), outMemory.end(), 0.0f);
            host.Process(&events, ins.data(), outs.data(), kBlock);
            left.insert(left.end(), outs[0], outs[0] + kBlock);
        }
        return left;
    }

    // The first note after a load, checked against the same note played again: the two
    // are the same sample for sample.
    std::vector<float> RenderFirstNote(const char* step)
    {
        const std::vector<float> first = RenderNote();
        EXPECT_TRUE(RenderNote() == first) << step << ": the first note after the load differs from the next";
        return first;
    }

    // ---- Screenshots ---------------------------------------------------------------------

    // The picture is written as screenshots\e2e-editor\NN-<name>.png; it must show more
    // than a blank area (more than `colours` colours: a dialog over an empty frame shows few).
    void KeepShot(const std::string& name, HBITMAP picture, int colours = 16)
    {
        char numbered[80];
        std::snprintf(numbered, sizeof(numbered), "%02d-%s", ++shots, name.c_str());
        EXPECT_NE(nullptr, picture) << numbered;
        if (picture == nullptr)
            return;
        EXPECT_GT(ColourCount(picture), colours) << numbered << " shows a blank area";
        EXPECT_TRUE(shot::SavePng(shotFolder.c_str(), numbered, picture)) << numbered;
        ::DeleteObject(picture);
    }
    void ShotFrame(const std::string& name)
    {
        Pump();
        ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        KeepShot(name, shot::CaptureWindow(frame));
    }
    // The screen over the frame and the windows open over it (menus, dialogs).
    void ShotScreen(const std::string& name, std::vector<HWND> open, int colours = 16)
    {
        open.push_back(frame);
        KeepShot(name, shot::CaptureScreen(UnionOf(open)), colours);
    }
    // Whether a window stands centred over another, within a few pixels.
    static bool CentredOver(HWND wnd, HWND under)
    {
        RECT shown{};
        RECT below{};
        ::GetWindowRect(wnd, &shown);
        ::GetWindowRect(under, &below);
        return std::labs((shown.left + shown.right - below.left - below.right) / 2) <= 24 &&
               std::labs((shown.top + shown.bottom - below.top - below.bottom) / 2) <= 24;
    }

    // ---- User actions ----------------------------------------------------------------------

    // Starts the script, does what opens the menu or dialog, and pumps until the script
    // has ended.
    void Play(CUserScript& script, const std::function<void()>& act, const char* step)
    {
        script.Start();
        act();
        const bool ended =
            WaitFor([&] { return script.Finished() || !script.Failure().empty(); }, Idler(), 120000);
        ASSERT_TRUE(ended) << step << ": the menus and dialogs did not end";
        ASSERT_TRUE(script.Failure().empty()) << step << ": " << script.Failure();
    }

    static HWND FileDialog()
    {
        for (HWND dialog : ThreadWindows("#32770")) {
            if (::GetDlgItem(dialog, IDOK) != nullptr &&
                (::GetDlgItem(dialog, 1148) != nullptr || ::GetDlgItem(dialog, 1152) != nullptr))
                return dialog;
        }
        return nullptr;
    }
    // The file-name field: the combo box's edit, or the plain edit.
    static HWND FileNameField(HWND dialog)
    {
        HWND combo = ::GetDlgItem(dialog, 1148);
        if (combo != nullptr && ::IsWindowVisible(combo)) {
            // An extended combo box hands out its edit; a plain one has it as a child.
            auto* edit = reinterpret_cast<HWND>(::SendMessageA(combo, CBEM_GETEDITCONTROL, 0, 0));
            if (edit == nullptr)
                edit = ::FindWindowExA(combo, nullptr, "Edit", nullptr);
            return edit != nullptr ? edit : combo;
        }
        return ::GetDlgItem(dialog, 1152);
    }

    // A file dialog stands over the middle of the editor (the frame's top-left corner is
    // the screen's, where the system puts a dialog it is not told where to put).
    void ExpectCentredOnEditor(HWND dialog, const std::string& name)
    {
        RECT shown{};
        RECT editor{};
        ::GetWindowRect(dialog, &shown);
        ::GetWindowRect(Editor()->GetSafeHwnd(), &editor);
        const LONG across = (shown.left + shown.right - editor.left - editor.right) / 2;
        const LONG down = (shown.top + shown.bottom - editor.top - editor.bottom) / 2;
        EXPECT_LE(std::labs(across), 24L) << "the " << name << " dialog is not centred across the editor";
        EXPECT_LE(std::labs(down), 24L) << "the " << name << " dialog is not centred down the editor";
    }

    // The open dialog's instrument list, under its label "Instrument to load", starts with
    // its first item: in its picture the first line of dark text lies within that item's
    // row, not in a heading above it.
    static void ExpectInstrumentListWithoutHeading(HWND dialog)
    {
        HWND list = nullptr;
        for (HWND pane = ::FindWindowExA(dialog, nullptr, "#32770", nullptr);
             pane != nullptr && list == nullptr; pane = ::FindWindowExA(dialog, pane, "#32770", nullptr))
            list = ::GetDlgItem(pane, 8132);
        if (list == nullptr)
            return; // the save dialog has none
        char first[64] = {};
        LVITEMA item{};
        item.pszText = first;
        item.cchTextMax = sizeof(first);
        ::SendMessageA(list, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ("All instruments in vxa file", first) << "the instrument list's first item";
        RECT row{};
        row.left = LVIR_BOUNDS;
        ASSERT_NE(0, ::SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
        HBITMAP picture = shot::CaptureWindow(list);
        ASSERT_NE(nullptr, picture);
        BITMAP info{};
        ::GetObject(picture, sizeof(info), &info);
        POINT origin{0, 0};
        ::ClientToScreen(list, &origin);
        RECT outer{};
        ::GetWindowRect(list, &outer);
        const int border = origin.y - outer.top; // the picture includes the list's border
        int inked = -1;
        for (int y = border; y < info.bmHeight && inked < 0; ++y) {
            for (int x = border + 2; x < info.bmWidth - border - 2; ++x) {
                const COLORREF c = shot::PixelAt(picture, x, y);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 300) {
                    inked = y - border;
                    break;
                }
            }
        }
        ::DeleteObject(picture);
        EXPECT_GE(inked, static_cast<int>(row.top))
            << "text above the first item: the list repeats its heading";
        EXPECT_LT(inked, static_cast<int>(row.bottom)) << "the first item's row shows no text";
    }

    // The steps in a file dialog: a screenshot as it opens, the path typed into the
    // file-name field, a screenshot with it, and the OK button (Open or Save) clicked.
    std::vector<tUserStep> FileDialogSteps(const std::string& typed, const std::string& name)
    {
        auto dialog = std::make_shared<HWND>(nullptr);
        return {
            {"the " + name + " dialog",
             [this, dialog, typed, name] {
                 *dialog = FileDialog();
                 if (*dialog == nullptr)
                     return false;
                 ShotScreen(name + "-dialog", {*dialog});
                 ExpectCentredOnEditor(*dialog, name);
                 ExpectInstrumentListWithoutHeading(*dialog);
                 HWND field = FileNameField(*dialog);
                 ::SetFocus(field);
                 ::PostMessageA(field, EM_SETSEL, 0, -1);
                 PostText(field, typed);
                 return true;
             }},
            {"the typed path in the " + name + " dialog's file-name field",
             [this, dialog, typed, name] {
                 if (WindowText(FileNameField(*dialog)) != typed)
                     return false;
                 ShotScreen(name + "-dialog-typed", {*dialog});
                 PostClickCentre(::GetDlgItem(*dialog, IDOK));
                 return true;
             }},
        };
    }

    // The steps in a "Performance Loading Warnings" dialog: found, its rows read (they
    // must fit) and a picture kept; each row clicked in turn and the reason it shows read;
    // a picture with the last reason; OK clicked and the dialog gone.
    std::vector<tUserStep> WarningsDialogSteps(const std::string& name, std::vector<tWarningsSeen>* seen)
    {
        auto dialog = std::make_shared<HWND>(nullptr);
        auto row = std::make_shared<int>(-1);
        return {
            {"the loading warnings dialog (" + name + ")",
             [this, dialog, seen, name] {
                 for (HWND d : ThreadWindows("#32770")) {
                     if (WindowText(d) == "Performance Loading Warnings")
                         *dialog = d;
                 }
                 if (*dialog == nullptr)
                     return false;
                 tWarningsSeen shown;
                 shown.ownedByFrame = ::GetWindow(*dialog, GW_OWNER) == frame;
                 shown.frameDisabled = !::IsWindowEnabled(frame);
                 HWND list = ::GetDlgItem(*dialog, 8124);
                 const int rows = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
                 for (int r = 0; r < rows; ++r)
                     shown.rows.push_back(ListText(list, r, 0) + " | " + ListText(list, r, 1));
                 seen->push_back(shown);
                 ShotScreen(name, {*dialog});
                 ExpectCentredOnEditor(*dialog, "loading warnings");
                 ExpectRowsFit(list, name);
                 return true;
             }},
            {"a reason for each row of the loading warnings dialog (" + name + ")",
             [this, dialog, seen, row, name] {
                 HWND list = ::GetDlgItem(*dialog, 8124);
                 const int rows = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
                 if (*row >= 0) {
                     if (::SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) !=
                         *row)
                         return false; // the click is still on its way
                     seen->back().reasons.push_back(WindowText(::GetDlgItem(*dialog, 8130)));
                 }
                 if (*row + 1 >= rows) {
                     ShotScreen(name + "-reason", {*dialog});
                     EXPECT_TRUE(shot::ClippedTexts(*dialog).empty())
                         << name << ": cut texts, the first " << shot::ClippedTexts(*dialog).front();
                     return true;
                 }
                 ++*row;
                 RECT at{};
                 at.left = LVIR_BOUNDS;
                 ::SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(*row),
                                reinterpret_cast<LPARAM>(&at));
                 PostClick(list, POINT{at.left + 30, (at.top + at.bottom) / 2});
                 return false;
             }},
            {"OK in the loading warnings dialog (" + name + ")",
             [dialog] {
                 PostClickCentre(::GetDlgItem(*dialog, IDOK));
                 return true;
             }},
            {"the loading warnings dialog closed (" + name + ")", [dialog] { return !::IsWindow(*dialog); }},
        };
    }

    // A step that waits for a menu with this item and keeps its picture.
    tUserStep MenuShows(const std::string& item, const std::string& name)
    {
        return {"a menu with \"" + item + "\"", [this, item, name] {
                    if (FindOpenMenu(item).wnd == nullptr)
                        return false;
                    ShotScreen(name, ThreadWindows("#32768"));
                    return true;
                }};
    }

    // "Browse..." from the first strip's name menu and the file opened in the dialog, then
    // the steps `after` (in what the load shows); the load has ended when this returns.
    void LoadOntoFirstStrip(const std::string& path, const char* step, std::vector<tUserStep> after = {})
    {
        LoadOntoStrip(0, path, step, std::move(after));
    }
    // The same from the name menu of the strip at this position.
    void LoadOntoStrip(int position, const std::string& path, const char* step,
                       std::vector<tUserStep> after = {})
    {
        CInstrumentStripWnd* strip = Editor()->GetRack()->GetStrip(position);
        ASSERT_NE(nullptr, strip) << step;
        HWND name = strip->GetControl(CInstrumentStripWnd::kNameId)->GetSafeHwnd();
        std::vector<tUserStep> steps = {MenuShows("Load", "strip-menu"), OpenSubMenu("Load"),
                                        MenuShows("Browse...", "strip-load-menu"),
                                        ChooseMenuItem("Browse...")};
        for (tUserStep& s : FileDialogSteps(path, "open"))
            steps.push_back(std::move(s));
        for (tUserStep& s : after)
            steps.push_back(std::move(s));
        CUserScript script(std::move(steps));
        // A press on the name's "Click to load..." text opens the menu; the release after
        // it all reaches the name again.
        RECT field{};
        ::GetClientRect(name, &field);
        const POINT at{field.right / 3, field.bottom / 2};
        Play(
            script, [&] { PostPress(name, at); }, step);
        ::PostMessageA(name, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        Pump();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (Editor() == nullptr)
            return; // the host closed the editor meanwhile
        ASSERT_TRUE(WaitFor(
            [&] {
                CStatusBarManager& status = Editor()->GetStatusBarManager();
                return !Editor()->IsBusy() && !status.IsLoading() &&
                       status.GetCurrentMask() == status.GetNormalMask() &&
                       Plugin()->GetEngineClient()->IsAudioRunning() == 0;
            },
            Idler()))
            << step << ": the load did not end";
    }

    // Clicks the toolbar's item with this id.
    void ClickToolbarItem(int id)
    {
        CPluginToolbar* toolbar = Editor()->GetToolbar();
        const tToolbarItem& item = toolbar->GetItem(toolbar->FindItem(id));
        PostClick(toolbar->GetSafeHwnd(), POINT{item.x + item.width / 2, item.y + item.height / 2});
    }

    // Clicks the Amplitude/Pitch tab in the tab strip along the parameters' bottom.
    void OpenAmplitudeTab(const char* step)
    {
        CVexaTabCtrl* tabs = Editor()->Views().GetEditPage()->GetParametersWnd()->GetTabCtrl();
        RECT strip{};
        tabs->GetClientRect(&strip);
        PostClick(tabs->GetSafeHwnd(),
                  POINT{kAmplitudeTab * CVexaTabCtrl::kTabWidth + CVexaTabCtrl::kTabWidth / 2,
                        strip.bottom - tabs->GetTabHeight() / 2});
        ASSERT_TRUE(WaitFor([&] { return tabs->GetCurSel() == kAmplitudeTab; }, Idler(), 10000))
            << step << ": the Amplitude/Pitch tab did not open";
    }

    // ---- What the edit page shows and the engine holds ---------------------------------------

    CEditPanel* AmplitudePanel() const
    {
        return Editor()->Views().GetEditPage()->GetParametersWnd()->GetPanel(kAmplitudeTab);
    }
    CEditTextControl* Field(int id) const
    {
        return static_cast<CEditTextControl*>(AmplitudePanel()->FindControl(kRowEditText, id));
    }
    CEditSelectWnd* SelectBar() const { return Editor()->Views().GetEditPage()->GetSelectBar(); }

    // A value field's number; "inf" stands for the longest time, which the record keeps
    // as 61 seconds.
    static double FieldValue(CEditTextControl* field)
    {
        const double value = std::wcstod(field->GetCaption().c_str(), nullptr);
        return std::isinf(value) ? kInfiniteTime : value;
    }

    tEditState ReadEditState()
    {
        tEditState state;
        state.attackField = FieldValue(Field(kAttack));
        state.decayField = FieldValue(Field(kDecay));
        CEditModel& model = Editor()->Selection().GetEditModel();
        IEditInstrument* bound = model.GetInstrument();
        tDimRegionRecord* records[kEditMaxDimRegions] = {};
        uint32_t count = kEditMaxDimRegions;
        const int current = model.GetCurrentDimRegion();
        if (bound != nullptr && bound->GetDimensionRegions(kKey, &count, records) && current >= 0 &&
            static_cast<uint32_t>(current) < count) {
            state.attackRecord = model.GetDimRegionParam(kAttack, records[current]);
            state.decayRecord = model.GetDimRegionParam(kDecay, records[current]);
        }
        state.undoEnabled = !SelectBar()->GetUndoButton()->m_disabled;
        state.redoEnabled = !SelectBar()->GetRedoButton()->m_disabled;
        return state;
    }

    // The fields show the record's values (as rounded for showing) and the buttons are as
    // expected; `expected` gives the record's values.
    static bool Agrees(const tEditState& s, const tEditState& expected)
    {
        auto close = [](double a, double b) { return std::fabs(a - b) <= 0.02 * std::fabs(b) + 1e-3; };
        return close(s.attackRecord, expected.attackRecord) && close(s.decayRecord, expected.decayRecord) &&
               close(s.attackField, s.attackRecord) && close(s.decayField, s.decayRecord) &&
               s.undoEnabled == expected.undoEnabled && s.redoEnabled == expected.redoEnabled;
    }
    static std::string Describe(const tEditState& s)
    {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "attack field %g record %g, decay field %g record %g, undo %s, redo %s", s.attackField,
                      s.attackRecord, s.decayField, s.decayRecord, s.undoEnabled ? "on" : "off",
                      s.redoEnabled ? "on" : "off");
        return text;
    }
    // Waits (the host idling the editor) until the page and the engine agree with `expected`.
    void ExpectEditState(const tEditState& expected, const std::string& step)
    {
        const bool agreed = WaitFor([&] { return Agrees(ReadEditState(), expected); }, Idler(), 10000);
        EXPECT_TRUE(agreed) << step << ": shows and holds " << Describe(ReadEditState()) << ", expected "
                            << Describe(expected);
    }
    static tEditState WithButtons(tEditState s, bool undo, bool redo)
    {
        s.undoEnabled = undo;
        s.redoEnabled = redo;
        return s;
    }

    // Three instruments made by our writer, three performances saved from them as an
    // instance holds them ("Missing.xsp": Good Strings on channel 0 and Lost Flute on 2;
    // "Mixed.xsp": those and Cut Brass on 1; "Cut.xsp": Good Strings and Cut Brass); then
    // Lost.vxa is deleted and Cut.vxa cut short. The instance is closed again.
    void WriteFailingPerformances()
    {
        ASSERT_NO_FATAL_FAILURE(OpenInstance("the performances' instance"));
        const struct
        {
            const char* name;
            const char* file;
            int channel;
            double hz;
        } made[] = {
            {"Good Strings", "Good.vxa", 0, kGoodHz},
            {"Lost Flute", "Lost.vxa", 2, 1764.0},
            {"Cut Brass", "Cut.vxa", 1, 882.0},
        };
        for (const auto& m : made) {
            const std::vector<uint8_t> bytes =
                CTestInstrument().Name(m.name).Sine(m.hz, 4400).Loop(0, 4400).Build();
            ASSERT_FALSE(bytes.empty()) << m.name;
            ASSERT_TRUE(WriteBytesToFile(dir.File(m.file), bytes)) << m.name;
        }
        auto load = [&](int i) {
            return Editor()->Loads().LoadFileOntoChannel(dir.File(made[i].file).c_str(), made[i].channel, -1,
                                                         false, made[i].channel);
        };
        auto save = [&](const char* name) {
            CPerformanceMgr saver(Plugin()->GetEngineClient());
            return saver.OnSavePerformance(dir.File(name).c_str());
        };
        ASSERT_TRUE(load(0) && load(1) && save("Missing.xsp"));
        ASSERT_TRUE(load(2) && save("Mixed.xsp"));
        Editor()->Relay().ResetSampler();
        ASSERT_TRUE(load(0) && load(2) && save("Cut.xsp"));
        CloseInstance();
        // Then one instrument file goes, another is cut short.
        ASSERT_TRUE(::DeleteFileA(dir.File("Lost.vxa").c_str()));
        std::vector<uint8_t> cut = ReadFileBytes(dir.File("Cut.vxa"));
        cut.resize(cut.size() / 3);
        ASSERT_TRUE(WriteBytesToFile(dir.File("Cut.vxa"), cut));
    }

    // What a performance of WriteFailingPerformances leaves when it loads as far as it
    // can: Good Strings alone, on channel 0, and it plays.
    void ExpectTheGoodInstrumentAlone(const std::string& step)
    {
        CMPort* port = Plugin()->GetEngineClient()->GetPort(0);
        CLXInstrument* good = port->GetChannelInstrument(0);
        ASSERT_NE(nullptr, good) << step;
        EXPECT_EQ("Good Strings", std::string(good->GetName())) << step;
        EXPECT_TRUE(port->IsChannelFree(1)) << step;
        EXPECT_TRUE(port->IsChannelFree(2)) << step;
        ASSERT_NO_FATAL_FAILURE(
            ExpectHeldTone(RenderNote(), kGoodHz * std::pow(2.0, (kKey - 60) / 12.0), step));
    }

    // The sound-database browser's load request for a file onto a channel, as it sends it.
    static LRESULT SendBrowserLoad(HWND editor, const std::string& path, int channel)
    {
        tBrowserLoadRecord record{};
        std::strncpy(record.path, path.c_str(), sizeof(record.path) - 1);
        record.index = -1;
        record.channel = channel;
        COPYDATASTRUCT copy{kBrowserLoadFile, sizeof(record), &record};
        return ::SendMessageA(editor, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    }

    // The "Performance Loading Warnings" dialog shown now, if any.
    static HWND WarningsDialog()
    {
        for (HWND d : ThreadWindows("#32770")) {
            if (WindowText(d) == "Performance Loading Warnings")
                return d;
        }
        return nullptr;
    }

    // Clicks a button of the selection bar and waits for the model's history to move.
    void ClickHistoryButton(CButtonControl* button, int undoCountAfter, const std::string& step)
    {
        PostClickCentre(button->GetSafeHwnd());
        EXPECT_TRUE(
            WaitFor([&] { return Editor()->Selection().GetEditModel().GetUndoCount() == undoCountAfter; },
                    Idler(), 10000))
            << step << ": the click did not move the history";
    }

    CVstHost host;
    HWND frame = nullptr;
    bool editorOpen = false;
    CTempDir dir;
    std::string demoPath;
    int shots = 0;
    std::string shotFolder = kShotFolder;
};

} // namespace e2efixture
