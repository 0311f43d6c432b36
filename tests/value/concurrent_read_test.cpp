// One tree read from many threads at once: every reader leaves the tree as it is, so under
// ThreadSanitizer (the tsan preset) any write a reader makes to shared state shows as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tree_fixture.h"
#include "value/msgpack_codec.h"
#include "value/bson_codec.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;

constexpr const char* kMessage =
    R"({"k\u00e9y":"v\u00e9\n","plain":"text","a\"q":[1,2.5,"\u4e2d",{"de\u0065p":"x\\y"}],)"
    R"("when":"/Date(1000)/","n":null,"t":true})";

// What one reader does with the tree; each step compares with what a single thread saw.
struct Reading {
  std::string compact_utf8, compact_ascii, compact_none, indented, text, msgpack, bson, items;
  bool found = false;

  static Reading Of(QjValue* doc) {
    Reading r;
    r.compact_utf8 = Compact(doc, EscapeUtf8);
    r.compact_ascii = Compact(doc, EscapeAscii);
    r.compact_none = Compact(doc, EscapeNone);
    doc->ToJson(true, EscapeUtf8, true, r.indented);
    QjValue* arr = doc->fobject().ValueByName("a\"q");  // a key matched unescaped
    QjValue* deep = arr != nullptr ? arr->ValueByIndex(3) : nullptr;
    r.found = deep != nullptr && doc->fobject().ValueByName("key-missing") == nullptr &&
              deep->fobject().ValueByName("deep") != nullptr;
    r.text = doc->fobject().ValueByName("k\xC3\xA9y")->String() + "|" + (deep ? deep->StringByName("deep", "") : "");
    utils::Bytes packed;
    doc->ToMsgPack(packed);
    r.msgpack.assign(packed.begin(), packed.end());
    utils::Bytes bson;
    doc->ToBson(bson);
    r.bson.assign(bson.begin(), bson.end());
    for (int i = 0; i < static_cast<int>(doc->Count()); ++i) r.items += doc->Items(i).first + ";";
    return r;
  }
  bool operator==(const Reading&) const = default;
};

TEST(ConcurrentReading, ManyThreadsReadOneTree) {
  const size_t arenas = ValueCache::ArenasInUse();
  {
    ValueRef doc = Parse(kMessage);
    ValueRef other = Parse(kMessage);
    const Reading want = Reading::Of(doc.get());
    ASSERT_TRUE(want.found);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          if (!(Reading::Of(doc.get()) == want)) ++wrong;
          // Handles on the shared tree are taken and dropped; copies are made from it.
          ValueRef child(doc->fobject().ValueByName("a\"q"));
          ValueRef copy = doc->Clone(true);
          ValueRef mine = Parse("{}");
          mine->CopyFrom(doc.get(), nullptr);
          mine->AddFrom(child.get(), nullptr);
          mine->SetKeyValue("linked", child.get());
          if (!copy->Equal(doc.get()) || !doc->Equal(other.get())) ++wrong;
        }
      });
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(Reading::Of(doc.get()) == want);
  }
  EXPECT_EQ(ValueCache::ArenasInUse(), arenas);
}

// The last handle on a removed member may be dropped on another thread while the owner goes on
// writing: the node is released there and its slot reused by the owner.
TEST(ConcurrentReading, HandlesDroppedOnOtherThreadsWhileTheOwnerWrites) {
  const size_t arenas = ValueCache::ArenasInUse();
  {
    ValueRef doc = Parse(R"({"keep":1})");
    ValueRef message = Parse(kMessage);
    std::mutex mu;
    std::vector<ValueRef> handed;
    std::atomic<bool> done{false};
    std::vector<std::thread> droppers;
    for (int t = 0; t < 4; ++t) {
      droppers.emplace_back([&] {
        for (;;) {
          std::vector<ValueRef> mine;
          {
            std::lock_guard lock(mu);
            mine.swap(handed);
          }
          if (mine.empty() && done.load()) return;
          for (ValueRef& h : mine) EXPECT_EQ(h->StringByName("s", ""), "member text");
        }
      });
    }
    for (int i = 0; i < 20000; ++i) {
      const std::string key = "k" + std::to_string(i % 64);
      ValueRef m = doc->SetKey(key, KindObject);
      m->SetKeyString("s", "member text");
      m->SetKeyValue("linked", message.get());
      {
        std::lock_guard lock(mu);
        handed.push_back(m);
      }
      doc->RemoveKey(key);
    }
    done = true;
    for (std::thread& t : droppers) t.join();
    EXPECT_EQ(Compact(doc), R"({"keep":1})");
  }
  EXPECT_EQ(ValueCache::ArenasInUse(), arenas);
}

}  // namespace
}  // namespace qjsvalue
