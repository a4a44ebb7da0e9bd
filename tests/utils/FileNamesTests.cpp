#include <gtest/gtest.h>

#include <string>

#include "tests/support/FileSystemNames.h"
#include "tests/support/TempDir.h"
#include "utils/FileNames.h"

namespace {

struct tFileNameCase
{
    std::string name;
    bool exact;  // kept as written
    bool device; // opens a device
};

const tFileNameCase kFileNameCases[] = {
    {"Piano", true, false},       {"Warm pad (2)", true, false},
    {"My.Rules", true, false},    {"...x", true, false},
    {"Console", true, false},     {"NULL", true, false},
    {"COM10", true, false},       {"LPTX", true, false},
    {"CONOUT", true, false},      {std::string(63, 'n'), true, false},
    {"NUL", false, true},         {"nul", false, true},
    {"Nul.txt", false, true},     {"CON", false, true},
    {"con.vxp", false, true},     {"PRN", false, true},
    {"aux.x.y", false, true},     {"COM1", false, true},
    {"com9.dat", false, true},    {"LPT1", false, true},
    {"Lpt3 .dat", false, true},   {"CONIN$", false, true},
    {"conout$.log", false, true}, {"Piano.", false, false},
    {"Piano ", false, false},     {" Piano", false, false},
    {"   ", false, false},        {"Piano..", false, false},
    {"", false, false},           {".", false, false},
    {"..", false, false},         {"a:b", false, false},
    {"a\\b", false, false},       {"a/b", false, false},
    {"a*b", false, false},        {"a?b", false, false},
    {"a\"b", false, false},       {"a<b", false, false},
    {"a>b", false, false},        {"a|b", false, false},
    {"tab\tname", false, false},  {std::string("bell\x07"), false, false},
};

} // namespace

TEST(FileNames, NamesWindowsKeepsAsWrittenAndDeviceNames)
{
    for (const tFileNameCase& c : kFileNameCases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        EXPECT_EQ(c.exact, IsExactFileName(c.name.c_str()));
        EXPECT_EQ(c.device, IsDeviceName(c.name.c_str()));
    }
    EXPECT_FALSE(IsExactFileName(nullptr));
    EXPECT_FALSE(IsDeviceName(nullptr));
}

// The file system agrees: a name the check accepts becomes exactly that one file, and a
// device name or a name with a dot or space at its end does not. (Leading spaces, control
// characters and the nine forbidden characters are refused by rule; the file system is not
// asked about them.)
TEST(FileNames, TheFileSystemKeepsExactlyTheNamesTheCheckAccepts)
{
    CTempDir dir;
    for (const tFileNameCase& c : kFileNameCases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        const bool droppedEnd = !c.name.empty() && (c.name.back() == '.' || c.name.back() == ' ') &&
                                c.name.find_first_not_of(". ") != std::string::npos;
        if (c.exact || c.device || droppedEnd) {
            EXPECT_EQ(c.exact, IsKeptAsWritten(dir.Path(), c.name));
        }
    }
}
