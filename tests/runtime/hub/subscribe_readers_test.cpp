// The hub's reader frames under load, in every build (the release one included, where nothing
// but the fences orders a reader's publication before its check): a writer replaces what readers
// use and gives an old object up only when no frame holds it; a reader that holds an object
// never finds it given up. Objects are marked dead instead of freed, so that a fault shows as a
// count rather than as a use after free.
#include "runtime/hub/subscribe_readers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace utils {
namespace {

constexpr int kReaders = 3;
constexpr int kWrites = 100000;

struct Node {
  std::atomic<bool> dead{false};     // given up by the writer
  std::atomic<bool> retired{false};  // the entry pattern's mark
};

// Readers run body until the writer is done; each has made one pass before write() starts, so
// the writes meet readers at work. The count of passes that found a dead node is returned.
template <class Body, class Write>
int RunAgainstReaders(Body body, Write write) {
  std::atomic<bool> done{false};
  std::atomic<int> started{0};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      bool first = true;
      do {
        if (!body()) faults.fetch_add(1, std::memory_order_relaxed);
        if (first) started.fetch_add(1);
        first = false;
      } while (!done.load(std::memory_order_acquire));
    });
  }
  while (started.load() < kReaders) std::this_thread::yield();
  write();
  done.store(true, std::memory_order_release);
  for (std::thread& t : readers) t.join();
  return faults.load();
}

// Gives up each retired node that no frame holds any more, after the change that replaced it.
void GiveUpUnheld(std::vector<Node*>& retired) {
  hub_readers::HeavyFence();
  std::erase_if(retired, [](Node* n) {
    if (hub_readers::AnyFrameHolds(n, false)) return false;
    n->dead.store(true, std::memory_order_relaxed);
    return true;
  });
}

// kWrites times: makes a node, lets publish(old, new) put it in place of the last one, and gives
// up the replaced nodes that no frame holds any more.
template <class Publish>
void ReplaceNodes(std::vector<std::unique_ptr<Node>>& nodes, Publish publish) {
  std::vector<Node*> retired;
  for (int i = 0; i < kWrites; ++i) {
    Node* old = nodes.back().get();
    nodes.push_back(std::make_unique<Node>());
    publish(old, nodes.back().get());
    retired.push_back(old);
    GiveUpUnheld(retired);
  }
}

// The list pattern (HubReadFrame::Hold): the writer publishes a new list and gives up the old one.
TEST(HubReadFrames, AHeldListIsNeverGivenUp) {
  std::vector<std::unique_ptr<Node>> nodes;
  nodes.push_back(std::make_unique<Node>());
  std::atomic<const Node*> current{nodes.back().get()};
  const int faults = RunAgainstReaders(
      [&] {
        HubReadFrame frame;
        const Node* n = frame.Hold(current);
        const bool alive = !n->dead.load(std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return alive && !n->dead.load(std::memory_order_relaxed);
      },
      [&] { ReplaceNodes(nodes, [&](Node*, Node* next) { current.store(next, hub_readers::kChange); }); });
  EXPECT_EQ(faults, 0);
}

// The entry pattern (a call mark): a reader marks an entry, then checks that it is not retired
// before it uses it; the writer retires the entry and gives it up once no frame marks it.
TEST(HubReadFrames, AMarkedEntryThatWasNotRetiredIsNeverGivenUp) {
  std::vector<std::unique_ptr<Node>> nodes;
  nodes.push_back(std::make_unique<Node>());
  std::atomic<Node*> current{nodes.back().get()};
  const int faults = RunAgainstReaders(
      [&] {
        HubReadFrame frame;
        Node* e = current.load(std::memory_order_acquire);
        frame.frame().entry.store(e, hub_readers::kPublish);
        hub_readers::LightFence();
        if (e->retired.load(hub_readers::kCheck)) return true;  // leaves without a call
        return !e->dead.load(std::memory_order_relaxed);
      },
      [&] {
        ReplaceNodes(nodes, [&](Node* old, Node* next) {
          current.store(next, std::memory_order_release);
          old->retired.store(true, hub_readers::kChange);
        });
      });
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace utils
