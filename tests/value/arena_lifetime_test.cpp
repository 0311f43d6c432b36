// Lifetime of documents and their arenas; run under ASan, any use after release fails loudly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tree_fixture.h"
#include "value/tree_handle.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::HeapBytesInUse;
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

// A long-lived document that takes fresh messages keeps only the ones it still links.
TEST_F(ArenaLifetime, RelinkingIntoALongLivedDocumentReleasesWhatIsReplaced) {
  const std::string message(R"({"id":1,"text":")" + std::string(160, 'm') + R"(","list":[1,2,3]})");
  ValueRef status = Parse(R"({"name":"status","history":[]})");
  QjValue* history = status->fobject().ValueByName("history");
  struct Link {
    const char* what;
    std::function<void(QjValue* msg)> link;
    size_t messages_held;  // documents besides the status at the end
  };
  const Link links[] = {
      {"member replaced", [&](QjValue* m) { status->SetKeyValue("last", m); }, 1},
      {"element replaced", [&](QjValue* m) { history->SetIndexValue(0, m); }, 1},
      {"child of a message", [&](QjValue* m) { status->SetKeyValue("list", m->fobject().ValueByName("list")); }, 1},
      {"appended then removed", [&](QjValue* m) {
         history->AppendElement(m);
         history->RemoveIndex(0);
       }, 0},
      {"added then removed", [&](QjValue* m) {
         status->SetKeyValue("tmp", m);
         status->RemoveKey("tmp");
       }, 0},
  };
  for (const Link& l : links) {
    status->RemoveKey("last");
    status->RemoveKey("list");
    history->Reset(KindArray);
    ASSERT_EQ(ValueCache::ArenasInUse(), baseline_ + 1) << l.what;
    const size_t nodes = status->HomeCache()->NodeCount();
    for (int i = 0; i < 20000; ++i) {
      ValueRef msg = Parse(message);
      l.link(msg.get());
    }
    EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 1 + l.messages_held) << l.what;
    EXPECT_EQ(status->HomeCache()->NodeCount(), nodes) << l.what;
  }
  EXPECT_EQ(Compact(status), R"({"name":"status","history":[]})");
}

// Copies in both directions between two documents leave each as large as what it holds.
TEST_F(ArenaLifetime, CopiesBetweenDocumentsAreIndependentAndBounded) {
  ValueRef a = Parse(R"({"name":"a","texts":["\u00e9 escaped","plain"],"n":{"x":1}})");
  ValueRef b = Parse(R"({"name":"b","texts":["other","words"],"n":{"y":2}})");
  const auto round = [&] {
    a->fobject().ValueByName("n")->CopyFrom(b->fobject().ValueByName("n"), nullptr);
    b->fobject().ValueByName("texts")->CopyFrom(a->fobject().ValueByName("texts"), nullptr);
    ValueRef ca = a->Clone(true);
    b->SetKeyValue("copy of a", ca.get());
    ValueRef cb = b->fobject().ValueByName("texts")->Clone(false);
    a->SetKeyValue("copy of b texts", cb.get());
    a->fobject().ValueByName("n")->AddFrom(b->fobject().ValueByName("n"), nullptr);
    a->fobject().ValueByName("n")->RemoveKey("y");
  };
  for (int i = 0; i < 100; ++i) round();
  const size_t heap = HeapBytesInUse();
  const size_t nodes_a = a->HomeCache()->NodeCount();
  const size_t nodes_b = b->HomeCache()->NodeCount();
  for (int i = 0; i < 20000; ++i) round();
  EXPECT_LT(HeapBytesInUse(), heap + 64 * 1024);
  EXPECT_EQ(a->HomeCache()->NodeCount(), nodes_a);
  EXPECT_EQ(b->HomeCache()->NodeCount(), nodes_b);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 4);  // a, b, the copy of a, the copy of b's texts

  // A copy needs nothing of its source: texts, keys and nodes are its own.
  ValueRef part = b->fobject().ValueByName("copy of a")->fobject().ValueByName("texts")->Clone(true);
  ValueRef self_copy = a->Clone(true);
  a->SetKeyValue("self", self_copy.get());
  self_copy = ValueRef();
  FreeValue(a);
  FreeValue(b);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 1);  // only the clone of one member
  EXPECT_EQ(Compact(part), R"(["\u00e9 escaped","plain"])");
}

// Adding and removing members and elements on one object, many times over, reuses its storage.
TEST_F(ArenaLifetime, AddingAndRemovingKeysKeepsAnObjectBounded) {
  ValueRef doc = Parse(R"({"fixed":{"a":1},"list":[1,2,3]})");
  QjValue* list = doc->fobject().ValueByName("list");
  const auto round = [&](int i) {
    const std::string key = "key number " + std::to_string(i % 1000);
    doc->SetKeyString(key, "a value text that is long enough to need the heap " + key);
    doc->SetKeyInt(key + " int", i);
    ValueRef obj = doc->SetKey(key + " obj", KindObject);
    obj->SetKeyDouble("d", i * 0.5);
    obj->SetKeyValue("same fixed", doc->fobject().ValueByName("fixed"));
    list->Append(KindObject)->SetKeyString("k", key);
    doc->RemoveKey(key);
    doc->RemoveKey(key + " int");
    doc->ExtractValue(key + " obj");
    list->RemoveIndex(3);
  };
  for (int i = 0; i < 1000; ++i) round(i);
  const size_t heap = HeapBytesInUse();
  const size_t nodes = doc->HomeCache()->NodeCount();
  const size_t arena_bytes = doc->HomeCache()->BytesHeld();
  for (int i = 0; i < 200000; ++i) round(i);
  EXPECT_LT(HeapBytesInUse(), heap + 64 * 1024);
  EXPECT_EQ(doc->HomeCache()->NodeCount(), nodes);
  EXPECT_EQ(doc->HomeCache()->BytesHeld(), arena_bytes);
  EXPECT_EQ(Compact(doc), R"({"fixed":{"a":1},"list":[1,2,3]})");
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
    doc->AppendElement(n.get());  // linked twice: its arena goes with the second link
  }
  EXPECT_EQ(doc->Elements()[199]->Int64V(), 99);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 101);
  doc->RemoveIndex(0);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 101);
  doc->RemoveIndex(0);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 100);
  doc->Reset(KindArray);
  EXPECT_EQ(ValueCache::ArenasInUse(), baseline_ + 1);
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
