#include "platform/net/connection_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

#include "platform/net/peer_addr.h"
#include "platform/os/locked_field.h"

namespace platform::net {
namespace {

constexpr size_t kMinReserve = 64;

std::atomic<size_t> g_peer_fds{0};

size_t ReadSoftLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 1024 * 1024;
  return static_cast<size_t>(lim.rlim_cur);
}

}  // namespace

size_t RaiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  return DescriptorLimit();
}

size_t DescriptorLimit() {
  static const size_t limit = ReadSoftLimit();
  return limit;
}

size_t DescriptorReserve() {
  const size_t limit = DescriptorLimit();
  return std::min(limit, std::max(limit / 4, kMinReserve));
}

size_t PeerDescriptorBudget() { return DescriptorLimit() - DescriptorReserve(); }

bool PeerDescriptors::TryTake(size_t n) {
  const size_t budget = PeerDescriptorBudget();
  size_t held = g_peer_fds.load();
  do {
    if (held + n > budget) return false;
  } while (!g_peer_fds.compare_exchange_weak(held, held + n));
  return true;
}

void PeerDescriptors::Give(size_t n) { g_peer_fds.fetch_sub(n); }

size_t PeerDescriptors::Held() { return g_peer_fds.load(); }

ConnectionBudget::Ticket& ConnectionBudget::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::move(other.budget_);
    peer_ = std::move(other.peer_);
  }
  return *this;
}

void ConnectionBudget::Ticket::Release() {
  if (budget_ == nullptr) return;
  const std::shared_ptr<ConnectionBudget> budget = std::move(budget_);
  budget_.reset();
  budget->Return(peer_);
}

std::shared_ptr<ConnectionBudget> ConnectionBudget::New(Limits limits) {
  auto budget = std::make_shared<ConnectionBudget>(limits);
  budget->self_ = budget;
  return budget;
}

void ConnectionBudget::SetLimits(Limits limits) {
  std::lock_guard lock(mu_);
  // Connections already admitted keep what they took: the descriptors per connection stay.
  limits.fds_per_connection = limits_.fds_per_connection;
  limits_ = limits;
}

ConnectionBudget::Limits ConnectionBudget::GetLimits() const { return os::ReadLocked(mu_, limits_); }

ConnectionBudget::Ticket ConnectionBudget::Admit(const std::string& peer, Refusal& why) {
  std::lock_guard lock(mu_);
  why = Refusal::kNone;
  // The share first: a peer at its share is told so even when the listener is full too.
  const bool shared = limits_.per_peer > 0 && !(limits_.operator_unshared && IsOperatorHost(peer));
  if (const auto it = per_peer_.find(peer); shared && it != per_peer_.end() && it->second >= limits_.per_peer) {
    why = Refusal::kPeerShare;
  } else if (limits_.max_connections > 0 && live_ >= limits_.max_connections) {
    why = Refusal::kListenerFull;
  } else if (!PeerDescriptors::TryTake(limits_.fds_per_connection)) {
    why = Refusal::kDescriptors;
  }
  refusing_ = why != Refusal::kNone;
  if (refusing_) return {};
  ++live_;
  ++per_peer_[peer];
  return Ticket(self_.lock(), peer);
}

ConnectionBudget::Ticket ConnectionBudget::Admit(const std::string& peer,
                                                 const std::function<void(const std::string& refusal)>& report) {
  bool told = false;
  {
    std::lock_guard lock(mu_);
    told = refusing_;
  }
  Refusal why;
  Ticket ticket = Admit(peer, why);
  if (ticket || told || !report) return ticket;
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (last_report_ && now - *last_report_ < kReportEvery) return ticket;
    last_report_ = now;
  }
  report(RefusalText(why, GetLimits()));
  return ticket;
}

void ConnectionBudget::Return(const std::string& peer) {
  std::lock_guard lock(mu_);
  PeerDescriptors::Give(limits_.fds_per_connection);
  --live_;
  if (const auto it = per_peer_.find(peer); it != per_peer_.end() && --it->second == 0) per_peer_.erase(it);
}

size_t ConnectionBudget::Live() const { return os::ReadLocked(mu_, live_); }

size_t DefaultPeerShare(size_t max_connections) { return std::max<size_t>(max_connections / 8, 4); }

ConnectionBudget::Limits ListenerLimits(size_t max_connections, size_t fds_per_connection) {
  return {max_connections, DefaultPeerShare(max_connections), fds_per_connection};
}

std::string RefusalText(ConnectionBudget::Refusal why, const ConnectionBudget::Limits& limits) {
  switch (why) {
    case ConnectionBudget::Refusal::kListenerFull:
      return "too many connections (" + std::to_string(limits.max_connections) + ")";
    case ConnectionBudget::Refusal::kPeerShare:
      return "too many connections from one address (" + std::to_string(limits.per_peer) + ")";
    case ConnectionBudget::Refusal::kDescriptors:
      return "out of the descriptor budget (" + std::to_string(PeerDescriptorBudget()) + ")";
    case ConnectionBudget::Refusal::kNone:
      break;
  }
  return {};
}

}  // namespace platform::net
