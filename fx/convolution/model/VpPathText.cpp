/*
 * Shortens bank and preset paths for display and takes paths apart at the last backslash and the
 * last dot. ShortenPathText splits off the file name and hands the folder to ShortenFolderText,
 * which removes a hidden drive first and then shortens what is left. The extension and title
 * functions find the name through NameStart, so a dot in a folder name is not taken for an
 * extension.
 */
#include "fx/convolution/model/VpPathText.h"

#include <algorithm>

#include "utils/Settings.h"

namespace {

bool HasDrive(const std::string& text)
{
    return text.size() > 1 && text[1] == ':';
}

// The part after the last "\" (the whole text when there is none or nothing follows it).
std::string LastPart(const std::string& text)
{
    const size_t slash = text.find_last_of('\\');
    if (slash == std::string::npos || slash + 1 == text.size())
        return text;
    return text.substr(slash + 1);
}

size_t NameStart(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

tVpPathDisplay ReadPathDisplaySettings()
{
    tVpPathDisplay display;
    display.dirMode = int(ReadSettingDword(SettingId::BankMenuShowDirMode, 0));
    display.showDrive = ReadSettingDword(SettingId::BankMenuShowDrive, 1) != 0;
    display.showFileType = ReadSettingDword(SettingId::BankMenuShowFileType, 1) != 0;
    return display;
}

std::string ShortenFolderText(const std::string& text, const tVpPathDisplay& display)
{
    std::string shown = text;
    if (HasDrive(shown) && !display.showDrive)
        shown.erase(0, std::min<size_t>(3, shown.size()));
    if (display.dirMode == 1)
        return LastPart(shown);
    if (display.dirMode != 2)
        return shown;
    // The first part runs to the first "\" after the drive when a drive is shown.
    size_t cut = shown.find('\\');
    if (cut != std::string::npos && HasDrive(shown))
        cut = shown.find('\\', cut + 1);
    if (cut == std::string::npos)
        return LastPart(shown);
    // For C:\Banks\Piano\Large the cut is 8 and the short form C:\Banks\...\Large has 18
    // characters against 20. C:\A\B\C would grow from 8 to 10, so it stays whole.
    std::string shortForm = shown.substr(0, cut) + "\\...\\" + LastPart(shown);
    return shortForm.size() <= shown.size() ? shortForm : shown;
}

std::string ShortenPathText(const std::string& path, const tVpPathDisplay& display, bool withFileName)
{
    if (!withFileName)
        return ShortenFolderText(path, display);
    const size_t start = NameStart(path);
    std::string name = path.substr(start);
    if (!display.showFileType) {
        const size_t dot = name.find_last_of('.');
        // A dot at position 0 starts the name, so a file called .fxb keeps its text.
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    if (start == 0)
        return name;
    // The backslash before the name is left out, because LastPart returns the whole text when
    // nothing follows the last one.
    const std::string folder = ShortenFolderText(path.substr(0, start - 1), display);
    return folder.empty() ? name : folder + "\\" + name;
}

bool IsFullPath(const std::string& path)
{
    return HasDrive(path) || (path.size() > 2 && path[0] == '\\' && path[1] == '\\');
}

std::string PathExtension(const std::string& path)
{
    const size_t start = NameStart(path);
    // In C:\v1.2\bank the last dot is at 5 and the name starts at 8, so there is no extension.
    const size_t dot = path.find_last_of('.');
    return dot == std::string::npos || dot < start ? std::string() : path.substr(dot);
}

std::string ReplacePathExtension(const std::string& path, const char* extension)
{
    return path.substr(0, path.size() - PathExtension(path).size()) + extension;
}

std::string PathTitle(const std::string& path)
{
    const std::string name = path.substr(NameStart(path));
    return name.substr(0, name.size() - PathExtension(name).size());
}
