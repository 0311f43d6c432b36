// The shared HTTP listener of the real host under the load an anonymous client can put on it:
// many idle WebSocket peers, a large upload, bodies held half-sent, text frames that are not
// UTF-8, and a forwarded client that half-closes. Memory is read from /proc (RssAnon, the anonymous part of VmRSS) and the
// control service must keep answering throughout.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/raw_ws.h"
#include "support/tcp_peers.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

using namespace std::chrono_literals;
using tcptest::Peer;

// The anonymous resident memory of pid in KiB (RssAnon in /proc/<pid>/status): what the
// process holds, without the pages of its executable that VmRSS also counts as they are first
// run (a sanitizer build's text is large).
long VmRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// RssAnon once it has settled (two readings half a second apart within 512 KiB): a host just
// started still grows for a few seconds (start-up work, allocator set-up) whatever it serves. A
// poll with a deadline: the half second is how long the figure must hold still.
long SettledRssKiB(pid_t pid) {
  long last = VmRssKiB(pid);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(500ms);
    const long now = VmRssKiB(pid);
    if (now - last < 512) return now;
    last = now;
  }
  return last;
}

// The bytes of a large file, made from its offset so that any part can be checked alone.
char PatternAt(uint64_t i) { return static_cast<char>('a' + (i * 7 + i / 4093) % 26); }

constexpr char kBoundary[] = "e2eBoundary7MA4YWxkTrZu0gW";

// A host whose control service listens on a free port, with a topic server on /ws, an upload
// route on /up (into up/) and whatever else the test adds.
struct ListenerFixture : ::testing::Test {
  uint16_t port = e2e::FreeLoopbackPort();
  std::unique_ptr<e2e::HostProcess> host;

  void StartHost(std::map<std::string, std::string> files = {}) {
    files["plugs/ws.json"] = R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws","max-online":300}})";
    files["plugs/up.json"] = R"({"id":"up","type":"net.http.fileupload","conf":{"pattern":"/up","root":"up/"}})";
    files["up/.keep"] = "";
    // Under AddressSanitizer freed memory is held back (quarantined) up to hundreds of MiB,
    // which would show as growth whatever the code does; the host measured here frees at once.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             (std::string(asan == nullptr ? "" : asan) + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(),
             1);
    host = std::make_unique<e2e::HostProcess>(
        e2e::HostOptions{.files = std::move(files), .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(Peer(Peer::DialWhenListening(port)).valid()) << host->Output();
    // plugs/ is loaded after the control service listens: wait for both routes.
    for (const char* route : {"/up", "/ws"}) {
      ASSERT_TRUE(e2e::WaitUntil(
          [&] { return tcptest::StatusLine(port, tcptest::GetRequest(route)).find("404") == std::string::npos; }))
          << route << host->Output();
    }
  }
  bool ControlAnswers() { return tcptest::StatusLine(port, tcptest::GetRequest("/plug/nosuch")) == "HTTP/1.1 404 Not Found"; }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
    }
  }
};

TEST_F(ListenerFixture, ManyIdleWebSocketsLeaveTheControlServiceAnswering) {
  StartHost();
  // More idle WebSocket peers than the listener has HTTP connection slots (256), from ten
  // addresses (one holds at most an eighth of the service's places).
  std::vector<std::unique_ptr<testsupport::RawWsClient>> peers;
  for (int i = 0; i < 300; ++i) {
    peers.push_back(std::make_unique<testsupport::RawWsClient>(port, "/ws", "127.0.0." + std::to_string(2 + i / 30)));
    ASSERT_EQ(peers.back()->status(), 101) << "peer " << i;
  }
  EXPECT_TRUE(ControlAnswers());
  // The service's own cap (300 here) refuses the next one before the upgrade.
  testsupport::RawWsClient over(port, "/ws");
  EXPECT_EQ(over.status(), 503);
  EXPECT_TRUE(ControlAnswers());
  std::printf("300 idle WebSocket peers: RssAnon %ld KiB\n", VmRssKiB(host->Pid()));
  // Places that peers leave are taken again.
  peers.clear();
  int status = 0;
  for (int i = 0; i < 500 && status != 101; ++i) {
    status = testsupport::RawWsClient(port, "/ws").status();
    if (status != 101) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(status, 101);
}

// Sends a multipart upload of size bytes (file part "upfile", client name name) on peer,
// streamed from PatternAt, stopping after cut bytes of content when cut is below size. Returns
// the most RssAnon seen while sending.
long SendUpload(Peer& peer, pid_t pid, const std::string& name, uint64_t size, uint64_t cut) {
  const std::string head = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"" + name +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
  const std::string request = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary) +
                              "\r\nContent-Length: " + std::to_string(head.size() + size + tail.size()) + "\r\n\r\n";
  if (!peer.Send(request + head)) return -1;
  long peak = 0;
  std::string chunk(1 << 20, '\0');
  for (uint64_t at = 0; at < std::min(size, cut); at += chunk.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), std::min(size, cut) - at));
    for (size_t i = 0; i < n; ++i) chunk[i] = PatternAt(at + i);
    if (!peer.Send(chunk.substr(0, n))) return -1;
    if ((at >> 20) % 16 == 0) peak = std::max(peak, VmRssKiB(pid));
  }
  if (cut >= size && !peer.Send(tail)) return -1;
  return std::max(peak, VmRssKiB(pid));
}

bool NoTempFilesIn(const std::string& dir) {
  std::FILE* ls = ::popen(("ls -A '" + dir + "'").c_str(), "r");
  std::string names;
  char buf[256];
  while (std::fgets(buf, sizeof buf, ls) != nullptr) names += buf;
  ::pclose(ls);
  return names.find(".upload-") == std::string::npos;
}

TEST_F(ListenerFixture, ALargeUploadIsStoredWithFlatMemoryAndACutOneLeavesNothing) {
  StartHost();
  const pid_t pid = host->Pid();
  // A first upload of the same size warms the host up (its pools and allocator grow once under
  // traffic), so that what is measured below is what an upload's size adds: nothing, when it
  // is streamed.
  const uint64_t size = 192ull << 20;  // the bench sends 1 GiB; this is enough to show flat memory
  {
    Peer warm(Peer::Dial(port));
    SendUpload(warm, pid, "warm.bin", size, UINT64_MAX);
    EXPECT_NE(tcptest::ReadAll(warm).find(R"("filename":"warm.bin")"), std::string::npos);
  }
  const long before = SettledRssKiB(pid);
  Peer peer(Peer::Dial(port));
  const long peak = SendUpload(peer, pid, "big.bin", size, UINT64_MAX);
  const std::string reply = tcptest::ReadAll(peer);
  EXPECT_NE(reply.find("HTTP/1.1 200 OK"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"({"filename":"big.bin"})"), std::string::npos) << reply;
  std::printf("upload of %llu MiB: RssAnon %ld KiB before, %ld KiB at most while sending\n",
              static_cast<unsigned long long>(size >> 20), before, peak);
  // Under ASan the allocator's caches make tens of MiB of noise; memory that followed the upload
  // would reach its 192 MiB.
  EXPECT_LT(peak - before, static_cast<long>(size / 3 / 1024)) << "memory grew with the upload";

  struct stat st{};
  const std::string stored = host->File("up/big.bin");
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
  std::ifstream in(stored, std::ios::binary);
  for (const uint64_t at : {uint64_t{0}, size / 3, size - 4096}) {
    std::string got(4096, '\0');
    in.seekg(static_cast<std::streamoff>(at));
    in.read(got.data(), 4096);
    bool same = true;
    for (size_t i = 0; i < got.size(); ++i) same = same && got[i] == PatternAt(at + i);
    EXPECT_TRUE(same) << "at " << at;
  }
  EXPECT_TRUE(NoTempFilesIn(host->File("up")));

  // An upload that breaks off leaves neither its target nor its temporary file behind.
  {
    Peer cut(Peer::Dial(port));
    SendUpload(cut, pid, "cut.bin", 64 << 20, 8 << 20);
  }
  bool clean = false;
  for (int i = 0; i < 500 && !clean; ++i) {
    clean = NoTempFilesIn(host->File("up")) && ::stat(host->File("up/cut.bin").c_str(), &st) != 0;
    if (!clean) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(clean);
  // A body that is no form gets the upload's own failure text.
  const std::string not_form = "POST /up HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                               "Content-Length: 2\r\n\r\nhi";
  Peer plain(Peer::Dial(port));
  ASSERT_TRUE(plain.Send(not_form));
  const std::string refused = tcptest::ReadAll(plain);
  EXPECT_NE(refused.find("HTTP/1.1 503"), std::string::npos) << refused;
  EXPECT_NE(refused.find("解析MultiPartForm出现异常:request Content-Type isn't multipart/form-data"), std::string::npos)
      << refused;
}

TEST_F(ListenerFixture, HeldBodiesHoldNoMemoryAndAnOversizedJsonBodyIs413) {
  StartHost();
  const pid_t pid = host->Pid();
  ASSERT_TRUE(ControlAnswers());
  const std::string part = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"held.bin\"\r\n\r\n";
  // Uploads that announce 64 MiB, send 4 MiB and stop. A first round makes the threads and
  // buffers a held connection needs; the second shows what the bytes they sent add. Twenty
  // peers share an address (a peer address gets an eighth of the slots).
  const auto from = [](int i) { return "127.0.0." + std::to_string(2 + i / 20); };
  const auto hold = [&](std::vector<std::unique_ptr<Peer>>& held, int n) {
    for (int i = 0; i < n; ++i) {
      held.push_back(std::make_unique<Peer>(Peer::DialFrom(port, from(i))));
      ASSERT_TRUE(held.back()->Send("POST /up HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; boundary=" +
                                    std::string(kBoundary) + "\r\nContent-Length: 67108864\r\n\r\n" + part +
                                    std::string(4 << 20, 'h')));
    }
    // The host has read every byte sent: what it keeps of them is in its memory now.
    ASSERT_TRUE(e2e::WaitUntil([&] { return tcptest::UnreadBytesTo(port) == 0; }))
        << tcptest::UnreadBytesTo(port) << " bytes unread";
  };
  {
    std::vector<std::unique_ptr<Peer>> warm;
    hold(warm, 40);
  }
  const long before = SettledRssKiB(pid);
  std::vector<std::unique_ptr<Peer>> held;
  hold(held, 40);
  // Half-sent JSON bodies are held in memory, within the JSON cap.
  for (int i = 0; i < 40; ++i) {
    held.push_back(std::make_unique<Peer>(Peer::DialFrom(port, from(40 + i))));
    ASSERT_TRUE(held.back()->Send("POST /sys/cmd HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 204800\r\n\r\n[" + std::string(102400, ' ')));
  }
  ASSERT_TRUE(e2e::WaitUntil([&] { return tcptest::UnreadBytesTo(port) == 0; }))
      << tcptest::UnreadBytesTo(port) << " bytes unread";
  const long during = VmRssKiB(pid);
  std::printf("40 held uploads (160 MiB sent) and 40 held JSON bodies: RssAnon %ld KiB before, %ld KiB while held\n",
              before, during);
  EXPECT_LT(during - before, 48 * 1024) << "the held bytes are kept in memory";
  EXPECT_TRUE(ControlAnswers());

  // A JSON body over the in-memory cap is answered 413 without being read whole.
  Peer big(Peer::Dial(port));
  ASSERT_TRUE(big.Send("POST /sys/cmd HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                       "Content-Length: 8388608\r\n\r\n[" + std::string(512 * 1024, ' ')));
  const std::string reply = tcptest::ReadAll(big);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Payload Too Large") << reply.substr(0, 200);
  held.clear();
  EXPECT_TRUE(ControlAnswers());
}

// The member "n" of the next message a python subscriber receives; -1 when none comes.
int64_t Relayed(testsupport::PyWsPeer& subscriber) {
  const auto e = subscriber.Expect("recv");
  if (!e) return -1;
  auto [msg, err] = wrapper::NewSVFromBuf(e->AsString("text"));
  return err ? -1 : msg.AsInt64("n", -1);
}

TEST_F(ListenerFixture, TextThatIsNotUtf8IsRefusedAndConformingSubscribersStay) {
  StartHost();
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  testsupport::PyWsPeer subscriber(testsupport::kWsClientScript, {url, testsupport::OwnOrigin(url)});
  ASSERT_TRUE(subscriber.Expect("open")) << host->Output();
  subscriber.Command("send", R"({"__topic":"/cmd","cmd":"subscribe","channels":"t"})");
  ASSERT_TRUE(subscriber.Expect("recv"));  // the subscribe reply

  testsupport::RawWsClient publisher(port, "/ws");
  ASSERT_EQ(publisher.status(), 101);
  ASSERT_TRUE(publisher.Send(1, R"({"__topic":"t","n":1})"));
  EXPECT_EQ(Relayed(subscriber), 1);
  // Invalid UTF-8 in a text frame: the publisher is closed with 1007 and nothing is relayed.
  ASSERT_TRUE(publisher.Send(1, "{\"__topic\":\"t\",\"bad\":\"\xC3\x28\xFF\"}"));
  EXPECT_EQ(publisher.CloseCode(), 1007);
  testsupport::RawWsClient next(port, "/ws");
  ASSERT_EQ(next.status(), 101);
  ASSERT_TRUE(next.Send(1, R"({"__topic":"t","n":2})"));
  EXPECT_EQ(Relayed(subscriber), 2) << "the subscriber was dropped, or got the invalid frame";
  subscriber.Command("ping");
  EXPECT_TRUE(subscriber.Expect("pong"));
}

TEST_F(ListenerFixture, SubscribersThatStopReadingHoldBoundedMemoryWhileOthersGetEveryMessage) {
  StartHost();
  const std::string subscribe = R"({"__topic":"/cmd","cmd":"subscribe","channels":"t"})";
  // Three subscribers that never read again: whatever is relayed to them piles up in the host
  // unless what waits for a connection is bounded.
  std::vector<std::unique_ptr<testsupport::RawWsClient>> stuck;
  for (int i = 0; i < 3; ++i) {
    stuck.push_back(std::make_unique<testsupport::RawWsClient>(port, "/ws"));
    ASSERT_EQ(stuck.back()->status(), 101);
    ASSERT_TRUE(stuck.back()->Send(1, subscribe));
  }
  testsupport::RawWsClient reader(port, "/ws");
  ASSERT_EQ(reader.status(), 101);
  ASSERT_TRUE(reader.Send(1, subscribe));
  int opcode = 0;
  std::string frame;
  ASSERT_TRUE(reader.Read(opcode, frame));  // the subscribe reply
  testsupport::RawWsClient publisher(port, "/ws");
  ASSERT_EQ(publisher.status(), 101);
  const long before = SettledRssKiB(host->Pid());

  // 2,500 messages of 60 KB (146 MiB), each read by the reader before the next is sent.
  const std::string pad(60000, 'p');
  constexpr int kMessages = 2500;
  int in_order = 0;
  long peak = before;
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(publisher.Send(1, R"({"__topic":"t","seq":)" + std::to_string(i) + R"(,"pad":")" + pad + R"("})"));
    // A run longer than the idle time gets the server's ping to the reader (which sends nothing)
    // between two messages.
    do {
      ASSERT_TRUE(reader.Read(opcode, frame)) << "message " << i;
    } while (opcode == 9);
    auto [msg, err] = wrapper::NewSVFromBuf(frame);
    if (!err && msg.AsInt64("seq", -1) == i) ++in_order;
    if (i % 100 == 0) peak = std::max(peak, VmRssKiB(host->Pid()));
  }
  EXPECT_EQ(in_order, kMessages);
  std::printf("3 stuck subscribers, %d messages of 60 KB: RssAnon %ld KiB before, %ld KiB at most\n", kMessages,
              before, peak);
  // Each stuck connection holds at most 1 MiB of frames besides what its socket took.
  EXPECT_LT(peak - before, 64 * 1024);
  EXPECT_TRUE(ControlAnswers());
}

TEST_F(ListenerFixture, AForwardedClientThatHalfClosesGetsTheWholeReply) {
  tcptest::Listener backend;
  ASSERT_TRUE(backend.ok());
  const uint16_t front = e2e::FreeLoopbackPort();
  StartHost({{"plugs/fwd.json", R"({"id":"fwd","type":"comm.proxy.tcp","conf":{"frontend":"127.0.0.1:)" +
                                    std::to_string(front) + R"(","backend":")" + backend.addr() + R"("}})"}});
  Peer client(Peer::DialWhenListening(front));
  ASSERT_TRUE(client.valid()) << host->Output();
  ASSERT_TRUE(client.Send("whole request"));
  ASSERT_EQ(::shutdown(client.fd(), SHUT_WR), 0);

  Peer server(backend.Accept());
  ASSERT_TRUE(server.valid());
  EXPECT_EQ(tcptest::ReadAll(server), "whole request");  // ends: the half-close was passed on
  std::string reply;
  for (int i = 0; i < 5000; ++i) reply += "reply line " + std::to_string(i) + "\n";
  ASSERT_TRUE(server.Send(reply));
  server.Close();
  EXPECT_EQ(tcptest::ReadAll(client), reply);
}

}  // namespace
