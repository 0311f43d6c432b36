#include "tcp/tcp_send_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/variant/variant.h"
#include "support/eventually.h"
#include "support/slept_time.h"
#include "tcp/tcp_read_size.h"

namespace zuknet {
namespace {

using testsupport::Eventually;

SharedBytes Buf(size_t size, char fill = 'x') { return SharedBytes::CopyOf(utils::Bytes(size, static_cast<uint8_t>(fill))); }

// The socket side of a queue: writes are recorded and wait while the gate is closed, as a write
// to a receiver that reads nothing would.
class Receiver {
 public:
  explicit Receiver(bool open, size_t expected = 0) : open_(open) { written_.reserve(expected); }
  void Write(std::vector<TcpSendQueue::Entry>& batch) {
    std::unique_lock lock(mu_);
    ++inside_;
    cv_.wait(lock, [this] { return open_; });
    --inside_;
    for (const auto& e : batch)
      written_.insert(written_.end(), e.buf.begin() + static_cast<ptrdiff_t>(e.sent), e.buf.end());
    if (pause_.count() > 0) std::this_thread::sleep_for(pause_);  // a slow socket, as the test sets it
  }
  // A sender's own write: takes at most `take` bytes, as a socket with that much room would.
  size_t TryNow(const SharedBytes& buf, size_t take) {
    std::lock_guard lock(mu_);
    ++tries_;
    const size_t n = std::min(take, buf.size());
    written_.insert(written_.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
    return buf.size() - n;
  }
  int Tries() {
    std::lock_guard lock(mu_);
    return tries_;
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
  int tries_ = 0;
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

// Stops a queue when the test leaves, by whatever path, before its receiver goes away.
struct StopOnExit {
  std::shared_ptr<TcpSendQueue> queue;
  ~StopOnExit() {
    if (queue) queue->Stop();
  }
};

// A receiver that takes nothing never holds its sender up: every push returns at once, the queue
// fills to the bound (buffers or bytes, whichever comes first) and further buffers are refused
// and counted, dropping nothing already queued. Once the receiver reads, the queue drains.
TEST(TcpSendQueueTest, StuckReceiverFillsItsQueueToTheBoundWithoutHoldingTheSender) {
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
    const SharedBytes buf = Buf(c.size);
    size_t accepted = 0;
    utils::Error err;
    std::chrono::nanoseconds longest{0};  // the longest a push slept
    const auto push = [&] {
      const testsupport::SleptTime slept;
      err = queue->Push(buf, nullptr);
      longest = std::max(longest, slept.Slept());
      return !err;
    };
    while (push() && accepted <= TcpSendQueue::kMaxEntries) ++accepted;
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(err.Text(), "队列超过堆积数量[1024]！");
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(push());
    EXPECT_EQ(queue->Dropped(), 11u);
    // No push waited for the worker (the waits that went were 250 ms): none slept for long,
    // and the time a loaded machine keeps a thread ready is not sleep.
    EXPECT_LT(longest, std::chrono::milliseconds(200));
    receiver.Open();
    ASSERT_TRUE(Eventually([&] { return queue->Count() == 0; }));
    ASSERT_TRUE(Eventually([&] { return receiver.Written() == 1 + accepted * c.size; }));
    EXPECT_TRUE(queue->Stop().empty());
  }
}

// Stop hands back what was never taken, in queue order, and refuses every later push.
TEST(TcpSendQueueTest, StopHandsBackTheQueueAndRefusesLaterPushes) {
  Receiver receiver(false);
  auto queue = StartQueue(receiver);
  ASSERT_FALSE(queue->Push(Buf(1), nullptr));
  ASSERT_TRUE(Eventually([&] { return receiver.Inside(); }));
  for (char fill : {'a', 'b', 'c'}) ASSERT_FALSE(queue->Push(Buf(4096, fill), nullptr));
  auto stopped = std::async(std::launch::async, [&] { return queue->Stop(); });
  // Pushes go on until the stop refuses them; only then may the worker leave its write.
  while (queue->Push(Buf(1, 'z'), nullptr).Text() != "任务已经请求停止！") {
  }
  receiver.Open();
  const std::vector<TcpSendQueue::Entry> unsent = stopped.get();
  ASSERT_GE(unsent.size(), 3u);
  for (size_t i = 0; i < unsent.size(); ++i) EXPECT_EQ(unsent[i].buf.data()[0], i < 3 ? "abc"[i] : 'z') << i;
  EXPECT_EQ(receiver.Written(), 1u);
  EXPECT_EQ(queue->Push(Buf(1), nullptr).Text(), "任务已经请求停止！");
}

SharedBytes Text(const std::string& text) { return SharedBytes::CopyOf(utils::Bytes(text.begin(), text.end())); }

// On an idle queue the sender writes itself and only the rest of a partial write is queued;
// while the worker writes that rest, later buffers queue behind it instead of overtaking it.
TEST(TcpSendQueueTest, AnIdleQueueLetsTheSenderWriteAndQueuesOnlyTheRest) {
  Receiver receiver(false);
  std::atomic<size_t> room{3};
  utils::Error err;
  auto queue = TcpSendQueue::Start(
      [&](std::vector<TcpSendQueue::Entry>& batch) {
        receiver.Write(batch);
        for (const auto& e : batch)
          if (e.done) e.done(static_cast<int>(e.buf.size()), {}, {});
      },
      [&](const SharedBytes& buf) { return receiver.TryNow(buf, room.load()); }, err);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_FALSE(queue->Push(Text("abcdefghij"), nullptr));
  EXPECT_EQ(receiver.Tries(), 1);
  ASSERT_TRUE(Eventually([&] { return receiver.Inside(); }));  // the worker holds "defghij"
  room = 100;
  ASSERT_FALSE(queue->Push(Text("KLM"), nullptr));
  std::atomic<bool> answered{false};
  ASSERT_FALSE(queue->Push(Text("nop"), [&](int n, utils::Time, const utils::Error& e) { answered = n == 3 && !e; }));
  EXPECT_EQ(receiver.Tries(), 1);
  receiver.Open();
  ASSERT_TRUE(Eventually([&] { return receiver.Written() == 16 && queue->Count() == 0; }));
  const utils::Bytes data = receiver.Data();
  EXPECT_EQ(std::string(data.begin(), data.end()), "abcdefghijKLMnop");
  EXPECT_TRUE(Eventually([&] { return answered.load(); }));
  // Once the worker has left its batch, a buffer goes straight out again.
  EXPECT_TRUE(Eventually([&] { return !queue->Push(Text("q"), nullptr) && receiver.Tries() == 2; }));
  EXPECT_TRUE(queue->Stop().empty());
}

// Two senders writing on an idle queue and the worker taking over after partial writes: every
// buffer reaches the stream whole (the rest of a partial write is never overtaken), each sender's
// buffers stay in its order, there is never more than one writer, and a buffer with a done
// callback is answered on the worker.
TEST(TcpSendQueueTest, SendersAndWorkerTakingTurnsKeepTheStreamExact) {
  std::atomic<int> writers{0};
  std::atomic<bool> overlapped{false};
  utils::Bytes stream;  // written by whichever side holds the turn
  std::mutex streamMu;
  // A sender's write takes a moment, so that the other sender comes meanwhile; the worker's
  // are quick, so that the queue drains and the senders write themselves again.
  const auto write = [&](std::span<const uint8_t> bytes, std::chrono::microseconds takes) {
    if (writers.fetch_add(1) != 0) overlapped = true;
    {
      std::lock_guard lock(streamMu);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    if (takes.count() > 0) std::this_thread::sleep_for(takes);  // a slow write, as the test sets it
    writers.fetch_sub(1);
  };
  std::atomic<uint32_t> dice{12345};
  std::atomic<int> answeredOnSender{0};
  utils::Error err;
  auto queue = TcpSendQueue::Start(
      [&](std::vector<TcpSendQueue::Entry>& batch) {
        for (const auto& e : batch) write(e.buf.span().subspan(e.sent), {});
        for (const auto& e : batch)
          if (e.done) e.done(0, {}, {});
      },
      [&](const SharedBytes& buf) {
        // A socket with random room: none, part of the buffer, or all of it.
        const uint32_t roll = dice.fetch_add(2654435761u) >> 8;
        const size_t take = roll % 3 == 0 ? 0 : roll % 3 == 1 ? roll % buf.size() : buf.size();
        write(buf.span().first(take), std::chrono::microseconds(20));
        return buf.size() - take;
      },
      err);
  ASSERT_FALSE(err) << err.Text();
  // Sender t's bytes are t * 128 + something below 128, so the stream tells whose a byte is.
  constexpr int kSenders = 2, kBuffers = 3000;
  std::vector<std::vector<utils::Bytes>> pushed(kSenders);
  for (int t = 0; t < kSenders; ++t) {
    for (int i = 0; i < kBuffers; ++i) {
      utils::Bytes bytes(1 + static_cast<size_t>(i * 31 + t * 17) % 97);
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(t * 128 + (i + static_cast<int>(k)) % 128);
      pushed[static_cast<size_t>(t)].push_back(std::move(bytes));
    }
  }
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};  // pushes refused, each tried again once the queue has room
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      const std::thread::id self = std::this_thread::get_id();
      int i = 0;
      for (const utils::Bytes& bytes : pushed[static_cast<size_t>(t)]) {
        SendDoneFunc2 done;
        if (++i % 13 == 0) {
          done = [&, self](int, utils::Time, const utils::Error&) {
            if (std::this_thread::get_id() == self) ++answeredOnSender;
          };
        }
        // A loaded machine can keep the worker off the processor until the queue is full: a
        // refused buffer goes again once half the queue has gone out.
        while (queue->Push(SharedBytes::CopyOf(bytes), done)) {
          ++refused;
          while (queue->Count() > TcpSendQueue::kMaxEntries / 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        }
        // A pause now and then lets the queue drain, so that the senders' own writes meet.
        if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(30));
      }
    });
  }
  for (auto& sender : senders) sender.join();
  size_t total = 0;
  for (const auto& list : pushed)
    for (const auto& b : list) total += b.size();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(streamMu);
    return stream.size() >= total;
  }));
  EXPECT_TRUE(queue->Stop().empty());
  std::lock_guard lock(streamMu);
  ASSERT_EQ(stream.size(), total);
  std::vector<size_t> next(kSenders, 0);
  for (size_t at = 0; at < stream.size();) {
    const size_t t = stream[at] / 128;
    ASSERT_LT(next[t], pushed[t].size()) << "at byte " << at;
    const utils::Bytes& expected = pushed[t][next[t]++];
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + static_cast<ptrdiff_t>(at)))
        << "sender " << t << "'s buffer " << next[t] - 1 << " is not whole at byte " << at;
    at += expected.size();
  }
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(answeredOnSender.load(), 0);
  EXPECT_EQ(queue->Dropped(), static_cast<uint64_t>(refused.load()));  // every refusal was for a full queue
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
