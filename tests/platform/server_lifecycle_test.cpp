// The server's life: handlers that fail, the handler wrapper, stopping (also from inside a
// handler) and many connections at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "platform/http_peers.h"

namespace {

using namespace platform::http;
using namespace std::chrono_literals;
using plgtest::BaseUrl;
using plgtest::Curl;
using plgtest::RawClient;
using plgtest::StartServer;

TEST(ServerLifecycle, ThrowingHandlerGets500AndTheServerGoesOn) {
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request& r) {
    w.Header().Set("X-Before", "1");
    w.Write("partial");
    if (r.path == "/throw") throw std::runtime_error("boom");
    if (r.path == "/throw-int") throw 7;
    if (r.path == "/throw-late") {
      w.Write(std::string(100 * 1024, 'x'));  // the reply is on its way
      throw std::runtime_error("late");
    }
  };
  auto server = StartServer(o);
  for (const char* path : {"/throw", "/throw-int"}) {
    const auto r = Curl("-i " + BaseUrl(*server) + path);
    EXPECT_NE(r.out.find("HTTP/1.1 500 Internal Server Error\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("X-Before"), std::string::npos) << "headers of the failed reply are dropped";
    EXPECT_EQ(r.out.substr(r.out.size() - 26), "500 Internal Server Error\n");
  }
  EXPECT_NE(Curl(BaseUrl(*server) + "/throw-late").exit_code, 0);  // cut short: the reply is incomplete
  EXPECT_EQ(Curl(BaseUrl(*server) + "/fine").out, "partial");
}

TEST(ServerLifecycle, WrapperRunsAroundEveryHandlerCall) {
  std::mutex mu;
  std::vector<std::string> seen;
  SetHandlerWrapper([&](Request& r, const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      std::lock_guard lock(mu);
      seen.push_back(r.path + ":" + e.what());
      return;
    }
    std::lock_guard lock(mu);
    seen.push_back(r.path);
  });
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request& r) {
    if (r.path == "/fail") throw std::runtime_error("dumped");
    w.Write("ok");
  };
  auto server = StartServer(o);
  EXPECT_EQ(Curl(BaseUrl(*server) + "/ok").out, "ok");
  // The wrapper caught the failure, so the handler counts as done: an empty 200 reply.
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + BaseUrl(*server) + "/fail").out, "200");
  SetHandlerWrapper(nullptr);
  EXPECT_EQ(Curl(BaseUrl(*server) + "/after").out, "ok");
  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (std::vector<std::string>{"/ok", "/fail:dumped"}));
}

TEST(ServerLifecycle, StopFreesThePortWhileAKeptAliveConnectionIsOpen) {
  ServerOptions o;
  o.header_timeout = 0ms;  // no deadline ends the idle connection: only Stop can
  o.handler = [](ResponseWriter& w, Request&) { w.Write("first"); };
  auto server = StartServer(o);
  const uint16_t port = server->Port();
  const std::string addr = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(server->Addr(), addr);

  RawClient client(port);
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_NE(client.ReadReply().find("first"), std::string::npos);

  platform::os::Error waited;
  std::thread waiter([&] { waited = server->Wait(); });
  // Stop returns while the client still holds its idle connection, which it never ends itself;
  // the wait is a hang guard. A Stop that waited for the connection would wait for ever, so the
  // client lets go after the guard, for the test to end.
  std::promise<void> stop_returned;
  std::thread stopper([&] {
    server->Stop();
    stop_returned.set_value();
  });
  const bool returned = stop_returned.get_future().wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "Stop waited for the kept-alive connection";
  if (!returned) ::shutdown(client.fd(), SHUT_RDWR);
  stopper.join();
  waiter.join();
  EXPECT_EQ(waited.Text(), "server closed");
  EXPECT_TRUE(waited.Is(platform::os::ErrorKind::kCancelled));
  EXPECT_TRUE(client.ReadUntilClosed());

  ServerOptions again;
  again.addr = addr;
  again.handler = [](ResponseWriter& w, Request&) { w.Write("second"); };
  Server next(again);
  ASSERT_TRUE(next.Start().Ok());
  EXPECT_EQ(Curl("http://" + addr + "/").out, "second");
  const platform::os::Error again_started = server->Start();
  EXPECT_EQ(again_started.Text(), "server already started");
  EXPECT_TRUE(again_started.Is(platform::os::ErrorKind::kAlreadyExists));
}

// Every socket of this process, as (descriptor, close-on-exec) pairs.
std::vector<std::pair<int, bool>> OpenSockets() {
  std::vector<std::pair<int, bool>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.rfind("socket:", 0) != 0) continue;
    const int fd = std::stoi(entry.path().filename().string());
    out.emplace_back(fd, (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return out;
}

TEST(ServerLifecycle, EveryDescriptorIsCloseOnExec) {
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request&) { w.Write("ok"); };
  auto server = StartServer(o);
  RawClient client(server->Port());  // itself opened close-on-exec
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_NE(client.ReadReply(), "");
  const auto sockets = OpenSockets();
  EXPECT_GE(sockets.size(), 3u);  // listener, served connection, client
  for (const auto& [fd, cloexec] : sockets) EXPECT_TRUE(cloexec) << "socket descriptor " << fd;
}

TEST(ServerLifecycle, BindFailureIsReported) {
  auto holder = StartServer({});
  ServerOptions same;
  same.addr = holder->Addr();
  Server second(same);
  const platform::os::Error error = second.Start();
  EXPECT_EQ(error.Text(), "listen tcp " + holder->Addr() + ": bind: Address already in use");
  EXPECT_EQ(second.Wait().Text(), error.Text());
}

TEST(ServerLifecycle, HandlerMayStopOrDropItsOwnServer) {
  std::mutex mu;  // guards server, which handlers and the test both reach
  std::unique_ptr<Server> server;
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request& r) {
    w.Write("bye");
    w.Flush();
    std::lock_guard lock(mu);
    EXPECT_TRUE(server->OnServingThread());
    if (r.path == "/stop") server->Stop();
    if (r.path == "/drop") server.reset();
  };
  const auto start = [&] {
    std::lock_guard lock(mu);
    server = StartServer(o);
    return server->Addr();
  };

  const std::string first = start();
  {
    std::lock_guard lock(mu);
    EXPECT_FALSE(server->OnServingThread());
  }
  EXPECT_EQ(Curl("http://" + first + "/stop").out, "bye");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(server->Wait().Text(), "server closed");
    server.reset();
  }

  const std::string second = start();
  EXPECT_EQ(Curl("http://" + second + "/drop").out, "bye");
  // The dropped server ends on its own and lets its port go.
  bool rebound = false;
  for (int i = 0; i < 100 && !rebound; ++i) {
    ServerOptions probe_options;
    probe_options.addr = second;
    Server probe(probe_options);
    rebound = probe.Start().Ok();
    if (!rebound) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(rebound);
  std::lock_guard lock(mu);
  EXPECT_EQ(server, nullptr);
}

TEST(ServerLifecycle, ServesManyConnectionsAtOnce) {
  constexpr int kClients = 50;
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  int most = 0;
  ServerOptions o;
  o.max_per_peer = kClients;  // all of them come from 127.0.0.1
  o.handler = [&](ResponseWriter& w, Request& r) {
    std::unique_lock lock(mu);
    most = std::max(most, ++inside);
    cv.notify_all();
    // Every handler waits until all clients are being served at the same time.
    cv.wait_for(lock, 10s, [&] { return most == kClients; });
    --inside;
    w.Write("n=" + r.query.Get("n"));
  };
  auto server = StartServer(o);
  const Client client;
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      ClientReply reply;
      const platform::os::Error error = client.Get(BaseUrl(*server) + "/?n=" + std::to_string(i), reply);
      bodies[i] = error ? error.Text() : reply.body;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, kClients);
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(bodies[i], "n=" + std::to_string(i));
}

}  // namespace
