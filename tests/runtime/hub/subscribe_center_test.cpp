#include "runtime/hub/subscribe_center.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "foundation/variant/clock.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"

namespace utils {
namespace {

using runtimetest::Gate;
using testsupport::Eventually;

// A synchronous hub and a log of the calls its subscribers get, as "subscriber<-data@channel".
class SyncHubTest : public ::testing::Test {
 protected:
  // A callback that logs its call and answers `taken`.
  SubscribeCallback Logger(std::string name, bool taken = true) {
    return [this, name, taken](const Variant&, const std::string& ch, const Variant&, const Variant& data,
                               const Variant&, bool*) {
      Log(name + "<-" + data.String() + "@" + ch);
      return taken;
    };
  }
  void Log(const std::string& line) {
    std::lock_guard lock(mu);
    log.push_back(line);
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return log;
  }

  SubscribeCenterRef hub = NewSubscribeCenter();
  std::mutex mu;
  std::vector<std::string> log;
};

TEST_F(SyncHubTest, AllChannelSubscribersComeFirstThenTheChannelInSubscriptionOrder) {
  hub->SubscribeChannel("t", "c2", Logger("c2"));
  hub->SubscribeChannel("t", "c1", Logger("c1", false));
  hub->SubscribeChannel("t", "c3", Logger("c3"));
  hub->SubscribeAllChannel("all", Logger("all"));
  hub->SubscribeChannel("other", "o", Logger("o"));

  EXPECT_EQ(hub->DispatchData("t", "snd", "m1", "tag"), 3);  // c1 answers false
  EXPECT_EQ(hub->DispatchSimple("nobody", "m2"), 1);         // only the all-channels subscriber
  EXPECT_EQ(Calls(), (std::vector<std::string>{"all<-m1@t", "c2<-m1@t", "c1<-m1@t", "c3<-m1@t", "all<-m2@nobody"}));
  EXPECT_EQ(hub->ChannelCount(), 2);  // a dispatch makes no channel
  EXPECT_EQ(hub->Monitor_Push->CurrN.load(), 2);
  EXPECT_EQ(hub->Monitor_Exec->CurrN.load(), 5);
}

TEST_F(SyncHubTest, CallbackGetsTheDispatchArguments) {
  std::vector<Variant> got;
  hub->SubscribeChannel("t", 7, [&](const Variant& sender, const std::string& ch, const Variant& id,
                                    const Variant& data, const Variant& tag, bool* stop) {
    got = {sender, ch, id, data, tag, *stop};
    return true;
  });
  hub->DispatchData("t", "snd", Bytes{1, 2}, int64_t{9});
  EXPECT_EQ(got, (std::vector<Variant>{"snd", "t", 7, Bytes{1, 2}, int64_t{9}, false}));
}

TEST_F(SyncHubTest, SubscriberAndChannelIdsCompareByKindAndExactValue) {
  struct Case {
    const char* what;
    std::string ch_a;
    Variant id_a;
    std::string ch_b;
    Variant id_b;
    int subscribers_of_a;  // after subscribing a, then b
  };
  const Case cases[] = {
      {"same id twice replaces", "t", "s", "t", "s", 1},
      {"text 1 and integer 1", "t", "1", "t", 1, 2},
      {"id letter case", "t", "Sub", "t", "sub", 2},
      {"channel letter case", "t", "s", "T", "s", 1},
      {"int32 and int64", "t", int32_t{1}, "t", int64_t{1}, 2},
  };
  for (const Case& c : cases) {
    auto h = NewSubscribeCenter();
    std::vector<std::string> called;
    h->SubscribeChannel(c.ch_a, c.id_a, [&](auto&&...) { return called.push_back("a"), true; });
    h->SubscribeChannel(c.ch_b, c.id_b, [&](auto&&...) { return called.push_back("b"), true; });
    EXPECT_EQ(h->ChannelSubscribeCount(c.ch_a), c.subscribers_of_a) << c.what;
    h->DispatchSimple(c.ch_a, 0);
    if (c.subscribers_of_a == 1 && c.ch_a == c.ch_b) {
      EXPECT_EQ(called, std::vector<std::string>{"b"}) << c.what << ": the second callback wins";
    }
  }
}

TEST_F(SyncHubTest, StarIsAnOrdinaryChannelName) {
  hub->SubscribeChannel("*", "s", Logger("s"));
  EXPECT_EQ(hub->DispatchSimple("t", 1), 0);
  EXPECT_EQ(hub->DispatchSimple("*", 2), 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"s<-2@*"});
}

TEST_F(SyncHubTest, StopFlagEndsOnlyTheChannelBeingWalked) {
  hub->SubscribeAllChannel("a1", [this](auto&&, auto&&, auto&&, auto&&, auto&&, bool* stop) {
    Log("a1");
    *stop = true;
    return true;
  });
  hub->SubscribeAllChannel("a2", Logger("a2"));
  hub->SubscribeChannel("t", "c1", [this](auto&&, auto&&, auto&&, auto&&, auto&&, bool* stop) {
    Log("c1");
    *stop = true;
    return false;
  });
  hub->SubscribeChannel("t", "c2", Logger("c2"));
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"a1", "c1"}));
}

TEST_F(SyncHubTest, FilterSkipsSubscribersWithoutCountingThem) {
  hub->SubscribeChannel("t", "keep", Logger("keep"));
  hub->SubscribeChannel("t", "drop", Logger("drop"));
  hub->OnFilter.Set([](const Variant&, const std::string&, const Variant& id, const Variant&, const Variant&, bool*) {
    return id != Variant("drop");
  });
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"keep<-1@t"});
  EXPECT_EQ(hub->Monitor_Exec->CurrN.load(), 2);  // counted before the filter
}

TEST_F(SyncHubTest, HooksSeeCountsAndUnsubscribeReportsWhatItFound) {
  std::vector<std::string> hooks;
  hub->OnSubChannel.Set([&](const std::string& ch, int n) { hooks.push_back("+" + ch + std::to_string(n)); });
  hub->OnUnSubChannel.Set([&](const std::string& ch, int n) { hooks.push_back("-" + ch + std::to_string(n)); });
  hub->SubscribeChannel("t", "a", Logger("a"));
  hub->SubscribeChannel("t", "b", Logger("b"));
  hub->SubscribeChannel("t", "b", Logger("b2"));
  hub->SubscribeAllChannel("x", Logger("x"));

  EXPECT_FALSE(hub->UnsubscribeChannel("never", "a"));
  EXPECT_FALSE(hub->UnsubscribeChannel("t", "zzz"));
  EXPECT_TRUE(hub->UnsubscribeChannel("t", "a"));
  EXPECT_FALSE(hub->UnsubscribeChannel("t", "a"));
  EXPECT_TRUE(hub->UnSubscribeAllChannel("x"));
  EXPECT_FALSE(hub->UnSubscribeAllChannel("x"));

  EXPECT_EQ(hooks, (std::vector<std::string>{"+t1", "+t2", "+t2", "+*1", "-t1", "-*0"}));
  EXPECT_EQ(hub->ChannelCount(), 1);  // "never" was not made
  EXPECT_EQ(hub->ChannelSubscribeCount("never"), 0);
  hub->UnsubscribeChannel("t", "b");
  EXPECT_EQ(hub->ChannelCount(), 0);  // the channel went with its last subscriber
  EXPECT_FALSE(hub->HasChannel("t"));
  hub->SubscribeChannel("t", "c", Logger("c"));  // and comes back with the next one
  EXPECT_EQ(hub->ChannelSubscribeCount("t"), 1);
}

// ---- The busy guard ----

TEST_F(SyncHubTest, RedispatchFromACallbackIsRefusedOnItsChannelAndDeliveredElsewhere) {
  int inner_same = 99, inner_other = 99;
  hub->SubscribeChannel("t", "s", [&](const Variant&, const std::string&, const Variant&, const Variant& data,
                                      const Variant&, bool*) {
    Log("s<-" + data.String());
    if (data == Variant(1)) {
      inner_same = hub->DispatchSimple("t", 2);
      inner_other = hub->DispatchSimple("u", 3);
    }
    return true;
  });
  hub->SubscribeChannel("u", "o", Logger("o"));
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(inner_same, -1);
  EXPECT_EQ(inner_other, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"s<-1", "o<-3@u"}));
  EXPECT_EQ(hub->DispatchSimple("t", 4), 1) << "the flag is free again";
}

TEST_F(SyncHubTest, RedispatchFromAnAllChannelCallbackReachesNoAllChannelSubscriber) {
  int inner = 99;
  hub->SubscribeAllChannel("all", [&](const Variant&, const std::string& ch, const Variant&, const Variant& data,
                                      const Variant&, bool*) {
    Log("all<-" + data.String() + "@" + ch);
    if (data == Variant(1)) inner = hub->DispatchSimple("u", 2);
    return true;
  });
  hub->SubscribeChannel("u", "o", Logger("o"));
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(inner, 0);  // -1 for the busy all-channels walk, +1 for "o"
  EXPECT_EQ(Calls(), (std::vector<std::string>{"all<-1@t", "o<-2@u"}));
}

// The first thread to walk a channel takes its flag with plain stores until a second thread
// wants it; each round starts on a fresh hub so that this hand-over races the walks. The plain
// counter is guarded by the flag alone: a second walk at once shows as an overlap, a lost count
// or a race under ThreadSanitizer. The callback yields to let the other threads try meanwhile.
TEST(BusyGuardTest, OneWalkOfAChannelAtATimeAcrossThreadsAndNoneNestedInIt) {
  constexpr int kThreads = 4, kDispatches = 1000;
  for (int round = 0; round < 10; ++round) {
    SubscribeCenterRef hub = NewSubscribeCenter();
    std::atomic<int> inside{0}, overlaps{0}, nested_taken{0};
    int64_t calls = 0;
    hub->SubscribeChannel("t", "s", [&](auto&&...) {
      if (inside.fetch_add(1) != 0) ++overlaps;
      ++calls;
      if (hub->DispatchSimple("t", "nested") != -1) ++nested_taken;
      std::this_thread::yield();
      inside.fetch_sub(1);
      return true;
    });
    runtimetest::Rendezvous start(kThreads);
    std::atomic<int64_t> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.ArriveAndWait();
        for (int k = 0; k < kDispatches; ++k) {
          const int n = hub->DispatchSimple("t", k);
          ASSERT_TRUE(n == 1 || n == -1) << n;
          if (n == 1) ++taken;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(nested_taken.load(), 0);
    EXPECT_EQ(calls, taken.load());
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(hub->DispatchSimple("t", "after"), 1) << "the flag is free again";
  }
}

TEST_F(SyncHubTest, PlainModeHasNoGuard) {
  hub->ConfigDispMode(SubscribeCenter::kDispPlain);
  int inner = 99;
  hub->SubscribeChannel("t", "s", [&](const Variant&, const std::string&, const Variant&, const Variant& data,
                                      const Variant&, bool*) {
    Log("s<-" + data.String());
    if (data == Variant(1)) inner = hub->DispatchSimple("t", 2);
    return true;
  });
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"s<-1", "s<-2"}));
}

TEST_F(SyncHubTest, ThrowingCallbackFreesTheChannel) {
  hub->SubscribeChannel("t", "s", [&](auto&&, auto&&, auto&&, const Variant& data, auto&&, bool*) -> bool {
    if (data == Variant(1)) throw std::runtime_error("boom");
    return true;
  });
  EXPECT_THROW(hub->DispatchSimple("t", 1), std::runtime_error);
  EXPECT_EQ(hub->DispatchSimple("t", 2), 1);
}

// A dispatch held inside a callback on another thread, released by the test.
class HeldDispatchTest : public SyncHubTest {
 protected:
  void Hold(const std::string& channel, bool all) {
    SubscribeCallback cb = [this](auto&&...) {
      entered = true;
      return gate.Wait();
    };
    if (all) {
      hub->SubscribeAllChannel("slow", cb);
    } else {
      hub->SubscribeChannel(channel, "slow", cb);
    }
    holder = std::thread([this, channel] { held_result = hub->DispatchSimple(channel, "held"); });
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  }
  void TearDown() override {
    gate.Open();
    if (holder.joinable()) holder.join();
  }

  Gate gate;
  std::atomic<bool> entered{false};
  std::atomic<int> held_result{99};
  std::thread holder;
};

TEST_F(HeldDispatchTest, BusyAllChannelWalkIsSkippedWhileTheOwnChannelDelivers) {
  hub->SubscribeChannel("t", "c", Logger("c"));
  Hold("x", true);
  EXPECT_EQ(hub->DispatchSimple("t", 1), 0);  // -1 (all-channels busy) + 1
  EXPECT_EQ(Calls(), std::vector<std::string>{"c<-1@t"});
  gate.Open();
  holder.join();
  EXPECT_EQ(held_result.load(), 1);
  EXPECT_EQ(hub->DispatchSimple("t", 2), 2);
}

TEST_F(HeldDispatchTest, BlockedChannelIsReportedAndWarnedAboutAfterTenSeconds) {
  auto clock = std::make_shared<ManualClock>();
  hub->ConfigClock(clock);
  Hold("a-long-channel-name", false);
  hub->SubscribeChannel("idle", "i", Logger("i"));

  const std::string began = DateTimeString2(clock->Now());
  const std::string status = hub->StatusString();
  EXPECT_EQ(status.rfind("channel num:2\r\n阻塞的分发通道:\r\n[" + began + "] goid:", 0), 0u) << status;
  EXPECT_NE(status.find(", channelid:a-long-cha...\r\n  ->[" + began + "]key:slow\r\n\r\n"), std::string::npos)
      << status;

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hub->DispatchSimple("a-long-channel-name", 1), -1);
  clock->Advance(10 * Second);
  EXPECT_EQ(hub->DispatchSimple("a-long-channel-name", 2), -1);  // not more than ten seconds yet
  clock->Advance(Second);
  EXPECT_EQ(hub->DispatchSimple("a-long-channel-name", 3), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string now = DateTimeString2(clock->Now());
  EXPECT_EQ(err.rfind("[" + now + "][警告]通道[a-long-channel-name]逻辑执行堵塞, lastdispinfo:[" + began + "] goid:", 0),
            0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << "one line of the warning, two of the trace";
  EXPECT_TRUE(Calls().empty());
}

// ---- Subscriptions changing during dispatch ----

TEST_F(SyncHubTest, CallbacksMaySubscribeAndUnsubscribeDuringTheWalk) {
  hub->SubscribeChannel("t", "first", [this](auto&&, auto&&, auto&&, const Variant& data, auto&&, bool*) {
    Log("first<-" + data.String());
    if (data == Variant(1)) {
      hub->UnsubscribeChannel("t", "second");       // later in this walk: skipped from now on
      hub->SubscribeChannel("t", "new", Logger("new"));  // from the next walk on
      hub->UnsubscribeChannel("t", "first");        // itself: must not wait for itself
    }
    return true;
  });
  hub->SubscribeChannel("t", "second", Logger("second"));
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(hub->DispatchSimple("t", 2), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"first<-1", "new<-2@t"}));
}

TEST_F(SyncHubTest, UnsubscribeWaitsForTheCallOfAnotherThreadThenNoCallFollows) {
  Gate gate;
  std::atomic<bool> entered{false}, finished{false}, finished_when_unsubscribed{false};
  std::atomic<int> calls{0};
  hub->SubscribeChannel("t", "s", [&](auto&&...) {
    ++calls;
    entered = true;
    gate.Wait();
    finished = true;
    return true;
  });
  std::thread dispatcher([&] { hub->DispatchSimple("t", 1); });
  ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  std::thread owner([&] {
    hub->UnsubscribeChannel("t", "s");
    finished_when_unsubscribed = finished.load();
  });
  ASSERT_TRUE(Eventually([&] { return hub->ChannelSubscribeCount("t") == 0; }));  // removed, now waiting
  gate.Open();
  owner.join();
  dispatcher.join();
  EXPECT_TRUE(finished_when_unsubscribed);
  EXPECT_EQ(hub->DispatchSimple("t", 2), 0);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(SyncHubTest, ConcurrentDispatchAndResubscriptionStayConsistent) {
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      while (!done) hub->DispatchSimple(i % 2 ? "t" : "u", i);
    });
  }
  for (int round = 0; round < 300; ++round) {
    const Variant id = round % 7;
    hub->SubscribeChannel(round % 2 ? "t" : "u", id, [](auto&&...) { return true; });
    if (round % 3 == 0) hub->SubscribeAllChannel(id, [](auto&&...) { return true; });
    hub->UnsubscribeChannel(round % 2 ? "u" : "t", id);
    hub->UnSubscribeAllChannel(round % 5);
  }
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_LE(hub->ChannelSubscribeCount("t") + hub->ChannelSubscribeCount("u"), 14);
}

// Channels come and go under dispatches that look them up without a lock: every dispatch
// reaches the subscriber of a channel that exists for the whole dispatch, and no lookup reads
// a channel or a table that was freed (the sanitizer builds watch that). The table grows and
// shrinks on the way.
TEST_F(SyncHubTest, ChannelsThatComeAndGoUnderDispatchesAreReclaimedSafely) {
  std::atomic<bool> done{false};
  std::atomic<int64_t> kept_calls{0};
  hub->SubscribeChannel("kept", "k", [&](auto&&...) {
    ++kept_calls;
    return true;
  });
  std::vector<std::thread> threads;
  std::atomic<int64_t> kept_sent{0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; !done; ++n) {
        hub->DispatchSimple("c" + std::to_string((n + i) % 200), n);
        if (hub->DispatchSimple("kept", n) == 1) ++kept_sent;
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    for (int c = 0; c < 200; ++c) hub->SubscribeChannel("c" + std::to_string(c), round, [](auto&&...) { return true; });
    EXPECT_EQ(hub->ChannelCount(), 201);
    for (int c = 0; c < 200; ++c) EXPECT_TRUE(hub->UnsubscribeChannel("c" + std::to_string(c), round));
    EXPECT_EQ(hub->ChannelCount(), 1);
  }
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(kept_calls.load(), kept_sent.load());
  EXPECT_GT(kept_sent.load(), 0);
  EXPECT_EQ(hub->GetChannelIDList(), std::vector<std::string>{"kept"});
}

// Several threads subscribe and unsubscribe over one small set of channels at once, so a
// channel is dropped by one thread while another makes it again, a callback takes itself away,
// and the table grows and shrinks, all under dispatches and lock-free lookups from other
// threads, on a synchronous and on an asynchronous hub. Each writer also keeps a channel of its
// own subscribed throughout: every dispatch on it reaches its subscriber (is queued for it, or
// refused by its bounded queue, when asynchronous). When the writers have
// left, no channel is held but the kept ones.
TEST(HubChannelReclamation, SubscribersOfManyThreadsComeAndGoUnderDispatches) {
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    SubscribeCenterRef hub = NewSubscribeCenter();
    hub->ConfigDispMode(SubscribeCenter::kDispPlain);  // two dispatchers may walk one channel
    if (async) hub->ConfigASyncDispatch(true);
    constexpr int kWriters = 3;
    constexpr int kShared = 40;
    const auto shared = [](int n) { return "s" + std::to_string(n % kShared); };
    const auto own = [](int w) { return "own" + std::to_string(w); };
    std::atomic<bool> done{false};
    std::atomic<int> own_missed{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
      hub->SubscribeChannel(own(w), w, [](auto&&...) { return true; });
    }
    for (int d = 0; d < 2; ++d) {
      threads.emplace_back([&, d] {
        for (int n = d; !done; ++n) {
          hub->DispatchSimple(shared(n), n);
          (void)hub->HasSubscribers(shared(n + 7));
          const int reached = hub->DispatchSimple(own(n % kWriters), n);
          if (async ? reached < 0 : reached != 1) ++own_missed;
        }
      });
    }
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        const Variant me = 100 + w;
        for (int round = 0; round < 150; ++round) {
          for (int c = w; c < w + kShared / 2; ++c) {
            const std::string id = shared(c + round);
            if (c % 5 == 0) {  // one that leaves from inside its own call
              hub->SubscribeChannel(id, me, [hub_raw = hub.get(), id, me](auto&&...) {
                hub_raw->UnsubscribeChannel(id, me);
                return true;
              });
            } else {
              hub->SubscribeChannel(id, me, [](auto&&...) { return true; });
            }
          }
          for (int c = w; c < w + kShared / 2; ++c) hub->UnsubscribeChannel(shared(c + round), me);
        }
      });
    }
    for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
    done = true;
    threads[0].join();
    threads[1].join();
    EXPECT_EQ(own_missed.load(), 0);
    std::vector<std::string> left = hub->GetChannelIDList();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"own0", "own1", "own2"}));
    for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(hub->UnsubscribeChannel(own(w), w));
    EXPECT_EQ(hub->ChannelCount(), 0);
  }
}

// ---- Reports ----

TEST_F(SyncHubTest, ChannelReportsHaveTheirFixedForm) {
  auto clock = std::make_shared<ManualClock>();
  hub->ConfigClock(clock);
  hub->SubscribeChannel("t", "sub-1", Logger("s"));
  hub->SubscribeChannel("t", "sub-22222222222", Logger("s2"));
  hub->SubscribeChannel("empty", "x", Logger("x"));
  hub->UnsubscribeChannel("empty", "x");
  hub->SubscribeChannel("third", "y", Logger("y"));
  hub->DispatchSimple("t", 1);

  const std::string at = DateTimeString2(clock->Now());
  const std::string block_t = std::string("id:\tt\r\nsub-n:\t2\r\npush:\t0(s) 0\r\npop:\t0(s) 0\r\nfail:\t0\r\n") +
                              "lastdisp_t:\t" + at + "\r\nlastdisp_str:\t[" + at + "] goid:";
  const std::string status = hub->ChannelStatusString("t");
  EXPECT_EQ(status.rfind(block_t, 0), 0u) << status;
  EXPECT_NE(status.find(", channelid:t\r\n  ->[" + at + "]key:sub-1\r\n  ->[" + at + "]key:sub-222222...\r\n\r\n"),
            std::string::npos)
      << status;
  EXPECT_EQ(hub->ChannelStatusString("third"),
            "id:\tthird\r\nsub-n:\t1\r\npush:\t0(s) 0\r\npop:\t0(s) 0\r\nfail:\t0\r\nlastdisp_t:\t\r\nlastdisp_str:\t\r\n");
  EXPECT_EQ(hub->ChannelStatusString("empty"), "");  // it went with its last subscriber
  EXPECT_EQ(hub->ChannelStatusString("unknown"), "");

  const auto blocks = [](const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find("id:\t"); at != std::string::npos; at = s.find("id:\t", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(blocks(hub->ChannelDetails(20)), 2u);
  EXPECT_EQ(blocks(hub->ChannelDetails(1)), 1u);
  EXPECT_EQ(blocks(hub->ChannelDetails(0)), 1u);
  const std::string details = hub->ChannelDetails(20);
  EXPECT_NE(details.find(hub->ChannelStatusString("third") + "\r\n"), std::string::npos);

  EXPECT_EQ(hub->StatusString(), "channel num:2\r\n阻塞的分发通道:\r\n");
  EXPECT_EQ(hub->String().rfind("SubscribeCenter-0x", 0), 0u);

  clock->Advance(5 * Second);
  hub->DispatchSimple("third", 1);
  EXPECT_EQ(hub->GetChannelIDListEx(3 * Second), std::vector<std::string>{"third"});
  auto all = hub->GetChannelIDList();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"t", "third"}));
}

// ---- Capabilities and the default hub ----

class HubOwner : public Object, public IGetSubscriber {
 public:
  explicit HubOwner(SubscribeCenterRef h) : hub(std::move(h)) {}
  SubscribeCenterRef GetSubscriber() override { return hub; }
  SubscribeCenterRef hub;
};

class OwnSubscriber : public Object, public ISubscribe, public IGetSubscriber {
 public:
  void SubscribeChannel(const std::string& ch, const Variant&, SubscribeCallback) override { got = ch; }
  SubscribeCenterRef GetSubscriber() override { return NewSubscribeCenter(); }
  std::string got;
};

TEST(TrySubscribeChannelTest, AsksISubscribeThenTheOwnedHub) {
  auto hub = NewSubscribeCenter();
  auto cb = [](auto&&...) { return true; };
  EXPECT_TRUE(TrySubscribeChannel(hub, "a", 1, cb));
  EXPECT_EQ(hub->ChannelSubscribeCount("a"), 1);

  EXPECT_TRUE(TrySubscribeChannel(std::make_shared<HubOwner>(hub), "b", 1, cb));
  EXPECT_EQ(hub->ChannelSubscribeCount("b"), 1);

  auto own = std::make_shared<OwnSubscriber>();
  EXPECT_TRUE(TrySubscribeChannel(own, "c", 1, cb));
  EXPECT_EQ(own->got, "c");

  EXPECT_FALSE(TrySubscribeChannel(std::make_shared<HubOwner>(nullptr), "d", 1, cb));
  EXPECT_FALSE(TrySubscribeChannel(std::make_shared<Object>(), "d", 1, cb));
  EXPECT_FALSE(TrySubscribeChannel(nullptr, "d", 1, cb));
}

TEST(DefaultSubscribeCenterTest, MadeOnceForAllCallers) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { ok += CheckDefaultSubscribeCenter() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  auto hub = DefaultSubscribeCenter();
  ASSERT_NE(hub, nullptr);
  EXPECT_FALSE(hub->IsASync());
  EXPECT_EQ(hub->DispMode(), SubscribeCenter::kDispGuarded);
  EXPECT_TRUE(CheckDefaultSubscribeCenter());
  EXPECT_EQ(DefaultSubscribeCenter(), hub);
}

}  // namespace
}  // namespace utils
