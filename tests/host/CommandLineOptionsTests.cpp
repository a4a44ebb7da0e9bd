// The program's command line: which arguments are options, their values, repeats, and
// the program's base name for the registry lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/CommandLineOptions.h"

namespace {

// Runs argument lists through CCommandLineOptions and compares what it reports with a table, then
// checks the base name cut from a program path. A row holds only what follows the program path;
// the loop puts a fixed path in front, because Parse takes the whole argv. Each row gets a new
// options object, so no option carries over from the row before.
struct tLineCase
{
    std::vector<const char*> args; // after the program path
    int count;                     // distinct options
    const char* option;            // checked option
    // An empty list means the option must be absent; an option given without a value is listed
    // with one empty string.
    std::vector<std::string> values;
    bool configOnly;
};

} // namespace

TEST(CommandLineOptions, TableOfLines)
{
    // A dash before a digit starts a value, so "-p -5" gives "-5", while a lone dash or a word
    // before the first option is dropped. A repeated option keeps its first value: b.dll is not
    // added at index 1.
    const tLineCase cases[] = {
        {{"-P", "C:\\x.dll"}, 1, "-p", {"C:\\x.dll"}, false},
        {{"-p"}, 1, "-p", {""}, false},
        {{"-p", "-config"}, 2, "-p", {""}, true},
        {{"-p", "a.dll", "-p", "b.dll"}, 1, "-p", {"a.dll"}, false},
        {{"-p", "a.dll", "more"}, 1, "-p", {"a.dll", "more"}, false},
        {{"-p", "-5"}, 1, "-p", {"-5"}, false},
        {{"-load", "-5", "x", "-CONFIG"}, 2, "-load", {"-5", "x"}, true},
        {{"stray", "-p", "a.dll"}, 1, "-p", {"a.dll"}, false},
        {{"-", "-p", "a.dll"}, 1, "-p", {"a.dll"}, false},
        {{}, 0, "-p", {}, false},
        // The library written on to its option, as the usage text shows it.
        {{"-pC:\\My Files\\X.dll"}, 1, "-p", {"C:\\My Files\\X.dll"}, false},
        {{"-PC:\\x.dll", "-config"}, 2, "-p", {"C:\\x.dll"}, true},
        {{"-pa.dll", "more"}, 1, "-p", {"a.dll", "more"}, false},
        {{"-pa.dll", "-p", "b.dll"}, 1, "-p", {"a.dll"}, false},
        {{"-p5.dll"}, 1, "-p", {"5.dll"}, false},
    };
    for (const tLineCase& c : cases) {
        std::vector<const char*> argv = {"C:\\Tools\\VXIx.exe"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CCommandLineOptions options;
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        EXPECT_EQ(options.Parse(int(argv.size()), argv.data()), c.count) << line;
        EXPECT_EQ(options.HasOption(c.option), !c.values.empty()) << line;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(options.GetOptionValue(c.option, i), c.values[i]) << line << " value " << i;
        EXPECT_EQ(options.GetOptionValue(c.option, c.values.size()), "") << line;
        EXPECT_EQ(options.HasOption("-config"), c.configOnly) << line;
        EXPECT_EQ(options.GetProgramPath(), "C:\\Tools\\VXIx.exe");
    }
}

TEST(CommandLineOptions, OptionNamesAreMatchedInLowerCase)
{
    const char* argv[] = {"VXIx.exe", "-LOAD", "C:\\Song.xsp"};
    CCommandLineOptions options;
    ASSERT_EQ(options.Parse(3, argv), 1);
    EXPECT_TRUE(options.HasOption("-load"));
    EXPECT_TRUE(options.HasOption("-Load"));
    // Case is folded for the name only; the value keeps its capitals.
    EXPECT_EQ(options.GetOptionValue("-load"), "C:\\Song.xsp");
    EXPECT_FALSE(options.HasOption("-p"));
}

TEST(CommandLineOptions, ProgramBaseNames)
{
    // The name runs from the last separator to the last dot after it, so the dot in Tools.v2 does
    // not count and VXIx.v3.exe loses only .exe.
    EXPECT_EQ(ProgramBaseName("C:\\Tools.v2\\VXIx.exe"), "VXIx");
    EXPECT_EQ(ProgramBaseName("VXIx.exe"), "VXIx");
    EXPECT_EQ(ProgramBaseName("C:\\Programs\\Rack"), "Rack");
    EXPECT_EQ(ProgramBaseName("/z/build/VXIx.v3.exe"), "VXIx.v3");
    EXPECT_EQ(ProgramBaseName(""), "");
}
