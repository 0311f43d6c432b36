// Lifetime of documents and their arenas; run under ASan, any use after release fails loudly.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tree_fixture.h"
#include "value/tree_handle.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;

class ArenaLifetime : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = ValueCache::ArenasInUse(); }
  void TearDown() override { EXPECT_EQ(ValueCache::ArenasInUse(), baseline_) << "an arena was not released"; }
  size_t baseline_ = 0;
};

TEST_F(ArenaLifetime, ChildHandleKeepsTheDocumentAlive) {
  ValueRef child;
  {
    ValueRef doc = Parse(R"({"a":{"b":"text"}})");
    child = ValueRef(doc->fobject().ValueByName("a"));
  }
  EXPECT_EQ(Compact(child), R"({"b":"text"})");
  FreeValue(child);
  EXPECT_FALSE(child);
}

TEST_F(ArenaLifetime, LinkedNodeKeepsItsDocumentAlive) {
  ValueRef a = Parse(R"({"x":1})");
  {
    ValueRef b = Parse(R"({"inner":{"s":"from b","n":[1,2,3]}})");
    a->SetKeyValue("linked", b->fobject().ValueByName("inner"));
  }
  EXPECT_EQ(Compact(a), R"({"x":1,"linked":{"s":"from b","n":[1,2,3]}})");
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 2);
}

TEST_F(ArenaLifetime, SingleNodesLinkedIntoADocument) {
  ValueRef doc = Parse("[]");
  for (int i = 0; i < 100; ++i) {
    ValueRef n = NewValue(KindInt);
    n->SetInt64V(i);
    doc->AppendElement(n.get());
    doc->AppendElement(n.get());  // linked twice, pinned once
  }
  EXPECT_EQ(doc->Elements()[199]->Int64V(), 99);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 101);
}

TEST_F(ArenaLifetime, LongChainsOfLinkedDocumentsReleaseWithoutRecursion) {
  ValueRef last = Parse("[0]");
  for (int i = 0; i < 5000; ++i) {
    ValueRef next = Parse("[]");
    next->AppendElement(last.get());
    last = next;
  }
  FreeValue(last);
}

TEST_F(ArenaLifetime, ClearReusesTheArenaWhenNothingElseRefersIntoIt) {
  ValueRef doc = Parse("{}");
  const std::string json = R"({"list":[1,2,3,4,5,6,7,8,9,10],"o":{"a":"b","c":"d"}})";
  size_t first_count = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(doc->LoadFromJson(json, true).Ok());
    if (i == 0) first_count = doc->HomeCache()->NodeCount();
    EXPECT_EQ(doc->HomeCache()->NodeCount(), first_count);
  }
  EXPECT_EQ(Compact(doc), json);
}

TEST_F(ArenaLifetime, ClearKeepsNodesOthersStillHold) {
  ValueRef doc = Parse(R"({"keep":{"s":"old text"}})");
  ValueRef held(doc->fobject().ValueByName("keep"));
  ValueRef other = Parse("[]");
  other->AppendElement(doc->fobject().ValueByName("keep"));
  ASSERT_TRUE(doc->LoadFromJson(R"({"new":{"s":"new text that is longer"}})", true).Ok());
  EXPECT_EQ(Compact(held), R"({"s":"old text"})");
  EXPECT_EQ(Compact(other), R"([{"s":"old text"}])");
  EXPECT_EQ(Compact(doc), R"({"new":{"s":"new text that is longer"}})");
}

TEST_F(ArenaLifetime, ReusedArenasShowNoBytesOfEarlierDocuments) {
  for (int round = 0; round < 3; ++round) {
    { ValueRef secret = Parse(R"({"password":"hunter2","n":[123456789,987654321]})"); }
    CacheRef cache = ValueCache::getCache();
    for (int i = 0; i < 16; ++i) {
      QjValue* n = cache->getValue(KindInt);
      EXPECT_EQ(n->simpleV(), 0u);
      n->Reset(KindString);
      EXPECT_EQ(n->fstrvalue(), "");
      n->Reset(KindObject);
      EXPECT_EQ(n->Count(), 0u);
    }
  }
}

TEST_F(ArenaLifetime, OwnedTextsAndListsAreReleasedWithTheDocument) {
  ValueRef doc = Parse("{}");
  for (int i = 0; i < 1000; ++i) {
    ValueRef s = NodeFrom(doc->HomeCache(), KindString);
    s->SetText(std::string(100, 'x'));
    doc->AppendMember("k", s.get());
    s->SetText("replaced");  // the old text is released at once
  }
  EXPECT_EQ(doc->Count(), 1000u);
}

TEST_F(ArenaLifetime, DocumentsMoveBetweenThreads) {
  std::vector<ValueRef> docs(64);
  std::vector<std::thread> makers;
  for (int t = 0; t < 4; ++t) {
    makers.emplace_back([&docs, t] {
      for (int i = t; i < 64; i += 4) {
        docs[i] = NewValueFromJson(R"({"thread":[1,2,{"x":"y"}]})", true, true).value;
        ValueRef single = NewValue(KindString);
        single->SetText("linked");
        docs[i]->SetKeyValue("s", single.get());
      }
    });
  }
  for (auto& t : makers) t.join();
  std::thread dropper([&docs] {
    for (ValueRef& d : docs) {
      EXPECT_EQ(Compact(d), R"({"thread":[1,2,{"x":"y"}],"s":"linked"})");
      FreeValue(d);
    }
  });
  dropper.join();
}

TEST_F(ArenaLifetime, VariantCarriesANodeHandle) {
  utils::Variant v;
  {
    ValueRef doc = Parse(R"({"a":[1,"x"]})");
    v = utils::Variant(MakeTreeRef(doc));
  }
  const utils::TreeRef* tree = v.Get<utils::TreeRef>();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ((*tree)->TextForm(), R"({"a":[1,"x"]})");
  EXPECT_EQ(Compact(NodeOf(*tree)), R"({"a":[1,"x"]})");
  EXPECT_FALSE(NodeOf(nullptr));
}

}  // namespace
}  // namespace qjsvalue
