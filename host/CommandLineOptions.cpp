/*
 * Splits the argument list into lower-case option names with their values and answers lookups by a
 * linear search over them. Parse drops the result of an earlier call first. Names given to a
 * lookup are lowered in the same way, so matching ignores case while the values keep theirs.
 * ProgramBaseName stands apart and works on the path text alone.
 */
#include "host/CommandLineOptions.h"

#include <cctype>

namespace {

// The one option whose value may follow its name without a space.
constexpr char kAttachedOption[] = "-p";

std::string LowerCase(const char* text)
{
    std::string lower(text);
    // tolower is defined only for EOF and unsigned char values, so a negative char has to be
    // converted first.
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

bool CCommandLineOptions::IsOption(const char* argument)
{
    return argument != nullptr && argument[0] == '-' && argument[1] != 0 &&
           !isdigit(static_cast<unsigned char>(argument[1]));
}

int CCommandLineOptions::Parse(int argc, const char* const* argv)
{
    m_options.clear();
    m_programPath = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "";
    std::string current;
    bool haveCurrent = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        if (IsOption(argument)) {
            current = LowerCase(argument);
            haveCurrent = true;
            std::string value;
            // A longer name that begins with "-p" is split here, "-P" included because the name is
            // already lowered; the size test leaves a bare "-p" to the next branch.
            if (current.size() > 2 && current.compare(0, 2, kAttachedOption) == 0) {
                // "-pC:\x.dll", as the usage text writes it: the path keeps its case.
                current = kAttachedOption;
                value = argument + 2;
            } else if (i + 1 < argc && argv[i + 1] != nullptr && !IsOption(argv[i + 1])) {
                // Moving i on consumes the value, so the loop does not meet it again as a loose
                // argument.
                value = argv[++i];
            }
            if (Find(current) == nullptr)
                m_options.emplace_back(current, std::vector<std::string>{value});
            continue;
        }
        if (!haveCurrent)
            continue;
        for (tOption& option : m_options) {
            if (option.first == current) {
                option.second.emplace_back(argument);
                break;
            }
        }
    }
    return int(m_options.size());
}

const CCommandLineOptions::tOption* CCommandLineOptions::Find(const std::string& name) const
{
    for (const tOption& option : m_options) {
        if (option.first == name)
            return &option;
    }
    return nullptr;
}

bool CCommandLineOptions::HasOption(const char* name) const
{
    return name != nullptr && Find(LowerCase(name)) != nullptr;
}

std::string CCommandLineOptions::GetOptionValue(const char* name, size_t index) const
{
    const tOption* option = name != nullptr ? Find(LowerCase(name)) : nullptr;
    if (option == nullptr || index >= option->second.size())
        return std::string();
    return option->second[index];
}

std::string ProgramBaseName(const std::string& programPath)
{
    const size_t slash = programPath.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    // The folder is cut off first, so a dot in it, as in "C:\Tools.v2\VXIx", is not taken for the
    // start of an extension.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}
