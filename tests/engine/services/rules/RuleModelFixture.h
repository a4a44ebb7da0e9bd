// A started engine with a client, the golden instrument on channel 0 of port 0, and
// helpers for rule tests: clearing an instrument's rules, its saved rule block, and a
// stack of two (then three) members built from the golden file and its twins.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/services/access/XSEngine.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/rules/RXRule.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "utils/MemoryReader.h"

class CRuleTargetTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        client = new CXSEngine(kClientPlugin, e);
        port = client->GetPort(0);
        const std::string path = dir.File("golden.vxa");
        ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));
        ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
        instrument = port->GetChannelInstrument(0);
        ASSERT_NE(nullptr, instrument);
    }
    void TearDown() override
    {
        delete client;
        CStartedEngineTest::TearDown();
    }

    static void ClearRules(CLXInstrument* target)
    {
        for (int i = 0; i < 4; ++i)
            if (const uint32_t code = target->GetRuleCode(i))
                target->RemoveRule(code);
    }
    static std::vector<uint8_t> SavedRules(CRXRule& rule)
    {
        std::vector<uint8_t> out(rule.GetRuleStateSize());
        CMemoryReader cursor;
        cursor.Init(out.data(), uint32_t(out.size()));
        rule.SaveRules(&cursor);
        out.resize(cursor.Consumed());
        return out;
    }

    // The golden file under another id (its last byte `tag`), written as `name`.
    std::string Twin(const char* name, uint8_t tag)
    {
        std::vector<uint8_t> twin = BuildGoldenInstrumentFileV2();
        const std::vector<uint8_t> id(golden::kInstrumentGuid, golden::kInstrumentGuid + 16);
        for (auto at = std::search(twin.begin(), twin.end(), id.begin(), id.end()); at != twin.end();
             at = std::search(at + 16, twin.end(), id.begin(), id.end()))
            at[15] = tag;
        const std::string path = dir.File(name);
        return WriteBytesToFile(path, twin) ? path : std::string();
    }
    // Channel 0 becomes a stack of the golden instrument and a twin.
    bool BuildStack(CLXInstrument** stack)
    {
        const std::string second = Twin("twin.vxa", 0x5A);
        if (second.empty() || !port->LoadToChannel(second.c_str(), 0, 0, 0, 255, 1))
            return false;
        *stack = port->GetChannelInstrument(0);
        return *stack && (*stack)->IsStack() && (*stack)->GetStackMemberCount() == 2;
    }
    bool AddThirdMember(CLXInstrument* stack)
    {
        const std::string third = Twin("third.vxa", 0x5B);
        return !third.empty() && port->LoadToChannel(third.c_str(), 0, 0, 0, 255, 2) &&
               stack->GetStackMemberCount() == 3;
    }

    CTempDir dir;
    CXSEngine* client = nullptr;
    CMPort* port = nullptr;
    CLXInstrument* instrument = nullptr;
};
