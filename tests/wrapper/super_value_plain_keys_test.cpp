// Keys with a backslash given through SuperValue keys and paths are plain text: found again, set
// twice kept once, and read back the same from every writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sv_fixture.h"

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
    for (const bool compact : {true, false}) {
      const std::string json = doc.AsJSONBytes(compact);
      auto [back, err] = NewSVFromBuf(json);
      ASSERT_TRUE(err.Ok()) << json;
      EXPECT_EQ(back.ValueByName("cfg").Length(), cfg.Length()) << json;
      check(back, json);
    }
  }
}

}  // namespace
}  // namespace wrapper
