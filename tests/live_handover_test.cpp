// The hand-over between the program thread and a display thread: frames
// arrive whole and in order, requests and the close signal are not lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/host/live/handover.h"

namespace host::live {
namespace {

TEST(LiveHandOver, RequestsAreClearedOnlyByAPublication) {
  HandOver handOver;
  EXPECT_FALSE(handOver.Pending());
  handOver.Request();
  EXPECT_TRUE(handOver.Pending());
  EXPECT_EQ(handOver.Signals(), (unsigned)HandOver::FrameWanted);
  ASSERT_TRUE(handOver.Prepare(2, 2));
  std::vector<uint8_t> frame(12, 9);
  handOver.Publish(frame.data(), frame.size(), 6, 0);
  EXPECT_FALSE(handOver.Pending());
  handOver.ReportClosed();
  handOver.Publish(frame.data(), frame.size(), 6, 0);
  EXPECT_EQ(handOver.Signals(), (unsigned)HandOver::Closed) << "a close stays reported";
}

TEST(LiveHandOver, TakeGivesTheNewestFrameOnce) {
  HandOver handOver;
  Frame shown;
  EXPECT_FALSE(handOver.Take(shown));
  ASSERT_TRUE(handOver.Prepare(2, 1));
  std::vector<uint8_t> a(6, 1), b(4, 2);
  handOver.Publish(a.data(), a.size(), 6, 0);
  handOver.Publish(b.data(), b.size(), 6, 3);  // short: the rest reads black
  ASSERT_TRUE(handOver.Take(shown));
  EXPECT_EQ(shown.Bytes, (std::vector<uint8_t>{2, 2, 2, 2, 0, 0}));
  EXPECT_EQ(shown.Width, 2);
  EXPECT_EQ(shown.Wait, 3);
  EXPECT_FALSE(handOver.Take(shown));
  EXPECT_FALSE(handOver.TakeWithin(shown, 5));
}

TEST(LiveHandOver, FramesArriveWholeAcrossThreads) {
  // The program thread publishes frames whose bytes all hold one value; the
  // display thread must never see a frame torn between two of them, nor an
  // older frame after a newer one.
  HandOver handOver;
  ASSERT_TRUE(handOver.Prepare(640, 48));
  const int Frames = 300;
  std::atomic<bool> done{false};
  std::atomic<int> published{0};
  handOver.OnPublish = [&] { published.fetch_add(1); };
  std::thread display([&] {
    Frame shown;
    uint64_t last = 0;
    while (!done.load()) {
      handOver.Request();
      if (!handOver.TakeWithin(shown, 1)) continue;
      ASSERT_GT(shown.Generation, last);
      last = shown.Generation;
      for (uint8_t byte : shown.Bytes) ASSERT_EQ(byte, shown.Bytes[0]);
      ASSERT_EQ(shown.Bytes[0], (uint8_t)shown.Generation);
    }
  });
  std::vector<uint8_t> frame(640 * 3 * 48);
  for (int n = 1; n <= Frames; ++n) {
    std::fill(frame.begin(), frame.end(), (uint8_t)n);
    while (!handOver.Pending() && n % 3 != 0) std::this_thread::yield();
    handOver.Publish(frame.data(), frame.size(), 1920, 0);
  }
  done.store(true);
  display.join();
  EXPECT_EQ(published.load(), Frames);
}

}  // namespace
}  // namespace host::live
