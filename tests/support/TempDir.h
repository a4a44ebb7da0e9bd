// A private folder under the temporary folder, removed with its contents at the end.
#pragma once

#include <string>

class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "\\" + name.
    std::string File(const std::string& name) const;

private:
    std::string m_path;
};

// Removes a folder and everything in it; true when it is gone.
bool RemoveTree(const std::string& path);
