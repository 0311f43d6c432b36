// One plug-in's timed work keeps its period while other plug-ins' timed network calls hang: a TCP
// client's GGA sentence reaches its caster every 10 s while three HTTP command fetchers wait on a
// server that accepts their connections and never answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/host_process.h"
#include "support/tcp_peers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tcptest::Listener;
using tcptest::Peer;

constexpr char kReceiverGGA[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
constexpr std::string_view kGGAHead = "$GPGGA,";
constexpr auto kPeriod = 10s;
// Room for a loaded machine (sanitizer builds, parallel tests on two cores); a fetch that held the
// timer's workers would delay the sentence by its whole reply time-out (30 s), past this.
constexpr auto kLate = 12s;

// Connections that a server never answering keeps open.
struct Hung {
  std::vector<int> fds;
  ~Hung() {
    for (const int fd : fds) ::close(fd);
  }
};

TEST(TimedWork, TheSentenceKeepsItsPeriodWhileFetchersHang) {
  Listener dead;
  Listener caster;
  ASSERT_TRUE(dead.ok() && caster.ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(dead.port()) + "/cmd";
  std::string plugs = "[";
  for (int i = 0; i < 3; ++i) {
    plugs += R"({"id":"fetch-)" + std::to_string(i) + R"(","type":"net.http.cmd.clt","conf":{"url":")" + url + R"("}},)";
  }
  plugs += R"({"id":"caster-clt","type":"comm.tcpclt","conf":{"remoteaddr":")" + caster.addr() + R"(","nmea":")" +
           kReceiverGGA + R"("}}])";
  e2e::HostProcess host({.files = {{"plugs/timed.json", plugs}}, .args = {"-app-uuid=E2ETIMED"}});
  ASSERT_TRUE(host.Start().Ok());
  Peer conn(caster.Accept());
  ASSERT_TRUE(conn.valid()) << host.Output();
  const Clock::time_point connected = Clock::now();

  // Reads the caster's stream and takes the fetchers' connections until a sentence came while all
  // three hung (and at least two came). The fetchers poll at the first ten-second mark of the
  // clock; on a loaded machine the third may hang only after the second sentence.
  Hung hung;
  std::vector<Clock::time_point> sentences;
  std::vector<size_t> hung_before;  // fetchers hanging when each sentence came
  std::string stream;
  const auto done = [&] { return sentences.size() >= 2 && hung_before.back() >= 3; };
  const Clock::time_point give_up = connected + 4 * kPeriod + kLate;
  while (!done() && Clock::now() < give_up) {
    if (const int fd = dead.Accept(0); fd >= 0) {
      hung.fds.push_back(fd);  // accepted, never read, never answered
      continue;
    }
    pollfd readable{conn.fd(), POLLIN, 0};
    if (::poll(&readable, 1, 50) != 1) continue;
    char buf[4096];
    const ssize_t got = ::recv(conn.fd(), buf, sizeof buf, 0);
    ASSERT_GT(got, 0) << "the caster connection ended\n" << host.Output();
    stream.append(buf, static_cast<size_t>(got));
    // The client sends the sentence with the current time in it: its head marks each one.
    for (size_t at; (at = stream.find(kGGAHead)) != std::string::npos;) {
      sentences.push_back(Clock::now());
      hung_before.push_back(hung.fds.size());
      stream.erase(0, at + kGGAHead.size());
    }
  }
  ASSERT_TRUE(done()) << sentences.size() << " sentences, " << hung.fds.size() << " fetchers hanging\n"
                      << host.Output();
  EXPECT_LE(sentences[0] - connected, kPeriod + kLate);
  for (size_t i = 1; i < sentences.size(); ++i) EXPECT_LE(sentences[i] - sentences[i - 1], kPeriod + kLate) << i;
  EXPECT_TRUE(host.Running()) << host.Output();
}

}  // namespace
