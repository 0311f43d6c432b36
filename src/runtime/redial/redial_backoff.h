// zuknet::RedialBackoff: when a reconnecting client dials again, and which of its failures it
// reports. Every outgoing client (TcpClt, WsClient) goes through it.
//
// A connection that lived (stayed open for kLivedFor or more) ends a streak of failures, and the
// next dial after it comes at once; so does the dial after a disconnect the owner asked for.
// Every other ending is one more failure of the streak and waits before the next dial. A dial
// that failed (refused, unreachable, timed out: the peer is away) waits about 1 s, every time, so
// that a peer that comes back is found again within a second. A connection that the peer took
// and closed sooner than kLivedFor (a server turning the client away) waits longer each time:
// about 1 s after the first, doubling up to the cap, so that such a server is not dialled in a
// storm; failed dials in between neither raise nor reset that pause. Each pause is drawn at
// random between 80 % and 120 % of its nominal value, so that clients turned away together do
// not come back together. RedialPace holds the durations; the cap is RedialCap() unless given.
//
// Reports, so that a server turning a device away for a week costs a few log lines: within a
// streak each kind of failure (the ErrorKind of the failed dial or of the read that ended the
// connection: refused, timed out, ended by the peer, ...) is reported the first time it occurs;
// the recovery, the first connection that lived after a reported failure, is reported once.
//
// One object per client, used by the client's loop thread only; time comes from the caller.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"

namespace zuknet {

inline constexpr utils::Duration kLivedFor = 5 * utils::Second;
inline constexpr utils::Duration kFailedDialPause = utils::Second;
inline constexpr utils::Duration kFirstRedialPause = utils::Second;
inline constexpr utils::Duration kDefaultRedialCap = 30 * utils::Second;

// The longest pause after connections that ended soon: the option "-redial-max-secs" (seconds,
// read once; more than ten years is taken as ten years, with a warning). A value that does not
// read as a number (out of range included) or is not above 0 is not used: the cap stays 30 s.
utils::Duration RedialCap();

struct RedialPace {
  utils::Duration failedDial = kFailedDialPause;  // after every dial that failed
  utils::Duration first = kFirstRedialPause;      // after the first connection that ended soon
  std::optional<utils::Duration> cap;             // RedialCap() when unset
  utils::Duration lived = kLivedFor;
};

class RedialBackoff {
 public:
  using Random = std::function<double()>;  // uniform in [0, 1)

  struct Verdict {
    utils::Duration pause{0};
    bool report = false;  // the first failure of its kind in this streak
    int streak = 0;       // failures in a row so far, of both kinds
  };

  explicit RedialBackoff(const RedialPace& pace = {}, Random random = {});

  void Connected(utils::SteadyTime now);
  // Call while a connection is open (after each read, and before Ended): true once, when the
  // connection has lived and failures had been reported, which is the moment to report the
  // recovery. A connection that lived ends the streak.
  bool CheckLived(utils::SteadyTime now);
  // The open connection ended with why (the failed read); asked: the owner asked for it (a new
  // address), which is no failure.
  Verdict Ended(utils::SteadyTime now, const utils::Error& why, bool asked);
  Verdict DialFailed(const utils::Error& err);

  int Streak() const { return streak_; }

 private:
  Verdict Fail(utils::ErrorKind kind, utils::Duration nominal);

  utils::Duration failedDial_, first_, cap_, lived_;
  Random random_;
  std::optional<utils::SteadyTime> connected_at_;
  int streak_ = 0;
  int shortLived_ = 0;              // connections of this streak that ended soon
  bool reported_ = false;           // a failure of this streak was reported
  std::bitset<256> reportedKinds_;  // bit k: a failure of ErrorKind k was reported in this streak
};

// The lines a client writes for what its RedialBackoff reports; who names the peer (its
// address or URL).
void LogShortConnection(const std::string& log_type, const std::string& who, const std::string& reason);
void LogRecovery(const std::string& log_type, const std::string& who, int failures);

}  // namespace zuknet
