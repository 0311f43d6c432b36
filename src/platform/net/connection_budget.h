// platform::net connection budgets: what peers may make the process hold in descriptors.
//
// The process's descriptor budget is its soft RLIMIT_NOFILE, which RaiseDescriptorLimit lifts to
// the hard limit once at start. Of it, DescriptorReserve() (a quarter, at least 64) is kept for
// what the host needs whatever peers do: the control service's loopback slots, log files,
// database and outgoing connections; peers' connections on every listener together draw on the
// rest (PeerDescriptors, a process-wide count).
//
// A ConnectionBudget is one listener's share: at most max_connections at once, at most
// per_peer of them from one peer address, each drawing fds_per_connection descriptors from the
// process's peer budget. Admit hands out a Ticket that gives everything back when it goes, or
// says why the connection must be refused. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

// Sets the soft descriptor limit to the hard one; the limit in force afterwards.
size_t RaiseDescriptorLimit();
// The soft descriptor limit, as read at the first call after the raise.
size_t DescriptorLimit();
size_t DescriptorReserve();
// Descriptors every listener's peers together may hold: DescriptorLimit() - DescriptorReserve().
size_t PeerDescriptorBudget();

// The process-wide count of descriptors held by peers' connections.
class PeerDescriptors {
 public:
  // Takes n when they fit within PeerDescriptorBudget(); false (nothing taken) otherwise.
  static bool TryTake(size_t n);
  static void Give(size_t n);
  static size_t Held();
};

class ConnectionBudget {
 public:
  struct Limits {
    size_t max_connections = 0;  // 0: no cap of the listener's own
    size_t per_peer = 0;         // 0: no share per peer
    size_t fds_per_connection = 1;
    bool operator_unshared = false;  // the operator's address (IsOperatorHost) is held to no share
  };
  enum class Refusal { kNone, kListenerFull, kPeerShare, kDescriptors };

  // Holds one admitted connection's place; gives it back when destroyed (or Release()d).
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { Release(); }
    explicit operator bool() const { return budget_ != nullptr; }
    void Release();

   private:
    friend class ConnectionBudget;
    Ticket(std::shared_ptr<ConnectionBudget> budget, std::string peer)
        : budget_(std::move(budget)), peer_(std::move(peer)) {}
    std::shared_ptr<ConnectionBudget> budget_;
    std::string peer_;
  };

  static std::shared_ptr<ConnectionBudget> New(Limits limits);
  explicit ConnectionBudget(Limits limits) : limits_(limits) {}

  void SetLimits(Limits limits);
  Limits GetLimits() const;
  // A ticket for a connection from peer (its host, see PeerHost); empty with why set when it
  // is over the listener's cap, its peer's share or the process's peer budget.
  Ticket Admit(const std::string& peer, Refusal& why);
  // As Admit; a refusal that follows an admission (or comes first) is told to report with its
  // text (RefusalText), so that a run of refusals is reported once, and at most once every
  // kReportEvery: a peer that alternates one admitted and one refused connection must not write
  // a log line per attempt. report runs without a lock.
  static constexpr std::chrono::seconds kReportEvery{10};
  Ticket Admit(const std::string& peer, const std::function<void(const std::string& refusal)>& report);
  size_t Live() const;

 private:
  void Return(const std::string& peer);

  mutable std::mutex mu_;
  Limits limits_;
  size_t live_ = 0;
  bool refusing_ = false;  // the last connection was refused
  std::optional<std::chrono::steady_clock::time_point> last_report_;
  std::map<std::string, size_t> per_peer_;
  std::weak_ptr<ConnectionBudget> self_;
};

// The text of a refusal, for logs: "too many connections (384)" and the like.
std::string RefusalText(ConnectionBudget::Refusal why, const ConnectionBudget::Limits& limits);

// The share of a listener's max_connections one peer address gets unless configured: an eighth,
// at least 4, so that one peer cannot take every place.
size_t DefaultPeerShare(size_t max_connections);

// A listener's limits for at most max connections, each holding fds_per_connection descriptors,
// with the default peer share.
ConnectionBudget::Limits ListenerLimits(size_t max_connections, size_t fds_per_connection);

}  // namespace platform::net
