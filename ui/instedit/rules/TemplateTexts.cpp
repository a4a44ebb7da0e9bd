/*
 * Turns a template's valid-on flags into list text and an icon number, and checks typed names,
 * telling the user the rule when one fails.
 */
#include "ui/instedit/rules/TemplateTexts.h"

#include "engine/services/rules/RuleTemplateFile.h"
#include "engine/services/rules/RuleTypes.h"
#include "platform/mfc/WinApp.h"

std::string TemplateValidOnText(uint32_t flags)
{
    static const struct
    {
        uint32_t bit;
        const char* text;
    } kTargets[] = {
        {kRuleForInstruments, "Instrument"}, {kRuleForStacks, "Stack"}, {kRuleForChannels, "Channel"}};
    std::string text;
    // The table fixes the order of the words, whatever the flags: 0x28 gives "Instrument,
    // Channel".
    for (const auto& target : kTargets) {
        if ((flags & target.bit) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += target.text;
    }
    return text;
}

// Only one icon can be shown, so the first match wins: 0x30, stacks and channels, gives 1.
int TemplateValidOnIcon(uint32_t flags)
{
    if ((flags & kRuleForInstruments) != 0)
        return 0;
    if ((flags & kRuleForStacks) != 0)
        return 1;
    return (flags & kRuleForChannels) != 0 ? 2 : 3;
}

bool CheckTemplateNameUsable(const char* name)
{
    // The limit counts the terminator, hence the 63 characters in the message.
    if (RuleTemplateFile::IsSafeName(name, kTemplateNameBytes))
        return true;
    AfxMessageBox(
        "Names may not contain \\ / : * ? \" < > |, \"..\" or a control character, start with a space "
        "or end in a dot or space, and may not be a device name such as CON or NUL; they are at most 63 "
        "characters long.",
        MB_OK | MB_ICONEXCLAMATION);
    return false;
}
