/*
 * Holds what placement sets share whatever their container: telling a file's kind from its
 * extension, finding microphones by group, and default group numbers and texts. The group lookups
 * are built on the virtual count and group queries, so a derived class gets them by answering
 * those.
 */
#include "fx/convolution/files/MapsFileIO_Plc.h"

#include <cstdio>
#include <strings.h>

// Only the last dot counts, so a dot in a folder name before a file without extension yields a
// tail that matches nothing, and the kind is "other".
int GetMapsFileKindEx(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return kMapsKindOther;
    const char* ext = path.c_str() + dot;
    if (strcasecmp(ext, ".ini") == 0)
        return kMapsKindIni;
    if (strcasecmp(ext, ".iis") == 0 || strcasecmp(ext, ".iip") == 0)
        return kMapsKindIis;
    if (strcasecmp(ext, ".vxa") == 0 || strcasecmp(ext, ".vxi") == 0)
        return kMapsKindInstrument;
    if (strcasecmp(ext, ".fxb") == 0)
        return kMapsKindBank;
    if (strcasecmp(ext, ".fxp") == 0)
        return kMapsKindPreset;
    if (strcasecmp(ext, ".wav") == 0)
        return kMapsKindWave;
    return kMapsKindOther;
}

int GetMapsFileKind(const std::string& path)
{
    const int kind = GetMapsFileKindEx(path);
    // Relies on the enum order: the kinds above kMapsKindOther are those only the wide test tells
    // apart, so ".wav" goes from 6 to 4.
    return kind > kMapsKindOther ? kMapsKindOther : kind;
}

CMapsFileIO_Plc::CMapsFileIO_Plc(const std::string& path)
    : m_path(path), m_kind(GetMapsFileKind(path)), m_dataLocation(3)
{}

_tagIISFile_* CMapsFileIO_Plc::GetIISFile(bool loadSamples)
{
    return nullptr;
}

int CMapsFileIO_Plc::FindGroupMic(int ignored, int group, int n)
{
    const int groups = GetMicGroupCount();
    if (groups <= 0)
        return -1;
    const int mics = GetMicCount();
    if (group >= groups)
        return mics;
    if (group < 0)
        return -1;
    int found = 0;
    // n counts from 0, and found advances only on microphones of the group. With groups {0, 0, 1,
    // 1}, group 1 and n 1 the result is 3.
    for (int m = 0; m < mics; ++m)
        if (GetMicGroup(m) == group && found++ == n)
            return m;
    return -1;
}

std::string& CMapsFileIO_Plc::GetGroupMicText(std::string& out, int group, int n, int type)
{
    const int mic = FindGroupMic(0, group, n);
    // Only -1 gives an empty text; a group at or above the group count passes the microphone count
    // on, and GetMicText answers for that index.
    if (mic == -1) {
        out.clear();
        return out;
    }
    return GetMicText(out, mic, type);
}

int DefaultMicGroup(int micIndex)
{
    switch (micIndex) {
    case 2:
    case 3:
        return 1;
    case 4:
    case 5:
        return 2;
    case 6:
        return 3;
    default:
        return 0;
    }
}

// Known groups have fixed texts, with a fifth one for titles only. Others are numbered from 1:
// group 4 gives "MASTER MIC GROUP" for kind 1 but "MG5" for kind 0 and "MicGrp5" for kind 2.
std::string DefaultGroupText(int group, int kind)
{
    static const char* const kAbbreviations[] = {"F", "W", "S", "C"};
    static const char* const kTitles[] = {"FRONT MIC GROUP", "WIDE MIC GROUP", "SURROUND MIC GROUP",
                                          "CENTER MIC GROUP", "MASTER MIC GROUP"};
    static const char* const kNames[] = {"Front", "Wide", "Surr", "Center"};
    char text[32];
    if (kind == 0 && group >= 0 && group < 4)
        return kAbbreviations[group];
    if (kind == 1 && group >= 0 && group < 5)
        return kTitles[group];
    if (kind == 1)
        snprintf(text, sizeof(text), "Mic Group %d", group + 1);
    else if (kind == 2 && group >= 0 && group < 4)
        return kNames[group];
    else if (kind == 2)
        snprintf(text, sizeof(text), "MicGrp%d", group + 1);
    else
        snprintf(text, sizeof(text), "MG%d", group + 1);
    return text;
}
