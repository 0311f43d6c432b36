// Keys given through the setters are plain text, also when they hold a backslash: they are found
// again, set twice keep one member, and every writer writes them so that they read back the same,
// in new objects and in objects read from JSON whose keys are still escaped.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_fixture.h"
#include "tree_fixture.h"
#include "value/msgpack_codec.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::NewDoc;
using testing::Parse;

const std::vector<std::string> kKeys = {
    "dir\\file", "x\\y", "a\\u0041", "\\", "trail\\", "q\\\"uote", "\\\\n", "\\ud83d\\ude00",
};

// Each door through which a caller names a key, setting the integer v under it.
const std::vector<std::pair<const char*, std::function<void(QjValue&, const std::string&, int)>>> kSetters = {
    {"SetKeyInt", [](QjValue& o, const std::string& k, int v) { o.SetKeyInt(k, v); }},
    {"SetKeyCached", [](QjValue& o, const std::string& k, int v) { o.SetKeyCached(k, KindInt, nullptr)->SetInt(v); }},
    {"SetKeyValue",
     [](QjValue& o, const std::string& k, int v) {
       ValueRef n = NodeFrom(o.HomeCache(), KindInt);
       n->SetInt(v);
       o.SetKeyValue(k, n.get());
     }},
    {"SetKeyvalue", [](QjValue& o, const std::string& k, int v) { o.SetKeyvalue(k, utils::Variant(int64_t{v}), nullptr); }},
    {"ForcePath",
     [](QjValue& o, const std::string& k, int v) {
       const std::string_view path[] = {k};
       o.ForcePath(KindInt, path)->SetInt(v);
     }},
};

// The document read back from each writer's output.
std::vector<std::pair<std::string, ValueRef>> WrittenAndReadBack(QjValue& doc) {
  std::vector<std::pair<std::string, ValueRef>> out;
  for (const bool indented : {false, true}) {
    for (const JsonEscapeStyle style : {EscapeAscii, EscapeUtf8}) {
      std::string json;
      doc.ToJson(indented, style, true, json);
      rapidjson::Document strict;
      strict.Parse(json.data(), json.size());
      EXPECT_FALSE(strict.HasParseError()) << json;
      out.emplace_back("json style " + std::to_string(style) + (indented ? " indented" : ""), Parse(json));
    }
  }
  utils::Bytes mp;
  doc.ToMsgPack(mp);
  ValueRef from_mp = NewDoc();
  EXPECT_TRUE(from_mp->LoadFromMsgPack(mp, false).Ok());
  out.emplace_back("msgpack", from_mp);
  utils::Bytes bson;
  doc.ToBson(bson);
  ValueRef from_bson = NewDoc();
  EXPECT_TRUE(from_bson->LoadFromBson(bson, false).Ok());
  out.emplace_back("bson", from_bson);
  return out;
}

TEST(PlainKeySetters, FoundAgainSetOnceAndReadBackThroughEveryWriter) {
  for (const auto& [door, set] : kSetters) {
    for (const bool from_json : {false, true}) {
      SCOPED_TRACE(std::string(door) + (from_json ? " on a document read from JSON" : " on a new object"));
      // A read document keeps its keys escaped: "k\u00e9" stands for ké, "a\nb" for a, LF, b.
      ValueRef doc = from_json ? Parse(R"({"k\u00e9":1,"a\nb":2})") : NewDoc(KindObject);
      for (const std::string& k : kKeys) {
        set(*doc, k, 7);
        set(*doc, k, 8);  // the same member again
      }
      const size_t before = from_json ? 2 : 0;
      ASSERT_EQ(doc->Count(), before + kKeys.size());
      auto check = [&](QjValue& d, const std::string& where) {
        for (size_t i = 0; i < kKeys.size(); ++i) {
          EXPECT_EQ(d.IntByName(kKeys[i], -7), 8) << where << ": " << kKeys[i];
          EXPECT_EQ(d.Items(static_cast<int>(before + i)).first, kKeys[i]) << where;
        }
        if (from_json) {
          EXPECT_EQ(d.IntByName("k\xC3\xA9", -7), 1) << where;
          EXPECT_EQ(d.IntByName("a\nb", -7), 2) << where;
        }
      };
      check(*doc, "the tree set");
      for (auto& [writer, back] : WrittenAndReadBack(*doc)) {
        ASSERT_TRUE(back) << writer;
        ASSERT_EQ(back->Count(), doc->Count()) << writer;
        check(*back, writer);
      }
    }
  }
}

// The YAML reader's keys are plain text too: the keys above as PyYAML writes them by default are
// found and read back the same from every writer.
TEST(PlainKeySetters, KeysReadFromYamlReadBackThroughEveryWriter) {
  std::string yaml;
  for (const std::string& k : kKeys) yaml += k + ": 8\n";
  ValueRef doc = NewDoc();
  ASSERT_TRUE(doc->LoadFromYaml(yaml).Ok()) << yaml;
  ASSERT_EQ(doc->Count(), kKeys.size());
  auto check = [&](QjValue& d, const std::string& where) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      EXPECT_EQ(d.IntByName(kKeys[i], -7), 8) << where << ": " << kKeys[i];
      EXPECT_EQ(d.Items(static_cast<int>(i)).first, kKeys[i]) << where;
    }
  };
  check(*doc, "as read");
  for (auto& [writer, back] : WrittenAndReadBack(*doc)) {
    ASSERT_TRUE(back) << writer;
    ASSERT_EQ(back->Count(), doc->Count()) << writer;
    check(*back, writer);
  }
}

// The strict parser reads the key written for a plain key as that very text.
TEST(PlainKeySetters, OtherProgramsReadTheKeyAsSet) {
  ValueRef doc = Parse(R"({"x":1})");
  doc->SetKeyString("x\\y", "v");
  for (const JsonEscapeStyle style : {EscapeAscii, EscapeUtf8}) {
    std::string json;
    doc->ToJson(false, style, true, json);
    EXPECT_EQ(json, R"({"x":1,"x\\y":"v"})");
    rapidjson::Document strict;
    strict.Parse(json.data(), json.size());
    ASSERT_FALSE(strict.HasParseError()) << json;
    EXPECT_STREQ(strict["x\\y"].GetString(), "v");
  }
}

// Merging takes the text a source key stands for: an escaped key of a read document meets the
// same plain key of the receiver.
TEST(PlainKeySetters, MergeMatchesKeysByTheirText) {
  ValueRef dst = NewDoc(KindObject);
  dst->SetKeyInt("a\\b", 1);
  dst->SetKeyInt("ab", 2);
  ValueRef src = Parse(R"({"a\\b":{"x":1},"a\u0062":3})");
  dst->MergeWith(src.get(), [](std::string_view, QjValue*, QjValue*) { return MergeReplace; });
  EXPECT_EQ(testing::Compact(dst), R"({"a\\b":{"x":1},"ab":3})");
}

}  // namespace
}  // namespace qjsvalue
