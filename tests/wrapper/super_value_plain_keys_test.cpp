// Keys with a backslash given through SuperValue keys and paths are plain text: found again, set
// twice kept once, and read back the same from every writer and its reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sv_fixture.h"
#include "value/value_cache.h"

namespace wrapper {
namespace {

using testing::SV;

const std::vector<std::string> kNames = {"dir\\file", "a\\u0041", "\\", "q\\\"", "\\n"};

// Each door sets the integer v under name below the member "cfg".
const std::vector<std::pair<const char*, std::function<void(SuperValue&, const std::string&, int)>>> kDoors = {
    {"SetInt path", [](SuperValue& d, const std::string& n, int v) { d.SetInt("cfg." + n, v); }},
    {"SetString path", [](SuperValue& d, const std::string& n, int v) { d.SetString("cfg." + n, std::to_string(v)); }},
    {"ForceByPath",
     [](SuperValue& d, const std::string& n, int v) {
       SuperValue cfg = d.ForceByPath("cfg");
       cfg.SetKeyInt(n, v);
     }},
    {"SetKeyValue",
     [](SuperValue& d, const std::string& n, int v) {
       SuperValue cfg = d.ForceByPath("cfg");
       cfg.SetKeyValue(n, utils::Variant(int64_t{v}));
     }},
};

// The document read back from each writer's output: SuperValue's own JSON forms (compact with
// non-ASCII escaped, indented with UTF-8 kept), the other JSON styles, MessagePack and BSON.
std::vector<std::pair<std::string, SuperValue>> WrittenAndReadBack(const SuperValue& doc) {
  std::vector<std::pair<std::string, SuperValue>> out;
  auto from_json = [&](const std::string& writer, const std::string& json) {
    auto [back, err] = NewSVFromBuf(json);
    EXPECT_TRUE(err.Ok()) << writer << ": " << json;
    out.emplace_back(writer + ": " + json, back);
  };
  for (const bool compact : {true, false}) from_json("AsJSONBytes", doc.AsJSONBytes(compact));
  for (const bool indented : {false, true}) {
    for (const qjsvalue::JsonEscapeStyle style : {qjsvalue::EscapeAscii, qjsvalue::EscapeUtf8}) {
      std::string json;
      doc.val()->ToJson(indented, style, true, json);
      from_json("ToJson style " + std::to_string(style), json);
    }
  }
  auto from_bytes = [&](const std::string& writer, auto load) {
    SuperValue back(qjsvalue::NodeFrom(nullptr, qjsvalue::KindNull));
    EXPECT_TRUE(load(*back.val()).Ok()) << writer;
    out.emplace_back(writer, back);
  };
  utils::Bytes mp;
  doc.val()->ToMsgPack(mp);
  from_bytes("msgpack", [&](qjsvalue::QjValue& n) { return n.LoadFromMsgPack(mp, false); });
  utils::Bytes bson;
  doc.val()->ToBson(bson);
  from_bytes("bson", [&](qjsvalue::QjValue& n) { return n.LoadFromBson(bson, false); });
  return out;
}

TEST(SuperValuePlainKeys, PathsAndKeysWithBackslashesReadBackTheSame) {
  for (const auto& [door, set] : kDoors) {
    SCOPED_TRACE(door);
    // The document's own member is read from JSON with an escape in its key.
    SuperValue doc = SV(R"({"cfg":{"k\u00e9":1}})");
    for (const std::string& n : kNames) {
      set(doc, n, 7);
      set(doc, n, 8);
    }
    const SuperValue cfg = doc.ValueByName("cfg");
    ASSERT_EQ(cfg.Length(), static_cast<int>(kNames.size()) + 1);
    auto check = [&](const SuperValue& d, const std::string& where) {
      for (const std::string& n : kNames) {
        EXPECT_EQ(d.ValueByName("cfg").Int64ByName(n, -7), 8) << where << ": " << n;
        EXPECT_EQ(d.Int64ByPath("cfg." + n, -7), 8) << where << ": " << n;
      }
      EXPECT_EQ(d.ValueByName("cfg").Int64ByName("k\xC3\xA9", -7), 1) << where;
    };
    check(doc, "as set");
    for (auto& [writer, back] : WrittenAndReadBack(doc)) {
      ASSERT_TRUE(back) << writer;
      EXPECT_EQ(back.ValueByName("cfg").Length(), cfg.Length()) << writer;
      check(back, writer);
    }
  }
}

}  // namespace
}  // namespace wrapper
