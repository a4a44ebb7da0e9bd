// Deleting and pruning the maker's registry keys.
#include <gtest/gtest.h>

#include "installer/RegistryTree.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/support/RegistryFixture.h"

namespace {

// The tests make and drop their keys below this one, and PruneRemovesAnEmptyTree removes the base
// itself, so no test may count on finding it.
const char kBase[] = "Software\\KORVEL\\PruneTest";

// Key("A\\B") gives "Software\\KORVEL\\PruneTest\\A\\B". The result is a temporary string, so its
// c_str() may only be used within the same expression.
std::string Key(const char* below)
{
    return std::string(kBase) + "\\" + below;
}

bool Exists(const char* below)
{
    return KeyExists(HKEY_CURRENT_USER, Key(below).c_str());
}

} // namespace

using CRegistryTreeTest = CKorvelRegistryTest;

TEST_F(CRegistryTreeTest, DeleteRemovesTheWholeSubtree)
{
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, Key("A\\B\\C").c_str(), "v", "1"));
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, Key("A\\D\\E\\F").c_str()));
    // The empty name is the key's default value; a key with values of its own and nested subkeys
    // must go in one call.
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, Key("A").c_str(), "", "default"));
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, Key("Sibling").c_str()));

    EXPECT_EQ(0, CRegistryTree::Delete(HKEY_CURRENT_USER, Key("A").c_str()));
    EXPECT_FALSE(Exists("A"));
    EXPECT_TRUE(Exists("Sibling"));
    // A missing key is already gone.
    EXPECT_EQ(0, CRegistryTree::Delete(HKEY_CURRENT_USER, Key("A").c_str()));
    // An empty or null path would mean the root key itself, so both are refused with an error
    // instead of counting as already gone.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, CRegistryTree::Delete(HKEY_CURRENT_USER, ""));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, CRegistryTree::Delete(HKEY_CURRENT_USER, nullptr));
}

TEST_F(CRegistryTreeTest, PruneKeepsAKeyWithANamedValueAndItsAncestors)
{
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, Key("A\\B\\C").c_str(), "named", "1"));
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, Key("A\\B\\Empty\\Deeper").c_str()));
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, Key("A\\D\\E").c_str()));
    // A default value alone does not hold a key: F goes, while C and G stay for their named
    // values.
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, Key("A\\F").c_str(), "", "only the default"));
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, Key("A\\G").c_str(),
                                "a value name longer than thirty-two characters", "1"));

    // The error code reports that the base is still there; the empty branches below it are removed
    // all the same.
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, CRegistryTree::Prune(HKEY_CURRENT_USER, kBase));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kBase));
    EXPECT_TRUE(Exists("A"));
    EXPECT_TRUE(Exists("A\\B"));
    EXPECT_TRUE(Exists("A\\B\\C"));
    EXPECT_EQ("1", ReadRegistryText(HKEY_CURRENT_USER, Key("A\\B\\C").c_str(), "named"));
    EXPECT_TRUE(Exists("A\\G"));
    EXPECT_FALSE(Exists("A\\B\\Empty"));
    EXPECT_FALSE(Exists("A\\D"));
    EXPECT_FALSE(Exists("A\\F"));
}

TEST_F(CRegistryTreeTest, PruneRemovesAnEmptyTree)
{
    for (const char* below : {"A\\B\\C", "A\\B\\D", "A\\E", "F", "G\\H\\I\\J\\K"})
        ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, Key(below).c_str()));
    // The trailing backslash must not change which key is pruned.
    EXPECT_EQ(0, CRegistryTree::Prune(HKEY_CURRENT_USER, (std::string(kBase) + "\\").c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kBase));
    // A key that is not there counts as removed.
    EXPECT_EQ(0, CRegistryTree::Prune(HKEY_CURRENT_USER, kBase));
}

TEST(CRegistryTree, OnlyTheMakersKeysArePrunedOnRequest)
{
    // Case and one trailing backslash do not matter, and keys below the maker's key count too.
    for (const char* key : {"SOFTWARE\\KORVEL", "Software\\Korvel\\", "software\\korvel\\VexaStudio 4",
                            "SOFTWARE\\KORVEL\\A\\B\\"})
        EXPECT_TRUE(CRegistryTree::IsMakerKey(key)) << key;
    // KORVELX shows that a matching prefix is not enough: the name must end there or at a
    // backslash. Doubled or leading backslashes are refused as well.
    for (const char* key :
         {"", "SOFTWARE", "SOFTWARE\\", "Software\\Microsoft", "SOFTWARE\\KORVELX", "\\SOFTWARE\\KORVEL",
          "KORVEL", "SYSTEM\\KORVEL", "SOFTWARE\\\\KORVEL", "SOFTWARE\\KORVEL\\\\A"})
        EXPECT_FALSE(CRegistryTree::IsMakerKey(key)) << key;
    EXPECT_FALSE(CRegistryTree::IsMakerKey(nullptr));
}
