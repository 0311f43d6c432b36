#include "foundation/containers/dlinklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using utils::DLinklist;
using utils::DLinkNode;
using utils::DLinkNodePool;
using utils::DLinkNodeRef;

using List = DLinklist<int>;
using Ref = DLinkNodeRef<int>;

// A list holding 1..n through directly made nodes, and those nodes.
struct Filled {
  explicit Filled(int n) {
    for (int i = 1; i <= n; ++i) nodes.push_back(list.AppendValue(i));
  }
  List list;
  std::vector<Ref> nodes;
};

std::vector<int> Backward(List& list) {
  std::vector<int> out;
  for (Ref n = list.SeekLast(); n; n = list.FetchPre()) out.push_back(n->Value);
  return out;
}

TEST(DLinklist, NewListIsEmptyAndParksTheCursorOnTheSentinels) {
  List list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.RemoveFirst(), nullptr);
  EXPECT_EQ(list.RemoveLast(), nullptr);
  EXPECT_EQ(list.FetchNext(), nullptr);  // cursor now on the tail ...
  list.AppendValue(7);
  Ref last = list.FetchPre();  // ... so one step back is the last node
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Value, 7);
  EXPECT_EQ(list.FetchPre(), nullptr);  // cursor on the head
  EXPECT_EQ(list.FetchNext()->Value, 7);
  EXPECT_EQ(list.FetchNext(), nullptr);
  EXPECT_EQ(list.FetchNext(), nullptr);  // stays on the tail
}

TEST(DLinklist, KeepsOrderFromBothEndsAndSteps) {
  List list;
  auto a = std::make_shared<DLinkNode<int>>(2);
  auto b = std::make_shared<DLinkNode<int>>(1);
  EXPECT_TRUE(list.Append(a));
  EXPECT_TRUE(list.InsertToFirst(b));
  list.AppendValue(3);
  EXPECT_EQ(list.List(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
  ASSERT_EQ(list.Nodes().size(), 3u);
  EXPECT_EQ(list.Nodes()[1], a);
  EXPECT_EQ(a->owner(), &list);
  EXPECT_EQ(list.First(), b);

  // Next of the last real node is the tail sentinel, the only way a sentinel shows.
  Ref tail = list.Nodes()[2]->Next();
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->tag(), utils::kDLinkTailTag);
  EXPECT_EQ(tail->Next(), nullptr);

  EXPECT_EQ(list.RemoveFirst()->Value, 1);
  EXPECT_EQ(list.RemoveLast()->Value, 3);
  EXPECT_EQ(list.List(), (std::vector<int>{2}));
}

TEST(DLinklist, RemoveRefusesWhatIsNotLinkedHere) {
  Filled f(3);
  List other;
  Ref foreign = other.AppendValue(9);
  Ref tail = f.nodes.back()->Next();

  ASSERT_TRUE(f.list.Remove(f.nodes[1]));
  struct Case {
    const char* what;
    Ref node;
  } cases[] = {{"node of another list", foreign},
               {"node already removed", f.nodes[1]},
               {"null", nullptr},
               {"sentinel", tail}};
  for (const Case& c : cases) {
    EXPECT_FALSE(f.list.Remove(c.node)) << c.what;
    EXPECT_EQ(f.list.List(), (std::vector<int>{1, 3})) << c.what;
  }
  EXPECT_EQ(other.Count(), 1);

  List empty;
  EXPECT_FALSE(empty.Remove(f.nodes[0]));
  EXPECT_EQ(f.list.Count(), 2);
}

TEST(DLinklist, LinkingALinkedNodeIsRefused) {
  Filled f(2);
  List other;
  // Linking it twice would corrupt both lists.
  EXPECT_FALSE(f.list.Append(f.nodes[0]));
  EXPECT_FALSE(other.InsertToFirst(f.nodes[1]));
  EXPECT_FALSE(other.Append(f.nodes.back()->Next()));  // the tail sentinel
  EXPECT_EQ(f.list.List(), (std::vector<int>{1, 2}));
  EXPECT_EQ(other.Count(), 0);
  // Once removed, the node may go elsewhere.
  ASSERT_TRUE(f.list.Remove(f.nodes[0]));
  EXPECT_TRUE(other.Append(f.nodes[0]));
  EXPECT_EQ(other.List(), (std::vector<int>{1}));
}

TEST(DLinklist, RemovingTheNodeUnderTheCursorMovesItToTheSuccessor) {
  Filled f(4);
  f.list.SeekFirst();
  ASSERT_EQ(f.list.FetchNext()->Value, 2);
  ASSERT_TRUE(f.list.Remove(f.nodes[1]));  // cursor now on 3
  EXPECT_EQ(f.list.FetchNext()->Value, 4);

  // On the last node, the successor is the tail.
  f.list.SeekLast();
  ASSERT_TRUE(f.list.Remove(f.nodes[3]));
  EXPECT_EQ(f.list.FetchNext(), nullptr);
  EXPECT_EQ(f.list.FetchPre()->Value, 3);
}

TEST(DLinklist, SeekOnEmptyListParksTheCursor) {
  List list;
  EXPECT_EQ(list.SeekFirst(), nullptr);
  list.AppendValue(1);
  list.AppendValue(2);
  EXPECT_EQ(list.FetchNext()->Value, 1);  // cursor was on the head
  List empty;
  EXPECT_EQ(empty.SeekLast(), nullptr);
  empty.AppendValue(5);
  EXPECT_EQ(empty.FetchPre()->Value, 5);  // cursor was on the tail
}

TEST(DLinklist, RangeVisitsEveryNodeAndCountsTrueResults) {
  Filled f(5);
  std::vector<int> seen;
  const int hits = f.list.Range([&](int& v) {
    seen.push_back(v);
    return v % 2 == 1;
  });
  EXPECT_EQ(hits, 3);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(DLinklist, RangeExRemovesFlaggedNodesAndStopsOnFalse) {
  {
    Filled f(4);
    std::vector<int> removed;
    const int reached = f.list.RangeEx(
        [](int, int&, bool& remove) {
          remove = true;
          return true;
        },
        [&](Ref n) {
          EXPECT_FALSE(n->Linked());
          removed.push_back(n->Value);
        });
    EXPECT_EQ(reached, 4);
    EXPECT_EQ(f.list.Count(), 0);
    EXPECT_EQ(removed, (std::vector<int>{1, 2, 3, 4}));
  }
  {
    Filled f(5);
    std::vector<int> indexes;
    const int reached = f.list.RangeEx([&](int i, int& v, bool& remove) {
      indexes.push_back(i);
      remove = v == 2 || v == 3;  // the stopping node may be removed too
      return v != 3;
    });
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.list.List(), (std::vector<int>{1, 4, 5}));
  }
  List empty;
  EXPECT_EQ(empty.RangeEx([](int, int&, bool&) { return true; }), 0);
}

TEST(DLinklist, DestroyingALongListNeitherRecursesNorLeavesNodesLinked) {
  Ref kept;
  {
    List list;
    for (int i = 0; i < 1000000; ++i) list.AppendValue(i);
    kept = list.Nodes()[10];
  }
  EXPECT_FALSE(kept->Linked());
  EXPECT_EQ(kept->Next(), nullptr);
}

// Each test below uses its own item type, so that it sees a pool of its own.
template <int N>
struct Item {
  std::shared_ptr<int> payload;
};

TEST(DLinkNodePool, ReleaseReturnsANodeOnceAndClearsItsValue) {
  using I = Item<1>;
  auto& pool = DLinkNodePool<I>::Instance();
  DLinkNodeRef<I> node = pool.Get();
  EXPECT_EQ(node->poolflag(), utils::kNodeInUse);
  auto payload = std::make_shared<int>(5);
  node->Value.payload = payload;
  DLinkNode<I>* raw = node.get();

  DLinkNodeRef<I> second_handle = node;
  utils::release2Pool(std::move(node));  // another handle still exists: not pooled
  EXPECT_EQ(pool.FreeCount(), 0u);
  utils::release2Pool(second_handle);  // a copy: the caller still holds it
  EXPECT_EQ(pool.FreeCount(), 0u);
  utils::release2Pool(std::move(second_handle));
  EXPECT_EQ(pool.FreeCount(), 1u);
  EXPECT_EQ(payload.use_count(), 1) << "a pooled node must not keep its item alive";

  DLinkNodeRef<I> again = pool.Get();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->poolflag(), utils::kNodeInUse);
  EXPECT_EQ(pool.FreeCount(), 0u);
}

TEST(DLinkNodePool, DirectLinkedAndHeldNodesNeverEnterThePool) {
  using I = Item<2>;
  auto& pool = DLinkNodePool<I>::Instance();
  DLinklist<I> list;
  utils::release2Pool(list.AppendValue(I{}));  // linked, and made directly
  DLinkNodeRef<I> direct = list.RemoveFirst();
  EXPECT_EQ(direct->poolflag(), utils::kNodeDirect);
  utils::release2Pool(std::move(direct));

  DLinkNodeRef<I> pooled = pool.Get();
  list.Append(pooled);
  DLinkNode<I>* raw = pooled.get();
  utils::release2Pool(std::move(pooled));  // still linked: the list holds it
  EXPECT_EQ(pool.FreeCount(), 0u);

  // A node someone still holds is never handed to a second user.
  DLinkNodeRef<I> holder = list.RemoveFirst();
  DLinkNodeRef<I> copy = holder;
  utils::release2Pool(std::move(copy));
  EXPECT_NE(pool.Get().get(), raw);
  EXPECT_EQ(holder->poolflag(), utils::kNodeInUse);
}

}  // namespace
