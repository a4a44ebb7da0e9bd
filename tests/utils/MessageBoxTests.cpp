/*
 * Sends two message boxes to the recorder and checks that the answers come back to the callers and
 * that the boxes are kept in call order.
 */
#include <gtest/gtest.h>

#include "tests/support/MessageBoxRecorder.h"
#include "utils/MessageBox.h"

TEST(MessageBox, GoesThroughTheInstalledHandlerWithScriptedAnswers)
{
    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::QueueAnswer(IDNO);
    EXPECT_EQ(IDNO, ShowMessageBox("Delete it?", "Warning", MB_YESNO | MB_ICONWARNING));
    // With no answer left in the queue, the recorder returns IDOK.
    EXPECT_EQ(IDOK, ShowMessageBoxStr(std::string("Done"), "VexaVi Error", MB_OK));

    const auto& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("Delete it?", boxes[0].text);
    EXPECT_EQ("Warning", boxes[0].caption);
    EXPECT_EQ(UINT(MB_YESNO | MB_ICONWARNING), boxes[0].style);
    EXPECT_EQ("Done", boxes[1].text);
    CMessageBoxRecorder::Reset();
}
