// A setting put back as it was when a test or a tool is done with it.
#pragma once

#include <string>

// Keeps a setting's value while it lives and puts it back when it goes (deletes it when
// there was none).
class CKeptSetting
{
public:
    explicit CKeptSetting(int id);
    ~CKeptSetting();
    CKeptSetting(const CKeptSetting&) = delete;
    CKeptSetting& operator=(const CKeptSetting&) = delete;

private:
    int m_id;
    bool m_had;
    std::string m_value;
};
