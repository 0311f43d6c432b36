// SuperValue addressing, typed getters, iteration and construction.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "foundation/files/files.h"
#include "foundation/text/date_helpers.h"
#include "sv_fixture.h"
#include "value/value_cache.h"

namespace wrapper {
namespace {

using testing::Json;
using testing::SV;

TEST(SuperValuePaths, PartsIndexesAndMissingPaths) {
  const SuperValue doc = SV(R"({"a":{"b":[10,{"c":"x"}],"":{"":1},"n":{"0":"zero"}},"":5})");
  struct Case {
    std::string_view path;
    std::string want;  // "-" is the default
  } cases[] = {
      {"a.b.1.c", "x"},  {"a.b.2.c", "-"}, {"a.b.x", "-"},  {"a.b.-1", "-"},       {"a.b.0", "10"},
      {"a.n.0", "zero"},  // numeric parts are keys on objects
      {"", "-"},          // one empty part: the member under "" is an object here, see below
      {"a..", "1"},       {"a.", "{\r\n  \"\":1\r\n}"}, {".", "-"}, {"q", "-"}, {"a.b.1.c.d", "-"},
  };
  for (const Case& c : cases) {
    std::string want = c.want == "-" ? "def" : c.want;
    if (c.path.empty()) want = "5";
    EXPECT_EQ(doc.StringByPath(c.path, "def"), want) << "path [" << c.path << "]";
  }
  EXPECT_EQ(doc.StringByPath("a.b", ""), "[\r\n  10,\r\n  {\r\n    \"c\":\"x\"\r\n  }\r\n]");
  EXPECT_FALSE(doc.ValueByName("a.b"));  // a key is not split
  EXPECT_TRUE(doc.ExistsByPath("a.b.1"));
  EXPECT_FALSE(doc.Exists("a.b"));

  const std::string_view parts[] = {"a", "b"};
  EXPECT_EQ(doc.ValueByPathEx(parts).Count(), 2);
  EXPECT_TRUE(doc.ValueByPathEx({}).SameNode(doc));

  const SuperValue arr = SV("[1,2,3]");
  EXPECT_EQ(arr.AsInt64("1", -9), 2);
  EXPECT_EQ(arr.AsInt64("-1", -9), -9);
  EXPECT_FALSE(arr.ValueByIndex(5));
  EXPECT_FALSE(SV("7").ValueByIndex(0));
  EXPECT_EQ(SV(R"({"a":1,"a":2})").AsInt64("a", 0), 1);  // duplicate keys: the first
}

// One document with a member per input kind; each reader is applied to every member.
constexpr std::string_view kInputs =
    R"({"s42":"42","blank":" 42","s45":"4.5","big":"4294967297","abc":"abc","n45":4.5,"neg":-1,)"
    R"("huge":1e30,"t":true,"nul":null,"obj":{"a":1},"sTrue":"True","s1":"1","empty":""})";

struct ReaderRow {
  std::string_view reader;
  std::string (*read)(const SuperValue&, std::string_view key);  // default is -7 (or -7.5)
  // results for s42, blank, s45, big, abc, n45, neg, huge, t, nul, obj, missing
  std::string want[12];
};

std::string S(double v) { return std::to_string(v); }

TEST(SuperValueReaders, EachReaderOnEachInputKind) {
  const SuperValue doc = SV(kInputs);
  const std::string_view keys[12] = {"s42", "blank", "s45", "big", "abc", "n45", "neg", "huge", "t", "nul", "obj", "none"};
  const ReaderRow rows[] = {
      {"AsInt64", [](const SuperValue& d, std::string_view k) { return std::to_string(d.AsInt64(k, -7)); },
       {"42", "-7", "-7", "4294967297", "-7", "4", "-1", "9223372036854775807", "1", "0", "0", "-7"}},
      {"AsInt", [](const SuperValue& d, std::string_view k) { return std::to_string(d.AsInt(k, -7)); },
       {"42", "-7", "-7", "-7", "-7", "4", "-1", "2147483647", "1", "0", "0", "-7"}},
      {"IntByName", [](const SuperValue& d, std::string_view k) { return std::to_string(d.IntByName(k, -7)); },
       {"42", "-7", "-7", "1", "-7", "4", "-1", "2147483647", "1", "0", "0", "-7"}},
      {"IntByPath", [](const SuperValue& d, std::string_view k) { return std::to_string(d.IntByPath(k, -7)); },
       {"42", "0", "0", "1", "0", "4", "-1", "2147483647", "1", "0", "0", "-7"}},
      {"AsBool", [](const SuperValue& d, std::string_view k) { return std::to_string(d.AsBool(k, true)); },
       {"0", "0", "0", "0", "0", "1", "0", "1", "1", "0", "0", "1"}},
      {"BoolByName", [](const SuperValue& d, std::string_view k) { return std::to_string(d.BoolByName(k, true)); },
       {"0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "0", "1"}},
      {"AsFloat64", [](const SuperValue& d, std::string_view k) { return S(d.AsFloat64(k, -7.5)); },
       {S(42), S(-7.5), S(4.5), S(4294967297), S(-7.5), S(4.5), S(-1), S(1e30), S(1), S(0), S(0), S(-7.5)}},
      {"AsFloat32", [](const SuperValue& d, std::string_view k) { return S(d.AsFloat32(k, -7.5f)); },
       {S(42), S(-7.5), S(4.5), S(4294967296.f), S(-7.5), S(4.5), S(-1), S(1e30f), S(1), S(0), S(0), S(-7.5)}},
      {"AsFloat64ByPath", [](const SuperValue& d, std::string_view k) { return S(d.Float64ByPath(k, -7.5)); },
       {S(42), S(-7.5), S(4.5), S(4294967297), S(-7.5), S(4.5), S(-1), S(1e30), S(1), S(0), S(0), S(-7.5)}},
      {"AsFloatByPath", [](const SuperValue& d, std::string_view k) { return S(d.AsFloatByPath(k, -7.5f)); },
       {S(42), S(-7.5), S(4.5), S(4294967296.f), S(-7.5), S(4.5), S(-1), S(1e30f), S(-7.5), S(-7.5), S(-7.5), S(-7.5)}},
      {"AsString", [](const SuperValue& d, std::string_view k) { return d.AsString(k, "def"); },
       {"42", " 42", "4.5", "4294967297", "abc", "4.5", "-1", "1000000000000000019884624838656", "true", "null",
        "{\r\n  \"a\":1\r\n}", "def"}},
  };
  for (const ReaderRow& row : rows) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(row.read(doc, keys[i]), row.want[i]) << row.reader << " of " << keys[i];
  }
  // The same readers by position find the same nodes.
  EXPECT_EQ(doc.AsInt64ByIndex(0, -7), 42);
  EXPECT_EQ(doc.AsIntByIndex(3, -7), -7);
  EXPECT_EQ(doc.AsFloat32ByIndex(4, -7), 0);  // position readers parse texts leniently
  EXPECT_EQ(doc.AsStringByIndex(99, "def"), "def");
}

TEST(SuperValueReaders, TruthWords) {
  struct Case {
    std::string_view json;
    std::optional<bool> want;  // none: the default
  } cases[] = {
      {R"("yes")", true}, {R"("YES")", true},  {R"("1")", true},   {R"("true")", true}, {R"("TRUE")", true},
      {R"("是")", true},  {R"("True")", false}, {R"("Yes")", false}, {R"("no")", false}, {R"("0")", false},
      {R"("2")", false},  {R"("")", std::nullopt}, {"1", true},    {"2", false},        {R"({"a":1})", false},
  };
  for (const Case& c : cases) {
    const SuperValue doc = SV(R"({"v":)" + std::string(c.json) + "}");
    for (bool def : {false, true}) {
      EXPECT_EQ(doc.BoolByName("v", def), c.want.value_or(def)) << c.json;
      EXPECT_EQ(doc.BoolByPath("v", def), c.want.value_or(def)) << c.json;
    }
  }
  EXPECT_TRUE(SV("{}").BoolByName("missing", true));
  // AsBool reads non-texts by their truth: 5 is true, -1 is not.
  const SuperValue nums = SV(R"({"five":5,"neg":-1,"s":"True"})");
  EXPECT_TRUE(nums.AsBool("five", false));
  EXPECT_FALSE(nums.AsBool("neg", true));
  EXPECT_FALSE(nums.AsBool("s", true));
}

TEST(SuperValueReaders, Dates) {
  const SuperValue doc = SV(R"({"s":"2021-05-06 07:08:09","z":"2021-05-06T07:08:09Z","i":0,"o":{},"bad":"x"})");
  const utils::Time local_def = utils::Time::FromUnix(100, 0, utils::Zone::Local());
  const utils::CivilTime c = doc.AsDateTime("s", local_def).Civil();
  EXPECT_EQ(doc.AsDateTime("s", local_def).zone(), utils::Zone::Local());
  EXPECT_EQ(c.year, 2021);
  EXPECT_EQ(c.hour, 7);
  EXPECT_EQ(c.second, 9);
  EXPECT_EQ(doc.AsDateTime("z", utils::ZeroTime).Unix(), 1620284889);
  EXPECT_EQ(doc.AsDateTime("i", local_def).Unix(), 0);
  EXPECT_EQ(doc.AsDateTime("bad", local_def), local_def);
  EXPECT_EQ(doc.AsDateTime("none", local_def), local_def);
  const utils::CivilTime o = doc.AsDateTime("o", local_def).Civil();  // day count -1
  EXPECT_EQ(o.year, 1899);
  EXPECT_EQ(o.day, 29);
}

TEST(SuperValueReaders, EmptyHandleAnswersDefaults) {
  const SuperValue none;
  EXPECT_EQ(none.StringByPath("a.b", "d"), "d");
  EXPECT_EQ(none.AsInt64("a", 3), 3);
  EXPECT_TRUE(none.BoolByName("a", true));
  EXPECT_EQ(none.AsFloat64("a", 1.5), 1.5);
  EXPECT_EQ(none.String(), "");
  EXPECT_EQ(none.Int64(), 0);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(none.Variant().IsNone());
  EXPECT_FALSE(none.ValueByPath("a"));
  EXPECT_EQ(none.Range([](std::string_view, const SuperValue&) { return true; }), 0);
  EXPECT_EQ(none.AsJSONBytes(true), "null");
  SuperValue w;
  w.SetKeyValue("a", 1).SetIndexValue(0, 2).SetInt("a.b", 3);
  EXPECT_FALSE(w);
  EXPECT_FALSE(w.ForceByPath("a"));
}

TEST(SuperValueReaders, HostValuesAndCallbacks) {
  const SuperValue doc =
      SV(R"({"o":{"a":"x"},"i":3,"f":1.5,"d":"/Date(0)/","n":null,"t":true,"s":"s","e":"","arr":[1,"2"]})");
  EXPECT_EQ(doc.VarByName("o"), utils::Variant(R"({"a":"x"})"));
  EXPECT_EQ(doc.VarByName("i"), utils::Variant(int64_t{3}));
  EXPECT_EQ(doc.VarByName("f"), utils::Variant(1.5));
  EXPECT_EQ(doc.VarByName("d").Get<utils::Time>()->Unix(), 0);
  EXPECT_TRUE(doc.VarByName("n").IsNone());
  EXPECT_TRUE(doc.VarByName("none").IsNone());
  EXPECT_EQ(doc.VarByName("t"), utils::Variant(true));
  EXPECT_EQ(doc.VarByPath("arr.1"), utils::Variant("2"));
  EXPECT_EQ(doc.VarByIdx(1), utils::Variant(int64_t{3}));

  std::string seen;
  EXPECT_FALSE(doc.CheckStrFunc("e", [&](std::string_view s) { seen += s; }));
  EXPECT_TRUE(doc.CheckExistsStrFunc("e", [&](std::string_view s) { seen += "[" + std::string(s) + "]"; }));
  EXPECT_FALSE(doc.CheckExistsStrFunc("none", [&](std::string_view) { seen += "!"; }));
  EXPECT_TRUE(doc.CheckExistsIntFunc("f", [&](int64_t v) { seen += std::to_string(v); }));
  EXPECT_TRUE(doc.CheckFunc("s", [&](const utils::Variant& v) { seen += v.String(); }));
  EXPECT_EQ(seen, "[]1s");
}

TEST(SuperValueRange, StopsCountsAndMatchesWholeFieldNames) {
  const SuperValue doc = SV(R"({"a":1,"b":2,"c":3})");
  int calls = 0;
  EXPECT_EQ(doc.Range([&](std::string_view k, const SuperValue&) { return ++calls, k != "b"; }), 1);
  EXPECT_EQ(calls, 2);

  const SuperValue rec = SV(R"({"me":1,"id":2,"":3})");
  std::string keys;
  auto collect = [&](std::string_view k, std::string_view text) {
    keys += std::string(k) + "=" + std::string(text) + ";";
    return true;
  };
  EXPECT_EQ(rec.RangeFieldsStrV("name;id", collect), 1);  // "me" is not the name "name"
  EXPECT_EQ(keys, "id=2;");
  EXPECT_EQ(rec.RangeFieldsStrV(";id", collect), 2);  // an empty name matches the empty key
  EXPECT_EQ(rec.RangeFieldsStrV("", collect), 0);
  EXPECT_EQ(SV("[1,2]").RangeFieldsStrV("a", collect), 0);
}

TEST(SuperValueRange, SortAndRangeFiltersAndSortsStably) {
  const SuperValue doc = SV(R"({"a":2,"b":1,"c":2,"d":0,"e":1})");
  std::string order;
  doc.SortAndRange([](std::string_view k, const SuperValue&) { return k != "d"; },
                   [](std::string_view, const SuperValue& x, std::string_view, const SuperValue& y) {
                     return x.Int64() < y.Int64();
                   },
                   [&](std::string_view k, const SuperValue&) { return order += k, order.size() < 4; });
  EXPECT_EQ(order, "beac");
  // A comparison that is no order at all cannot make the sort overrun.
  const SuperValue many = SuperValue::NewArray();
  for (int i = 0; i < 200; ++i) many.Ref()->SetIndexInt(-1, i % 7);
  int seen = 0;
  many.SortAndRange(nullptr, [](std::string_view, const SuperValue&, std::string_view, const SuperValue&) { return true; },
                    [&](std::string_view, const SuperValue&) { return ++seen, true; });
  EXPECT_EQ(seen, 200);
}

TEST(SuperValueConstruction, FromBytesAndFiles) {
  auto [num, err] = NewSVFromBuf("123");
  ASSERT_TRUE(err.Ok());
  EXPECT_EQ(num.Type(), qjsvalue::KindInt);
  EXPECT_EQ(num.Int64(), 123);
  auto [none, empty_err] = NewSVFromBuf("");
  EXPECT_FALSE(none);
  EXPECT_TRUE(empty_err);
  EXPECT_EQ(Json(NewSVObjectFromBufIfErrThenNew("")), "{}");
  EXPECT_EQ(Json(NewSVObjectFromBufIfErrThenNew("{x")), "{}");

  const std::string path = ::testing::TempDir() + "sv_bom.json";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF{\"a\":1}";
  auto [file, ferr] = NewSVFromFile(path);
  ASSERT_TRUE(ferr.Ok()) << ferr.Text();
  EXPECT_EQ(file.AsInt64("a", 0), 1);
  std::filesystem::remove(path);
  auto [missing, merr] = NewSVFromFile(path);
  EXPECT_FALSE(missing);
  EXPECT_TRUE(merr);
  // A document file past the host's bound is refused at the bound; a device is no document.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "";
  std::filesystem::resize_file(path, utils::kMaxReadFileBytes + 1);
  auto [oversize, oerr] = NewSVFromFile(path);
  EXPECT_FALSE(oversize);
  EXPECT_EQ(oerr.Text(), "read " + path + ": the file holds more than 8388608 bytes, the most the host reads");
  std::filesystem::remove(path);
  auto [device, derr] = NewSVFromFile("/dev/zero");
  EXPECT_FALSE(device);
  EXPECT_EQ(derr.Text(), "read /dev/zero: not a regular file");
  EXPECT_EQ(Json(EmptyObjectValue()), "{}");
}

TEST(SuperValueLifetime, ChildHandlesOutliveTheRootHandle) {
  SuperValue child;
  {
    SuperValue doc = SV(R"({"a":{"b":"kept"},"list":[1,2,3]})");
    child = doc.ValueByName("a");
  }  // the root handle is gone; the document lives on through the child
  EXPECT_EQ(child.AsString("b"), "kept");
  child.SetKeyString("c", "grown");
  EXPECT_EQ(Json(child), R"({"b":"kept","c":"grown"})");

  // A handle carried in a Variant keeps its document alive too.
  utils::Variant carried;
  {
    SuperValue doc = SV(R"({"x":1})");
    carried = doc;
  }
  const SuperValue back = SuperValue::FromVariant(carried);
  EXPECT_EQ(back.AsInt64("x", 0), 1);
  EXPECT_FALSE(SuperValue::FromVariant(utils::Variant(1)));

  // A node linked into another document keeps its own document alive.
  SuperValue holder = SuperValue::NewObject();
  {
    SuperValue other = SV(R"({"deep":{"v":"linked"}})");
    holder.SetKeyValue("k", other.ValueByName("deep"));
  }
  EXPECT_EQ(holder.StringByPath("k.v"), "linked");
}

}  // namespace
}  // namespace wrapper
