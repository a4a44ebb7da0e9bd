// The organiser's Export and Import of preset bundles as the user meets them: the import
// options dialog (its caption and message, the overwrite box only for merging), the
// messages of bundles that cannot be imported, and the report of refused presets. The
// instance's own content manager runs them, over the user presets of its product.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetFile.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/presets/UserPresetsTest.h"
#include "ui/window/presets/ImportOptionsDlg.h"
#include "ui/window/presets/PresetBundleCommands.h"

namespace {

// Chunks, banks and whole forms all share this type, so the builders below can nest one inside
// another.
typedef std::vector<uint8_t> Bytes;

// At most 511 characters come back; a window without text gives an empty string.
std::string TextOf(HWND hwnd)
{
    char text[512] = {};
    ::GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// Clicks a radio button or box as the dialog's buttons tell their dialog.
void Click(HWND dialog, int id)
{
    // A real button passes its own handle in the notification, so the message sent below carries
    // it too.
    HWND button = ::GetDlgItem(dialog, id);
    // Setting a check from code sends no BN_CLICKED. The state is therefore changed first and the
    // notification sent after it, so the dialog's handler already reads the new state. The
    // overwrite box toggles; a radio button clears the rest of its group.
    if (id == IDC_IMPORT_OVERWRITE)
        ::CheckDlgButton(dialog, id, ::IsDlgButtonChecked(dialog, id) ? BST_UNCHECKED : BST_CHECKED);
    else
        ::CheckRadioButton(dialog, IDC_IMPORT_REPLACE, IDC_IMPORT_MERGE, id);
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Every test starts with "Warm" in bank "Pads", holding Preset(1), and "Solo" in no bank, holding
// Preset(2). Bundles come from an export or are put together chunk by chunk, which allows contents
// that an export of these presets would not give.
class CPresetBundleCommandsTest : public CUserPresetsTest
{
protected:
    void SetUp() override
    {
        CUserPresetsTest::SetUp();
        Write("Warm", "Pads", 1);
        Write("Solo", "", 2);
        // The content manager has to take up the two new files before its count can be relied on.
        content->Rescan();
        ASSERT_EQ(2, content->GetUserPresetCount());
    }
    void TearDown() override
    {
        // The hooks capture locals of the test body by reference, and those are gone by now, so no
        // dialog may reach a hook after this point.
        AfxSetDialogHook(nullptr);
        CUserPresetsTest::TearDown();
    }
    // Read from the content manager, so that a bundle built with Maker() and Product() counts as
    // this product's own.
    std::string Product() const { return content->GetProductInfo()->szProductName; }
    std::string Maker() const { return content->GetProductInfo()->szManufacturer; }
    // The version, maker and product chunks come first and the banks follow in the order given,
    // inside one "VXPB" form.
    Bytes Bundle(const std::string& maker, const std::string& product, const std::vector<Bytes>& banks) const
    {
        std::vector<Bytes> chunks = {MakeChunk("vers", CByteWriter().U32(0)),
                                     MakeChunk("mfgr", CByteWriter().Chars(maker.c_str())),
                                     MakeChunk("prod", CByteWriter().Chars(product.c_str()))};
        chunks.insert(chunks.end(), banks.begin(), banks.end());
        return MakeForm("VXPB", chunks);
    }
    // The bank's name chunk comes first, then one "pset" list per preset with its name and data.
    // Without presets only the name is left, which is how the "no presets" case is made.
    static Bytes Bank(const char* name, const std::vector<std::pair<const char*, Bytes>>& presets)
    {
        std::vector<Bytes> children = {MakeChunk("INAM", CByteWriter().Chars(name))};
        for (const auto& p : presets)
            children.push_back(MakeList(
                "pset", {MakeChunk("INAM", CByteWriter().Chars(p.first)), MakeChunk("data", p.second)}));
        return MakeList("bank", children);
    }

    CTempDir dir;
};

// A round trip: export, change one preset on disk, import the bundle over it, and then the same
// import cancelled.
TEST_F(CPresetBundleCommandsTest, ImportAsksReplaceOrMergeAndMergesWithOverwrite)
{
    CPresetBundleCommands commands(*content, nullptr);
    const std::string path = dir.File("Mine.vxipsets");
    ASSERT_TRUE(commands.ExportFile(path.c_str()));
    // "Warm" now differs from the copy in the bundle, so Preset(1) can only come back if the
    // import really overwrites the file.
    ASSERT_EQ(1,
              content->WritePresetFile("Warm", "Pads", Preset(9).data(), uint32_t(Preset(9).size()), true));

    int shown = 0;
    // The hook runs while ImportFile waits on its modal dialog. The IDOK sent at its end is what
    // lets the import go on.
    AfxSetDialogHook([&](CDialog& dialog) {
        ++shown;
        HWND hwnd = dialog.m_hWnd;
        EXPECT_EQ("Import options - Mine.vxipsets", TextOf(hwnd));
        // The two presets are Pads\Warm and Solo; those without a bank count as a bank of their
        // own, which makes two.
        EXPECT_EQ("This file contains 2 preset(s) in 2 bank(s)",
                  TextOf(::GetDlgItem(hwnd, IDC_IMPORT_MESSAGE)));
        EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(hwnd, IDC_IMPORT_MERGE)) << "merge is the first choice";
        EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(hwnd, IDC_IMPORT_OVERWRITE));
        HWND overwrite = ::GetDlgItem(hwnd, IDC_IMPORT_OVERWRITE);
        EXPECT_TRUE(::IsWindowEnabled(overwrite));
        Click(hwnd, IDC_IMPORT_REPLACE);
        EXPECT_FALSE(::IsWindowEnabled(overwrite)) << "replacing leaves nothing to overwrite";
        ::UpdateWindow(hwnd);
        EXPECT_TRUE(shot::SaveWindow("presets", "import_options_replace", hwnd));
        // Visible faults: a text cut off by its control, the message not drawn.
        EXPECT_EQ(std::vector<std::string>(), shot::ClippedTexts(hwnd));
        EXPECT_GT(shot::TextPixels(::GetDlgItem(hwnd, IDC_IMPORT_MESSAGE)), 50);
        // The overwrite box shows greyed while replacing: far fewer dark pixels than when
        // it is enabled (checked below).
        const int greyed = shot::TextPixels(overwrite);
        // Going back to merging must enable the overwrite box again; the next click then turns it
        // from unchecked to checked, so OK imports with overwriting.
        Click(hwnd, IDC_IMPORT_MERGE);
        EXPECT_TRUE(::IsWindowEnabled(overwrite));
        Click(hwnd, IDC_IMPORT_OVERWRITE);
        ::UpdateWindow(hwnd);
        EXPECT_TRUE(shot::SaveWindow("presets", "import_options_merge", hwnd));
        EXPECT_GT(shot::TextPixels(overwrite), greyed + 50) << "the overwrite box drawn enabled";
        ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_TRUE(commands.ImportFile(path.c_str()));
    EXPECT_EQ(1, shown);
    // An import that takes every preset reports nothing.
    EXPECT_EQ(std::vector<std::string>(), BoxTexts());
    EXPECT_EQ(Preset(1), ReadFileBytes(user + "\\Pads\\Warm")) << "overwritten by the bundle's preset";
    EXPECT_EQ(Preset(2), ReadFileBytes(user + "\\Solo"));

    // Cancel changes nothing.
    ASSERT_EQ(1,
              content->WritePresetFile("Warm", "Pads", Preset(9).data(), uint32_t(Preset(9).size()), true));
    // This hook replaces the one above, so the checks on the dialog's look do not run a second
    // time.
    AfxSetDialogHook([&](CDialog& dialog) { ::SendMessage(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_FALSE(commands.ImportFile(path.c_str()));
    EXPECT_EQ(Preset(9), ReadFileBytes(user + "\\Pads\\Warm"));
}

// Each bundle must be refused with exactly one message and before the options dialog opens.
TEST_F(CPresetBundleCommandsTest, BundlesThatCannotBeImportedAreToldWithoutAsking)
{
    CPresetBundleCommands commands(*content, nullptr);
    int asked = 0;
    // Should a dialog open after all, it is cancelled, so the test fails on the count instead of
    // waiting for input.
    AfxSetDialogHook([&](CDialog& dialog) {
        ++asked;
        ::SendMessage(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    const std::string path = dir.File("In.vxipsets");
    Bytes truncated = Bundle(Maker(), Product(), {Bank("Pads", {{"Cold", Preset(3)}})});
    // Cutting the last 7 bytes leaves the sizes in the chunk headers pointing past the end of the
    // file.
    truncated.resize(truncated.size() - 7);
    struct tCase
    {
        const char* what;
        Bytes bytes;
        std::string text;
    };
    // "no presets" has two banks with nothing in them, "no version" is the right form without its
    // "vers" chunk, and "not a bundle" has another form type.
    const tCase cases[] = {
        {"another product", Bundle("Other Maker", "Other Product", {Bank("", {{"A", Preset(3)}})}),
         "This file contains presets saved from a different VXI-powered instrument (Other Maker Other Product).  "
         "These presets cannot be imported into this product."},
        {"no presets", Bundle(Maker(), Product(), {Bank("Pads", {}), Bank("", {})}),
         "This preset bundle file contains no presets."},
        {"no version", MakeForm("VXPB", {MakeChunk("mfgr", CByteWriter().Chars("A"))}),
         "Unrecognized file format"},
        {"not a bundle", MakeForm("WAVE", {}), "The preset bundle file could not be opened: " + path},
        {"truncated", truncated, "The preset bundle file is damaged and cannot be imported: " + path},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(WriteBytesToFile(path, c.bytes));
        EXPECT_FALSE(commands.ImportFile(path.c_str()));
        EXPECT_EQ(std::vector<std::string>{c.text}, BoxTexts());
    }
    EXPECT_EQ(0, asked);
    EXPECT_EQ(Preset(1), ReadFileBytes(user + "\\Pads\\Warm"));

    CMessageBoxRecorder::Reset();
    // The folder "Missing" is not created, so the output file cannot be opened.
    const std::string folder = dir.File("Missing") + "\\Out.vxipsets";
    EXPECT_FALSE(commands.ExportFile(folder.c_str()));
    EXPECT_EQ(std::vector<std::string>{"The output file could not be opened: " + folder}, BoxTexts());
}

// Only one of the bundle's three presets can be imported. Replacing is all or nothing and refuses
// the whole file, while merging takes the one and reports the other two.
TEST_F(CPresetBundleCommandsTest, RefusedPresetsAreReportedAndReplaceKeepsEveryPreset)
{
    CPresetBundleCommands commands(*content, nullptr);
    const std::string path = dir.File("Mixed.vxipsets");
    // "..\Up" would lead out of its bank's folder if used as a path. "Lost" has a good name itself
    // but falls with its bank "a:b".
    ASSERT_TRUE(WriteBytesToFile(path, Bundle(Maker(), Product(),
                                              {Bank("Pads", {{"..\\Up", Preset(4)}, {"Cold", Preset(5)}}),
                                               Bank("a:b", {{"Lost", Preset(6)}})})));
    // The hook reads this when the dialog opens, so changing it to 1 makes the second import
    // merge.
    int mode = 0;
    AfxSetDialogHook([&](CDialog& dialog) {
        Click(dialog.m_hWnd, mode == 0 ? IDC_IMPORT_REPLACE : IDC_IMPORT_MERGE);
        ::SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    const std::string refused =
        "Pads\\..\\Up: the name is not allowed (it contains one of \\ / : * ? \" < > |)\r\n"
        "a:b\\Lost: the bank's name is not allowed (it contains one of \\ / : * ? \" < > "
        "|)\r\n";
    EXPECT_FALSE(commands.ImportFile(path.c_str()));
    EXPECT_EQ(std::vector<std::string>{"Nothing was imported and your user presets were left as they are: 2 "
                                       "preset(s) of this file cannot be imported.\r\n\r\n" +
                                       refused},
              BoxTexts());
    EXPECT_EQ(Preset(1), ReadFileBytes(user + "\\Pads\\Warm"));
    EXPECT_EQ(Preset(2), ReadFileBytes(user + "\\Solo"));
    // Not even the importable preset was written.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((user + "\\Pads\\Cold").c_str()));

    CMessageBoxRecorder::Reset();
    mode = 1;
    // A merge that leaves presets out still counts as an import.
    EXPECT_TRUE(commands.ImportFile(path.c_str()));
    EXPECT_EQ(std::vector<std::string>{"2 preset(s) of this file were not imported.\r\n\r\n" + refused},
              BoxTexts());
    EXPECT_EQ(Preset(5), ReadFileBytes(user + "\\Pads\\Cold"));
    EXPECT_EQ(Preset(1), ReadFileBytes(user + "\\Pads\\Warm"));
    // The two presets from the start and "Cold" make three.
    EXPECT_EQ(3, content->GetUserPresetCount());
}

} // namespace
