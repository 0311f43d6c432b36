#include "runtime/redial/redial_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zuknet {
namespace {

using namespace std::chrono_literals;
using utils::Duration;
using utils::Error;
using utils::ErrorKind;
using utils::SteadyTime;

const Error kRefused = Error::New(ErrorKind::kRefused, "connect: Connection refused");
const Error kEof = Error::New(ErrorKind::kEndOfStream, "EOF");

RedialPace Pace(Duration cap) {
  RedialPace pace;
  pace.cap = cap;
  return pace;
}

// Ends a connection that the peer closed as soon as it was made.
RedialBackoff::Verdict ShortConnection(RedialBackoff& b) {
  b.Connected(SteadyTime{});
  return b.Ended(SteadyTime{} + 100ms, kEof, false);
}

// A peer that is away is dialled about once a second however long it stays away; a peer that
// takes the connection and closes it at once is dialled ever more rarely, up to the cap. A failed
// dial in between keeps the short connections' pause where it was.
TEST(RedialBackoff, FailedDialsKeepTheirPaceAndShortConnectionsDoubleItUpToTheCap) {
  for (double r : {0.0, 0.5, 0.999}) {
    SCOPED_TRACE(r);
    const auto within = [](Duration pause, Duration nominal) {
      return pause >= nominal * 8 / 10 && pause <= nominal * 12 / 10;
    };
    RedialBackoff away(Pace(30s), [r] { return r; });
    for (int i = 0; i < 40; ++i) {
      const auto v = away.DialFailed(kRefused);
      EXPECT_TRUE(within(v.pause, 1s)) << i;
      EXPECT_EQ(v.streak, i + 1);
    }
    RedialBackoff banned(Pace(30s), [r] { return r; });
    const std::vector<Duration> nominal = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
    for (size_t i = 0; i < nominal.size(); ++i) {
      EXPECT_TRUE(within(ShortConnection(banned).pause, nominal[i])) << i;
      EXPECT_TRUE(within(banned.DialFailed(kRefused).pause, 1s)) << i;
    }
    EXPECT_EQ(banned.Streak(), 2 * static_cast<int>(nominal.size()));
  }
  // The jitter spreads clients: the lowest and the highest draw lie 40 % apart.
  RedialBackoff low(Pace(30s), [] { return 0.0; }), high(Pace(30s), [] { return 0.999999; });
  EXPECT_EQ(low.DialFailed(kRefused).pause, 800ms);
  EXPECT_NEAR(std::chrono::duration<double>(high.DialFailed(kRefused).pause).count(), 1.2, 1e-3);
}

TEST(RedialBackoff, OnlyAConnectionThatLivedEndsTheStreakAndRedialsAtOnce) {
  RedialBackoff b(Pace(30s), [] { return 0.5; });
  const SteadyTime t0{};
  EXPECT_TRUE(b.DialFailed(kRefused).report);
  EXPECT_FALSE(b.DialFailed(kRefused).report);  // the same kind again: not reported
  // An accept-and-close server: connections that end at once are failures too.
  b.Connected(t0);
  EXPECT_FALSE(b.CheckLived(t0 + 1s));
  auto v = b.Ended(t0 + 1s, kEof, false);
  EXPECT_TRUE(v.report);  // a new kind
  EXPECT_EQ(v.streak, 3);
  EXPECT_EQ(v.pause, 1s);
  b.Connected(t0 + 10s);
  v = b.Ended(t0 + 10s + 100ms, kEof, false);
  EXPECT_FALSE(v.report);
  EXPECT_EQ(v.pause, 2s);
  // An owner's cut costs no pause and does not break the streak.
  b.Connected(t0 + 20s);
  v = b.Ended(t0 + 20s, Error(), true);
  EXPECT_EQ(v.pause, Duration(0));
  EXPECT_EQ(b.Streak(), 4);

  // A connection that lived: the recovery is reported once, the next end redials at once.
  b.Connected(t0 + 30s);
  EXPECT_TRUE(b.CheckLived(t0 + 35s));
  EXPECT_FALSE(b.CheckLived(t0 + 36s));
  v = b.Ended(t0 + 40s, kEof, false);
  EXPECT_EQ(v.pause, Duration(0));
  EXPECT_FALSE(v.report);
  EXPECT_EQ(b.Streak(), 0);
  // A new streak reports its kinds again and starts at the first pause.
  v = b.DialFailed(kRefused);
  EXPECT_TRUE(v.report);
  EXPECT_EQ(v.pause, 1s);
  EXPECT_EQ(ShortConnection(b).pause, 1s);
}

TEST(RedialBackoff, ALivedConnectionSeenOnlyAtItsEndStillRedialsAtOnce) {
  RedialBackoff b(Pace(30s), [] { return 0.5; });
  (void)b.DialFailed(kRefused);
  b.Connected(SteadyTime{});
  const auto v = b.Ended(SteadyTime{} + 6s, kEof, false);
  EXPECT_EQ(v.pause, Duration(0));
  EXPECT_FALSE(v.report);
}

// A streak reports each kind of failure once, whatever texts its failures carry: a dial refused
// by one address and then by another is one report, a time-out after them another.
TEST(RedialBackoff, EachKindIsReportedOnceAStreakAndTheCapIsNeverBelowTheFirstPause) {
  RedialBackoff b(Pace(30s), [] { return 0.5; });
  EXPECT_TRUE(b.DialFailed(kRefused).report);
  EXPECT_FALSE(b.DialFailed(Error::New(ErrorKind::kRefused, "another text")).report);
  EXPECT_TRUE(b.DialFailed(Error::New(ErrorKind::kTimeout, "connect: timed out")).report);
  EXPECT_TRUE(b.DialFailed(Error::New("no such host")).report);
  EXPECT_FALSE(b.DialFailed(Error::New("no such host either")).report);
  EXPECT_TRUE(ShortConnection(b).report);
  EXPECT_FALSE(ShortConnection(b).report);
  EXPECT_FALSE(b.DialFailed(Error::New(ErrorKind::kTimeout, "again")).report);

  RedialPace tiny;
  tiny.cap = 1ms;
  RedialBackoff c(tiny, [] { return 0.5; });
  EXPECT_EQ(ShortConnection(c).pause, 1s);
  EXPECT_EQ(RedialCap(), 30s);  // no option given to the test
}

}  // namespace
}  // namespace zuknet
