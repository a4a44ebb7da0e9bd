// Host tests that play through the test driver: the driver registered in the test's
// prefix before each test and its keys removed after.
#pragma once

#include "tests/host/HostFixture.h"
#include "tests/platform/asio/TestAsioDriverFixture.h"

class CHostAsioTest : public CHostTest
{
protected:
    void SetUp() override
    {
        CHostTest::SetUp();
        CTestAsioLibrary::DeleteDriverKeys();
        ASSERT_TRUE(m_asio.Open());
        ASSERT_TRUE(m_asio.RegisterDriver());
    }
    void TearDown() override
    {
        CTestAsioLibrary::DeleteDriverKeys();
        CHostTest::TearDown();
    }

    CTestAsioLibrary m_asio;
};
