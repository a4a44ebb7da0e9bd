// Images and the colour scheme: the lookup from loose files to resources, the loaders'
// memory, class-wide image sets, the text copies and the scheme's table.
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/TextCopy.h"

#include <gtest/gtest.h>

#include <cstring>

using tktest::CLooseImage;
using tktest::ProgramFolder;

namespace {

// A picture of the build's art, compiled into this program as "RES\\PNGS\\LEDYELLOWON.PNG"
// (13 x 13) and again under the integer id 101.
const wchar_t* const kLed = L"res\\pngs\\LedYellowOn.png";
constexpr int kIntegerId = 101;

std::wstring ParentOf(const std::wstring& folder)
{
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring CurrentDirectory()
{
    wchar_t dir[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, dir);
    return dir;
}

struct Size
{
    UINT width;
    UINT height;
};

Size SizeOf(const CBitmapLoader& loader)
{
    Gdiplus::Bitmap* image = loader.GetImage();
    return image != nullptr ? Size{image->GetWidth(), image->GetHeight()} : Size{0, 0};
}

} // namespace

TEST(BitmapResLoader, WithoutLooseFilesAnImageComesFromTheResourceOfItsName)
{
    CBitmapResLoader loader;
    ASSERT_TRUE(loader.LoadFromModule(kLed, L"PNG", true));
    EXPECT_EQ(13u, SizeOf(loader).width);
    EXPECT_EQ(13u, SizeOf(loader).height);
    // Resource names are compared without regard to case.
    CBitmapResLoader upper;
    EXPECT_TRUE(upper.LoadFromModule(L"RES\\PNGS\\LEDYELLOWON.PNG", L"PNG", true));
}

TEST(BitmapResLoader, ALooseFileBesideTheLibraryOrOneFolderUpTakesPrecedence)
{
    const std::wstring before = CurrentDirectory();
    {
        CLooseImage parent(ParentOf(ProgramFolder()), L"LedYellowOn.png", 3, 5, 0xFFFF00FF);
        ASSERT_TRUE(parent.Written());
        CBitmapResLoader loader;
        ASSERT_TRUE(loader.LoadFromModule(kLed, L"PNG", true));
        EXPECT_EQ(3u, SizeOf(loader).width);
        EXPECT_EQ(5u, SizeOf(loader).height);
        Gdiplus::Color pixel;
        loader.GetImage()->GetPixel(1, 1, &pixel);
        EXPECT_EQ(0xFFFF00FFu, pixel.GetValue());

        // Beside the library comes before one folder up.
        CLooseImage beside(ProgramFolder(), L"LedYellowOn.png", 4, 6, 0xFF00FF00);
        ASSERT_TRUE(beside.Written());
        ASSERT_TRUE(loader.LoadFromModule(kLed, L"PNG", true));
        EXPECT_EQ(4u, SizeOf(loader).width);

        // Not relative: the file step tests the name as it stands, against the current
        // directory.
        ASSERT_TRUE(::SetCurrentDirectoryW(ParentOf(ProgramFolder()).c_str()));
        ASSERT_TRUE(loader.LoadFromModule(kLed, L"PNG", false));
        EXPECT_EQ(3u, SizeOf(loader).width);
        ASSERT_TRUE(::SetCurrentDirectoryW(before.c_str()));

        // The loose file was read into memory: it may be replaced while the image lives.
        ASSERT_TRUE(loader.LoadFromModule(kLed, L"PNG", true));
        EXPECT_TRUE(::DeleteFileW((ProgramFolder() + L"\\res\\pngs\\LedYellowOn.png").c_str()));
    }
    // The lookup builds full paths and never moves the process's current directory.
    EXPECT_EQ(before, CurrentDirectory());
}

TEST(BitmapResLoader, AnAbsolutePathIsLoadedAsItStands)
{
    CLooseImage file(ProgramFolder(), L"TkAbsolute.png", 7, 2, 0xFF102030);
    ASSERT_TRUE(file.Written());
    CBitmapResLoader loader;
    EXPECT_TRUE(loader.LoadFromFile((ProgramFolder() + L"\\res\\pngs\\TkAbsolute.png").c_str(), true));
    EXPECT_EQ(7u, SizeOf(loader).width);
}

TEST(BitmapResLoader, AnIntegerResourceIdSkipsTheFileStep)
{
    CLooseImage beside(ProgramFolder(), L"LedYellowOn.png", 4, 6, 0xFF00FF00);
    ASSERT_TRUE(beside.Written());
    CBitmapResLoader loader;
    ASSERT_TRUE(loader.Load(MAKEINTRESOURCEW(kIntegerId), L"PNG", ::GetModuleHandleW(nullptr), true));
    EXPECT_EQ(13u, SizeOf(loader).width);
}

TEST(BitmapResLoader, ANameThatIsNeitherFileNorResourceLeavesTheLoaderEmpty)
{
    CBitmapResLoader loader;
    ASSERT_TRUE(loader.LoadFromModule(kLed, L"PNG", true));
    EXPECT_FALSE(loader.LoadFromModule(L"res\\pngs\\NoSuchPicture.png", L"PNG", true));
    EXPECT_EQ(nullptr, loader.GetImage());
    EXPECT_FALSE(loader.Load(nullptr, L"PNG", nullptr, true));
    EXPECT_FALSE(loader.Load(kLed, L"NOTPNG", nullptr, true));
    EXPECT_EQ(nullptr, loader.GetImage());
}

TEST(BitmapResLoader, MemoryImagesAreCopiedAndBadBytesRefused)
{
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(kIntegerId), L"PNG");
    ASSERT_NE(nullptr, res);
    const DWORD size = ::SizeofResource(module, res);
    std::vector<BYTE> bytes(size);
    std::memcpy(bytes.data(), ::LockResource(::LoadResource(module, res)), size);

    CBitmapResLoader loader;
    EXPECT_FALSE(loader.LoadFromMemory(nullptr, 10));
    EXPECT_FALSE(loader.LoadFromMemory(bytes.data(), 0));
    ASSERT_TRUE(loader.LoadFromMemory(bytes.data(), size));
    // The loader keeps its own copy.
    std::fill(bytes.begin(), bytes.end(), BYTE{0});
    Gdiplus::Color pixel;
    EXPECT_EQ(Gdiplus::Ok, loader.GetImage()->GetPixel(6, 6, &pixel));
    EXPECT_EQ(13u, SizeOf(loader).width);
    // A damaged picture is refused and leaves nothing behind.
    EXPECT_FALSE(loader.LoadFromMemory(bytes.data(), size));
    EXPECT_EQ(nullptr, loader.GetImage());
    loader.Free();
    loader.Free();
}

TEST(BitmapResLoader, TheResourceModuleNameChoosesTheLibrary)
{
    EXPECT_EQ(::GetModuleHandleW(nullptr), GetResourceModule());
    SetResourceModuleName(L"kernel32.dll");
    EXPECT_EQ(::GetModuleHandleW(L"kernel32.dll"), GetResourceModule());
    CBitmapResLoader loader;
    EXPECT_FALSE(loader.LoadFromModule(kLed, L"PNG", true));
    SetResourceModuleName(L"");
    EXPECT_TRUE(loader.LoadFromModule(kLed, L"PNG", true));
}

TEST(SharedImages, ObjectsOfAClassShareOneLoadedSet)
{
    CSharedImages images({kLed, L"", L"res\\pngs\\NoSuchPicture.png"});
    EXPECT_EQ(nullptr, images.GetLoader(0));
    images.AddRef();
    CBitmapResLoader* first = images.GetLoader(0);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(nullptr, images.GetImage(0));
    // No loader for an empty name; a failed load keeps a loader without an image.
    EXPECT_EQ(nullptr, images.GetLoader(1));
    ASSERT_NE(nullptr, images.GetLoader(2));
    EXPECT_EQ(nullptr, images.GetImage(2));
    EXPECT_EQ(nullptr, images.GetImage(99));
    {
        CSharedImagesUser second(images);
        EXPECT_EQ(2, images.GetUsers());
        EXPECT_EQ(first, images.GetLoader(0));
    }
    // Deleting one keeps the images; the last one frees them.
    EXPECT_EQ(first, images.GetLoader(0));
    images.Release();
    EXPECT_EQ(0, images.GetUsers());
    EXPECT_EQ(nullptr, images.GetLoader(0));
    images.Release();
    EXPECT_EQ(0, images.GetUsers());
}

// Two tables naming one picture share its decoded bitmap, which stays while either
// table has users and goes with the last of them.
TEST(SharedImages, TablesNamingOnePictureDecodeItOnce)
{
    CSharedImages first({kLed});
    CSharedImages second({L"res\\pngs\\NoSuchPicture.png", kLed});
    first.AddRef();
    second.AddRef();
    ASSERT_NE(nullptr, first.GetImage(0));
    EXPECT_EQ(first.GetImage(0), second.GetImage(1));
    first.Release();
    ASSERT_NE(nullptr, second.GetImage(1));
    EXPECT_GT(second.GetImage(1)->GetWidth(), 0u) << "the picture outlives the first table's last user";
    second.Release();
    EXPECT_EQ(nullptr, second.GetImage(1));
}

// While keeping is on (the editor's UI is up), a picture whose last table let go stays
// decoded and the next table to name it takes the same bitmap: closing and opening again
// and again decodes nothing and holds no more; ending the keeping frees what no table uses.
TEST(SharedImages, KeptPicturesServeTheNextOpenAndGoWhenKeepingEnds)
{
    const int before = CountSharedPictures();
    KeepSharedPictures(true);
    CSharedImages table({kLed, L"res\\pngs\\NoSuchPicture.png"});
    table.AddRef();
    const Gdiplus::Bitmap* decoded = table.GetImage(0);
    ASSERT_NE(nullptr, decoded);
    table.Release();
    EXPECT_EQ(nullptr, table.GetImage(0)) << "a table without users holds nothing";
    EXPECT_EQ(before + 2, CountSharedPictures());
    for (int round = 0; round < 10; ++round) {
        table.AddRef();
        EXPECT_EQ(decoded, table.GetImage(0)) << "round " << round;
        table.Release();
    }
    EXPECT_EQ(before + 2, CountSharedPictures());
    KeepSharedPictures(false);
    EXPECT_EQ(before, CountSharedPictures());
}

TEST(TextCopy, CopiesAreBoundedAndTerminated)
{
    wchar_t wide[8];
    EXPECT_EQ(5u, CopyNarrowToWide(wide, "knobs"));
    EXPECT_STREQ(L"knobs", wide);

    struct Case
    {
        const char* text;
        size_t count;
        size_t copied;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"abc", 8, 3, L"abc"}, {"abcdefgh", 4, 3, L"abc"}, {"abcd", 5, 4, L"abcd"},
        {"", 4, 0, L""},       {"abc", 1, 0, L""},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(wide), std::end(wide), L'#');
        EXPECT_EQ(c.copied, CopyNarrowToWideN(wide, c.text, c.count)) << c.text << " " << c.count;
        EXPECT_STREQ(c.expected, wide);
    }
    std::fill(std::begin(wide), std::end(wide), L'#');
    EXPECT_EQ(0u, CopyNarrowToWideN(wide, "abc", 0));
    EXPECT_EQ(L'#', wide[0]);

    char narrow[6];
    EXPECT_EQ(5u, CopyWideToNarrowN(narrow, L"caption", sizeof(narrow)));
    EXPECT_STREQ("capti", narrow);
    // Each character keeps its low byte.
    EXPECT_EQ(2u, CopyWideToNarrowN(narrow, L"\x00E9\x0141", sizeof(narrow)));
    EXPECT_EQ('\xE9', narrow[0]);
    EXPECT_EQ('\x41', narrow[1]);
    // Characters above 0x7F made wide from narrow text keep their byte value.
    EXPECT_EQ(1u, CopyNarrowToWide(wide, "\xE9"));
    EXPECT_EQ(0xE9, wide[0]);
}

TEST(SkinColors, TheSchemeHoldsTwelveNamedColours)
{
    DeleteSkinColors();
    CSkinColors* scheme = GetSkinColors();
    ASSERT_NE(nullptr, scheme);
    EXPECT_EQ(scheme, GetSkinColors());
    struct Row
    {
        const wchar_t* name;
        uint32_t argb;
    };
    const Row rows[] = {
        {L"Strips Background", 0xFF787892},
        {L"Strips Background Active", 0xFF8A8AA4},
        {L"Strips Shadow Dark", 0xE1000000},
        {L"Strips Shadow Light", 0xFF787892},
        {L"Strip Default Gradient Start", 0x08000501},
        {L"Strip Default Gradient End", 0x58000201},
        {L"Strip Default Sel Gradient Start", 0x68000501},
        {L"Strip Default Sel Gradient End", 0x98000201},
        {L"Strip Default Foc Gradient Start", 0x48000501},
        {L"Strip Default Foc Gradient End", 0x78000201},
        {L"Strip Target Highlight", 0x874AFFFB},
        {L"Control Text", 0xFF282828},
    };
    ASSERT_EQ(static_cast<size_t>(CSkinColors::kColorCount), std::size(rows));
    for (int i = 0; i < CSkinColors::kColorCount; ++i) {
        EXPECT_EQ(rows[i].argb, scheme->GetColor(i)) << i;
        EXPECT_EQ(rows[i].name, scheme->GetColorName(i)) << i;
    }
    EXPECT_EQ(scheme->GetColor(CSkinColors::kStripsBackground),
              scheme->GetColor(CSkinColors::kStripsShadowLight));
    EXPECT_EQ(0u, scheme->GetColor(12));
    EXPECT_EQ(0u, scheme->GetColor(-1));
    EXPECT_TRUE(scheme->GetColorName(12).empty());
    scheme->SetColorName(12, L"out of range");
    scheme->SetColor(12, 1);
    EXPECT_FALSE(scheme->m_fastDrawing);
    EXPECT_TRUE(scheme->m_detailDrawing);

    // A name not yet given reads "--".
    CSkinColors fresh;
    fresh.SetColorName(2, nullptr);
    EXPECT_EQ(L"", fresh.GetColorName(2));

    DeleteSkinColors();
    EXPECT_EQ(0xFF787892u, GetSkinColors()->GetColor(0));
}

TEST(SkinColors, FastDrawingForcesHighSpeedSmoothing)
{
    CSkinColors* scheme = GetSkinColors();
    EXPECT_EQ(4, scheme->GetSmoothingMode(4));
    EXPECT_EQ(1, scheme->GetSmoothingMode(1));
    scheme->m_fastDrawing = true;
    EXPECT_EQ(1, scheme->GetSmoothingMode(4));
    EXPECT_EQ(1, scheme->GetSmoothingMode(0));
    scheme->m_fastDrawing = false;
}
