// Reading, finding and setting nodes of the value tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "tree_fixture.h"
#include "value/ole_date.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;

struct ReadCase {
  std::string_view json;  // one value, read as the member "v"
  std::string text;
  int64_t i;
  double d;
  bool b;
};

TEST(NodeReaders, EachKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ReadCase cases[] = {
      {R"({"a":1})", "{\r\n  \"a\":1\r\n}", 0, 0, false},
      {R"("42")", "42", 42, 42, false},
      {R"("4.5x")", "4.5x", 0, 0, false},
      {R"("TrUe")", "TrUe", 0, 0, true},
      {R"("a\nb")", "a\nb", 0, 0, false},
      {"-3", "-3", -3, -3, false},
      {"7", "7", 7, 7, true},
      {"-2.75", "-2.75", -2, -2.75, false},
      {"0.5", "0.5", 0, 0.5, true},
      {"1e19", "10000000000000000000", std::numeric_limits<int64_t>::max(), 1e19, true},
      {"-1e19", "-10000000000000000000", std::numeric_limits<int64_t>::min(), -1e19, false},
      {"null", "null", 0, 0, false},
      {"true", "true", 1, 1, true},
      {"false", "false", 0, 0, false},
      {"nan", "", 0, nan, false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.json);
    ValueRef doc = Parse(R"({"v":)" + std::string(c.json) + "}");
    QjValue* v = doc->ValueByName("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Int(), c.i);
    if (std::isnan(c.d)) EXPECT_EQ(v->Double(), 0);
    else EXPECT_EQ(v->Double(), c.d);
    EXPECT_EQ(v->Bool(), c.b);
    EXPECT_EQ(v->String(), c.text);
  }
}

TEST(NodeReaders, FloatKindsPrintShortestAndSaturate) {
  ValueRef n = NewValue(KindFloat);
  n->SetFloat(0.1f);
  EXPECT_EQ(n->String(), "0.10000000149011612");
  EXPECT_EQ(n->Float(), 0.1f);
  n->SetDouble(std::numeric_limits<double>::infinity());
  EXPECT_EQ(n->String(), "+Inf");
  EXPECT_EQ(n->Int(), std::numeric_limits<int64_t>::max());
  n->SetDouble(std::nan(""));
  EXPECT_EQ(n->String(), "NaN");
  EXPECT_EQ(n->Int(), 0);
  // A negative 32-bit float is false whatever the unused scalar bytes hold.
  n->SetInt64V(0);
  n->Reset(KindFloat);
  n->SetFloatV(-0.5f);
  EXPECT_FALSE(n->Bool());
}

TEST(NodeReaders, RawStringIsReadUnescapedAndStaysRaw) {
  ValueRef doc = Parse(R"(["a\nb"])");
  QjValue* s = doc->ValueByIndex(0);
  ASSERT_EQ(s->Type(), KindRawString);
  EXPECT_EQ(s->String(), "a\nb");
  EXPECT_EQ(s->Type(), KindRawString);
  EXPECT_EQ(s->String().size(), 3u);
}

TEST(NodeReaders, DatesFromTextsAndNumbers) {
  ValueRef doc = Parse(R"(["2021-05-06T07:08:09Z","2021-05-06 07:08:09","2021/05/06 07:08:09","06.05.2021",1.5,{}])");
  const utils::Time want = utils::Time::FromUnix(1620284889, 0, utils::Zone::UTC());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(doc->ValueByIndex(i)->GoTime().Equal(want)) << i;
    EXPECT_NEAR(doc->ValueByIndex(i)->DateTime(), QjCommonLib::Time2DelphiTime(want), 1e-9);
  }
  EXPECT_EQ(doc->ValueByIndex(3)->DateTime(), -1);
  EXPECT_TRUE(doc->ValueByIndex(3)->GoTime().IsZero());
  EXPECT_EQ(doc->ValueByIndex(4)->DateTime(), 1.5);
  EXPECT_EQ(doc->ValueByIndex(5)->DateTime(), -1);

  // A missing key comes back through the day-count conversion.
  const utils::CivilTime c = doc->TimeByName("none", utils::Time()).Civil();
  EXPECT_EQ(c.year, 1899);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 30);
  EXPECT_EQ(c.hour, 0);
}

TEST(NodeLookup, NamesIndexesAndPaths) {
  ValueRef arr = Parse(R"([10,11,12])");
  EXPECT_EQ(arr->ValueByName("0")->Int(), 10);
  EXPECT_EQ(arr->ValueByName("01")->Int(), 11);
  EXPECT_EQ(arr->ValueByName("-1"), nullptr);
  EXPECT_EQ(arr->ValueByName("3"), nullptr);
  EXPECT_EQ(arr->ValueByName("x"), nullptr);
  EXPECT_EQ(arr->ValueByIndex(-1), nullptr);
  EXPECT_EQ(arr->KeyNameByIndex(0), "");

  ValueRef doc = Parse(R"({"a":{"b":[1,{"c":"x"}]},"k\u0031":2})");
  const std::string_view found[] = {"a", "b", "1", "c"};
  const std::string_view missing[] = {"a", "q", "c"};
  EXPECT_EQ(doc->StringByPath("def", found), "x");
  EXPECT_EQ(doc->StringByPath("def", missing), "def");
  EXPECT_EQ(doc->StringByPath("def", {}), doc->String());
  EXPECT_EQ(doc->IntByName("k1", 9), 2);
  EXPECT_EQ(doc->KeyNameByIndex(1), "k\\u0031");  // stored: the lookup that matched it changed nothing
  EXPECT_EQ(doc->Items(1).first, "k1");
  auto [key, value] = doc->Items(0);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(value->Count(), 1u);
  EXPECT_EQ(doc->Items(5).second, nullptr);

  std::string keys;
  doc->Visit([&](std::string_view k, QjValue*) {
    keys.append(k);
    return false;
  });
  EXPECT_EQ(keys, "a");
}

TEST(NodeEquality, KindsOrderAndCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {R"("ABC")", R"("ABC")", true},   {R"("ABC")", R"("abc")", false}, {"[1,2]", "[1,2,3]", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false}, {"1", "1.0", true}, {"0", "-0.0", true}, {"0.0", "-0.0", false},
      {"nan", "nan", true},  // the shared node against itself
      {R"({"a\u0062":1})", R"({"ab":1})", true},       {"null", "false", false},
  };
  for (const Case& c : cases) {
    ValueRef a = Parse(c.a);
    ValueRef b = Parse(c.b);
    EXPECT_EQ(a->Equal(b.get()), c.equal) << c.a << " vs " << c.b;
  }
  // A string against a raw string ignores case.
  ValueRef s = NewValue(KindString);
  s->SetText("ABC");
  ValueRef raw = Parse(R"(["abc"])");
  EXPECT_TRUE(s->Equal(raw->ValueByIndex(0)));
}

TEST(NodeSetters, ScalarsKeepOrChangeTheirKind) {
  ValueRef n = NewValue(KindString);
  n->SetInt(42);
  EXPECT_EQ(n->Type(), KindString);
  EXPECT_EQ(n->fstrvalue(), "42");
  n->Reset(KindFloat);
  n->SetInt(42);
  EXPECT_EQ(n->Type(), KindInt);
  EXPECT_EQ(n->Int64V(), 42);
  n->Reset(KindDateTime);
  n->SetDouble(2.5);
  EXPECT_EQ(n->Type(), KindDateTime);
  n->Reset(KindDouble);
  n->SetTime(utils::Time::FromUnix(0, 0, utils::Zone::UTC()));
  EXPECT_EQ(n->Type(), KindDouble);
  n->Reset(KindObject);
  n->SetBool(true);  // not a scalar kind: nothing
  EXPECT_EQ(n->Type(), KindObject);
}

TEST(NodeSetters, MembersAndElementsOnDemand) {
  ValueRef arr = Parse("[1,2]");
  arr->SetKeyCached("3", KindInt, nullptr)->SetInt64V(9);
  EXPECT_EQ(Compact(arr), "[1,2,9]");
  arr->SetKeyCached("-1", KindInt, nullptr)->SetInt64V(5);
  EXPECT_EQ(Compact(arr), R"({"-1":5})");

  ValueRef doc = Parse(R"({"n":null,"s":"x"})");
  doc->SetKeyString("n", "text");
  EXPECT_EQ(SharedNull.Type(), KindNull);
  doc->SetKeyInt("s", 3);
  doc->SetKeyBool("b", true);
  EXPECT_EQ(Compact(doc), R"({"n":"text","s":3,"b":true})");
  EXPECT_EQ(doc->ValueByName("b"), &SharedTrue);

  doc->SetIndexBool(0, false);  // becomes an array holding an ordinary false node
  ASSERT_EQ(doc->Type(), KindArray);
  EXPECT_EQ(doc->ValueByIndex(0)->Type(), KindFalse);
  EXPECT_FALSE(doc->ValueByIndex(0)->IsShared());
}

TEST(NodeSetters, InsertAppendAndRemove) {
  ValueRef arr = Parse("[1,2,3]");
  arr->InsertValue(-5, KindInt)->SetInt64V(0);
  arr->InsertValue(10, KindInt)->SetInt64V(4);
  EXPECT_EQ(arr->Append(KindTrue).get(), &SharedTrue);
  EXPECT_EQ(Compact(arr), "[0,1,2,3,4,true]");
  arr->RemoveIndex(0);
  arr->RemoveIndex(99);
  EXPECT_EQ(Compact(arr), "[1,2,3,4,true]");

  ValueRef obj = Parse(R"({"a":1,"a":2})");
  obj->RemoveKey("a");
  EXPECT_EQ(Compact(obj), R"({"a":2})");
  EXPECT_EQ(obj->ExtractValue("a")->Int(), 2);
  EXPECT_EQ(arr->ExtractValue("a"), nullptr);
}

TEST(NodeSetters, ForcePath) {
  const std::string_view ab[] = {"a", "b"};
  ValueRef doc = Parse("{}");
  ValueRef list = doc->ForcePath(KindArray, ab);
  list->Append(KindInt)->SetInt64V(1);
  EXPECT_EQ(Compact(doc), R"({"a":{"b":[1]}})");
  EXPECT_EQ(doc->ForcePath(KindArray, ab), list);

  ValueRef scalar = Parse(R"({"a":"x"})");
  scalar->ForcePath(KindObject, ab);
  EXPECT_EQ(Compact(scalar), R"({"a":{"b":{}}})");

  const std::string_view indexed[] = {"1", "c"};
  ValueRef arr = Parse("[0,1]");
  arr->ForcePath(KindInt, indexed)->SetInt64V(5);
  EXPECT_EQ(Compact(arr), R"([0,{"c":5}])");

  // The shared nodes stay as they are; the path is made in a detached object.
  ValueRef detached = SharedNull.ForcePath(KindInt, ab);
  ASSERT_TRUE(detached);
  detached->SetInt64V(1);
  EXPECT_EQ(SharedNull.Type(), KindNull);
}

TEST(NodeCopy, CloneCopyFromAndAddFrom) {
  ValueRef src = Parse(R"({"a":[1,"x",true],"b\u0031":{"c":2.5}})");
  ValueRef copy = src->Clone(true);
  EXPECT_TRUE(copy->Equal(src.get()));
  EXPECT_NE(copy->HomeCache(), src->HomeCache());
  src->SetKeyInt("a", 0);
  EXPECT_EQ(Compact(copy), R"({"a":[1,"x",true],"b\u0031":{"c":2.5}})");

  ValueRef d = Parse("[9]");
  d->CopyFrom(copy.get(), nullptr);
  EXPECT_EQ(Compact(d), Compact(copy));
  d->CopyFrom(d.get(), nullptr);  // into itself: unchanged
  EXPECT_EQ(Compact(d), Compact(copy));

  ValueRef e = Parse(R"({"z\u0031":0})");
  e->AddFrom(copy.get(), nullptr);
  EXPECT_EQ(e->IntByName("z1", -1), 0);  // its own escaped keys still found
  EXPECT_EQ(e->Count(), 3u);

  ValueRef bin = NewValue(KindBinary);
  const uint8_t bytes[] = {1, 2, 3};
  bin->SetBinary(bytes, true);
  bin->MarkExtType(ExtObjectId);
  ValueRef bin_copy = bin->Clone(false);
  EXPECT_TRUE(bin_copy->Equal(bin.get()));
  EXPECT_EQ(bin_copy->ExtType(), ExtObjectId);
}

TEST(NodeMerge, CombineReplaceAndPaths) {
  ValueRef d = Parse(R"({"a":5})");
  d->MergeWith(Parse(R"({"a":1,"b":2})").get(), nullptr);
  EXPECT_EQ(Compact(d), R"({"a":[5,1],"b":2})");

  ValueRef arr = Parse("[1,2]");
  arr->MergeWith(Parse("[2,3,3]").get(), nullptr);
  EXPECT_EQ(Compact(arr), "[1,2,3,3]");

  ValueRef dst = Parse(R"({"a":{"x":0,"y":1},"c":1,"t":true})");
  ValueRef old_c(dst->ValueByName("c"));
  std::vector<std::string> paths;
  dst->MergeWith(Parse(R"({"a":{"x":9},"c":2,"t":false,"n":3})").get(),
                 [&](std::string_view path, QjValue*, QjValue*) {
                   paths.emplace_back(path);
                   if (path == "c") return MergeReplace;
                   if (path == "a/x") return MergeKeep;
                   return MergeCombine;
                 });
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "a/x", "c", "t"}));
  EXPECT_EQ(Compact(dst), R"({"a":{"x":0,"y":1},"c":2,"t":[true,false],"n":3})");
  EXPECT_EQ(old_c->Type(), KindNull);  // the replaced node, seen by whoever still holds it
  EXPECT_EQ(SharedTrue.Type(), KindTrue);

  ValueRef other = Parse("[1]");
  other->MergeWith(Parse(R"({"a":1})").get(), nullptr);  // different kinds: nothing
  EXPECT_EQ(Compact(other), "[1]");
}

TEST(NodeJson, ToJsonForms) {
  ValueRef doc = NewValue(KindObject);
  doc->SetKeyString("t", "é");
  doc->SetKey("d", KindDateTime)->SetDoubleV(25569);  // 1970-01-01 local
  std::string compact;
  doc->ToJson(false, 1, true, compact);
  EXPECT_EQ(compact.substr(0, 20), R"({"t":"\u00E9","d":"/)");
  std::string indented;
  doc->ToJson(true, 2, true, indented);
  EXPECT_EQ(indented.substr(0, 20), "{\r\n  \"t\":\"é\",\r\n  \"d");
}

}  // namespace
}  // namespace qjsvalue
