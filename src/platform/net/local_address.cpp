#include "platform/net/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace platform::net {
namespace {

constexpr size_t kMaxPendingLookups = 16;

// One address in a comparable form: 4 bytes for IPv4 (IPv4-mapped IPv6 included), else 16.
struct IpBytes {
  std::array<unsigned char, 16> b{};
  size_t len = 0;
  bool operator==(const IpBytes& o) const {
    return len == o.len && std::equal(b.begin(), b.begin() + len, o.b.begin());
  }
};

std::optional<IpBytes> BytesOf(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  IpBytes ip;
  if (sa->sa_family == AF_INET) {
    std::memcpy(ip.b.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    ip.len = 4;
    return ip;
  }
  if (sa->sa_family != AF_INET6) return std::nullopt;
  const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    std::memcpy(ip.b.data(), a6.s6_addr + 12, 4);
    ip.len = 4;
  } else {
    std::memcpy(ip.b.data(), a6.s6_addr, 16);
    ip.len = 16;
  }
  return ip;
}

bool IsLoopbackOrUnspecified(const IpBytes& ip) {
  if (ip.len == 4) return ip.b[0] == 127 || ip.b[0] == 0;
  static constexpr std::array<unsigned char, 16> kZero{};
  std::array<unsigned char, 16> loopback{};
  loopback[15] = 1;
  return ip.b == kZero || ip.b == loopback;
}

bool IsOwnAddress(const IpBytes& ip) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool own = false;
  for (const ifaddrs* a = list; a != nullptr && !own; a = a->ifa_next) {
    const std::optional<IpBytes> mine = BytesOf(a->ifa_addr);
    own = mine && *mine == ip;
  }
  freeifaddrs(list);
  return own;
}

// A lookup of getaddrinfo_a; it must stay at its address until glibc has finished with it.
struct Lookup {
  std::string name;
  addrinfo hints{};
  gaicb cb{};
};

// Lookups that outlived their caller's time-out, freed once glibc is done with them.
class AbandonedLookups {
 public:
  // Frees the finished ones; whether there is room for another lookup.
  bool SweepAndHasRoom() {
    std::lock_guard lock(mu_);
    std::erase_if(pending_, [](const std::unique_ptr<Lookup>& l) {
      if (gai_error(&l->cb) == EAI_INPROGRESS) return false;
      if (l->cb.ar_result != nullptr) freeaddrinfo(l->cb.ar_result);
      return true;
    });
    return pending_.size() < kMaxPendingLookups;
  }
  void Keep(std::unique_ptr<Lookup> lookup) {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(lookup));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Lookup>> pending_;  // guarded by mu_
};

// Never destroyed: glibc may still write into a pending lookup while the process exits.
AbandonedLookups& Abandoned() {
  alignas(AbandonedLookups) static unsigned char storage[sizeof(AbandonedLookups)];
  static AbandonedLookups* const abandoned = new (storage) AbandonedLookups();
  return *abandoned;
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(secs.count()), static_cast<long>((d - secs).count())};
}

}  // namespace

LocalHostAnswer IsLocalHost(const std::string& host, std::chrono::milliseconds timeout) {
  if (host.empty()) return {true, ""};
  if (!Abandoned().SweepAndHasRoom()) return {false, "lookup " + host + ": too many lookups pending"};
  auto lookup = std::make_unique<Lookup>();
  lookup->name = host;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->cb.ar_name = lookup->name.c_str();
  lookup->cb.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->cb};
  if (const int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
    return {false, "lookup " + host + ": " + gai_strerror(rc)};
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int state = gai_error(&lookup->cb);
  while (state == EAI_INPROGRESS) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) break;
    const timespec wait = ToTimespec(left);
    const gaicb* waiting[] = {&lookup->cb};
    gai_suspend(waiting, 1, &wait);
    state = gai_error(&lookup->cb);
  }
  if (state == EAI_INPROGRESS) {
    const int cancelled = gai_cancel(&lookup->cb);
    if (cancelled == EAI_NOTCANCELED) {
      Abandoned().Keep(std::move(lookup));
      return {false, "lookup " + host + ": timed out"};
    }
    state = gai_error(&lookup->cb);  // EAI_CANCELED, or the result of a lookup that just finished
  }
  if (state != 0) {
    if (lookup->cb.ar_result != nullptr) freeaddrinfo(lookup->cb.ar_result);
    const bool late = state == EAI_CANCELED || state == EAI_INPROGRESS;
    return {false, "lookup " + host + ": " + (late ? std::string("timed out") : gai_strerror(state))};
  }
  LocalHostAnswer answer;
  for (const addrinfo* ai = lookup->cb.ar_result; ai != nullptr && !answer.local; ai = ai->ai_next) {
    const std::optional<IpBytes> ip = BytesOf(ai->ai_addr);
    answer.local = ip && (IsLoopbackOrUnspecified(*ip) || IsOwnAddress(*ip));
  }
  freeaddrinfo(lookup->cb.ar_result);
  return answer;
}

}  // namespace platform::net
