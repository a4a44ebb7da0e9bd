// The fixture of the user preset tests: a started engine with a product of this test
// process only, a content manager over a stand-in performance state, and helpers that
// put preset files into the product's preset folders.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetFile.h"
#include "engine/services/content/PresetPerformance.h"
#include "engine/services/access/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/RiffBuilder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Writes a fixed state and appends the editor's records to it; a restore keeps what it
// was given and hands back the records after the state.
class CFakePerformance : public CPresetPerformance
{
public:
    bool SavePerformance(const void* ui, uint32_t uiSize, Bytes& out) override
    {
        if (failSave)
            return false;
        out.insert(out.end(), state.begin(), state.end());
        const uint8_t* records = static_cast<const uint8_t*>(ui);
        if (records)
            out.insert(out.end(), records, records + uiSize);
        return true;
    }
    PresetRestoreResult RestorePerformance(const void* data, uint32_t size, Bytes& ui) override
    {
        ++restores;
        if (answer != kPresetStateRestored)
            return answer;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        restored.assign(bytes, bytes + size);
        ui.assign(restored.begin() + std::ptrdiff_t(std::min(restored.size(), state.size())), restored.end());
        return answer;
    }

    Bytes state = {0x11, 0x22, 0x33, 0x44, 0x55};
    bool failSave = false;
    PresetRestoreResult answer = kPresetStateRestored;
    int restores = 0;
    Bytes restored;
};

std::string CommonAppData()
{
    char path[MAX_PATH] = {};
    EXPECT_TRUE(
        SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)));
    return path;
}

bool IsFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Names in a folder, "name/" for folders, without "." and "..".
std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            out.insert(name + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return out;
}

class CPresetTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        // A product of this test process only, so that nothing else shares its folder.
        m_product = "Preset Test " + std::to_string(GetCurrentProcessId());
        tProductInfo& info = e->ProductInfo;
        for (int i = 0; i < 16; ++i)
            info.bIdentity[i] = uint8_t(0xA0 + i);
        strcpy(info.szProductName, m_product.c_str());
        strcpy(info.szManufacturer, "Acme Audio, Inc.");
        info.dwEngineVersion[0] = 3;
        info.dwEngineVersion[1] = 54;
        m_makerFolder = CommonAppData() + "\\Korvel\\VXI\\Presets\\Acme Audio";
        m_root = m_makerFolder + "\\" + m_product;
        RemoveTree(m_root);
        m_user = m_root + "\\User presets";
        client = new CXSEngine(kClientPlugin, e);
    }
    void TearDown() override
    {
        delete client;
        client = nullptr;
        EXPECT_TRUE(RemoveTree(m_root));
        RemoveDirectoryA(m_makerFolder.c_str());
        CStartedEngineTest::TearDown();
    }

    // A content manager on the client with the stand-in performance.
    CContentManager* NewManager()
    {
        CContentManager* cm = new CContentManager(client);
        cm->SetPerformance(&perf);
        return cm;
    }

    // A preset file's bytes: the magic, the product information (changed by `change`)
    // and a state.
    template <class Change> Bytes PresetBytes(Change change, const Bytes& state = {9, 8, 7}) const
    {
        tProductInfo info = e->ProductInfo;
        change(info);
        Bytes out(kPresetHeadSize + state.size());
        const uint32_t magic = kPresetMagic;
        memcpy(out.data(), &magic, 4);
        memcpy(out.data() + 4, &info, sizeof(info));
        std::copy(state.begin(), state.end(), out.begin() + kPresetHeadSize);
        return out;
    }
    Bytes PresetBytes() const
    {
        return PresetBytes([](tProductInfo&) {});
    }
    void Put(const std::string& relative, const Bytes& bytes) const
    {
        const std::string path = m_root + "\\" + relative;
        const size_t slash = path.find_last_of('\\');
        ASSERT_TRUE(CreateFolders(path.substr(0, slash))) << path;
        ASSERT_TRUE(WriteBytesToFile(path, bytes)) << path;
    }
    static bool CreateFolders(const std::string& path)
    {
        for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
        return CreateDirectoryA(path.c_str(), nullptr) || IsFolder(path);
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const tRecordedBox& b : CMessageBoxRecorder::Boxes())
            out.push_back(b.text);
        return out;
    }

    std::string m_product;
    std::string m_makerFolder;
    std::string m_root;
    std::string m_user;
    CXSEngine* client = nullptr;
    CFakePerformance perf;
};

} // namespace
