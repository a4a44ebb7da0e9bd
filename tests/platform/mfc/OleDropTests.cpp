// A window's drop target as the system drives it: registration under OLE, the drag's
// events with points in the window's client coordinates and the key state, the data
// object's global blocks, and a refused drop.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

#include "platform/mfc/OleDrop.h"
#include "tests/support/FakeDataObject.h"

namespace {

// Drives a drop target through its raw IDropTarget interface and checks what arrives at the
// overridden handlers. The recording target logs each handler call as text and returns preset
// answers, so a test sets the answer, makes a call, then compares the effect and the log.
// DragEnter shows up in the log as an "over" entry, and Drop asks the over handler once more
// before the drop handler. The fixture supplies OLE, a registered-to window and its screen origin.
class CRecordingTarget : public COleDropTarget
{
public:
    mfctest::CallLog log;
    DROPEFFECT answer = DROPEFFECT_COPY;
    BOOL dropAnswer = TRUE;
    std::string dropped;

    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) override
    {
        log.Add("over " + std::to_string(point.x) + "," + std::to_string(point.y) +
                ((keyState & MK_CONTROL) != 0 ? " ctrl" : "") +
                (data->IsDataAvailable(CF_TEXT) ? " text" : ""));
        return answer;
    }
    void OnDragLeave(CWnd*) override { log.Add("leave"); }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override
    {
        log.Add("drop " + std::to_string(effect) + " " + std::to_string(point.x) + "," +
                std::to_string(point.y));
        HGLOBAL block = data->GetGlobalData(CF_TEXT);
        if (block != nullptr) {
            // The length comes from the block itself, so a terminating zero in the data is kept.
            // The block is the taker's own copy and is freed here.
            dropped.assign(static_cast<const char*>(::GlobalLock(block)), ::GlobalSize(block));
            ::GlobalUnlock(block);
            ::GlobalFree(block);
        }
        return dropAnswer;
    }
};

class OleDrop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ole = ::OleInitialize(nullptr);
        ASSERT_TRUE(SUCCEEDED(m_ole));
        ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
        origin = CPoint(0, 0);
        wnd.ClientToScreen(&origin);
    }
    void TearDown() override
    {
        wnd.DestroyWindow();
        // OleInitialize answers S_FALSE when the thread already had OLE, and that too must be
        // balanced; SUCCEEDED covers both. The window goes first, while OLE is still up.
        if (SUCCEEDED(m_ole))
            ::OleUninitialize();
    }
    // IDropTarget takes screen points: with the client origin at (28, 51), At(5, 7) gives (33,
    // 58), which the handler should see as 5,7 again.
    POINTL At(int x, int y) const { return {origin.x + x, origin.y + y}; }

    HRESULT m_ole = E_FAIL;
    CWnd wnd;
    CPoint origin;
};

} // namespace

TEST_F(OleDrop, RegistersOnceAndRevokes)
{
    CRecordingTarget target;
    EXPECT_TRUE(target.Register(&wnd));
    EXPECT_EQ(&wnd, target.GetRegisteredWindow());
    EXPECT_FALSE(target.Register(&wnd)); // one window per target
    CRecordingTarget second;
    EXPECT_FALSE(second.Register(&wnd)); // the system keeps one target per window
    target.Revoke();
    EXPECT_EQ(nullptr, target.GetRegisteredWindow());
    EXPECT_TRUE(second.Register(&wnd));
}

TEST_F(OleDrop, EventsCarryClientPointsKeysAndTheData)
{
    CRecordingTarget target;
    ASSERT_TRUE(target.Register(&wnd));
    CFakeDataObject data;
    const char text[] = "a dropped line";
    // sizeof counts the terminating zero, so 15 bytes are offered and 15 are expected back.
    data.Offer(CF_TEXT, std::vector<uint8_t>(text, text + sizeof(text)));
    IDropTarget* drop = target.GetInterface();

    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(S_OK, drop->DragEnter(&data, MK_LBUTTON, At(5, 7), &effect));
    EXPECT_EQ(DROPEFFECT_COPY, effect);
    EXPECT_EQ(2, data.GetRefs()); // held for the drag
    target.answer = DROPEFFECT_NONE;
    ASSERT_EQ(S_OK, drop->DragOver(MK_LBUTTON | MK_CONTROL, At(30, 40), &effect));
    EXPECT_EQ(DROPEFFECT_NONE, effect);
    // The effect variable still holds NONE from the drag-over when it goes into Drop, yet MOVE
    // comes out: the handler's new answer decides, not the incoming value. MOVE is 2, hence "drop
    // 2" in the log.
    target.answer = DROPEFFECT_MOVE;
    ASSERT_EQ(S_OK, drop->Drop(&data, MK_LBUTTON, At(31, 41), &effect));
    EXPECT_EQ(DROPEFFECT_MOVE, effect);
    EXPECT_EQ(1, data.GetRefs()); // let go after the drop
    EXPECT_EQ((std::vector<std::string>{"over 5,7 text", "over 30,40 ctrl text", "over 31,41 text",
                                        "drop 2 31,41"}),
              target.log.calls);
    EXPECT_EQ(std::string(text, sizeof(text)), target.dropped);
}

TEST_F(OleDrop, ARefusedDropAnswersNoEffectAndLeaves)
{
    CRecordingTarget target;
    ASSERT_TRUE(target.Register(&wnd));
    CFakeDataObject data;
    IDropTarget* drop = target.GetInterface();
    DWORD effect = DROPEFFECT_COPY;
    // The over answer stays COPY, so only the drop handler itself refuses.
    target.dropAnswer = FALSE;
    ASSERT_EQ(S_OK, drop->DragEnter(&data, 0, At(1, 1), &effect));
    ASSERT_EQ(S_OK, drop->Drop(&data, 0, At(1, 1), &effect));
    EXPECT_EQ(DROPEFFECT_NONE, effect);
    EXPECT_EQ("leave", target.log.calls.back());
    // Not offered: no block.
    COleDataObject wrapped;
    wrapped.Attach(&data, FALSE);
    EXPECT_FALSE(wrapped.IsDataAvailable(CF_HDROP));
    EXPECT_EQ(nullptr, wrapped.GetGlobalData(CF_HDROP));
    EXPECT_EQ(1, data.GetRefs());
}
