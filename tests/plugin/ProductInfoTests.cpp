/*
 * Checks how the product block gets filled, once through the __productInfo export of VXI.dll and
 * once by calling GetProductInfo inside this program. Both tests first flood the block with 0xCC,
 * so a byte that the call leaves unwritten shows up as a failure. The expected four-character
 * codes are built with FourCC and the blank areas are searched with AllZero.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/ProductInfo.h"
#include "tests/support/TestFiles.h"

namespace {

// The first character lands in the top byte, so FourCC("KRVL") is 0x4B52564C. The inner casts to
// uint8_t keep a character above 0x7F from spreading its sign into the other bytes.
uint32_t FourCC(const char* c)
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint8_t(c[3]);
}

bool AllZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

} // namespace

TEST(ProductInfo, TheInstrumentLibraryFillsTheBlockFromItsResource)
{
    HMODULE lib = LoadLibraryA(BinaryPath("VXI.dll").c_str());
    ASSERT_NE(nullptr, lib);
    // Through void(*)() so the compiler accepts the cast from FARPROC.
    auto entry = reinterpret_cast<int(__cdecl*)(void*)>(
        reinterpret_cast<void (*)()>(GetProcAddress(lib, "__productInfo")));
    ASSERT_NE(nullptr, entry);

    // A null block is refused with 0, while a filled one gives 1 below.
    EXPECT_EQ(0, entry(nullptr));

    tProductInfo info;
    memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(1, entry(&info));
    EXPECT_TRUE(AllZero(info.bIdentity, sizeof info.bIdentity));
    EXPECT_STREQ("VXI", info.szProductName);
    EXPECT_STREQ("Korvel", info.szManufacturer);
    EXPECT_STREQ("VXI", info.szShortName);
    EXPECT_STREQ("VXI", info.szAlternateName);
    EXPECT_EQ(FourCC("KRVL"), info.dwMakerCode[0]);
    EXPECT_EQ(FourCC("KRVL"), info.dwMakerCode[1]);
    EXPECT_EQ(FourCC("VXIx"), info.dwProductCode[0]);
    EXPECT_EQ(FourCC("VXIx"), info.dwProductCode[1]);
    // Multi-character constants are stored little-endian: the characters reversed.
    EXPECT_EQ(0, memcmp(reinterpret_cast<const uint8_t*>(&info) + 272, "LVRKLVRKxIXVxIXV", 16));
    EXPECT_EQ(3u, info.dwEngineVersion[0]);
    EXPECT_EQ(54u, info.dwEngineVersion[1]);
    EXPECT_EQ(3u, info.dwEngineVersion[2]);
    EXPECT_EQ(74958u, info.dwEngineVersion[3]);
    EXPECT_TRUE(AllZero(info.bReserved, sizeof info.bReserved));

    // The short name with ".dll" names the library that holds the editor's images.
    char path[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(lib, path, MAX_PATH));
    const char* file = strrchr(path, '\\');
    EXPECT_STRCASEEQ((std::string(info.szShortName) + ".dll").c_str(), file ? file + 1 : path);
    FreeLibrary(lib);
}

TEST(ProductInfo, WithoutTheResourceOnlyTheVersionWordsAreSet)
{
    // This test program carries no "BLOCK_DATA" resource.
    tProductInfo info;
    memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(1, GetProductInfo(&info));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    // The four version words take bytes 288 to 303, so this check and the last one cover
    // everything around them up to byte 4096.
    EXPECT_TRUE(AllZero(bytes, 288));
    EXPECT_EQ(3u, info.dwEngineVersion[0]);
    EXPECT_EQ(54u, info.dwEngineVersion[1]);
    EXPECT_EQ(3u, info.dwEngineVersion[2]);
    EXPECT_EQ(74958u, info.dwEngineVersion[3]);
    EXPECT_TRUE(AllZero(bytes + 304, 4096 - 304));
}
