// Throughput and latency of the correction relay, against two references on the same streams in
// the same run: socat (one receiver: it relays one connection) and str2str, RTKLIB's stream
// server (tcpcli:// in, tcpsvr:// out), which serves several.
//
// A caster stand-in on 127.0.0.1 streams 16 KiB writes as fast as its peer takes them. plghost
// runs the relay configuration of examples/ (TCP client to the caster, TCP server for local
// receivers, shared subscriber for the uplink) in a fresh working directory; 1, 10 and 100 receivers
// connect to its TCP server and count what arrives. Each case runs the references first, each on
// a fresh caster stand-in, then plghost with the same number of receivers, so that every pair is
// measured side by side. Printed per run: the bytes per second each receiver got (mean and
// slowest served), the aggregate, how many receivers got anything, the share of the caster's bytes
// that reached the slowest of those (a receiver whose queue overflows loses buffers by design),
// and the relay's CPU time per GB delivered; per plghost case the ratios ours / socat (per
// receiver and in aggregate, against socat's one receiver) and ours / str2str with the same
// receivers (aggregate, delivery; CPU per GB below 1 spends less). Then, with 100 receivers
// connected and the caster silent, the host's CPU use over ten seconds and its resident memory.
//
// Latency: a caster sending one 200-byte message every 10 ms (as a correction stream does), each
// stamped with the time of its write; the time from that write to each receiver's read, p50, p99
// and max over the run, through socat to one receiver and through str2str and plghost to 1, 10
// and 100, with the ratios ours / reference.
//
// A reference that is not installed is skipped with a message (str2str: Debian's rtklib).
//
//   tcp_relay_bench [--seconds N] [--plghost PATH] [--socat PATH] [--str2str PATH]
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
#include <cerrno>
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

// A connection to port, non-blocking, given the limit to connect: a relay that takes no more
// clients leaves it pending in its listen queue, and it is returned pending.
int DialWithin(uint16_t port, std::chrono::milliseconds limit) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno != EINPROGRESS) return fd;
  pollfd p{fd, POLLOUT, 0};
  poll(&p, 1, static_cast<int>(limit.count()));
  return fd;
}

// n connections to port: the first once the port answers, the others each given a tenth of a
// second (one still pending goes on connecting meanwhile).
std::vector<int> DialAll(uint16_t port, int n) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) fds.push_back(i == 0 ? DialWhenUp(port) : DialWithin(port, 100ms));
  return fds;
}

// Reads what arrived on polls[i] into buf; the bytes read, 0 when nothing was there. A socket
// that the peer closed or that failed is taken out of the poll set and marked answered.
ssize_t ReadReady(std::vector<pollfd>& polls, size_t i, char* buf, size_t size,
                  std::vector<std::atomic<bool>>& answered) {
  if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  const ssize_t n = recv(polls[i].fd, buf, size, MSG_DONTWAIT);
  if (n > 0) {
    answered[i] = true;
    return n;
  }
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    answered[i] = true;
    polls[i].fd = -1;  // closed: poll skips it
  }
  return 0;
}

int CountAnswered(const std::vector<std::atomic<bool>>& answered) {
  return static_cast<int>(std::count_if(answered.begin(), answered.end(), [](const auto& a) { return a.load(); }));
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
  void Send(bool on) { streaming_ = on; }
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
  Receivers(uint16_t port, int n)
      : fds_(DialAll(port, n)), counts_(static_cast<size_t>(n)), answered_(static_cast<size_t>(n)) {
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
  // Receivers that got bytes or were closed by the relay.
  int Answered() const { return CountAnswered(answered_); }
  // Returns once nothing has arrived for the given time: what was on its way is in.
  void WaitQuiet(std::chrono::milliseconds quiet) const {
    for (auto last = Counts();;) {
      std::this_thread::sleep_for(quiet);
      const auto now = Counts();
      if (now == last) return;
      last = now;
    }
  }

 private:
  void Run() {
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
    std::vector<char> buf(256 * 1024);
    while (!stop_) {
      if (poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t i = 0; i < polls.size(); ++i) {
        counts_[i] += static_cast<uint64_t>(ReadReady(polls, i, buf.data(), buf.size(), answered_));
      }
    }
  }

  std::vector<int> fds_;
  std::vector<std::atomic<uint64_t>> counts_;
  std::vector<std::atomic<bool>> answered_;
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
  LatencyReceivers(uint16_t port, int n)
      : fds_(DialAll(port, n)),
        partial_(static_cast<size_t>(n)),
        messages_(static_cast<size_t>(n)),
        answered_(static_cast<size_t>(n)) {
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
  int Answered() const { return CountAnswered(answered_); }  // got bytes or were closed
  // Receivers that got a recorded message.
  int Served() const {
    return static_cast<int>(std::count_if(messages_.begin(), messages_.end(), [](const auto& m) { return m > 0; }));
  }

 private:
  void Run() {
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
    char buf[64 * 1024];
    while (!stop_) {
      if (poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t i = 0; i < polls.size(); ++i) {
        const ssize_t n = ReadReady(polls, i, buf, sizeof buf, answered_);
        if (n == 0) continue;
        const int64_t now = NowNs();
        std::string& part = partial_[i];
        part.append(buf, static_cast<size_t>(n));
        size_t at = 0;
        for (; part.size() - at >= kMessage; at += kMessage) {
          int64_t stamp = 0;
          std::memcpy(&stamp, part.data() + at, sizeof stamp);
          if (recording_ && stamp != 0) {
            ++messages_[i];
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
  std::vector<std::atomic<uint64_t>> messages_;
  std::vector<std::atomic<bool>> answered_;
  std::atomic<bool> stop_{false}, recording_{false};
  std::mutex mu_;
  std::vector<int64_t> latencies_;
  std::thread thread_;
};

struct Latency {
  double p50 = 0, p99 = 0, max = 0;  // milliseconds
  size_t count = 0;
  int served = 0, receivers = 0;
};

Latency MeasureLatency(MessageCaster& caster, LatencyReceivers& receivers, int n, int seconds) {
  caster.Send(true);
  std::this_thread::sleep_for(500ms);  // the first messages settle the path
  receivers.Record(true);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  receivers.Record(false);
  caster.Send(false);
  std::vector<int64_t> l = receivers.Latencies();
  Latency r;
  r.count = l.size();
  r.served = receivers.Served();
  r.receivers = n;
  if (l.empty()) return r;
  std::sort(l.begin(), l.end());
  const auto at = [&](double q) { return static_cast<double>(l[static_cast<size_t>(q * static_cast<double>(l.size() - 1))]) / 1e6; };
  r.p50 = at(0.50);
  r.p99 = at(0.99);
  r.max = static_cast<double>(l.back()) / 1e6;
  return r;
}

void Print(const std::string& name, const Latency& r) {
  std::printf("%-34s p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  (%zu messages, served %d/%d)\n",
              ("latency " + name).c_str(), r.p50, r.p99, r.max, r.count, r.served, r.receivers);
}

double Ratio(double ours, double ref) { return ref > 0 ? ours / ref : 0; }

// Against a reference's one receiver when ours has more.
std::string Against(const std::string& reference, int refReceivers, int ourReceivers) {
  return reference + (refReceivers == 1 && ourReceivers > 1 ? " to 1 receiver" : "");
}

void PrintRatio(const std::string& reference, const Latency& ours, const Latency& ref) {
  std::printf("  ratio ours/%s: p50 %.2f, p99 %.2f\n", Against(reference, ref.receivers, ours.receivers).c_str(),
              Ratio(ours.p50, ref.p50), Ratio(ours.p99, ref.p99));
}

struct Result {
  double meanPerReceiver = 0, slowest = 0, aggregate = 0, delivered = 0;
  double cpuPerGB = 0;  // the relay's CPU seconds per GB that reached the receivers
  int served = 0, receivers = 0;  // receivers that got anything, of those connected
};

// Streams for the given time and measures what the receivers got and what the relay spent.
Result Measure(Caster& caster, Receivers& receivers, int n, int seconds, pid_t relay) {
  receivers.WaitQuiet(200ms);
  receivers.Reset();
  const double cpu0 = CpuSeconds(relay);
  const uint64_t sent0 = caster.sent();
  const auto t0 = Clock::now();
  caster.Send(true);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  caster.Send(false);
  std::this_thread::sleep_for(1s);  // what is still on its way
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const double sent = static_cast<double>(caster.sent() - sent0);
  Result r;
  r.receivers = n;
  uint64_t total = 0, least = UINT64_MAX;
  for (uint64_t c : receivers.Counts()) {
    total += c;
    if (c == 0) continue;
    ++r.served;
    least = std::min(least, c);
  }
  if (r.served == 0) least = 0;
  r.aggregate = static_cast<double>(total) / elapsed;
  r.meanPerReceiver = r.aggregate / static_cast<double>(n);
  r.slowest = static_cast<double>(least) / elapsed;
  r.delivered = sent > 0 ? static_cast<double>(least) / sent : 0;
  r.cpuPerGB = total > 0 ? (CpuSeconds(relay) - cpu0) / (static_cast<double>(total) / 1e9) : 0;
  return r;
}

void Print(const std::string& name, const Result& r) {
  std::printf("%-22s per receiver %8.1f MB/s (slowest %8.1f)  aggregate %8.1f MB/s  served %d/%d  delivered %5.1f%%  "
              "CPU %.2f s/GB\n",
              name.c_str(), r.meanPerReceiver / 1e6, r.slowest / 1e6, r.aggregate / 1e6, r.served, r.receivers,
              100 * r.delivered, r.cpuPerGB);
}

void PrintRatio(const std::string& reference, const Result& ours, const Result& ref) {
  const std::string against = Against(reference, ref.receivers, ours.receivers);
  if (against != reference) {
    std::printf("  ratio ours/%s: %.3f per receiver, %.3f aggregate, CPU per GB %.2f\n", against.c_str(),
                Ratio(ours.meanPerReceiver, ref.meanPerReceiver), Ratio(ours.aggregate, ref.meanPerReceiver),
                Ratio(ours.cpuPerGB, ref.cpuPerGB));
  } else {
    std::printf("  ratio ours/%s: %.3f aggregate, %.3f delivered, CPU per GB %.2f\n", reference.c_str(),
                Ratio(ours.aggregate, ref.aggregate), Ratio(ours.delivered, ref.delivered),
                Ratio(ours.cpuPerGB, ref.cpuPerGB));
  }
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

// The executable that name runs (a path, or looked up in PATH); empty when there is none.
std::string FindExecutable(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A reference relay: its command relaying the caster at casterPort to receivers on port, and
// the most receivers it is run with.
struct Reference {
  std::string name;
  std::string exe;
  std::function<std::vector<std::string>(const std::string& exe, uint16_t port, uint16_t casterPort)> command;
  int maxReceivers;
};

std::vector<Reference> References(const std::string& socat, const std::string& str2str) {
  std::vector<Reference> refs;
  const auto add = [&](Reference ref, const char* missing) {
    if (ref.exe.empty()) {
      std::printf("%s is not installed (%s): its cases are skipped\n", ref.name.c_str(), missing);
    } else {
      refs.push_back(std::move(ref));
    }
  };
  // socat without fork relays one connection, so it serves one receiver.
  add({"socat", FindExecutable(socat),
       [](const std::string& exe, uint16_t port, uint16_t caster) {
         return std::vector<std::string>{exe, "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                         "TCP:127.0.0.1:" + std::to_string(caster)};
       },
       1},
      "Debian's socat");
  add({"str2str", FindExecutable(str2str),
       [](const std::string& exe, uint16_t port, uint16_t caster) {
         return std::vector<std::string>{exe, "-in", "tcpcli://127.0.0.1:" + std::to_string(caster), "-out",
                                         "tcpsvr://:" + std::to_string(port)};
       },
       100},
      "Debian's rtklib");
  return refs;
}

// Connects n receivers to the relay on port while the caster sends, and returns once each has
// been served or turned away (closed), or when none has been for three seconds (the rest wait in
// a listen queue that the relay no longer takes from): str2str takes in its clients only while
// data flows. The caster is silent again on return.
template <class ReceiversT, class CasterT>
std::unique_ptr<ReceiversT> Connect(CasterT& caster, uint16_t port, int n) {
  caster.Send(true);
  auto receivers = std::make_unique<ReceiversT>(port, n);
  int answered = 0;
  for (auto last = Clock::now(); receivers->ok() && answered < n && Clock::now() - last < 3s;) {
    std::this_thread::sleep_for(10ms);
    if (const int now = receivers->Answered(); now != answered) answered = now, last = Clock::now();
  }
  caster.Send(false);
  return receivers;
}

// One case of a reference: a fresh caster stand-in and relay, n receivers, then measure(caster,
// receivers, n, relay's pid). False, saying why, when the relay never came up.
template <class CasterT, class ReceiversT, class Measured, class MeasureFn>
bool RunReference(const Reference& ref, int n, const std::string& dir, Measured* out, MeasureFn&& measure) {
  CasterT caster;
  const uint16_t port = FreePort();
  const std::string log = dir + "/" + ref.name + "-" + std::to_string(n) + ".log";
  Child relay(ref.command(ref.exe, port, caster.port()), "", log);
  const auto receivers = Connect<ReceiversT>(caster, port, n);
  if (!receivers->ok() || !caster.connected()) {
    std::fprintf(stderr, "%s with %d receivers did not relay (see %s)\n", ref.name.c_str(), n, log.c_str());
    return false;
  }
  *out = measure(caster, *receivers, n, relay.pid());
  return true;
}

// plghost running the relay configuration against its own caster stand-in, for one phase.
template <class CasterT>
class HostRelay {
 public:
  HostRelay(const std::string& dir, const std::string& plghost, const std::string& name) : log_(dir + "/" + name) {
    std::ofstream(dir + "/plugs/gnss-relay.json") << RelayConfig(caster_.port(), local_);
    child_ = std::make_unique<Child>(std::vector<std::string>{plghost}, dir, log_);
    // The probe that finds the port open leaves at once: a receiver that stays and reads nothing
    // would have every buffer refused at its queue through all cases.
    const int probe = DialWhenUp(local_);
    if (probe < 0) return;
    close(probe);
    const auto until = Clock::now() + 30s;
    while (!caster_.connected() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    ok_ = caster_.connected();
  }
  // False, saying why, when plghost never relayed.
  bool ok() const {
    if (!ok_) std::fprintf(stderr, "plghost did not relay on 127.0.0.1:%u (see %s)\n", local_, log_.c_str());
    return ok_;
  }
  CasterT& caster() { return caster_; }
  uint16_t port() const { return local_; }
  pid_t pid() const { return child_->pid(); }

 private:
  CasterT caster_;  // first: it outlives the host that dials it
  const uint16_t local_ = FreePort();
  const std::string log_;
  std::unique_ptr<Child> child_;
  bool ok_ = false;
};

// Nothing arrives for two seconds: the queues have drained. Then the host's CPU over ten seconds.
void PrintIdle(pid_t host, const Receivers& receivers) {
  receivers.WaitQuiet(2s);
  const double cpu0 = CpuSeconds(host);
  std::this_thread::sleep_for(10s);
  const double cpu = CpuSeconds(host) - cpu0;
  std::printf("idle, 100 receivers:  CPU %.2f%% of one core over 10 s, %s\n", cpu * 10,
              StatusLine(host, "VmRSS:").c_str());
}

std::string Receiving(const std::string& who, int n) {
  return who + ", " + std::to_string(n) + " receiver" + (n > 1 ? "s" : "");
}

// The cases of one phase: for 1, 10 and 100 receivers each reference that serves that many, then
// plghost, printing each run and plghost's ratios against the references' runs with one receiver
// and with the same receivers. measure(caster, receivers, n, relay's pid) runs one case;
// after(host, receivers, n) runs once plghost's case is printed, its receivers still connected.
template <class CasterT, class ReceiversT, class MeasureFn, class AfterFn>
bool Cases(const std::string& dir, const std::string& plghost, const std::string& log,
           const std::vector<Reference>& refs, MeasureFn&& measure, AfterFn&& after) {
  using Measured = decltype(measure(std::declval<CasterT&>(), std::declval<ReceiversT&>(), 0, pid_t{}));
  HostRelay<CasterT> host(dir, plghost, log);
  if (!host.ok()) return false;
  std::vector<std::pair<std::string, Measured>> one;  // each reference that serves one receiver only
  for (int n : {1, 10, 100}) {
    std::vector<std::pair<std::string, Measured>> same;
    for (const Reference& ref : refs) {
      if (n > ref.maxReceivers) continue;
      Measured r;
      if (!RunReference<CasterT, ReceiversT>(ref, n, dir, &r, measure)) return false;
      Print(Receiving(ref.name, n), r);
      same.emplace_back(ref.name, r);
      if (n == 1 && ref.maxReceivers == 1) one.emplace_back(ref.name, r);
    }
    const auto receivers = Connect<ReceiversT>(host.caster(), host.port(), n);
    if (!receivers->ok()) {
      std::fprintf(stderr, "%d receivers could not connect\n", n);
      return false;
    }
    const Measured ours = measure(host.caster(), *receivers, n, host.pid());
    Print(Receiving("plghost", n), ours);
    for (const auto& [name, r] : one) {
      if (n > 1) PrintRatio(name, ours, r);
    }
    for (const auto& [name, r] : same) PrintRatio(name, ours, r);
    after(host, *receivers, n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  std::string plghost = PLGHOST_EXECUTABLE;
  std::string socat = "socat", str2str = "str2str";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (flag == "--plghost")
      plghost = argv[i + 1];
    else if (flag == "--socat")
      socat = argv[i + 1];
    else if (flag == "--str2str")
      str2str = argv[i + 1];
  }
  signal(SIGPIPE, SIG_IGN);
  const std::vector<Reference> refs = References(socat, str2str);
  char dirTemplate[] = "/tmp/relay-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  std::filesystem::create_directories(dir + "/plugs");
  const bool throughput = Cases<Caster, Receivers>(
      dir, plghost, "plghost.log", refs,
      [seconds](Caster& c, Receivers& r, int n, pid_t pid) { return Measure(c, r, n, seconds, pid); },
      [](HostRelay<Caster>& host, const Receivers& r, int n) {
        if (n < 100) return;
        PrintIdle(host.pid(), r);
        std::printf("uplink bytes at plghost's caster (GGA sentences): %llu\n",
                    static_cast<unsigned long long>(host.caster().uplink()));
      });
  const bool latency = throughput && Cases<MessageCaster, LatencyReceivers>(
                                         dir, plghost, "plghost-latency.log", refs,
                                         [seconds](MessageCaster& c, LatencyReceivers& r, int n, pid_t) {
                                           return MeasureLatency(c, r, n, seconds);
                                         },
                                         [](HostRelay<MessageCaster>&, const LatencyReceivers&, int) {});
  if (!latency) return 1;
  std::filesystem::remove_all(dir);
  return 0;
}
