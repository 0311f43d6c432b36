// The bounded send queue of a WebSocket server connection, with a real pool and a write that
// the test holds, as a peer that stops reading holds the connection's writer.
#include "ws/ws_send_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zuknet::WsSendQueue;

// Records the frames written; while held, the first write waits until Release.
struct HeldWriter {
  std::mutex mu;
  std::condition_variable cv;
  bool held = true;
  bool started = false;  // a write has begun
  std::vector<std::string> written;

  void Write(const std::string& text) {
    std::unique_lock lock(mu);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !held; });
    written.push_back(text);
    cv.notify_all();
  }
  void Release() {
    std::lock_guard lock(mu);
    held = false;
    cv.notify_all();
  }
  // The writer task has taken a frame and is held in its write.
  bool WaitForHeldWrite() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return started; });
  }
  bool WaitForCount(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return written.size() >= n; });
  }
};

WsSendQueue::Text Frame(char c, size_t n) { return std::make_shared<const std::string>(n, c); }

struct WsSendQueueTest : ::testing::Test {
  utils::MultiGroupTaskRef pool = utils::NewMultiGroupTask();
  HeldWriter writer;
  std::shared_ptr<WsSendQueue> queue =
      std::make_shared<WsSendQueue>(pool, [this](const std::string& text) { writer.Write(text); });
  void SetUp() override { pool->Start(); }
  void TearDown() override {
    writer.Release();
    pool->Stop();
  }
};

TEST_F(WsSendQueueTest, BytesWaitingAreBoundedAndWhatWasTakenIsWrittenInOrder) {
  // The first frame goes to the held writer; then frames of 256 KiB wait until 1 MiB waits.
  ASSERT_FALSE(queue->Push(Frame('w', 10)));
  ASSERT_TRUE(writer.WaitForHeldWrite());
  constexpr size_t kQuarter = WsSendQueue::kMaxBytes / 4;
  for (char c : {'a', 'b', 'c', 'd'}) EXPECT_FALSE(queue->Push(Frame(c, kQuarter))) << c;
  const utils::Error full = queue->Push(Frame('e', 1));
  ASSERT_TRUE(full);
  EXPECT_EQ(full.Text(), "发送队列超过堆积字节数[1048576]！");
  writer.Release();
  ASSERT_TRUE(writer.WaitForCount(5));
  std::string firsts;
  for (const std::string& w : writer.written) firsts += w[0];
  EXPECT_EQ(firsts, "wabcd");  // the refused frame is not written

  // A frame larger than the bound still enters an empty queue; the writer task starts again.
  EXPECT_FALSE(queue->Push(Frame('L', 3 * WsSendQueue::kMaxBytes)));
  ASSERT_TRUE(writer.WaitForCount(6));
  EXPECT_EQ(writer.written.back().size(), 3 * WsSendQueue::kMaxBytes);
}

TEST_F(WsSendQueueTest, FramesWaitingAreBoundedInNumber) {
  ASSERT_FALSE(queue->Push(Frame('w', 1)));
  ASSERT_TRUE(writer.WaitForHeldWrite());
  for (size_t i = 0; i < WsSendQueue::kMaxFrames; ++i) ASSERT_FALSE(queue->Push(Frame('x', 1))) << i;
  const utils::Error full = queue->Push(Frame('y', 1));
  ASSERT_TRUE(full);
  EXPECT_EQ(full.Text(), "发送队列超过堆积数量[10240]！");
  writer.Release();
  EXPECT_TRUE(writer.WaitForCount(1 + WsSendQueue::kMaxFrames));
}

TEST_F(WsSendQueueTest, CloseDropsWhatWaitsAndRefusesLaterFrames) {
  ASSERT_FALSE(queue->Push(Frame('w', 1)));
  ASSERT_TRUE(writer.WaitForHeldWrite());
  ASSERT_FALSE(queue->Push(Frame('a', 1)));
  queue->Close();
  const utils::Error closed = queue->Push(Frame('b', 1));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed.Text(), "尚未建立连接");
  writer.Release();
  ASSERT_TRUE(writer.WaitForCount(1));
  pool->Stop();  // every task the queue posted has run
  EXPECT_EQ(writer.written.size(), 1u);  // only the frame being written when it closed
}

TEST(WsSendQueue, APushAfterThePoolIsGoneFailsAndHoldsNothing) {
  auto pool = utils::NewMultiGroupTask();
  int writes = 0;
  auto queue = std::make_shared<WsSendQueue>(pool, [&](const std::string&) { ++writes; });
  pool.reset();
  const utils::Error err = queue->Push(Frame('a', 1));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "[停止工作]不能压入任务");
  EXPECT_EQ(writes, 0);
}

}  // namespace
