// The base of the tests over the user presets of an instance made by the tests' own host:
// its content manager and its user presets folder, emptied before and after each test,
// preset files of this product, and the message boxes the test saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetFile.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"

class CUserPresetsTest : public ::testing::Test
{
public:
    typedef std::vector<uint8_t> Bytes;

protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        content = host.Plugin()->GetEngineClient()->GetContentManager();
        ASSERT_NE(nullptr, content);
        ASSERT_NE(nullptr, content->GetProductInfo());
        user = std::string(content->GetPresetRoot()) + "\\" + kUserPresetGroup;
        RemoveTree(user);
    }
    void TearDown() override
    {
        RemoveTree(user);
        content->Rescan();
        CMessageBoxRecorder::Reset();
    }

    // A user preset file of this product whose state bytes are all `state`.
    Bytes Preset(uint8_t state) const
    {
        Bytes out(kPresetHeadSize + 3, state);
        const uint32_t magic = kPresetMagic;
        std::memcpy(out.data(), &magic, 4);
        std::memcpy(out.data() + 4, content->GetProductInfo(), sizeof(tProductInfo));
        return out;
    }
    // Writes Preset(state) as user preset `name` of `bank` (the lists are not read again).
    void Write(const char* name, const char* bank, uint8_t state)
    {
        const Bytes bytes = Preset(state);
        ASSERT_EQ(1, content->WritePresetFile(name, bank, bytes.data(), uint32_t(bytes.size()), false));
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const tRecordedBox& b : CMessageBoxRecorder::Boxes())
            out.push_back(b.text);
        return out;
    }

    CEditorTestHost host;
    CContentManager* content = nullptr;
    std::string user;
};
