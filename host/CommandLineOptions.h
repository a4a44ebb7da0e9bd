// The program's command line: options ("-p", "-config", "-load", ...) each with a list
// of values, in the order they were first given.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CCommandLineOptions
{
public:
    // Reads arguments 1 to argc - 1 (argument 0 is the program path) and returns the
    // number of distinct options. An option is an argument longer than one character
    // that begins with '-' and whose second character is no digit ("-5" is a value);
    // names are kept in lower case. Its first value is the next argument unless that is
    // an option itself (then ""); "-p" also takes its value written on to its name
    // ("-pC:\VXI.dll", as the usage text shows it). Later arguments that are no options
    // are appended to the values of the option before them. An option given twice keeps
    // the values of its first occurrence; arguments before the first option are ignored.
    int Parse(int argc, const char* const* argv);

    bool HasOption(const char* name) const;
    // Value `index` of an option; index 0 exists for every parsed option. "" when there
    // is no such option or value.
    std::string GetOptionValue(const char* name, size_t index = 0) const;
    const std::string& GetProgramPath() const { return m_programPath; }

    static bool IsOption(const char* argument);

private:
    typedef std::pair<std::string, std::vector<std::string>> tOption;
    const tOption* Find(const std::string& name) const;

    std::vector<tOption> m_options; // in the order first given
    std::string m_programPath;
};

// The program's base name: the file name of a path without its folder and its extension
// ("C:\Tools.v2\VXIx.exe" gives "VXIx").
std::string ProgramBaseName(const std::string& programPath);
