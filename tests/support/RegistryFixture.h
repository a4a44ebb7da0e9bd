// Tests that touch the registry start and end with the maker's keys removed.
#pragma once

#include <gtest/gtest.h>

// Deletes HKCU\Software\Korvel and HKLM\SOFTWARE\Korvel with everything below them.
void DeleteKorvelKeys();

class CKorvelRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { DeleteKorvelKeys(); }
    void TearDown() override { DeleteKorvelKeys(); }
};
