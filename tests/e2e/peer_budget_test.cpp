// What one peer can make the real host hold, and what it gives back: HTTP slots shared per peer
// address with a reserve for the operator's address, a header deadline and a body rate; descriptors under a
// lowered limit; forwarder links whose client has gone while the backend stays silent; request
// framing; port texts out of range; a taken receivers' port freed later; uploads cut by kill.
// Peers of their own are loopback source addresses (127.0.0.2 and on); the operator is
// 127.0.0.1, and the control service must answer it throughout.
#include <gtest/gtest.h>
#include <poll.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "support/proc_threads.h"
#include "support/tcp_peers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using plgtest::RawClient;

// Whether the control service answers the operator (a 404 for an unknown plug-in) on a new
// connection, before the client's receive time-out (10 s, a hang guard: a door that peers hold
// shut never answers, a loaded machine answers late).
bool OperatorAnswered(uint16_t port) {
  RawClient c(port);
  if (!c.connected() || !c.Send(tcptest::GetRequest("/plug/nosuch"))) return false;
  return c.ReadReply().rfind("HTTP/1.1 404", 0) == 0;
}

// Why c is not a connection from source that the host holds open: "" when it is; else it did not
// connect, its source address could not be taken (so it counts for another peer), or the host
// has closed it or sent something.
std::string NotHeldFrom(const RawClient& c, const std::string& source) {
  if (!c.connected()) return std::string("did not connect: ") + std::strerror(errno);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char text[INET_ADDRSTRLEN] = "";
  if (::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr || source != text) {
    return "is from " + std::string(text) + ", not from " + source;
  }
  pollfd p{c.fd(), POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return "was closed (or answered) by the host";
  return "";
}

// "127.0.0.<2 + i / per>": i-th peer connection spread over addresses, per connections each.
std::string PeerAddress(int i, int per) { return "127.0.0." + std::to_string(2 + i / per); }

long ProcField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

long OpenFds(pid_t pid) {
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

std::unique_ptr<e2e::HostProcess> StartHost(uint16_t control, std::map<std::string, std::string> files,
                                            std::string executable = {}, std::vector<std::string> pre = {}) {
  std::vector<std::string> args = std::move(pre);
  if (!executable.empty()) args.push_back(e2e::HostProcess::DefaultExecutable());
  args.push_back("-cmd-addr=127.0.0.1:" + std::to_string(control));
  auto host = std::make_unique<e2e::HostProcess>(
      e2e::HostOptions{.files = std::move(files), .args = std::move(args), .executable = std::move(executable)});
  EXPECT_TRUE(host->Start().Ok());
  EXPECT_TRUE(e2e::WaitListening(control, true)) << host->Output();
  return host;
}

TEST(PeerBudget, HeldHeadersAndTrickledBodiesLockNoDoorAndAreCut) {
  const uint16_t port = e2e::FreeLoopbackPort();
  auto host = StartHost(port, {{"plugs/up.json", R"({"id":"up","type":"net.http.fileupload","conf":{"pattern":"/up","root":"up/"}})"},
                               {"up/.keep", ""}});
  const std::string held = "GET /plug/status HTTP/1.1\r\nHost: localhost\r\n";  // no blank line

  // An upload trickled at 200 bytes/s, far below the body rate, from a peer of its own.
  RawClient trickle(port, "127.0.0.40");
  ASSERT_TRUE(trickle.Send("POST /up HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                           "Content-Length: 1000000\r\n\r\n--b\r\nContent-Disposition: form-data; name=\"upfile\"; "
                           "filename=\"t.bin\"\r\n\r\n"));
  // The trickle goes on until the host cuts it, or for 60 s (a hang guard: the body rate is
  // judged over 10 s windows, so the cut comes at about 10-20 s).
  const auto trickle_start = Clock::now();
  std::atomic<bool> trickle_cut{false};
  std::thread trickler([&] {
    while (!trickle_cut && Clock::now() - trickle_start < 60s) {
      if (!trickle.Send(std::string(100, 't'))) trickle_cut = true;
      std::this_thread::sleep_for(500ms);  // the trickling peer's pace
    }
  });

  // Shape 1: one address opens 256 connections; shape 2: eight addresses 40 each, more than
  // every general slot. The operator is answered all the while.
  for (const int per : {256, 40}) {
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < 320 && (per == 40 || i < 256); ++i) {
      peers.push_back(std::make_unique<RawClient>(port, PeerAddress(i, per).c_str()));
      peers.back()->Send(held);
      if (i % 64 == 63) {
        EXPECT_TRUE(OperatorAnswered(port)) << "per=" << per << " after " << i + 1;
      }
    }
    for (int round = 0; round < 4; ++round) {
      EXPECT_TRUE(OperatorAnswered(port)) << "per=" << per;
      std::this_thread::sleep_for(500ms);  // the probes' pace: the operator is answered all the while
    }
    if (per == 256) {
      // The address got its share; the rest are told (503) and closed, not held.
      int refused = 0;
      std::vector<bool> told(peers.size(), false);
      EXPECT_TRUE(e2e::WaitUntil([&] {
        for (size_t i = 0; i < peers.size(); ++i) {
          pollfd pf{peers[i]->fd(), POLLIN, 0};
          std::string all;
          if (told[i] || ::poll(&pf, 1, 0) != 1) continue;
          told[i] = true;
          if (peers[i]->ReadUntilClosed(&all) && all.rfind("HTTP/1.1 503", 0) == 0) ++refused;
        }
        return refused >= 256 - 32 - 8;
      })) << refused << " refused: one address holds no more than its share";
    } else {
      // A held header is cut at the header deadline (about 10 s after it connected), not left
      // for good: the host closes it while the peer still waits, within a hang guard of 60 s.
      const timeval guard{60, 0};
      ASSERT_EQ(::setsockopt(peers.front()->fd(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard), 0);
      std::string got;
      EXPECT_TRUE(peers.front()->ReadUntilClosed(&got)) << "a held header was left open past the hang guard";
      EXPECT_EQ(got, "") << "the first peer's connection was answered, not held";
    }
  }
  trickler.join();
  EXPECT_TRUE(trickle_cut.load()) << "a body far below the rate is cut (the trickle saw the cut before it ended)";
  EXPECT_TRUE(OperatorAnswered(port));
}

TEST(PeerBudget, ATransferEncodingThatDoesNotEndInChunkedGets400AndNothingRuns) {
  const uint16_t port = e2e::FreeLoopbackPort();
  auto host = StartHost(port, {});
  // Smuggled after the first request's header: an item that would listen on a port.
  const uint16_t smuggled_port = e2e::FreeLoopbackPort();
  const std::string item = R"({"id":"smuggled","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" +
                           std::to_string(smuggled_port) + R"("}})";
  const std::string smuggled = "POST /sys/cmd HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                               "Content-Length: " + std::to_string(item.size()) + "\r\n\r\n" + item;
  for (const char* te : {"gzip", "chunked, identity", "xchunked\r\nContent-Length: 0", "identity, chunked, gzip"}) {
    RawClient c(port);
    ASSERT_TRUE(c.Send(std::string("POST /sys/cmd HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                   "Transfer-Encoding: ") + te + "\r\n\r\n" + smuggled));
    std::string all;
    EXPECT_TRUE(c.ReadUntilClosed(&all)) << te;
    EXPECT_EQ(all.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << te << "\n" << all;
    EXPECT_EQ(all.find("HTTP/1.1 200"), std::string::npos) << te;
  }
  // A command sent after them has run: had the smuggled one run, it would have run before.
  const uint16_t probe_port = e2e::FreeLoopbackPort();
  EXPECT_EQ(e2e::Request("http://127.0.0.1:" + std::to_string(port) + "/sys/cmd",
                         R"({"id":"probe","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" + std::to_string(probe_port) +
                             R"("}})")
                .status,
            "200");
  ASSERT_TRUE(e2e::WaitListening(probe_port, true)) << host->Output();
  EXPECT_FALSE(e2e::Listening(smuggled_port)) << host->Output();
}

TEST(PeerBudget, UnderALoweredDescriptorLimitTheControlServiceKeepsAnswering) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const uint16_t receivers = e2e::FreeLoopbackPort(), front = e2e::FreeLoopbackPort();
  tcptest::Listener backend(0, 1024);
  ASSERT_TRUE(backend.ok());
  // The forwarder's backend accepts (the kernel's backlog) and says nothing.
  auto host = StartHost(
      port,
      {{"plugs/relay.json", R"([{"id":"rx","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" + std::to_string(receivers) +
                                R"("}},{"id":"fw","type":"comm.proxy.tcp","conf":{"frontend":"127.0.0.1:)" +
                                std::to_string(front) + R"(","backend":")" + backend.addr() + R"("}}])"}},
      "/usr/bin/prlimit", {"--nofile=1024:1024"});
  ASSERT_TRUE(e2e::WaitListening(receivers, true) && e2e::WaitListening(front, true)) << host->Output();

  std::vector<std::unique_ptr<RawClient>> peers;
  const auto open = [&](uint16_t to, int n) {
    for (int i = 0; i < n; ++i) {
      peers.push_back(std::make_unique<RawClient>(to, PeerAddress(i, 20).c_str()));
      if (i % 100 == 99) {
        EXPECT_TRUE(OperatorAnswered(port)) << to << " after " << i + 1;
        EXPECT_LT(OpenFds(host->Pid()), 1024);
      }
    }
  };
  open(receivers, 1100);
  open(front, 600);
  for (int round = 0; round < 6; ++round) {
    EXPECT_TRUE(OperatorAnswered(port));
    std::this_thread::sleep_for(500ms);  // the probes' pace: the operator is answered all the while
  }
  const long fds = OpenFds(host->Pid());
  std::printf("1100 receivers and 600 forwarded clients under 1024 descriptors: %ld open\n", fds);
  EXPECT_LT(fds, 1024 - 64) << "the reserve stays free";
  EXPECT_EQ(host->Output().find("Too many open files"), std::string::npos) << host->Output();
  // Places that peers give back are taken again.
  peers.clear();
  ASSERT_TRUE(e2e::WaitUntil([&] { return OpenFds(host->Pid()) < 200; }));
  RawClient again(receivers);
  EXPECT_TRUE(again.connected());
  EXPECT_TRUE(OperatorAnswered(port));
}

// Loopback addresses other than the operator's are ordinary peers: 39 of them holding headers
// fill every general slot, and the reserve stays the operator's (127.0.0.1) alone.
TEST(PeerBudget, OtherLoopbackAddressesLeaveTheReserveToTheOperator) {
  const uint16_t port = e2e::FreeLoopbackPort();
  auto host = StartHost(port, {});
  const std::string held = "GET /plug/status HTTP/1.1\r\nHost: localhost\r\n";  // no blank line
  std::vector<std::unique_ptr<RawClient>> peers;
  for (int i = 0; i < 39 * 30; ++i) {
    peers.push_back(std::make_unique<RawClient>(port, PeerAddress(i, 30).c_str()));
    ASSERT_TRUE(peers.back()->connected()) << "peer " << i << ": " << std::strerror(errno);
    peers.back()->Send(held);
  }
  // The general slots are full: one more ordinary peer is answered 503 at once.
  RawClient other(port, "127.0.0.41");
  ASSERT_TRUE(other.Send(held + "\r\n"));
  std::string refused;
  EXPECT_TRUE(other.ReadUntilClosed(&refused));
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  for (int probe = 0; probe < 10; ++probe) EXPECT_TRUE(OperatorAnswered(port)) << "probe " << probe;
}

// A peer at its share that frees a place, takes it and is refused once more, over and over: the
// refusals are logged once a run and at most once every 10 s, not once per attempt.
TEST(PeerBudget, APeerCyclingAtItsShareCannotFloodTheLogWithRefusals) {
  const uint16_t port = e2e::FreeLoopbackPort(), receivers = e2e::FreeLoopbackPort();
  auto host = StartHost(port,
                        {{"plugs/rx.json", R"({"id":"rx","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" +
                                               std::to_string(receivers) + R"("}})"}},
                        "/usr/bin/prlimit", {"--nofile=1024:1024"});
  ASSERT_TRUE(e2e::WaitListening(receivers, true)) << host->Output();
  // Under 1024 descriptors the receivers' listener takes 384, 48 of them from one address.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 47; ++i) {
    held.push_back(std::make_unique<RawClient>(receivers, "127.0.0.2"));
    const std::string unmet = NotHeldFrom(*held.back(), "127.0.0.2");
    ASSERT_EQ(unmet, "") << "precondition: held connection " << i << " " << unmet;
  }
  for (int cycle = 0; cycle < 100; ++cycle) {
    // The place the last cycle's connection gave back may come free between the two accepts,
    // so either of the two may be the one past the share: one of them is closed at once.
    RawClient first(receivers, "127.0.0.2"), second(receivers, "127.0.0.2");
    ASSERT_TRUE(first.connected() && second.connected()) << "cycle " << cycle << ": " << std::strerror(errno);
    pollfd p[2] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    ASSERT_GE(::poll(p, 2, 5000), 1) << "the 49th connection is closed at once (cycle " << cycle << ")\n"
                                     << host->Output();
  }
  for (size_t i = 0; i < held.size(); ++i) {
    const std::string unmet = NotHeldFrom(*held[i], "127.0.0.2");
    ASSERT_EQ(unmet, "") << "precondition: held connection " << i << " " << unmet;
  }
  // A line logged after the refusals: every refusal line is out before it.
  EXPECT_EQ(e2e::Request("http://127.0.0.1:" + std::to_string(port) + "/sys/cmd", R"([{"pad":"after-the-cycles"}])").status,
            "200");
  ASSERT_TRUE(host->WaitForOutput("after-the-cycles")) << host->Output();
  const int lines = host->Count("connection from 127.0.0.2:");
  EXPECT_GE(lines, 1) << host->Output();
  EXPECT_LE(lines, 2) << host->Output();
}

TEST(PeerBudget, ForwardedLinksWhoseClientLeftEndAfterTheLingerWhileTheBackendIsSilent) {
  const uint16_t port = e2e::FreeLoopbackPort(), front = e2e::FreeLoopbackPort();
  tcptest::Listener backend(0, 128);
  ASSERT_TRUE(backend.ok());
  auto host = StartHost(port, {{"plugs/fw.json", R"({"id":"fw","type":"comm.proxy.tcp","conf":{"frontend":"127.0.0.1:)" +
                                                     std::to_string(front) + R"(","backend":")" + backend.addr() +
                                                     R"("}})"}});
  ASSERT_TRUE(e2e::WaitListening(front, true));
  // Room for the start-up threads to settle before the figures the links must give back are
  // read; a verdict looks at them only once the links end, with a margin of two.
  std::this_thread::sleep_for(1s);
  const long threads0 = ProcField(host->Pid(), "Threads"), fds0 = OpenFds(host->Pid());
  std::vector<int> accepted;
  for (int i = 0; i < 50; ++i) {
    RawClient client(front);
    ASSERT_TRUE(client.Send("hello"));
    const int fd = backend.Accept();
    ASSERT_GE(fd, 0);
    accepted.push_back(fd);
  }  // every client has closed; the backend reads and says nothing
  const auto closed = Clock::now();
  // Each link forwards on two threads, one of them its backend's copy.
  EXPECT_TRUE(e2e::WaitUntil([&] { return testsupport::ThreadsNamed("proxy-copy", std::to_string(host->Pid())) == 50; }))
      << testsupport::ThreadsNamed("proxy-copy", std::to_string(host->Pid()));
  std::printf("50 links with a silent backend: threads %ld -> %ld, fds %ld -> %ld\n", threads0,
              ProcField(host->Pid(), "Threads"), fds0, OpenFds(host->Pid()));
  // Within the linger and a margin, every link has ended: threads, descriptors and the backend
  // connections are given back.
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return ProcField(host->Pid(), "Threads") <= threads0 + 2 && OpenFds(host->Pid()) <= fds0 + 2; }, 70s))
      << ProcField(host->Pid(), "Threads") << " threads, " << OpenFds(host->Pid()) << " fds";
  EXPECT_GE(Clock::now() - closed, 20s) << "links with a live other side are not cut at once";
  for (const int fd : accepted) {
    char buf[64];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    EXPECT_EQ(n, 0) << "the backend sees its link end";
    ::close(fd);
  }
}

TEST(PeerBudget, PortsOutOfRangeAreRefusedNamingThePort) {
  const uint16_t port = e2e::FreeLoopbackPort();
  tcptest::Listener caster;  // what a wrapped port would reach
  ASSERT_TRUE(caster.ok());
  const std::string wrapped = std::to_string(caster.port() + 65536);
  const std::vector<std::string> texts = {"65536", "65537", "99999", "abc", "-1", wrapped};
  std::string items = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string n = std::to_string(i), addr = "127.0.0.1:" + texts[i];
    items += R"({"id":"rx)" + n + R"(","type":"net.tcpsvr","conf":{"addr":")" + addr + R"("}},)";
    items += R"({"id":"fw)" + n + R"(","type":"comm.proxy.tcp","conf":{"frontend":")" + addr +
             R"(","backend":"127.0.0.1:)" + std::to_string(caster.port()) + R"("}},)";
    items += R"({"id":"tc)" + n + R"(","type":"comm.tcpclt","conf":{"remoteaddr":")" + addr + R"("}})";
    items += i + 1 < texts.size() ? "," : "]";
  }
  auto host = StartHost(port, {{"plugs/ports.json", items}});
  for (const std::string& text : texts) {
    const std::string named = "invalid port \"" + text + "\"";
    // The server and the forwarder's frontend log it; the status page shows it.
    EXPECT_TRUE(host->WaitForCount(named, 2, 20s)) << text << "\n" << host->Output();
  }
  const e2e::Reply status = e2e::Request("http://127.0.0.1:" + std::to_string(port) + "/plug/rx0/status");
  EXPECT_NE(status.body.find("invalid port"), std::string::npos) << status.body;
  // Nothing reached the caster through a wrapped port, and nothing listens on a wrapped one.
  EXPECT_EQ(caster.Accept(3000), -1) << host->Output();
  EXPECT_FALSE(e2e::Listening(1)) << "65537 must not become port 1";
}

TEST(PeerBudget, ATakenReceiversPortIsListenedOnOnceFreedAndTheStatusSaysSo) {
  const uint16_t port = e2e::FreeLoopbackPort();
  auto taken = std::make_unique<tcptest::Listener>(0, 4);
  ASSERT_TRUE(taken->ok());
  const uint16_t receivers = taken->port();
  auto host = StartHost(port, {{"plugs/rx.json", R"({"id":"rx","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" +
                                                     std::to_string(receivers) + R"("}})"}});
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/plug/rx/status";
  ASSERT_TRUE(host->WaitForOutput("侦听失败"));
  e2e::Reply status = e2e::Request(page);
  EXPECT_NE(status.body.find("false"), std::string::npos) << status.body;
  EXPECT_NE(status.body.find("Address already in use"), std::string::npos) << status.body;
  taken.reset();
  // Tried again every 10 s: listening within two tries, and the page says so.
  ASSERT_TRUE(testsupport::Eventually([&] { return tcptest::Accepts(receivers); }, 30s)) << host->Output();
  status = e2e::Request(page);
  EXPECT_NE(status.body.find("true"), std::string::npos) << status.body;
  EXPECT_EQ(status.body.find("Address already in use"), std::string::npos) << status.body;
  EXPECT_EQ(host->Count("侦听失败"), 1) << "the same error is logged once";
}

// Starts an upload of a large file to /up and sends part of it.
std::unique_ptr<RawClient> CutUpload(uint16_t port) {
  auto c = std::make_unique<RawClient>(port);
  c->Send("POST /up HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000000\r\n\r\n"
          "--b\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"big.bin\"\r\n\r\n" +
          std::string(4 << 20, 'u'));
  return c;
}

int PartFiles(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    n += name.rfind(".upload-", 0) == 0 && name.ends_with(".part") ? 1 : 0;
  }
  return n;
}

TEST(PeerBudget, UploadsCutByAKillLeaveNoPartFilesOnceTheHostIsBack) {
  const std::string dir = ::testing::TempDir() + "/cut-uploads-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/up");
  // What a run before this one left (a file system without unnamed files names them at once).
  std::ofstream(dir + "/up/.upload-0123456789abcdef.part") << "left";
  const std::map<std::string, std::string> files = {
      {"plugs/up.json", R"({"id":"up","type":"net.http.fileupload","conf":{"pattern":"/up","root":"up/"}})"}};
  for (const int sig : {SIGKILL, SIGTERM, 0}) {
    const uint16_t port = e2e::FreeLoopbackPort();
    e2e::HostProcess host({.files = files, .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}, .workdir = dir});
    ASSERT_TRUE(host.Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
    // The route is in place, and the earlier run's files are gone, before anything is uploaded.
    ASSERT_TRUE(e2e::WaitUntil([&] { return OperatorAnswered(port) && PartFiles(dir + "/up") == 0; }))
        << PartFiles(dir + "/up");
    if (sig == 0) break;
    auto upload = CutUpload(port);
    // The host has read what was sent: the upload is under way when it is killed.
    EXPECT_TRUE(e2e::WaitUntil([&] { return tcptest::UnreadBytesTo(port) == 0; }));
    host.Kill(sig);
    EXPECT_LE(PartFiles(dir + "/up"), 1) << "at most the one being received";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
