// The soak run, short: a few seconds of audio with every cross-thread operation going
// on around the render. The long run is the vxi_soak command.
#include <gtest/gtest.h>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tools/soak/SoakRun.h"

TEST(Soak, AShortRunIsCleanWithEveryKindOfOperation)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    tSoakOptions options;
    options.audioSeconds = 20.0;
    options.speed = 2.0;
    options.seed = 43;
    options.folder = dir.Path();
    tSoakReport report;
    std::string error;
    ASSERT_TRUE(RunSoak(options, report, error)) << error;
    EXPECT_TRUE(report.Clean()) << report.Summary();
    for (int op = 0; op < kOpKinds; ++op)
        EXPECT_GT(report.ops[op], 0u) << SoakOpName(op) << "\n" << report.Summary();
    EXPECT_GT(report.notesHeard, 0u);
    EXPECT_GE(report.audioSeconds, 20.0);
    printf("%s", report.Summary().c_str());
}
