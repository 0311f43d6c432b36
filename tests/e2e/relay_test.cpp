// The correction relay end to end: a caster stand-in on 127.0.0.1, plghost with a TCP client to
// it, a TCP server for local receivers and a shared subscriber for their uplink, and two
// receivers. Bytes go both ways complete and in order, the GGA sentence reaches the caster with
// a valid checksum and the current UTC time (one period, 10 s, after the start), a restarted
// caster is reconnected, and the status pages of the three plug-ins answer on the control
// service.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/relay_config.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"

namespace {

using namespace std::chrono_literals;
using tcptest::Listener;
using tcptest::Peer;

// The sentence that examples/plugs/gnss-relay.json configures.
constexpr char kGGA[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

using e2e::RelayConfig;

// Sends probes from the caster until each receiver got one (a receiver dialled but not yet taken
// in by the server misses those before), then an end mark, and reads each receiver up to it: from
// then on every one of them gets the whole stream that follows. A fixed pause would be too short
// on a loaded machine.
void ProbeThroughTheRelay(Peer& upstream, std::initializer_list<Peer*> receivers) {
  std::vector<std::string> got(receivers.size());
  const auto readSome = [](Peer& r, std::string& into, int ms) {
    char buf[4096];
    if (!tcptest::WaitReadable(r.fd(), ms)) return;
    const ssize_t n = ::recv(r.fd(), buf, sizeof buf, 0);
    if (n > 0) into.append(buf, static_cast<size_t>(n));
  };
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (bool all = false; !all;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "a receiver was never taken in";
    ASSERT_TRUE(upstream.Send("probe;"));
    std::this_thread::sleep_for(50ms);  // the probes' pace: this loop polls until each receiver got one
    all = true;
    size_t i = 0;
    for (Peer* r : receivers) {
      if (got[i].empty()) readSome(*r, got[i], 0);
      all = all && !got[i].empty();
      ++i;
    }
  }
  const std::string end = "probe-end;";
  ASSERT_TRUE(upstream.Send(end));
  size_t i = 0;
  for (Peer* r : receivers) {
    std::string& text = got[i++];
    while (!text.ends_with(end) && std::chrono::steady_clock::now() < until) readSome(*r, text, 1000);
    ASSERT_TRUE(text.ends_with(end)) << text;
  }
}

// Reads from the caster's side until text holds needle or the limit passes.
bool ReadUntil(Peer& peer, std::string& text, const std::string& needle, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (text.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !tcptest::WaitReadable(peer.fd(), static_cast<int>(left.count()))) return false;
    const ssize_t n = ::recv(peer.fd(), buf, sizeof buf, 0);
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// A GGA line checked the way a caster does: its checksum, and its time against UTC now.
void ExpectValidGGA(const std::string& line) {
  ASSERT_GE(line.size(), 6u) << line;
  ASSERT_EQ(line[0], '$') << line;
  const size_t star = line.find('*');
  ASSERT_NE(star, std::string::npos) << line;
  unsigned sum = 0;
  for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  EXPECT_EQ(line.substr(star + 1, 2), hex) << line;
  const std::string hhmmss = line.substr(7, 6);  // after "$GPGGA,"
  ASSERT_EQ(hhmmss.find_first_not_of("0123456789"), std::string::npos) << line;
  const int sent = std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(2, 2)) * 60 +
                   std::stoi(hhmmss.substr(4, 2));
  const int now = static_cast<int>(std::time(nullptr) % 86400);
  const int diff = (now - sent + 86400) % 86400;
  EXPECT_TRUE(diff <= 5 || diff >= 86400 - 5) << line << " at UTC second " << now;
  EXPECT_EQ(line.substr(13), std::string(kGGA).substr(13, star - 13) + "*" + hex);
}

TEST(Relay, CasterAndReceiversEndToEnd) {
  auto caster = std::make_unique<Listener>();
  ASSERT_TRUE(caster->ok());
  const uint16_t casterPort = caster->port();
  const uint16_t localPort = e2e::FreeLoopbackPort();
  const uint16_t cmdPort = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/gnss-relay.json", RelayConfig(casterPort, localPort)}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(cmdPort)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("加载插件:3, 文件:plugs/gnss-relay.json")) << host.Output();
  auto upstream = std::make_unique<Peer>(caster->Accept());
  ASSERT_TRUE(upstream->valid()) << host.Output();
  const auto connected = std::chrono::steady_clock::now();

  // The server listens on its own thread, which may come after the load line.
  Peer r1(Peer::DialWhenListening(localPort)), r2(Peer::Dial(localPort));
  ASSERT_TRUE(r1.valid() && r2.valid()) << host.Output();
  ASSERT_NO_FATAL_FAILURE(ProbeThroughTheRelay(*upstream, {&r1, &r2}));

  // Caster to receivers: 200 KiB in pieces, complete and in order at both.
  std::string stream;
  for (int i = 0; stream.size() < 200 * 1024; ++i) stream += "RTCM3-frame-" + std::to_string(i) + ";";
  for (size_t at = 0; at < stream.size(); at += 3000) ASSERT_TRUE(upstream->Send(stream.substr(at, 3000)));
  EXPECT_EQ(r1.ReadN(stream.size()), stream);
  EXPECT_EQ(r2.ReadN(stream.size()), stream);

  // Receivers to caster: each one's bytes arrive whole. The GGA sentence follows one period
  // (10 s) after the configuration; the limit only guards against a hang, since a loaded
  // sanitizer build may run the task late.
  ASSERT_TRUE(r1.Send("uplink-from-r1|"));
  ASSERT_TRUE(r2.Send("uplink-from-r2|"));
  std::string upText;
  EXPECT_TRUE(ReadUntil(*upstream, upText, "uplink-from-r1|", 20s)) << upText;
  EXPECT_TRUE(ReadUntil(*upstream, upText, "uplink-from-r2|", 20s)) << upText;
  ASSERT_TRUE(ReadUntil(*upstream, upText, "\r\n", 30s)) << "no GGA sentence: " << upText;
  ::testing::Test::RecordProperty("gga_after_ms",
                                  static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - connected)
                                                       .count()));
  const size_t gga = upText.find("$GPGGA");
  ASSERT_NE(gga, std::string::npos) << upText;
  ExpectValidGGA(upText.substr(gga, upText.find("\r\n", gga) - gga));

  // The control service shows the status pages of the three plug-ins.
  for (const char* id : {"gnss-caster", "gnss-receivers", "gnss-hub"}) {
    EXPECT_EQ(tcptest::StatusLine(cmdPort, tcptest::GetRequest(std::string("/plug/") + id + "/status")), "HTTP/1.1 200 OK") << id;
  }

  // The caster goes away and comes back on its port: the client connects again.
  const int refusals = host.Count("连接失败, 稍后重连");
  upstream.reset();
  caster.reset();
  // At least one refused attempt, which the client reports (the first of its streak).
  ASSERT_TRUE(host.WaitForCount("连接失败, 稍后重连", refusals + 1)) << host.Output();
  Listener again(casterPort);
  ASSERT_TRUE(again.ok());
  Peer back(again.Accept());
  ASSERT_TRUE(back.valid()) << host.Output();
  ASSERT_TRUE(back.Send("after-restart"));
  EXPECT_EQ(r1.ReadN(13), "after-restart");
  EXPECT_EQ(r2.ReadN(13), "after-restart");
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

// The host's threads by name, from /proc.
std::vector<std::string> ThreadNames(pid_t pid) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  for (auto it = std::filesystem::directory_iterator(task, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// The host's thread and descriptor counts, from /proc. The task pool's workers are left out: the
// pool grows while its groups wait for a worker (as on a loaded machine) and shrinks by its own
// rules, whatever the receivers do; a receiver's threads have names of their own.
std::pair<int, int> ThreadsAndDescriptors(pid_t pid) {
  const auto names = ThreadNames(pid);
  const int threads = static_cast<int>(std::count_if(names.begin(), names.end(),
                                                     [](const std::string& n) { return n != "mgtask-worker"; }));
  std::error_code ec;
  int fds = 0;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    ++fds;
  return {threads, fds};
}

// The counts once they stay the same for half a second: a receiver is taken in (its bytes flow)
// a moment before its connection's thread is counted. A poll with a deadline: the half second is
// how long the counts must hold, not a wait that a verdict rests on.
std::pair<int, int> SettledThreadsAndDescriptors(pid_t pid) {
  std::pair<int, int> last = ThreadsAndDescriptors(pid);
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(500ms);
    const auto now = ThreadsAndDescriptors(pid);
    if (now == last) break;
    last = now;
  }
  return last;
}

// A caster that streams as fast as it can reaches every receiver that keeps up whole and in
// order; a receiver that reads nothing holds nobody up, and receivers that vanish are released:
// the host's threads and descriptors go back to what they were.
TEST(Relay, FullSpeedStreamReachesEveryReceiverThatKeepsUp) {
  Listener caster;
  ASSERT_TRUE(caster.ok());
  const uint16_t localPort = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/gnss-relay.json", RelayConfig(caster.port(), localPort)}}});
  ASSERT_TRUE(host.Start().Ok());
  Peer upstream(caster.Accept());
  ASSERT_TRUE(upstream.valid()) << host.Output();
  Peer r1(Peer::DialWhenListening(localPort));
  ASSERT_TRUE(r1.valid()) << host.Output();
  ASSERT_NO_FATAL_FAILURE(ProbeThroughTheRelay(upstream, {&r1}));
  const auto before = SettledThreadsAndDescriptors(host.Pid());

  auto stuck = std::make_unique<Peer>(Peer::Dial(localPort, 4096));
  auto vanishing = std::make_unique<Peer>(Peer::Dial(localPort));
  auto r2 = std::make_unique<Peer>(Peer::Dial(localPort));
  ASSERT_TRUE(stuck->valid() && vanishing->valid() && r2->valid());
  // The stuck receiver gets probes too, into its small buffer.
  ASSERT_NO_FATAL_FAILURE(ProbeThroughTheRelay(upstream, {&r1, vanishing.get(), r2.get()}));
  tcptest::StreamReader read1(r1.fd()), read2(r2->fd());

  // 16 MiB of numbered 64 KiB blocks, sent as fast as the two receivers that read take them: at
  // most three blocks ahead of the slower one, below what makes a receiver's queue wait, so that
  // a reader starved of CPU time on a loaded machine is never taken for one that fell behind. The
  // stuck receiver still falls behind, and must hold up nobody.
  constexpr size_t kBlock = 64 * 1024, kBlocks = 256, kAhead = 3 * kBlock;
  std::string stream;
  for (size_t i = 0; i < kBlocks; ++i) stream += std::string(kBlock, static_cast<char>('A' + i % 50));
  std::thread send([&] {
    for (size_t at = 0; at < stream.size(); at += kBlock) {
      ASSERT_TRUE(testsupport::Eventually(
          [&] { return std::min(read1.Size(), read2.Size()) + kAhead >= at + kBlock; }, 90s))
          << "the receivers stopped at " << read1.Size() << ", " << read2.Size() << " of " << at;
      ASSERT_TRUE(upstream.Send(stream.substr(at, kBlock)));
    }
  });
  EXPECT_EQ(vanishing->ReadN(kBlock).size(), kBlock);
  vanishing.reset();
  send.join();
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return read1.Size() >= stream.size() && read2.Size() >= stream.size(); }, 90s))
      << read1.Size()
      << ", " << read2.Size() << " of " << stream.size();
  EXPECT_TRUE(read1.Data() == stream);
  EXPECT_TRUE(read2.Data() == stream);

  read2.Stop();
  r2.reset();
  stuck.reset();
  EXPECT_TRUE(testsupport::Eventually([&] { return ThreadsAndDescriptors(host.Pid()) == before; }))
      << "threads and descriptors: " << ThreadsAndDescriptors(host.Pid()).first << ", "
      << ThreadsAndDescriptors(host.Pid()).second << ", before " << before.first << ", " << before.second;
  read1.Stop();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

// Receivers that reset mid-stream come and go while the caster streams, and the receivers'
// server is released through "/sys/cmd" and made again: a receiver that keeps up gets the stream
// whole and in order, and each step leaves the host with the threads and descriptors it had
// (the server's accept thread and two per receiver go with the release, and come back with it).
TEST(Relay, ReceiversThatResetAndAReleasedServerLeaveNoThreadsBehind) {
  Listener caster;
  ASSERT_TRUE(caster.ok());
  const uint16_t localPort = e2e::FreeLoopbackPort();
  const uint16_t cmdPort = e2e::FreeLoopbackPort();
  const std::string conf = RelayConfig(caster.port(), localPort);
  e2e::HostProcess host({.files = {{"plugs/gnss-relay.json", conf}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(cmdPort)}});
  ASSERT_TRUE(host.Start().Ok());
  Peer upstream(caster.Accept());
  ASSERT_TRUE(upstream.valid()) << host.Output();
  Peer reader(Peer::DialWhenListening(localPort));
  ASSERT_TRUE(reader.valid()) << host.Output();
  ASSERT_TRUE(e2e::WaitListening(cmdPort, true)) << host.Output();
  ASSERT_NO_FATAL_FAILURE(ProbeThroughTheRelay(upstream, {&reader}));
  const auto before = SettledThreadsAndDescriptors(host.Pid());
  tcptest::StreamReader stream(reader.fd());

  // The caster streams until the resets are over (at most 64 MiB): every reset meets data.
  std::atomic<bool> resetsDone{false};
  std::string sent;  // the sender's until it is joined
  std::thread send([&] {
    std::string frames;
    for (int i = 0; sent.size() < 64 * 1024 * 1024 && !(resetsDone && sent.size() >= 1024 * 1024); ++i) {
      frames += "frame-" + std::to_string(i) + ";";
      if (frames.size() < 16384) continue;
      ASSERT_TRUE(upstream.Send(frames));
      sent += frames;
      frames.clear();
    }
  });
  for (int i = 0; i < 20; ++i) {
    Peer resetting(Peer::Dial(localPort, 4096));
    ASSERT_TRUE(resetting.valid());
    resetting.ReadN(1 + static_cast<size_t>(i) * 4000);
    const linger hard{1, 0};
    setsockopt(resetting.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  resetsDone = true;
  send.join();
  ASSERT_TRUE(testsupport::Eventually([&] { return stream.Size() >= sent.size(); })) << stream.Size();
  EXPECT_TRUE(stream.Data() == sent);
  EXPECT_TRUE(testsupport::Eventually([&] { return ThreadsAndDescriptors(host.Pid()) == before; }))
      << ThreadsAndDescriptors(host.Pid()).first << " threads, before " << before.first;

  const std::string base = "http://127.0.0.1:" + std::to_string(cmdPort);
  EXPECT_EQ(e2e::Request(base + "/sys/cmd", R"({"id":"gnss-receivers","type":"NONE"})").body, R"({"code":0})");
  // Gone: the accept thread, the reader's receive thread and send worker; the listener and its socket.
  const std::pair<int, int> released{before.first - 3, before.second - 2};
  EXPECT_TRUE(testsupport::Eventually([&] { return ThreadsAndDescriptors(host.Pid()) == released; }))
      << ThreadsAndDescriptors(host.Pid()).first << " threads, " << ThreadsAndDescriptors(host.Pid()).second
      << " descriptors";
  EXPECT_FALSE(e2e::Listening(localPort));
  const size_t item = conf.find(R"({"id": "gnss-receivers")");
  ASSERT_NE(item, std::string::npos);
  const std::string again = conf.substr(item, conf.find("}},", item) + 2 - item);
  EXPECT_EQ(e2e::Request(base + "/sys/cmd", again).status, "200") << again;
  EXPECT_TRUE(e2e::WaitListening(localPort, true)) << host.Output();
  EXPECT_TRUE(testsupport::Eventually([&] {
    return ThreadsAndDescriptors(host.Pid()) == std::pair<int, int>{released.first + 1, released.second + 1};
  })) << ThreadsAndDescriptors(host.Pid()).first << " threads";
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
