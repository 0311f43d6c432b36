// The relay's pace under peers that misbehave, end to end against the real host with the relay
// configuration of examples/: receivers that connect and never read cost the receivers that do
// read no delay and no data, and a caster that is away for a while is dialled about once a
// second, so the receivers get corrections again within a second or two of its return, with one
// line for the failure and one for the recovery.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/host_process.h"
#include "e2e/support/relay_config.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tcptest::Listener;
using tcptest::Peer;

// Larger than a correction frame as a rule, so that the socket buffers of receivers that do not
// read (up to 4 MiB each) fill within seconds at 100 frames a second.
constexpr size_t kFrame = 8000;
constexpr char kMagic[4] = {'F', 'R', 'M', '!'};

// A correction frame as a caster sends it: a mark, its sequence number, the steady time of its
// send in nanoseconds, filler.
std::string Frame(int64_t seq, Clock::time_point sent) {
  std::string f(kFrame, '.');
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count();
  std::memcpy(f.data(), kMagic, sizeof kMagic);
  std::memcpy(f.data() + 4, &seq, sizeof seq);
  std::memcpy(f.data() + 12, &ns, sizeof ns);
  return f;
}

// A receiver that reads frames on its own thread from the first mark it sees and keeps, for
// each frame, its sequence number (-1 for one that is not a whole frame) and how long after its
// send it was read.
class FrameReceiver {
 public:
  struct Seen {
    int64_t seq;
    double ms;
  };
  explicit FrameReceiver(int fd) : peer_(fd), thread_([this] { Run(); }) {}
  ~FrameReceiver() {
    ::shutdown(peer_.fd(), SHUT_RDWR);
    thread_.join();
  }
  bool valid() const { return peer_.valid(); }
  std::vector<Seen> Frames() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Run() {
    std::string pending;
    bool synced = false;
    char buf[65536];
    for (;;) {
      const ssize_t got = ::recv(peer_.fd(), buf, sizeof buf, 0);
      if (got <= 0) return;
      const int64_t now =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
      pending.append(buf, static_cast<size_t>(got));
      if (!synced) {
        const size_t at = pending.find(std::string(kMagic, sizeof kMagic));
        if (at == std::string::npos) continue;
        pending.erase(0, at);
        synced = true;
      }
      size_t at = 0;
      std::lock_guard lock(mu_);
      for (; pending.size() - at >= kFrame; at += kFrame) {
        int64_t seq = -1, ns = 0;
        std::memcpy(&seq, pending.data() + at + 4, sizeof seq);
        std::memcpy(&ns, pending.data() + at + 12, sizeof ns);
        if (std::memcmp(pending.data() + at, kMagic, sizeof kMagic) != 0) seq = -1;
        seen_.push_back({seq, static_cast<double>(now - ns) / 1e6});
      }
      pending.erase(0, at);
    }
  }

  Peer peer_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// A caster stand-in's stream: frames at 100 Hz on its own thread until stopped.
class FrameStream {
 public:
  explicit FrameStream(Peer& upstream) : thread_([this, &upstream] { Run(upstream); }) {}
  ~FrameStream() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int64_t Sent() const { return sent_.load(); }

 private:
  void Run(Peer& upstream) {
    const Clock::time_point start = Clock::now();
    for (int64_t seq = 0; !stop_; ++seq) {
      std::this_thread::sleep_until(start + seq * 10ms);
      if (!upstream.Send(Frame(seq, Clock::now()))) return;
      sent_ = seq + 1;
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int64_t> sent_{0};
  std::thread thread_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

// Three receivers that read and, once they have a steady stream, 29 more that connect one after
// another and never read. The healthy receivers get every frame in order, and the frames sent
// while the others fill their queues reach them as soon as the ones before: a fan-out that
// waited for each new receiver that does not read held every frame behind it for a quarter of a
// second each time.
TEST(RelayPace, ReceiversThatNeverReadCostTheOthersNoDelayAndNoData) {
  Listener caster;
  ASSERT_TRUE(caster.ok());
  const uint16_t localPort = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/gnss-relay.json", e2e::RelayConfig(caster.port(), localPort)}}});
  ASSERT_TRUE(host.Start().Ok());
  Peer upstream(caster.Accept());
  ASSERT_TRUE(upstream.valid()) << host.Output();
  std::vector<std::unique_ptr<FrameReceiver>> healthy;
  healthy.push_back(std::make_unique<FrameReceiver>(Peer::DialWhenListening(localPort)));
  for (int i = 0; i < 2; ++i) healthy.push_back(std::make_unique<FrameReceiver>(Peer::Dial(localPort)));
  for (const auto& r : healthy) ASSERT_TRUE(r->valid());
  FrameStream stream(upstream);
  const auto everyHealthyHas = [&](size_t n) {
    return testsupport::Eventually(
        [&] {
          return std::all_of(healthy.begin(), healthy.end(),
                             [n](const auto& r) { return r->Frames().size() >= n; });
        },
        e2e::kHangGuard);
  };
  ASSERT_TRUE(everyHealthyHas(300)) << host.Output();
  const int64_t stuckFrom = stream.Sent();

  std::vector<std::unique_ptr<Peer>> stuck;
  for (int i = 0; i < 29; ++i) {
    stuck.push_back(std::make_unique<Peer>(Peer::Dial(localPort, 4096)));
    ASSERT_TRUE(stuck.back()->valid());
    std::this_thread::sleep_for(100ms);  // they come one after another, as devices do
  }
  // Long enough for the last of them to fill its socket and much of its queue.
  const size_t enough = healthy.front()->Frames().size() + 1000;
  ASSERT_TRUE(everyHealthyHas(enough)) << host.Output();
  stream.Stop();

  std::vector<double> before, after;
  for (const auto& r : healthy) {
    const auto frames = r->Frames();
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_GE(frames[i].seq, 0) << "frame " << i << " was not whole";
      if (i > 0) {
        ASSERT_EQ(frames[i].seq, frames[i - 1].seq + 1) << "a frame was lost or repeated";
      }
      (frames[i].seq < stuckFrom ? before : after).push_back(frames[i].ms);
    }
  }
  const auto late = std::count_if(after.begin(), after.end(), [](double ms) { return ms > 100; });
  const auto figure = [](double v) { return std::to_string(v).substr(0, 6); };
  ::testing::Test::RecordProperty("p50_p99_ms_before",
                                  figure(Percentile(before, 0.5)) + "/" + figure(Percentile(before, 0.99)));
  ::testing::Test::RecordProperty("p50_p99_ms_after",
                                  figure(Percentile(after, 0.5)) + "/" + figure(Percentile(after, 0.99)));
  // Even a loaded machine delays only a few frames that much; the waits delayed most of them.
  EXPECT_LT(late * 20, static_cast<long>(after.size()))
      << late << " of " << after.size() << " frames more than 100 ms late; p99 " << Percentile(after, 0.99)
      << " ms";
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

// Reads from peer until text holds needle; false when the peer ends or the hang guard passes.
bool ReadUntilText(Peer& peer, std::string& text, const std::string& needle) {
  char buf[4096];
  while (text.find(needle) == std::string::npos) {
    if (!tcptest::WaitReadable(peer.fd(), static_cast<int>(e2e::kHangGuard.count()))) return false;
    const ssize_t n = ::recv(peer.fd(), buf, sizeof buf, 0);
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The caster goes away for 20 s. The client keeps dialling about once a second (a pause that
// doubled with every refused dial had come to 16 s and more by then), so corrections flow to the
// receivers again within a second or two of the caster's return; the failure is logged once for
// the 20 refused dials, and the recovery once.
TEST(RelayPace, ACasterBackFromAnOutageIsReachedWithinSeconds) {
  auto caster = std::make_unique<Listener>();
  ASSERT_TRUE(caster->ok());
  const uint16_t casterPort = caster->port();
  const uint16_t localPort = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/gnss-relay.json", e2e::RelayConfig(casterPort, localPort)}}});
  ASSERT_TRUE(host.Start().Ok());
  auto upstream = std::make_unique<Peer>(caster->Accept());
  ASSERT_TRUE(upstream->valid()) << host.Output();
  Peer receiver(Peer::DialWhenListening(localPort));
  ASSERT_TRUE(receiver.valid());
  std::string got;
  // Probes until the receiver is taken in and gets one.
  ASSERT_TRUE(testsupport::Eventually([&] {
    upstream->Send("probe;");
    return tcptest::WaitReadable(receiver.fd(), 50);
  })) << host.Output();

  upstream.reset();
  caster.reset();
  ASSERT_TRUE(host.WaitForOutput("连接失败, 稍后重连")) << host.Output();
  const Clock::time_point away = Clock::now();
  std::this_thread::sleep_for(20s);  // the outage itself
  Listener again(casterPort);
  ASSERT_TRUE(again.ok());
  const Clock::time_point back = Clock::now();
  Peer returned(again.Accept());
  ASSERT_TRUE(returned.valid()) << host.Output();
  ASSERT_TRUE(returned.Send("after-outage;"));
  ASSERT_TRUE(ReadUntilText(receiver, got, "after-outage;")) << got;
  const auto recovered = Clock::now() - back;
  ::testing::Test::RecordProperty(
      "recovered_after_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(recovered).count()));
  // One pause of 1 s + 20 % and a loaded machine's delay.
  EXPECT_LT(recovered, 4s) << "outage of "
                           << std::chrono::duration_cast<std::chrono::seconds>(back - away).count() << " s";
  // The connection lives, a read after that is the recovery, logged once. It must live 5 s on
  // the host's own clock; a sleep only ever lasts longer, so load cannot decide the verdict.
  std::this_thread::sleep_for(5500ms);
  ASSERT_TRUE(returned.Send("later;"));
  ASSERT_TRUE(ReadUntilText(receiver, got, "later;")) << got;
  EXPECT_TRUE(host.WaitForOutput("连接已恢复")) << host.Output();
  EXPECT_EQ(host.Count("连接失败, 稍后重连"), 1) << host.Output();
  EXPECT_EQ(host.Count("连接已恢复"), 1) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
