// One preset of the content manager's lists: a preset file found under the preset folder
// or written by a save. The file is <preset root>\<group>\[<bank>\]<name>.
#pragma once

#include <string>

class CPreset
{
public:
    CPreset(const std::string& name, const std::string& bank, const std::string& group)
        : m_name(name), m_bank(bank), m_group(group)
    {}
    virtual ~CPreset() {}

    // The file name, which is the preset's name (no extension).
    std::string m_name;
    // The bank folder inside the group; empty for a preset directly in the group folder.
    std::string m_bank;
    // The group folder for presets found by a scan; empty for presets added by a save or
    // a copy (which are user presets).
    std::string m_group;
};
