// The soak's watch on its steps and host blocks: a step or block that began after the
// watch read the clock has not hung (a run under load once ended on such a "hang" of a
// block that had just begun), and the tick counter's wrap does not hide a real one.
#include <gtest/gtest.h>

#include "tools/editorsoak/EditorSoakRun.h"

namespace {

TEST(EditorSoakWatch, OnlyTimePastTheLimitSinceTheStartIsAHang)
{
    struct tCase
    {
        DWORD since, now, timeout;
        bool hung;
    };
    const tCase cases[] = {
        {1000, 1000, 10, false},              // just begun
        {1000, 1010, 10, false},              // at the limit
        {1000, 1011, 10, true},               // past it
        {1001, 1000, 10, false},              // begun after the clock was read
        {5000, 1000, 10, false},              // well after
        {0xFFFFFFF0u, 0x00000010u, 10, true}, // past it across the counter's wrap
        {0xFFFFFFF0u, 0xFFFFFFF5u, 10, false},
        {0x00000010u, 0xFFFFFFF0u, 10, false}, // begun after, across the wrap
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.hung, EditorSoakPastTimeout(c.since, c.now, c.timeout))
            << "since " << c.since << ", now " << c.now << ", limit " << c.timeout;
}

} // namespace
