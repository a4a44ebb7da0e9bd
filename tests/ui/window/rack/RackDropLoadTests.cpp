// Files dropped on a strip of the rack in the real plug-in's open editor, as a user meets
// it: a drop of hundreds of instrument files loads on the loader's thread under a progress
// box that counts the files and has a Cancel, while the host's window keeps answering and
// takes no input; what is not loaded is told with its reason (a file named twice, the same
// instrument in another file, a missing file, a path longer than a load takes, a name the
// code page cannot spell and no short name gives); a name the code page cannot spell is
// loaded through its file's short name.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/FakeDataObject.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestHost.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/LoadProgressWnd.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "utils/LoadPaths.h"
#include "utils/RiffFile.h"

namespace {

// The golden instrument with an id of its own (the engine keeps one instrument per id).
std::vector<uint8_t> InstrumentWithId(int n)
{
    std::vector<uint8_t> bytes = BuildGoldenInstrumentFile();
    const uint8_t* id = golden::kInstrumentGuid;
    for (size_t at = 0; at + 16 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, id, 16) == 0) {
            bytes[at + 14] = static_cast<uint8_t>(n >> 8);
            bytes[at + 15] = static_cast<uint8_t>(n);
        }
    }
    return bytes;
}

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// What the user saw of the load while it ran, read from a thread timer that the load's
// own message loop serves.
struct tSeen
{
    CPluginEditorWnd* editor = nullptr;
    HWND frame = nullptr;
    int files = 0;        // the files the box counts ("3 of <files>: ...")
    int cancelAfter = -1; // Cancel is pressed once the box counts this many files
    int escapeAfter = -1; // Escape is typed (where the keyboard is) once it counts this many
    bool escaped = false;
    std::string keyboard; // where the keyboard was when Escape was typed
    bool boxShown = false;
    bool hadCancel = false;
    bool frameTookInput = false;
    bool cancelled = false;
    int lastCount = 0;
    bool countWentBack = false;
    int ticks = 0;
    std::vector<std::string> lines;
    bool shot = false;
    bool cancelInside = false;
    bool lineInked = false;
};
tSeen g_seen;

void CALLBACK WatchLoad(HWND, UINT, UINT_PTR, DWORD)
{
    tSeen& seen = g_seen;
    ++seen.ticks;
    CLoadProgressWnd* box = seen.editor != nullptr ? seen.editor->Loads().GetProgressBox() : nullptr;
    if (box == nullptr || box->m_hWnd == nullptr)
        return;
    seen.boxShown = true;
    seen.frameTookInput = seen.frameTookInput || ::IsWindowEnabled(seen.frame);
    CWnd* cancel = box->GetCancelButton();
    seen.hadCancel = seen.hadCancel || cancel != nullptr;
    const std::string& line = box->GetLineText();
    if (seen.lines.empty() || seen.lines.back() != line)
        seen.lines.push_back(line);
    int count = 0;
    int shown = 0;
    int files = 0;
    if (std::sscanf(line.c_str(), "%d of %d:", &shown, &files) == 2 && files == seen.files) {
        count = shown;
        seen.countWentBack = seen.countWentBack || count < seen.lastCount;
        seen.lastCount = count;
    }
    if (!seen.shot && count >= 3 && cancel != nullptr) {
        // The box as it shows: its Cancel inside it, its line readable.
        seen.shot = true;
        RECT boxRect{};
        RECT buttonRect{};
        ::GetWindowRect(box->m_hWnd, &boxRect);
        ::GetWindowRect(cancel->m_hWnd, &buttonRect);
        RECT both{};
        seen.cancelInside = ::IntersectRect(&both, &boxRect, &buttonRect) && ::EqualRect(&both, &buttonRect);
        box->UpdateWindow();
        HBITMAP picture = shot::CaptureWindow(box->m_hWnd);
        if (picture != nullptr) {
            SaveEditorScreenshot("drop-load-progress", picture);
            // Dark ink on the box's light shade along the line (under the title).
            int dark = 0;
            for (int y = 22; y < 36; ++y)
                for (int x = 8; x < CLoadProgressWnd::kWidth - 8; ++x) {
                    const COLORREF c = shot::PixelAt(picture, x, y);
                    dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200 ? 1 : 0;
                }
            seen.lineInked = dark > 20;
            ::DeleteObject(picture);
        }
    }
    if (seen.escapeAfter >= 0 && !seen.escaped && count >= seen.escapeAfter) {
        // The key goes where the keyboard is, as a user's key would.
        seen.escaped = true;
        const HWND focus = ::GetFocus();
        char focusClass[64] = "none";
        char activeClass[64] = "none";
        if (focus != nullptr)
            ::GetClassNameA(focus, focusClass, sizeof(focusClass));
        if (::GetActiveWindow() != nullptr)
            ::GetClassNameA(::GetActiveWindow(), activeClass, sizeof(activeClass));
        seen.keyboard = std::string("focus ") + focusClass + ", active " + activeClass +
                        (::GetActiveWindow() == box->m_hWnd ? " (the box)" : "") +
                        (::GetActiveWindow() == seen.frame ? " (the host)" : "");
        char title[64] = {};
        ::GetWindowTextA(::GetActiveWindow(), title, sizeof(title));
        seen.keyboard += std::string(" '") + title + "'";
        // With no window of the keyboard's, the system gives the key to the active window
        // as a system key.
        const HWND to = focus != nullptr ? focus : ::GetActiveWindow();
        ::PostMessageA(to, focus != nullptr ? WM_KEYDOWN : WM_SYSKEYDOWN, VK_ESCAPE, 0x00010001);
        ::PostMessageA(to, focus != nullptr ? WM_KEYUP : WM_SYSKEYUP, VK_ESCAPE, 0xC0010001);
    }
    if (seen.cancelAfter >= 0 && !seen.cancelled && count >= seen.cancelAfter && cancel != nullptr) {
        seen.cancelled = true;
        ::PostMessageA(cancel->m_hWnd, BM_CLICK, 0, 0);
    }
}

class RackDropLoad : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(host.Open());
        host.FitFrameToEditor();
        g_seen = tSeen();
        g_seen.editor = host.Window();
        g_seen.frame = host.Frame();
    }
    void TearDown() override
    {
        host.Close();
        CKorvelRegistryTest::TearDown();
    }

    CMPort* Port() const { return host.Plugin()->GetEngineClient()->GetPort(0); }
    CInstrumentList* List() const { return host.Plugin()->GetEngineClient()->GetInstrumentList(); }

    // Members of the stack on the channel (1 for a single instrument, 0 for none).
    size_t Playing(int channel) const
    {
        CLXInstrument* held = Port()->GetChannelInstrument(channel);
        if (held == nullptr)
            return 0;
        if (!held->IsStack())
            return 1;
        size_t count = 0;
        size_t it = 0;
        for (CLXInstrument* m = held->GetFirstStackMember(&it); m != nullptr;
             m = held->GetNextStackMember(&it))
            ++count;
        return count;
    }

    // Drops the data on the name of the first strip, as the system's drag loop does,
    // with the load watched from a timer.
    DWORD Drop(CFakeDataObject& data)
    {
        CInstrumentStripWnd* strip = host.Window()->GetRack()->GetStrip(0);
        CRect name;
        strip->GetControl(CInstrumentStripWnd::kNameId)->GetWindowRect(&name);
        const POINTL at{(name.left + name.right) / 2, (name.top + name.bottom) / 2};
        IDropTarget* target = host.Window()->GetRack()->GetDropTarget().GetInterface();
        target->AddRef();
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(&data, MK_LBUTTON, at, &effect);
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &WatchLoad);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->Drop(&data, MK_LBUTTON, at, &effect);
        ::KillTimer(nullptr, timer);
        boxesInsideDrop = CMessageBoxRecorder::Boxes().size();
        target->Release();
        PumpMessages();
        return effect;
    }

    // `count` instrument files named by `pattern` ("Piece %03d.vxa" of 0, 1, ...), each
    // with an instrument id of its own.
    std::vector<std::string> WriteInstruments(const char* pattern, int count)
    {
        std::vector<std::string> names;
        for (int n = 0; n < count; ++n) {
            char name[32] = {};
            std::snprintf(name, sizeof(name), pattern, n);
            names.push_back(dir.File(name));
            EXPECT_TRUE(WriteBytesToFile(names.back(), InstrumentWithId(n + 1))) << names.back();
        }
        return names;
    }

    // The drop's boxes came after its call returned, owned by the host's window.
    void ExpectBoxesAfterTheDropOwnedByTheHost() const
    {
        EXPECT_EQ(0u, boxesInsideDrop) << "a box was shown inside the drop call";
        for (const tRecordedBox& box : CMessageBoxRecorder::Boxes())
            EXPECT_EQ(host.Frame(), box.owner) << box.text;
    }

    size_t boxesInsideDrop = 0;

    CTempDir dir;
    CEditorTestHost host;
};

// 500 instruments dropped at once: the 255 a strip shows load, the box counts them as
// they load, the host's window takes no input meanwhile, and Cancel stops the load at
// the file being read; the files loaded stay on the channel as one stack, and the user is
// told how many were left, and which a strip could not take.
TEST_F(RackDropLoad, AFiveHundredFileDropShowsProgressAndStopsAtCancel)
{
    constexpr int kFiles = 500;
    constexpr int kTaken = 255;
    const std::vector<std::string> names = WriteInstruments("Piece %03d.vxa", kFiles);
    CFakeDataObject data;
    data.Offer(CF_HDROP, NarrowFileDrop(names));
    g_seen.files = kTaken;
    g_seen.cancelAfter = 40;
    const DWORD effect = Drop(data);

    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), effect) << "files were loaded";
    EXPECT_TRUE(g_seen.boxShown) << "no progress box while the files loaded";
    EXPECT_TRUE(g_seen.hadCancel) << "the box of a load of many files has a Cancel";
    EXPECT_FALSE(g_seen.frameTookInput) << "the host's window took input while the files loaded";
    EXPECT_TRUE(::IsWindowEnabled(host.Frame())) << "the host's window takes input again";
    EXPECT_GE(g_seen.ticks, 3) << "the load did not serve the host's messages";
    EXPECT_FALSE(g_seen.countWentBack);
    // Each counted line names the file being loaded: the n-th file is "Piece n-1".
    int counted = 0;
    for (const std::string& line : g_seen.lines) {
        int shown = 0;
        int piece = -1;
        if (std::sscanf(line.c_str(), "%d of 255: Piece %d.vxa", &shown, &piece) != 2)
            continue;
        ++counted;
        EXPECT_EQ(shown - 1, piece) << line;
    }
    EXPECT_GE(counted, 3) << "the box never named the file being loaded";
    EXPECT_TRUE(g_seen.cancelled) << "the box never counted 40 files";
    EXPECT_TRUE(g_seen.shot);
    EXPECT_TRUE(g_seen.cancelInside) << "the Cancel button lies outside the box";
    EXPECT_TRUE(g_seen.lineInked) << "the box's line shows no text";
    EXPECT_EQ(nullptr, host.Window()->Loads().GetProgressBox());

    // What loaded stays, as one stack: more than the box counted when Cancel was
    // pressed, far fewer than were dropped.
    const size_t loaded = Playing(0);
    EXPECT_GE(loaded, 40u);
    EXPECT_LT(loaded, static_cast<size_t>(kTaken));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    char expected[200] = {};
    std::snprintf(
        expected, sizeof(expected),
        "%u of the 500 files dropped were loaded.\r\nThe load was cancelled before %u of them.\r\n\r\n"
        "Not loaded:\r\nPiece 255.vxa: a strip shows at most 255 instruments\r\n",
        static_cast<unsigned>(loaded), static_cast<unsigned>(kTaken - loaded));
    const std::string text = CMessageBoxRecorder::Boxes()[0].text;
    EXPECT_EQ(0u, text.find(expected)) << text;
    EXPECT_NE(std::string::npos, text.find("\r\n... and 233 more.")) << text;
    // The newest loaded file heads the recent list.
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    EXPECT_EQ(names[loaded - 1] + "|-1|", entry);
    EXPECT_FALSE(host.Window()->IsBusy());
    EXPECT_FALSE(host.Window()->GetStatusBarManager().IsLoading());
}

// Every file of a drop that does not load is named with its reason, and what can load
// does: copies of one instrument add it once, a name given twice loads once, a name the
// code page cannot spell loads through its short name.
TEST_F(RackDropLoad, WhatADropLeavesIsToldFileByFileWithItsReason)
{
    const std::string first = dir.File("Copy 1.vxa");
    ASSERT_TRUE(WriteBytesToFile(first, InstrumentWithId(7)));
    ASSERT_TRUE(WriteBytesToFile(dir.File("Copy 2.vxa"), InstrumentWithId(7)));
    ASSERT_TRUE(WriteBytesToFile(dir.File("Other.vxa"), InstrumentWithId(8)));
    ASSERT_TRUE(WriteBytesToFile(dir.File("notes.txt"), {'h', 'i'}));
    // A path of 257 characters (a file of a long name).
    const std::string longPath = dir.File(std::string(257 - dir.Path().size() - 5, 'L') + ".vxa");
    ASSERT_EQ(257u, longPath.size());
    ASSERT_TRUE(WriteBytesToFile(longPath, InstrumentWithId(9)));
    // "Violin-01.vxa" in Cyrillic letters: loaded through its short name.
    const std::wstring cyrillic = Widen(dir.Path()) + L"\\\x0421\x043A\x0440\x0438\x043F\x043A\x0430-01.vxa";
    const std::vector<uint8_t> bytes = InstrumentWithId(10);
    HANDLE file = ::CreateFileW(cyrillic.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);

    // A file of 2 GB of zeros (a download never written whole): refused at its first bytes
    // with the others loading, where it once held the load for most of an hour.
    const std::string zeros = dir.File("Zeros.vxa");
    HANDLE empty = ::CreateFileA(zeros.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, empty);
    LARGE_INTEGER end{};
    end.QuadPart = int64_t(1) << 31;
    ASSERT_TRUE(::SetFilePointerEx(empty, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(empty));
    ::CloseHandle(empty);

    CFakeDataObject data;
    data.Offer(
        CF_HDROP,
        WideFileDrop({Widen(first), Widen(dir.File("Copy 2.vxa")), Widen(dir.File("Other.vxa")),
                      Widen(dir.File("other.VXA")), Widen(dir.File("Gone.vxa")), Widen(dir.File("notes.txt")),
                      Widen(longPath), cyrillic, Widen(dir.Path()) + L"\\\x4E2D\x6587.vxa", Widen(zeros)}));
    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), Drop(data));

    EXPECT_TRUE(g_seen.boxShown);
    EXPECT_EQ(3u, Playing(0)) << "Copy 1, Other and the Cyrillic name, once each";
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    const std::string text = CMessageBoxRecorder::Boxes()[0].text;
    const char* lines[] = {
        "3 of the 10 files dropped were loaded.",
        "Not loaded:",
        "??.vxa: the file could not be found",
        "notes.txt: it is not an instrument file or a performance",
        "other.VXA: it was named twice in the drop",
        ": its path is longer than 255 characters",
        "Gone.vxa: the file could not be found",
        "Copy 2.vxa: it holds the same instrument as Copy 1.vxa",
        "Zeros.vxa: it is not an instrument file, or it is damaged",
    };
    for (const char* line : lines)
        EXPECT_NE(std::string::npos, text.find(line)) << "missing \"" << line << "\" in:\n" << text;
    ExpectBoxesAfterTheDropOwnedByTheHost();
    // The Cyrillic file was opened by its short name, which the recent list keeps.
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    EXPECT_NE(std::string::npos, entry.find('~')) << entry;
    EXPECT_EQ(std::string::npos, entry.find('?')) << entry;
}

// One file whose name the load cannot take is refused with its reason, not taken and
// then reported as a file that is not there: a path of 256 to 259 characters (the
// load request holds 255); a name the code page cannot spell with no file behind it is
// told as a file that cannot be found.
TEST_F(RackDropLoad, ANameTheLoadCannotTakeIsRefusedWithItsReason)
{
    for (size_t length : {256u, 259u}) {
        CMessageBoxRecorder::Reset();
        const std::string path = dir.File(std::string(length - dir.Path().size() - 5, 'n') + ".vxa");
        ASSERT_EQ(length, path.size());
        ASSERT_TRUE(WriteBytesToFile(path, InstrumentWithId(int(length))));
        CFakeDataObject data;
        data.Offer(CF_HDROP, NarrowFileDrop({path}));
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), Drop(data)) << length;
        EXPECT_EQ(0u, Playing(0)) << length;
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << length;
        EXPECT_EQ("The path " + path +
                      " is too long: a file to load may have a path of at most 255 characters.\r\n"
                      "Move the file to a folder nearer the top of the drive, or give it a shorter name.",
                  CMessageBoxRecorder::Boxes()[0].text);
        // The browser's request takes the same road and is told the same.
        CMessageBoxRecorder::Reset();
        EXPECT_FALSE(host.Window()->Loads().LoadFileOntoChannel(path.c_str(), 1, -1, false, 1)) << length;
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << length;
        EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find("is too long")) << length;
        EXPECT_EQ(0u, Playing(1)) << length;
    }
    // A name the code page cannot spell that no file has is a file that cannot be found.
    CMessageBoxRecorder::Reset();
    CFakeDataObject data;
    data.Offer(CF_HDROP, WideFileDrop({Widen(dir.Path()) + L"\\\x4E2D\x6587.vxa"}));
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), Drop(data));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("The file could not be found: " + dir.Path() + "\\??.vxa",
              CMessageBoxRecorder::Boxes()[0].text);
}

// A file crafted of tiny chunks (64 MB of chunks of size 0) dropped beside a real one:
// the real one loads, the crafted one is told as no instrument file after no more chunk
// headers than the reader's bounds let each of its readers read (the drop's look at
// its instrument list, the load), where each once walked all eight million of them and
// held the host's window for most of a minute.
TEST_F(RackDropLoad, AFileOfTinyChunksIsRefusedAfterTheReadersBound)
{
    const std::string real = dir.File("Real.vxa");
    ASSERT_TRUE(WriteBytesToFile(real, InstrumentWithId(21)));
    const std::string tiny = dir.File("Tiny.vxa");
    ASSERT_TRUE(WriteBytesToFile(tiny, MakeTinyChunkForm("DLS ", 64u << 20)));
    CFakeDataObject data;
    data.Offer(CF_HDROP, WideFileDrop({Widen(tiny), Widen(real)}));
    const uint64_t before = CRiffFile::ChunkHeadersRead();
    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), Drop(data));
    const uint64_t read = CRiffFile::ChunkHeadersRead() - before;
    EXPECT_LE(read, uint64_t(4 * CRiffFile::kMaxChunksSkipped))
        << "the readers walked on into the tiny chunks";
    EXPECT_EQ(1u, Playing(0));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    const std::string text = CMessageBoxRecorder::Boxes()[0].text;
    EXPECT_NE(std::string::npos, text.find("Tiny.vxa: it is not an instrument file, or it is damaged"))
        << text;
    ExpectBoxesAfterTheDropOwnedByTheHost();
}

// 300 instruments dropped on one strip: the strip's stack takes the 255 a strip shows,
// and the user is told which were left out, where all 300 once loaded and the rest could
// be neither seen, chosen nor unloaded.
TEST_F(RackDropLoad, AStripTakesNoMoreInstrumentsThanItShowsAndSaysWhichWereLeft)
{
    constexpr int kFiles = 300;
    const std::vector<std::string> names = WriteInstruments("Part %03d.vxa", kFiles);
    CFakeDataObject data;
    data.Offer(CF_HDROP, NarrowFileDrop(names));
    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), Drop(data));
    EXPECT_EQ(255u, Playing(0));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    const std::string text = CMessageBoxRecorder::Boxes()[0].text;
    EXPECT_EQ(0u, text.find("255 of the 300 files dropped were loaded.\r\n\r\nNot loaded:\r\n"
                            "Part 255.vxa: a strip shows at most 255 instruments\r\n"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("Part 266.vxa: a strip shows at most 255 instruments\r\n... and 33 more."))
        << text;
}

// Escape cancels a load as Cancel does: the box takes the keyboard from the host's
// window (which takes no input meanwhile), and the key, typed wherever the keyboard is,
// stops the load at the file being read, where it once went to a window that could not
// use it and the load ran on.
TEST_F(RackDropLoad, EscapeCancelsALoad)
{
    constexpr int kFiles = 120;
    const std::vector<std::string> names = WriteInstruments("Key %03d.vxa", kFiles);
    CFakeDataObject data;
    data.Offer(CF_HDROP, NarrowFileDrop(names));
    g_seen.files = kFiles;
    g_seen.escapeAfter = 10;
    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), Drop(data));
    ASSERT_TRUE(g_seen.escaped) << "the box never counted 10 files";

    const size_t loaded = Playing(0);
    EXPECT_GE(loaded, 10u);
    EXPECT_LT(loaded, static_cast<size_t>(kFiles))
        << "Escape did not stop the load (" << g_seen.keyboard << ")";
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find("The load was cancelled before"))
        << CMessageBoxRecorder::Boxes()[0].text;
    EXPECT_TRUE(::IsWindowEnabled(host.Frame())) << "the host's window takes input again";
}

} // namespace
