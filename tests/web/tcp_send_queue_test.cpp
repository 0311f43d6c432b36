#include "web/tcp_send_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "web/tcp_read_size.h"

namespace zuknet {
namespace {

using testsupport::Eventually;

SharedBytes Buf(size_t size, char fill = 'x') { return std::make_shared<const utils::Bytes>(size, fill); }

// The socket side of a queue: writes are recorded and wait while the gate is closed, as a write
// to a receiver that reads nothing would.
class Receiver {
 public:
  explicit Receiver(bool open) : open_(open) {}
  void Write(std::vector<TcpSendQueue::Entry>& batch) {
    std::unique_lock lock(mu_);
    ++inside_;
    cv_.wait(lock, [this] { return open_; });
    --inside_;
    for (const auto& e : batch) written_.insert(written_.end(), e.buf->begin(), e.buf->end());
    if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void PausePerBatch(std::chrono::microseconds d) { pause_ = d; }
  bool Inside() {
    std::lock_guard lock(mu_);
    return inside_ > 0;
  }
  size_t Written() {
    std::lock_guard lock(mu_);
    return written_.size();
  }
  utils::Bytes Data() {
    std::lock_guard lock(mu_);
    return written_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_;
  int inside_ = 0;
  std::chrono::microseconds pause_{0};
  utils::Bytes written_;
};

std::shared_ptr<TcpSendQueue> StartQueue(Receiver& receiver) {
  utils::Error err;
  auto queue =
      TcpSendQueue::Start([&receiver](std::vector<TcpSendQueue::Entry>& b) { receiver.Write(b); }, err);
  EXPECT_FALSE(err) << err.Text();
  return queue;
}

// A sender far faster than its receiver loses nothing while the receiver keeps taking data:
// it waits for the worker instead of overflowing the queue.
TEST(TcpSendQueueTest, SenderWaitsForAReceiverThatKeepsUp) {
  Receiver receiver(true);
  receiver.PausePerBatch(std::chrono::microseconds(500));
  auto queue = StartQueue(receiver);
  utils::Bytes sent;
  for (int i = 0; i < 3000; ++i) {
    const auto buf = Buf(4096, static_cast<char>('a' + i % 26));
    sent.insert(sent.end(), buf->begin(), buf->end());
    ASSERT_FALSE(queue->Push(buf, nullptr)) << "buffer " << i;
  }
  ASSERT_TRUE(Eventually([&] { return receiver.Written() == sent.size(); }));
  EXPECT_EQ(receiver.Data(), sent);
  EXPECT_EQ(queue->Dropped(), 0u);
  EXPECT_FALSE(queue->Behind());
  EXPECT_TRUE(queue->Stop().empty());
}

// A receiver that takes nothing holds its sender up once; then it is behind, its queue fills
// to the bound (buffers or bytes, whichever comes first) and further buffers are refused and
// counted. Once it drains its queue it is waited for again.
TEST(TcpSendQueueTest, StuckReceiverIsWaitedForOnceThenRefusedUpToTheBound) {
  struct Case {
    size_t size;
    size_t accepted;  // behind the buffer the worker holds
  };
  for (const Case c : {Case{1, TcpSendQueue::kMaxEntries}, Case{4096, TcpSendQueue::kMaxBytes / 4096},
                       Case{TcpSendQueue::kMaxBytes * 2, 1}}) {
    SCOPED_TRACE(c.size);
    Receiver receiver(false);
    auto queue = StartQueue(receiver);
    ASSERT_FALSE(queue->Push(Buf(1), nullptr));
    ASSERT_TRUE(Eventually([&] { return receiver.Inside(); }));
    size_t accepted = 0;
    utils::Error err;
    while (!(err = queue->Push(Buf(c.size), nullptr)) && accepted <= TcpSendQueue::kMaxEntries) ++accepted;
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(err.Text(), "队列超过堆积数量[1024]！");
    EXPECT_EQ(queue->Dropped(), 1u);
    EXPECT_TRUE(queue->Behind());
    // Behind: no more waiting, every further buffer is refused at once and counted.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(queue->Push(Buf(c.size), nullptr));
    EXPECT_EQ(queue->Dropped(), 11u);
    receiver.Open();
    ASSERT_TRUE(Eventually([&] { return queue->Count() == 0 && !queue->Behind(); }));
    EXPECT_EQ(receiver.Written(), 1 + accepted * c.size);
    EXPECT_TRUE(queue->Stop().empty());
  }
}

// Stop wakes a sender that waits for room and hands back what was never taken.
TEST(TcpSendQueueTest, StopWakesAWaitingSenderAndHandsBackTheQueue) {
  Receiver receiver(false);
  auto queue = StartQueue(receiver);
  ASSERT_FALSE(queue->Push(Buf(1), nullptr));
  ASSERT_TRUE(Eventually([&] { return receiver.Inside(); }));
  const size_t paced = TcpSendQueue::kPaceBytes / 4096;
  for (size_t i = 0; i < paced; ++i) ASSERT_FALSE(queue->Push(Buf(4096), nullptr));
  auto waiting = std::async(std::launch::async, [&] { return queue->Push(Buf(4096), nullptr).Text(); });
  auto stopped = std::async(std::launch::async, [&] { return queue->Stop().size(); });
  const std::string answer = waiting.get();
  receiver.Open();  // the worker leaves its write and sees the stop
  // On a machine slow enough for the sender's wait to run out first, its buffer was queued.
  if (answer.empty()) {
    EXPECT_EQ(stopped.get(), paced + 1);
  } else {
    EXPECT_EQ(answer, "任务已经请求停止！");
    EXPECT_EQ(stopped.get(), paced);
  }
  EXPECT_EQ(queue->Push(Buf(1), nullptr).Text(), "任务已经请求停止！");
}

// Reads grow while they fill their buffer and fall back to the size of what a short read got.
TEST(TcpReadSizeTest, FollowsTheStreamsPace) {
  struct Case {
    std::vector<size_t> reads;
    size_t next;
  };
  const size_t kMin = TcpReadSize::kMin, kMax = TcpReadSize::kMax;
  for (const Case& c : std::vector<Case>{{{}, kMin},
                                         {{kMin}, 2 * kMin},
                                         {{kMin, 2 * kMin, 4 * kMin}, 8 * kMin},
                                         {std::vector<size_t>(20, kMax), kMax},
                                         {{kMin, 2 * kMin, 4 * kMin, 100}, kMin},
                                         {{kMin, 2 * kMin, 4 * kMin, 3000}, 4096},
                                         {{0}, kMin}}) {
    TcpReadSize size;
    for (size_t n : c.reads) {
      const size_t asked = size.Next();
      size.Took(n < asked ? n : asked);
    }
    EXPECT_EQ(size.Next(), c.next) << ::testing::PrintToString(c.reads);
  }
}

}  // namespace
}  // namespace zuknet
