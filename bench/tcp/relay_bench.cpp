// Throughput of the correction relay, against socat on the same stream in the same run.
//
// A caster stand-in on 127.0.0.1 streams 16 KiB writes as fast as its peer takes them. plghost
// runs the relay configuration of examples/ (TCP client to the caster, TCP server for local
// receivers, shared subscriber for the uplink) in a fresh working directory; 1, 10 and 100 receivers
// connect to its TCP server and count what arrives. The reference is socat relaying the same
// stream from the caster to one receiver. Printed per case: the bytes per second each receiver
// got (mean and slowest), the aggregate, the share of the caster's bytes that reached the
// slowest receiver (a receiver whose queue overflows loses buffers by design), the relay's CPU
// time per GB delivered, and the ratios ours / socat per receiver, in aggregate and of CPU per GB
// (below 1 spends less). Then, with 100 receivers connected and the caster silent, the
// host's CPU use over ten seconds and its resident memory.
//
// Latency: a caster sending one 200-byte message every 10 ms (as a correction stream does), each
// stamped with the time of its write; the time from that write to each receiver's read, p50, p99
// and max over the run, through socat to one receiver and through plghost to 1 and 100, with the
// ratios ours / socat.
//
//   tcp_relay_bench [--seconds N] [--plghost PATH] [--socat PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 16 * 1024;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(0);
  bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const uint16_t port = PortOf(fd);
  close(fd);
  return port;
}

int Dial(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

// Dials until the port answers or the limit passes.
int DialWhenUp(uint16_t port, std::chrono::seconds limit = 30s) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (const int fd = Dial(port); fd >= 0) return fd;
    if (Clock::now() > until) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

// The listening side of a caster stand-in: a socket on 127.0.0.1 and one thread that accepts one
// peer at a time and hands it to serve(fd) until serve returns (the peer left or Stopping()). The
// owner declares it last, so that its thread starts after, and is joined before, what serve
// uses.
class CasterListener {
 public:
  explicit CasterListener(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = Loopback(0);
    bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    thread_ = std::thread([this] { Run(); });
  }
  ~CasterListener() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return PortOf(listen_); }
  bool connected() const { return peers_ > 0; }
  bool Stopping() const { return stop_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd lp{listen_, POLLIN, 0};
      if (poll(&lp, 1, 100) <= 0) continue;
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++peers_;
      serve_(fd);
      --peers_;
      close(fd);
    }
  }

  const std::function<void(int fd)> serve_;
  int listen_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> peers_{0};
  std::thread thread_;
};

// The caster stand-in: serves one peer at a time, streams while asked to, drains the uplink.
class Caster {
 public:
  uint16_t port() const { return listener_.port(); }
  bool connected() const { return listener_.connected(); }
  void Stream(bool on) { streaming_ = on; }
  uint64_t sent() const { return sent_; }
  uint64_t uplink() const { return uplink_; }

 private:
  void Serve(int fd) {
    char buf[4096];
    while (!listener_.Stopping()) {
      pollfd p{fd, static_cast<short>(POLLIN | (streaming_ ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        uplink_ += static_cast<uint64_t>(n);
      }
      if ((p.revents & POLLOUT) && streaming_) {
        const ssize_t n = send(fd, chunk_.data(), chunk_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent_ += static_cast<uint64_t>(n);
      }
    }
  }

  const std::string chunk_ = std::string(kChunk, 'c');
  std::atomic<bool> streaming_{false};
  std::atomic<uint64_t> sent_{0}, uplink_{0};
  CasterListener listener_{[this](int fd) { Serve(fd); }};
};

// Receivers: one thread reads every socket and counts bytes per socket.
class Receivers {
 public:
  Receivers(uint16_t port, int n) : counts_(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) fds_.push_back(DialWhenUp(port));
    thread_ = std::thread([this] { Run(); });
  }
  ~Receivers() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  bool ok() const {
    return std::none_of(fds_.begin(), fds_.end(), [](int fd) { return fd < 0; });
  }
  void Reset() {
    for (auto& c : counts_) c = 0;
  }
  std::vector<uint64_t> Counts() const {
    std::vector<uint64_t> out;
    for (const auto& c : counts_) out.push_back(c);
    return out;
  }

 private:
  void Run() {
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
    std::vector<char> buf(256 * 1024);
    while (!stop_) {
      if (poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t i = 0; i < polls.size(); ++i) {
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(polls[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0)
          counts_[i] += static_cast<uint64_t>(n);
        else if (n == 0)
          polls[i].events = 0;  // closed: stop looking at it
      }
    }
  }

  std::vector<int> fds_;
  std::vector<std::atomic<uint64_t>> counts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// CPU seconds (user + system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i <= 13; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string StatusLine(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return line;
  }
  return key + " ?";
}

constexpr size_t kMessage = 200;
constexpr auto kMessagePeriod = 10ms;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The low-rate caster: one peer at a time, a stamped message every kMessagePeriod while asked
// to; drains the uplink.
class MessageCaster {
 public:
  uint16_t port() const { return listener_.port(); }
  bool connected() const { return listener_.connected(); }
  void Send(bool on) { sending_ = on; }

 private:
  void Serve(int fd) {
    char message[kMessage] = {};
    char buf[4096];
    auto next = Clock::now();
    while (!listener_.Stopping()) {
      const int wait = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, wait) > 0) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        continue;
      }
      if (Clock::now() < next) continue;
      next += kMessagePeriod;
      if (!sending_) continue;
      const int64_t stamp = NowNs();
      std::memcpy(message, &stamp, sizeof stamp);
      send(fd, message, sizeof message, MSG_NOSIGNAL);
    }
  }

  std::atomic<bool> sending_{false};
  CasterListener listener_{[this](int fd) { Serve(fd); }};
};

// Receivers of stamped messages: one thread reads every socket and notes, for each whole message,
// the nanoseconds from the caster's write to this read.
class LatencyReceivers {
 public:
  LatencyReceivers(uint16_t port, int n) : partial_(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) fds_.push_back(DialWhenUp(port));
    thread_ = std::thread([this] { Run(); });
  }
  ~LatencyReceivers() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  bool ok() const {
    return std::none_of(fds_.begin(), fds_.end(), [](int fd) { return fd < 0; });
  }
  void Record(bool on) { recording_ = on; }
  std::vector<int64_t> Latencies() {
    std::lock_guard lock(mu_);
    return latencies_;
  }

 private:
  void Run() {
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
    char buf[64 * 1024];
    while (!stop_) {
      if (poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t i = 0; i < polls.size(); ++i) {
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(polls[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
          if (n == 0) polls[i].events = 0;
          continue;
        }
        const int64_t now = NowNs();
        std::string& part = partial_[i];
        part.append(buf, static_cast<size_t>(n));
        size_t at = 0;
        for (; part.size() - at >= kMessage; at += kMessage) {
          int64_t stamp = 0;
          std::memcpy(&stamp, part.data() + at, sizeof stamp);
          if (recording_ && stamp != 0) {
            std::lock_guard lock(mu_);
            latencies_.push_back(now - stamp);
          }
        }
        part.erase(0, at);
      }
    }
  }

  std::vector<int> fds_;
  std::vector<std::string> partial_;
  std::atomic<bool> stop_{false}, recording_{false};
  std::mutex mu_;
  std::vector<int64_t> latencies_;
  std::thread thread_;
};

struct Latency {
  double p50 = 0, p99 = 0, max = 0;  // milliseconds
  size_t count = 0;
};

Latency MeasureLatency(MessageCaster& caster, LatencyReceivers& receivers, int seconds) {
  caster.Send(true);
  std::this_thread::sleep_for(500ms);  // the first messages settle the path
  receivers.Record(true);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  receivers.Record(false);
  caster.Send(false);
  std::vector<int64_t> l = receivers.Latencies();
  Latency r;
  r.count = l.size();
  if (l.empty()) return r;
  std::sort(l.begin(), l.end());
  const auto at = [&](double q) { return static_cast<double>(l[static_cast<size_t>(q * static_cast<double>(l.size() - 1))]) / 1e6; };
  r.p50 = at(0.50);
  r.p99 = at(0.99);
  r.max = static_cast<double>(l.back()) / 1e6;
  return r;
}

void PrintLatency(const char* name, const Latency& r, const Latency* reference) {
  std::printf("%-30s p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  (%zu messages)", name, r.p50, r.p99, r.max, r.count);
  if (reference != nullptr && reference->p50 > 0 && reference->p99 > 0) {
    std::printf("  ratio ours/socat p50 %.2f, p99 %.2f", r.p50 / reference->p50, r.p99 / reference->p99);
  }
  std::printf("\n");
}

struct Result {
  double meanPerReceiver = 0, slowest = 0, aggregate = 0, delivered = 0;
  double cpuPerGB = 0;  // the relay's CPU seconds per GB that reached the receivers
};

// Streams for the given time and measures what the receivers got and what the relay spent.
Result Measure(Caster& caster, Receivers& receivers, int seconds, pid_t relay) {
  receivers.Reset();
  const double cpu0 = CpuSeconds(relay);
  const uint64_t sent0 = caster.sent();
  const auto t0 = Clock::now();
  caster.Stream(true);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  caster.Stream(false);
  std::this_thread::sleep_for(1s);  // what is still on its way
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const double sent = static_cast<double>(caster.sent() - sent0);
  const auto counts = receivers.Counts();
  Result r;
  uint64_t total = 0, least = UINT64_MAX;
  for (uint64_t c : counts) total += c, least = std::min(least, c);
  r.aggregate = static_cast<double>(total) / elapsed;
  r.meanPerReceiver = r.aggregate / static_cast<double>(counts.size());
  r.slowest = static_cast<double>(least) / elapsed;
  r.delivered = sent > 0 ? static_cast<double>(least) / sent : 0;
  r.cpuPerGB = total > 0 ? (CpuSeconds(relay) - cpu0) / (static_cast<double>(total) / 1e9) : 0;
  return r;
}

void Print(const char* name, const Result& r, const Result* reference) {
  std::printf("%-22s per receiver %8.1f MB/s (slowest %8.1f)  aggregate %8.1f MB/s  delivered %5.1f%%  CPU %.2f s/GB",
              name, r.meanPerReceiver / 1e6, r.slowest / 1e6, r.aggregate / 1e6, 100 * r.delivered, r.cpuPerGB);
  if (reference != nullptr) {
    std::printf("  ratio ours/socat %.3f per receiver, %.3f aggregate, CPU per GB %.2f",
                r.meanPerReceiver / reference->meanPerReceiver, r.aggregate / reference->meanPerReceiver,
                reference->cpuPerGB > 0 ? r.cpuPerGB / reference->cpuPerGB : 0);
  }
  std::printf("\n");
}

// The relay configuration of examples/, pointed at the caster stand-in and the local port.
std::string RelayConfig(uint16_t casterPort, uint16_t localPort) {
  std::ifstream in(std::string(PLGHOST_EXAMPLES_DIR) + "/plugs/gnss-relay.json");
  std::string conf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] :
       {std::pair{std::string("127.0.0.1:2101"), casterPort}, {"127.0.0.1:9901", localPort}}) {
    const size_t at = conf.find(from);
    if (at != std::string::npos) conf.replace(at, from.size(), "127.0.0.1:" + std::to_string(to));
  }
  return conf;
}

// The latency cases: socat to one receiver, then a fresh plghost to 1 and 100.
bool LatencyCases(const std::string& dir, const std::string& plghost, const std::string& socat, int seconds) {
  Latency reference;
  {
    MessageCaster caster;
    const uint16_t port = FreePort();
    Child relay({"/usr/bin/env", socat, "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                 "TCP:127.0.0.1:" + std::to_string(caster.port())},
                "", dir + "/socat-latency.log");
    LatencyReceivers one(port, 1);
    while (!caster.connected()) std::this_thread::sleep_for(10ms);
    reference = MeasureLatency(caster, one, seconds);
    PrintLatency("latency socat, 1 receiver", reference, nullptr);
  }
  MessageCaster caster;
  const uint16_t local = FreePort();
  std::ofstream(dir + "/plugs/gnss-relay.json") << RelayConfig(caster.port(), local);
  Child host({plghost}, dir, dir + "/plghost-latency.log");
  if (const int probe = DialWhenUp(local); probe >= 0) {
    close(probe);
  } else {
    std::fprintf(stderr, "plghost did not open 127.0.0.1:%u (see %s/plghost-latency.log)\n", local, dir.c_str());
    return false;
  }
  while (!caster.connected()) std::this_thread::sleep_for(10ms);
  for (int n : {1, 100}) {
    LatencyReceivers receivers(local, n);
    if (!receivers.ok()) {
      std::fprintf(stderr, "%d receivers could not connect\n", n);
      return false;
    }
    std::this_thread::sleep_for(500ms);  // taken in by the server
    const std::string name = "latency plghost, " + std::to_string(n) + " receiver" + (n > 1 ? "s" : "");
    PrintLatency(name.c_str(), MeasureLatency(caster, receivers, seconds), &reference);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  std::string plghost = PLGHOST_EXECUTABLE;
  std::string socat = "socat";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (flag == "--plghost")
      plghost = argv[i + 1];
    else if (flag == "--socat")
      socat = argv[i + 1];
  }
  signal(SIGPIPE, SIG_IGN);
  char dirTemplate[] = "/tmp/relay-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  std::filesystem::create_directories(dir + "/plugs");

  // The reference: socat relaying the caster's stream to one receiver.
  Result reference;
  {
    Caster caster;
    const uint16_t port = FreePort();
    Child relay({"/usr/bin/env", socat, "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                 "TCP:127.0.0.1:" + std::to_string(caster.port())},
                "", dir + "/socat.log");
    Receivers one(port, 1);
    while (!caster.connected()) std::this_thread::sleep_for(10ms);
    reference = Measure(caster, one, seconds, relay.pid());
    Print("socat, 1 receiver", reference, nullptr);
  }

  Caster caster;
  const uint16_t local = FreePort();
  std::ofstream(dir + "/plugs/gnss-relay.json") << RelayConfig(caster.port(), local);
  Child host({plghost}, dir, dir + "/plghost.log");
  // The probe that finds the port open leaves at once: a receiver that stays and reads nothing
  // would have every buffer refused at its queue through all cases.
  if (const int probe = DialWhenUp(local); probe >= 0) {
    close(probe);
  } else {
    std::fprintf(stderr, "plghost did not open 127.0.0.1:%u (see %s/plghost.log)\n", local, dir.c_str());
    return 1;
  }
  while (!caster.connected()) std::this_thread::sleep_for(10ms);
  for (int n : {1, 10, 100}) {
    Receivers receivers(local, n);
    if (!receivers.ok()) {
      std::fprintf(stderr, "%d receivers could not connect\n", n);
      return 1;
    }
    std::this_thread::sleep_for(500ms);  // taken in by the server
    const std::string name = "plghost, " + std::to_string(n) + " receiver" + (n > 1 ? "s" : "");
    Print(name.c_str(), Measure(caster, receivers, seconds, host.pid()), &reference);
    if (n == 100) {
      // Idle means the queues have drained: nothing arrives for two seconds.
      for (auto last = receivers.Counts();;) {
        std::this_thread::sleep_for(2s);
        const auto now = receivers.Counts();
        if (now == last) break;
        last = now;
      }
      const double cpu0 = CpuSeconds(host.pid());
      std::this_thread::sleep_for(10s);
      const double cpu = CpuSeconds(host.pid()) - cpu0;
      std::printf("idle, 100 receivers:  CPU %.2f%% of one core over 10 s, %s\n", cpu * 10,
                  StatusLine(host.pid(), "VmRSS:").c_str());
    }
  }
  std::printf("uplink bytes at the caster (GGA sentences): %llu\n",
              static_cast<unsigned long long>(caster.uplink()));
  return LatencyCases(dir, plghost, socat, seconds) ? (std::filesystem::remove_all(dir), 0) : 1;
}
