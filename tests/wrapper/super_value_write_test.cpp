// SuperValue writers: by key, by path, by position, linking, merging, copying, JSON output and
// files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "foundation/text/date_helpers.h"
#include "foundation/variant/field_table.h"
#include "sv_fixture.h"
#include "wrapper/value_file.h"

namespace wrapper {
namespace {

using testing::Json;
using testing::SV;
using utils::Variant;

const utils::Time kTime = utils::Time::FromUnix(1620284889, 500000000, utils::Zone::UTC());

TEST(SuperValueWrite, KeyAndIndexStoreByHostType) {
  struct Case {
    Variant v;
    std::string by_key;    // the member, compact JSON; "" for no member
    std::string by_index;  // the element stored into []
  } cases[] = {
      {Variant(), "", R"("")"},
      {Variant(true), "true", "true"},
      {Variant(int8_t{-3}), "-3", "-3"},
      {Variant(uint32_t{4000000000u}), "4000000000", "4000000000"},
      // Beyond the signed range an unsigned value keeps its exact digits as text, never a negative number.
      {Variant(std::numeric_limits<uint64_t>::max()), R"("18446744073709551615")", R"("18446744073709551615")"},
      {Variant(1.5f), "1.5", "1.5"},
      {Variant(2.25), "2.25", "2.25"},
      {Variant(kTime), "1620284889", R"("/Date(1620284889000)/")"},
      {Variant("t"), R"("t")", R"("t")"},
      {Variant(utils::VariantList{Variant(1), Variant("x")}), R"([1,"x"])", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.String());
    SuperValue obj = SuperValue::NewObject();
    obj.SetKeyValue("a", c.v);
    EXPECT_EQ(Json(obj), c.by_key.empty() ? "{}" : R"({"a":)" + c.by_key + "}");
    SuperValue arr = SuperValue::NewArray();
    arr.SetIndexValue(0, c.v);
    EXPECT_EQ(Json(arr), "[" + c.by_index + "]");
  }
  SuperValue kinds = SuperValue::NewObject();
  kinds.SetKeyValue("f", Variant(1.5f)).SetKeyValue("t", Variant(kTime));
  EXPECT_EQ(kinds.ValueByName("f").Type(), qjsvalue::KindDouble);
  EXPECT_EQ(kinds.ValueByName("t").Type(), qjsvalue::KindInt);
  SuperValue elems = SuperValue::NewArray();
  elems.ArrayAppendValue(Variant(1.5f)).ArrayAppendValue(Variant(kTime));
  EXPECT_EQ(elems.ValueByIndex(0).Type(), qjsvalue::KindFloat);
  EXPECT_EQ(elems.ValueByIndex(1).Type(), qjsvalue::KindDateTime);
  EXPECT_EQ(kinds.SetKeyValue("u", Variant(std::numeric_limits<uint64_t>::max())).AsString("u"), "18446744073709551615");
}

TEST(SuperValueWrite, LinkedHandlesShareTheirNode) {
  SuperValue a = SV(R"({"n":1})");
  SuperValue b = SuperValue::NewObject();
  b.SetKeyValue("x", a);
  a.SetKeyInt("m", 2);
  EXPECT_EQ(b.Int64ByPath("x.m"), 2);
  b.SetKeyValue("x", true);  // a boolean points the member elsewhere
  EXPECT_EQ(Json(a), R"({"n":1,"m":2})");
  b.SetKeyValue("x", a);
  b.SetKeyValue("x", 5);  // a scalar write turns the shared node itself into 5
  EXPECT_EQ(Json(a), "5");

  SuperValue copy_of_handle = b;  // copying a handle shares the node
  copy_of_handle.SetKeyString("y", "seen");
  EXPECT_EQ(b.AsString("y"), "seen");
}

TEST(SuperValueWrite, KeyValuePairs) {
  SuperValue v = SV(R"({"b":0,"z":9})");
  v.SetKeyValues({"a", 1, 2, 3, "b", 4});
  EXPECT_EQ(Json(v), R"({"b":4,"z":9,"a":1})");  // an existing member keeps its place
  try {
    v.SetKeyValues({"c", 1, "d"});
    FAIL() << "an odd count must be refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kv Pairs 长度必须是双数");
  }
  EXPECT_FALSE(v.Exists("c"));  // nothing stored
}

TEST(SuperValueWrite, CheckSetValueComparesKindAndValue) {
  SuperValue v = SV(R"({"n":5,"s":"5"})");
  EXPECT_FALSE(v.CheckSetValue("n", Variant(int64_t{5})));
  EXPECT_TRUE(v.CheckSetValue("n", Variant(int32_t{5})));  // an int is not an int64
  EXPECT_FALSE(v.CheckSetValue("s", Variant("5")));
  EXPECT_TRUE(v.CheckSetValue("s", Variant("6")));
  EXPECT_EQ(v.AsString("s"), "6");
  v.SetKeyValue("b", Variant(utils::Bytes{1, 2}));
  EXPECT_FALSE(v.CheckSetValue("b", Variant(utils::Bytes{1, 2})));
}

TEST(SuperValueWrite, Paths) {
  struct Case {
    std::string_view doc, want;
  } force[] = {
      {R"({"a":1})", R"({"a":{"b":{}}})"},
      {R"({"a":{"b":{"c":1}}})", R"({"a":{"b":{"c":1}}})"},
      {R"({"a":{"b":7}})", R"({"a":{"b":{}}})"},
  };
  for (const Case& c : force) {
    SuperValue v = SV(c.doc);
    SuperValue inner = v.ForceByPath("a.b");
    EXPECT_TRUE(inner.IsObject());
    EXPECT_EQ(Json(v), c.want) << c.doc;
    EXPECT_TRUE(inner.SameNode(v.ValueByPath("a.b")));
  }
  SuperValue v = SuperValue::NewObject();
  SuperValue list = v.ForceArrayByPath("list");
  EXPECT_EQ(Json(v), R"({"list":[]})");
  SuperValue appended = list.AppendObject();
  appended.SetKeyInt("x", 1);
  EXPECT_EQ(Json(v), R"({"list":[{"x":1}]})");

  SuperValue deep = SV(R"({"a":{"b":{"c":1}}})");
  deep.SetInt("a.b", 3).SetString("a.s", "t").SetDouble("d", 0.5).SetFloat("f", 0.25f);
  EXPECT_EQ(Json(deep), R"({"a":{"b":3,"s":"t"},"d":0.5,"f":0.25})");
  deep.SetKeyRecord("r.copy", SV(R"({"k":[1]})"));
  EXPECT_EQ(deep.StringByPath("r.copy.k.0"), "1");
}

TEST(SuperValueWrite, Positions) {
  SuperValue two = SV("[1,2]");
  two.SetIndexValue(5, 3).SetIndexValue(0, "a");
  EXPECT_EQ(Json(two), R"(["a",2,3])");
  two.RemoveIndex(1);
  EXPECT_EQ(Json(two), R"(["a",3])");

  SuperValue obj = SV(R"({"a":1})");
  obj.AppendObject();
  EXPECT_EQ(Json(obj), "[{}]");
  EXPECT_TRUE(obj.AppendObjectFromByte(R"({"b":2})").Ok());
  EXPECT_FALSE(obj.AppendObjectFromByte("{bad").Ok());
  EXPECT_EQ(Json(obj), R"([{},{"b":2}])");
}

TEST(SuperValueWhole, CopyFromAndCopyFromRef) {
  SuperValue d = SV("{}");
  EXPECT_EQ(d.CopyFrom(SV("[1,2]")), 2);
  EXPECT_EQ(Json(d), R"({"":2})");

  SuperValue src = SV(R"({"a":{"x":1},"b":2})");
  SuperValue copy = SV(R"({"b":0})");
  SuperValue linked = SuperValue::NewObject();
  EXPECT_EQ(copy.CopyFrom(src), 2);
  EXPECT_EQ(linked.CopyFromRef(src), 2);
  src.ValueByName("a").SetKeyInt("x", 9);
  EXPECT_EQ(Json(copy), R"({"b":2,"a":{"x":1}})");
  EXPECT_EQ(Json(linked), R"({"a":{"x":9},"b":2})");
  EXPECT_EQ(copy.CopyFrom(SuperValue()), 0);

  SuperValue clone = src.Clone();
  src.SetKeyInt("b", 3);
  EXPECT_EQ(clone.AsInt64("b", 0), 2);
  clone.Reset();
  EXPECT_EQ(Json(clone), "{}");
}

TEST(SuperValueWhole, Merge) {
  struct Case {
    std::string_view into, from, want;
  } cases[] = {
      {R"({"a":{"y":2}})", R"({"a":{"x":1}})", R"({"a":{"y":2,"x":1}})"},
      {R"({"b":[0]})", R"({"b":1})", R"({"b":1})"},
      {R"({"b":5})", R"({"b":{"x":1}})", R"({"b":{"x":1}})"},
      {R"({"b":[0]})", R"({"b":[1]})", R"({"b":[1]})"},
      {"[1,2]", "[2,3]", "[1,2,3]"},
      {R"({"a":1})", "[1]", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SuperValue d = SV(c.into);
    d.Merge(SV(c.from));
    EXPECT_EQ(Json(d), c.want) << c.into << " <- " << c.from;
  }
  SuperValue d = SV(R"({"a":{"x":1},"c":1})");
  std::vector<std::string> seen;
  d.MergeWith(SV(R"({"a":{"x":2},"c":2})"), [&](std::string_view path, const SuperValue& have, const SuperValue& add) {
    seen.push_back(std::string(path) + ":" + have.String() + ">" + add.String());
    return path == "c" ? MergeKeep : MergeCombine;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a:{\r\n  \"x\":1\r\n}>{\r\n  \"x\":2\r\n}", "a/x:1>2", "c:1>2"}));
  EXPECT_EQ(Json(d), R"({"a":{"x":[1,2]},"c":1})");
}

struct Point {
  int32_t x = 1;
  double y = 2.5;
  std::vector<int32_t> hidden{1};
};
PLG_RECORD(Point, PLG_FIELD(Point, x, ""), PLG_FIELD(Point, y, ""), PLG_HIDDEN_FIELD(Point, hidden));

TEST(SuperValueWhole, FromHostValues) {
  SuperValue obj = SV(R"({"keep":0})");
  obj.From(Variant(utils::VariantMap{{"a", Variant(1)}}));
  obj.From(Variant(utils::MakeRecordRef(std::make_shared<Point>())));
  EXPECT_EQ(Json(obj), R"({"keep":0,"a":1,"x":1,"y":2.5})");
  SuperValue s(qjsvalue::NewValue(qjsvalue::KindString));
  s.From(Variant(uint8_t{7}));
  EXPECT_EQ(Json(s), R"("7")");
  SuperValue n = SV("0");
  n.From(Variant(int16_t{7}));  // only uint8 and uint among the integers
  EXPECT_EQ(Json(n), "0");
}

TEST(SuperValueJson, ParseIntoAHandleAndWrite) {
  SuperValue v = SV(R"({"old":1})");
  SuperValue other = v;
  EXPECT_TRUE(v.JsonParserFromByte(R"({"new":[1,2]})").Ok());
  EXPECT_EQ(Json(other), R"({"new":[1,2]})");  // same node, new content
  EXPECT_FALSE(v.JsonParserFromByte("{oops").Ok());
  EXPECT_EQ(Json(other), R"({"new":[1,2]})");
  EXPECT_TRUE(v.JsonParserFromByte2(R"({"n":"é"})", false, false).Ok());
  EXPECT_EQ(v.AsString("n"), "é");

  SuperValue t = SuperValue::NewObject();
  t.SetKeyString("t", "é");
  EXPECT_EQ(t.AsJSONBytes(true), R"({"t":"\u00E9"})");
  EXPECT_EQ(t.AsJSONBytes(false), "{\r\n  \"t\":\"é\"\r\n}");
  EXPECT_EQ(t.ToString(), t.AsJSONString(false));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SuperValueJson, Value2FileReplacesTheFileWhole) {
  const std::string dir = ::testing::TempDir() + "sv_files/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "conf.json";
  std::ofstream(path) << std::string(100, 'x');

  SuperValue v = SuperValue::NewObject();
  v.SetKeyString("t", "é");
  ASSERT_TRUE(Value2File(v.val(), path, true, false, false).Ok());
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF{\"t\":\"é\"}");
  ASSERT_TRUE(v.SaveFile2(path, false, true).Ok());
  EXPECT_EQ(ReadAll(path), R"({"t":"\u00E9"})");
  ASSERT_TRUE(Value2File(v.val(), path, false, false, true).Ok());
  EXPECT_EQ(ReadAll(path), "{\r\n  \"t\":\"é\"\r\n}");

  utils::Error missing = v.SaveFile(dir + "no/such/dir.json", false);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing.Text().find("no such file or directory"), std::string::npos) << missing.Text();

  // A write that fails half way (here: a file-size limit) is reported, and the old file stays.
  const std::string before = ReadAll(path);
  SuperValue big = SuperValue::NewObject();
  big.SetKeyString("big", std::string(64 * 1024, 'y'));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const utils::Error err = big.SaveFile(path, false);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find(path), std::string::npos) << err.Text();
  EXPECT_EQ(ReadAll(path), before);
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);  // no temporary file left behind
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wrapper
