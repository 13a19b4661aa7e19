// How a transfer's progress moves the window's bar it was lent: the answers download by its data
// blocks and announced sizes, a web-service call only while the bar is showing.

#include "engine/transfer/transfer_progress.h"
#include "tests/support/fake_progress_display.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(DownloadProgressRules, DataBlocksAndSizeAnnouncements)
{
    FakeProgressDisplay bar;
    int pumps = 0;
    const TransferLease lease{&bar, [&] { ++pumps; }};
    DownloadProgress progress(lease);

    bar.position = 90;
    bar.maximum = 100;
    progress.OnData(60);  // runs past 100: the maximum grows once by a third, even if still short
    EXPECT_EQ(bar.maximum, 133);
    EXPECT_EQ(bar.position, 150);

    progress.OnReceiveProgress(10, 50);  // smaller than the maximum: ignored
    EXPECT_EQ(bar.maximum, 133);
    progress.OnReceiveProgress(10, 0);  // unknown size: ignored
    EXPECT_EQ(bar.position, 150);
    progress.OnReceiveProgress(40, 500);
    EXPECT_EQ(bar.position, 40);
    EXPECT_EQ(bar.maximum, 500);

    progress.OnData(0);  // an empty block moves nothing but still counts
    EXPECT_EQ(bar.position, 40);
    for (int i = 0; i < 8; ++i)
        progress.OnData(1);
    EXPECT_EQ(progress.DataEvents(), 10);
    EXPECT_EQ(pumps, 2);
}

TEST(DownloadProgressRules, FailingDisplayNeverStopsTheTransfer)
{
    FakeProgressDisplay bar;
    bar.throwing = true;
    const TransferLease lease{&bar, [] { throw std::runtime_error("pump"); }};
    DownloadProgress progress(lease);
    for (int i = 0; i < 5; ++i)
        EXPECT_NO_THROW(progress.OnData(10));
    EXPECT_NO_THROW(progress.OnReceiveProgress(1, 1000));
}

TEST(DownloadProgressRules, HugeBlocksDoNotOverflowTheBar)
{
    FakeProgressDisplay bar;
    bar.position = 2000000000;
    bar.maximum = 2100000000;
    const TransferLease lease{&bar, {}};
    DownloadProgress progress(lease);
    progress.OnData(500000000);
    EXPECT_GT(bar.position, 0);
    EXPECT_GT(bar.maximum, 2100000000);
}

TEST(WebServiceProgressRules, MovesOnlyAShowingBar)
{
    FakeProgressDisplay bar;
    WebServiceProgress progress(&bar);
    progress.OnSendProgress(30, 120);
    EXPECT_EQ(bar.maximum, 120);
    EXPECT_EQ(bar.position, 30);
    bar.showing = false;
    progress.OnReceiveProgress(5, 10);
    EXPECT_EQ(bar.maximum, 120);
    WebServiceProgress none(nullptr);
    none.OnSendProgress(1, 2);  // no bar lent: nothing to do, nothing to crash
}

}  // namespace
