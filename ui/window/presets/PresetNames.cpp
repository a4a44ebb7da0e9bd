/*
 * Judges typed bank and preset names, recognises the label for no bank and finds a free name for a
 * new bank.
 */
#include "ui/window/presets/PresetNames.h"

#include "engine/services/content/ContentNames.h"
#include "platform/mfc/Mfc.h"

#include <windows.h>

#include <cstring>

namespace {

const char kEmptyNameText[] = "You must provide a name for the preset";
const char kEmptyBankText[] = "You must provide a name for the bank";
const char kDotsText[] = "\".\" and \"..\" cannot be used as bank or preset names";
const char kNewBankName[] = "New bank";
const int kLastNewBankNumber = 98;

} // namespace

std::string PresetNameProblem(const char* name, bool bank)
{
    const UserNameCheck check = CheckUserName(name);
    if (check != kUserNameEmpty)
        return UserNameText(check);
    // The check reports kUserNameEmpty for more than an empty string, so the name itself is looked
    // at again: one with characters in it gets the message about dots.
    if (name != nullptr && name[0] != 0)
        return kDotsText;
    return bank ? kEmptyBankText : kEmptyNameText;
}

bool IsNoBankText(const char* text, bool ignoreCase)
{
    if (text == nullptr)
        return false;
    return ignoreCase ? _stricmp(text, kNoBankLabel) == 0 : std::strcmp(text, kNoBankLabel) == 0;
}

std::string NextNewBankName(const std::function<bool(const std::string&)>& taken)
{
    std::string name = kNewBankName;
    // The first pass tests the plain name, then each pass tests the name built by the one before.
    // When "New bank (98)" is taken, number is 99 and the search gives up.
    for (int number = 2; taken(name); ++number) {
        if (number > kLastNewBankNumber)
            return std::string();
        name = std::string(kNewBankName) + " (" + std::to_string(number) + ")";
    }
    return name;
}

std::string ControlText(const CWnd& control)
{
    CString text;
    control.GetWindowText(text);
    return text.str();
}
