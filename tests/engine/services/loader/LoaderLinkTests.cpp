// The loader's link to its client: a loader made with a bare notify callback tells it
// every step of a run in order and takes its pause, stop and progress answers from it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/services/loader/XSLoader.h"
#include "tests/engine/services/loader/FakeClientObjects.h"
#include "tests/engine/services/loader/LoaderTestSupport.h"

namespace {

struct tNoticeSeen
{
    LoaderNotice notice;
    uint32_t value;
    bool operator==(const tNoticeSeen& o) const { return notice == o.notice && value == o.value; }
};

// Records the notices and answers the questions as scripted.
struct tRecordingClient
{
    static uint32_t Notify(void* context, LoaderNotice notice, uint32_t value, uint32_t* inOut)
    {
        tRecordingClient* c = static_cast<tRecordingClient*>(context);
        // Recorded before it is answered, so the questions stand in `seen` in order among the
        // plain notices.
        c->seen.push_back({notice, value});
        switch (notice) {
        case kLoaderNoticeAskStop:
            return c->stop ? 1 : 0;
        case kLoaderNoticeAskProgress:
            if (inOut)
                *inOut = 77;
            // Progress has two answers: 5 is the return value and 77 goes out through `inOut`, so
            // a test can tell which one ended up where.
            return 5;
        default:
            return 0;
        }
    }
    // The link carries a bare pointer to this object, so the client has to outlive the loader; the
    // tests declare it first for that reason.
    tLoaderClientLink Link() { return tLoaderClientLink{Notify, this, nullptr}; }
    std::vector<tNoticeSeen> seen;
    bool stop = false;
};

class CLoaderLinkTest : public CLoaderFolderTest
{
protected:
    // Everything selected: the run resets the ports before it loads.
    tPerfConfiguration AllComponents() const
    {
        tPerfConfiguration config{};
        config.ulSize = sizeof(config);
        config.ulComponentMasks = 0xFFFFFFFFu;
        return config;
    }
};

TEST_F(CLoaderLinkTest, RunTellsItsClientEachStepInOrder)
{
    tRecordingClient client;
    CXSLoader loader(client.Link(), new CFakeClientObjects);
    // Making the loader already sends one queue reset. It is checked and cleared here so that the
    // list below starts with Setup.
    EXPECT_EQ((std::vector<tNoticeSeen>{{kLoaderNoticeQueueReset, 0}}), client.seen);
    client.seen.clear();

    const tPerfConfiguration config = AllComponents();
    loader.Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, &config, true, -1);
    ASSERT_EQ(0, loader.Run(false));
    // The first queue reset comes from Setup, the rest from Run. Loading 1 and 0 enclose the run,
    // and the state-loaded notice comes after the ended one.
    const std::vector<tNoticeSeen> expected = {
        {kLoaderNoticeQueueReset, 0},    {kLoaderNoticeAskStop, 0},
        {kLoaderNoticeLoading, 1},       {kLoaderNoticeStarted, uint32_t(kStateBufferLoad)},
        {kLoaderNoticeResetPrograms, 0}, {kLoaderNoticeEnded, uint32_t(kStateBufferLoad)},
        {kLoaderNoticeStateLoaded, 0},   {kLoaderNoticeLoading, 0},
    };
    EXPECT_EQ(expected, client.seen);
}

TEST_F(CLoaderLinkTest, StopAndProgressAnswersComeFromTheClient)
{
    tRecordingClient client;
    client.stop = true;
    CXSLoader loader(client.Link(), new CFakeClientObjects);
    const tPerfConfiguration config = AllComponents();
    loader.Setup(kPerformanceLoad, nullptr, nullptr, -1, -1, &config, true, -1);
    // Drops the resets sent by the constructor and by Setup, leaving the notices of Run alone.
    client.seen.clear();
    ASSERT_EQ(0, loader.Run(false));
    // A stop asked for before the run: no reset of the ports, and no state-loaded notice.
    const std::vector<tNoticeSeen> expected = {
        {kLoaderNoticeAskStop, 0},
        {kLoaderNoticeLoading, 1},
        {kLoaderNoticeStarted, uint32_t(kPerformanceLoad)},
        {kLoaderNoticeEnded, uint32_t(kPerformanceLoad)},
        {kLoaderNoticeLoading, 0},
    };
    EXPECT_EQ(expected, client.seen);

    client.seen.clear();
    uint32_t last = 0;
    int32_t index = -1;
    // The client's return value comes back as the result and its `inOut` value as the last
    // argument.
    EXPECT_EQ(5u, loader.GetProgress(nullptr, &index, &last));
    EXPECT_EQ(77u, last);
    // Cancel hands its status word to the client unchanged.
    loader.Cancel(0x80000002u);
    const std::vector<tNoticeSeen> asked = {{kLoaderNoticeAskProgress, 0},
                                            {kLoaderNoticeSetStatus, 0x80000002u}};
    EXPECT_EQ(asked, client.seen);
}

TEST_F(CLoaderLinkTest, ALoaderWithoutAClientRunsAlone)
{
    // With a null callback there is nobody to ask: the run still finishes with 0, progress reads 0
    // and there is no engine to return.
    CXSLoader loader(tLoaderClientLink{nullptr, nullptr, nullptr}, new CFakeClientObjects);
    const tPerfConfiguration config = AllComponents();
    loader.Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, &config, true, -1);
    EXPECT_EQ(0, loader.Run(false));
    uint32_t last = 9;
    EXPECT_EQ(0u, loader.GetProgress(nullptr, nullptr, &last));
    EXPECT_EQ(nullptr, loader.GetEngine());
}

} // namespace
