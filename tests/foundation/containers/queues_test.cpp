#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "foundation/containers/queue_max.h"
#include "foundation/containers/sync_queue.h"

namespace {

using utils::QueueMax;
using utils::SyncQueue;

TEST(SyncQueue, FirstInFirstOut) {
  SyncQueue<int> q;
  EXPECT_EQ(q.Pop(), std::nullopt);
  for (int i = 1; i <= 3; ++i) q.Push(i);
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(q.Pop(), 1);
  EXPECT_EQ(q.Pop(), 2);
  EXPECT_EQ(q.Pop(), 3);
  EXPECT_EQ(q.Pop(), std::nullopt);
  EXPECT_EQ(q.Count(), 0);
}

TEST(SyncQueue, PoppedItemsAreNotKeptAliveByPooledNodes) {
  SyncQueue<std::shared_ptr<int>> q;
  auto item = std::make_shared<int>(1);
  q.Push(item);
  q.Pop();
  EXPECT_EQ(item.use_count(), 1);
}

TEST(SyncQueue, PopTaskArgMaxFunc) {
  struct Case {
    int max;
    int refuse_at;  // fn returns false for this item (0: never)
    int popped;
    int left;
  } cases[] = {{0, 0, 0, 4}, {2, 0, 2, 2}, {9, 0, 4, 0}, {9, 2, 2, 2}};
  for (const Case& c : cases) {
    SyncQueue<int> q;
    for (int i = 1; i <= 4; ++i) q.Push(i);
    std::vector<int> got;
    const int n = q.PopTaskArgMaxFunc(c.max, [&](int v) {
      got.push_back(v);
      return v != c.refuse_at;
    });
    EXPECT_EQ(n, c.popped) << "max " << c.max;
    EXPECT_EQ(static_cast<int>(got.size()), c.popped);
    EXPECT_EQ(q.Count(), c.left);
  }
}

TEST(SyncQueue, RangeWalksASnapshotWithoutTheLockAndRemovesFlaggedItems) {
  SyncQueue<int> q;
  for (int i = 0; i < 6; ++i) q.Push(i);
  std::vector<int> seen;
  q.Range([&](int j, const int& v, bool& remove) {
    EXPECT_EQ(j, v);
    seen.push_back(v);
    if (v == 0) {
      // The lock is not held, so the queue can be used here. The item is popped meanwhile and
      // a new one pushed; removing the popped item afterwards must not touch the new one.
      EXPECT_EQ(q.Pop(), 0);
      q.Push(100);
    }
    remove = v % 2 == 0;
    return v != 4;
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  std::vector<int> rest;
  while (auto v = q.Pop()) rest.push_back(*v);
  EXPECT_EQ(rest, (std::vector<int>{1, 3, 5, 100}));
}

TEST(SyncQueue, ManyProducersAndConsumersLoseNothing) {
  SyncQueue<int> q;
  constexpr int kProducers = 4, kPerProducer = 5000;
  std::atomic<int> produced_done{0};
  std::vector<std::vector<int>> taken(4);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) q.Push(p * kPerProducer + i);
      produced_done.fetch_add(1);
    });
  }
  for (int c = 0; c < 4; ++c) {
    threads.emplace_back([&, c] {
      for (;;) {
        if (auto v = q.Pop()) {
          taken[static_cast<size_t>(c)].push_back(*v);
        } else if (produced_done.load() == kProducers && q.Count() == 0) {
          return;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> all;
  size_t total = 0;
  for (const auto& part : taken) {
    total += part.size();
    all.insert(part.begin(), part.end());
  }
  EXPECT_EQ(total, static_cast<size_t>(kProducers * kPerProducer));
  EXPECT_EQ(all.size(), total);
}

// A QueueMax<int> that records what it reports as removed.
struct Recorded {
  Recorded() {
    q.OnRemoveFunc = [this](QueueMax<int>& from, const int& v) {
      EXPECT_EQ(&from, &q);
      removed.push_back(v);
    };
  }
  QueueMax<int> q;
  std::vector<int> removed;
};

TEST(QueueMax, DropsTheOldestWhenFullAndReportsEveryRemoval) {
  Recorded r;
  r.q.ConfigMaxQueueSize(3);
  for (int i = 1; i <= 4; ++i) r.q.Push(i);
  EXPECT_EQ(r.removed, (std::vector<int>{1}));
  EXPECT_EQ(r.q.PeekAll(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(r.q.Pop(), 2);
  EXPECT_EQ(r.removed, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.q.PeekLast(), (std::vector<int>{3, 4}));
}

TEST(QueueMax, MaximumBounds) {
  struct Case {
    int max;
    std::vector<int> kept;
    std::vector<int> dropped;
  } cases[] = {{-1, {1, 2, 3, 4, 5}, {}}, {0, {5}, {1, 2, 3, 4}}, {2, {4, 5}, {1, 2, 3}}};
  for (const Case& c : cases) {
    Recorded r;
    r.q.ConfigMaxQueueSize(c.max);
    for (int i = 1; i <= 5; ++i) r.q.Push(i);
    EXPECT_EQ(r.q.PeekAll(), c.kept) << "max " << c.max;
    EXPECT_EQ(r.removed, c.dropped) << "max " << c.max;
  }
  QueueMax<int> unconfigured;  // unbounded until configured: nothing is dropped unasked
  for (int i = 0; i < 100; ++i) unconfigured.Push(i);
  EXPECT_EQ(unconfigured.Count(), 100);
}

TEST(QueueMax, LoweringTheMaximumStopsGrowthWithoutShrinking) {
  Recorded r;
  for (int i = 1; i <= 4; ++i) r.q.Push(i);
  r.q.ConfigMaxQueueSize(2).Push(5);
  EXPECT_EQ(r.q.PeekAll(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(r.removed, (std::vector<int>{1}));
}

TEST(QueueMax, PeekAndFetchMoveTheCursor) {
  QueueMax<int> q;
  EXPECT_EQ(q.Peek(), std::nullopt);
  EXPECT_EQ(q.FetchLast(), std::nullopt);
  EXPECT_EQ(q.Pop(), std::nullopt);
  for (int i = 1; i <= 3; ++i) q.Push(i);
  EXPECT_EQ(q.Peek(), 1);
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(q.FetchLast(), 3);
  EXPECT_EQ(q.FetchPre(), 2);
  EXPECT_EQ(q.FetchPre(), 1);
  EXPECT_EQ(q.FetchPre(), std::nullopt);
}

TEST(QueueMax, CheckMatchNComparesTheNewestItemsPairwise) {
  struct Case {
    std::vector<int> items;
    int n;
    bool want;
  } cases[] = {
      {{5, 7, 7, 7}, 3, true}, {{7, 7, 5}, 3, false}, {{7, 7, 7}, 1, false},
      {{7, 7}, 3, false},      {{5, 7, 7}, 2, true},  {{7, 5, 7}, 2, false},
  };
  for (const Case& c : cases) {
    QueueMax<int> q;
    for (int v : c.items) q.Push(v);
    std::vector<std::pair<int, int>> pairs;
    EXPECT_EQ(q.CheckMatchN(c.n,
                            [&](int older, int newer) {
                              pairs.emplace_back(older, newer);
                              return older == newer;
                            }),
              c.want)
        << "n " << c.n;
    EXPECT_EQ(q.PeekAll(), c.items);
  }
  // The walk passes (older, newer) and leaves the cursor on the oldest item visited.
  QueueMax<int> q;
  for (int v : {1, 2, 3}) q.Push(v);
  std::vector<std::pair<int, int>> pairs;
  q.CheckMatchN(3, [&](int older, int newer) {
    pairs.emplace_back(older, newer);
    return true;
  });
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{2, 3}, {1, 2}}));
  EXPECT_EQ(q.FetchPre(), std::nullopt);
}

TEST(QueueMax, RangeRemovesAndReports) {
  Recorded r;
  for (int i = 1; i <= 5; ++i) r.q.Push(i);
  const int reached = r.q.Range([](int, int& v, bool& remove) {
    remove = v % 2 == 1;
    return v < 4;
  });
  EXPECT_EQ(reached, 3);
  EXPECT_EQ(r.removed, (std::vector<int>{1, 3}));
  EXPECT_EQ(r.q.PeekAll(), (std::vector<int>{2, 4, 5}));
}

}  // namespace
