// How the convolution effect shows the paths of banks, presets and impulse sets: the
// drive may be hidden, the folder shortened to its last part or to its first and last
// parts, and a file's extension dropped. Pure text functions; the model and the bank
// menu read the user's choices from the settings and pass them in.
#pragma once

#include <string>

struct tVpPathDisplay
{
    int dirMode = 0;          // 0 the whole folder, 1 the last part only, 2 the first and last part
    bool showDrive = true;    // false hides "C:\"
    bool showFileType = true; // false drops a file name's extension
};

// The display choices from the settings (folder mode, drive, file type).
tVpPathDisplay ReadPathDisplaySettings();

// A folder text as the display choices show it (the extension choice is not used).
std::string ShortenFolderText(const std::string& text, const tVpPathDisplay& display);
// A path as the display choices show it; with `withFileName` the file name is kept
// whole after the shortened folder (without its extension when file types are hidden).
std::string ShortenPathText(const std::string& path, const tVpPathDisplay& display, bool withFileName);

// A full path: a drive ("C:") or a network share ("\\server\share").
bool IsFullPath(const std::string& path);
// The text from the last "." of the file name on ("" when the name has none).
std::string PathExtension(const std::string& path);
// The path with everything from the file name's last "." replaced by `extension`
// (appended when the name has no "."), e.g. ".FXB".
std::string ReplacePathExtension(const std::string& path, const char* extension);
// The file name without folder and extension.
std::string PathTitle(const std::string& path);
