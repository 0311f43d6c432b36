// Storing host values (utils::Variant, lists, maps, records) into the value tree.
#include <gtest/gtest.h>

#include <limits>

#include "foundation/variant/field_table.h"
#include "tree_fixture.h"
#include "value/tree_handle.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;
using utils::Variant;

struct Inner {
  int32_t x = 1;
};
PLG_RECORD(Inner, PLG_FIELD(Inner, x, ""));

struct Station {
  std::string Name = "base";
  int32_t count = 3;
  Inner inner;
  uint16_t Port = 8080;
  Inner Base;
  std::vector<std::string> tags{"a"};
  Variant slot;
};
PLG_RECORD(Station, PLG_FIELD(Station, Name, ""), PLG_HIDDEN_FIELD(Station, count), PLG_HIDDEN_FIELD(Station, inner),
           PLG_FIELD(Station, Port, ""), PLG_FIELD(Station, Base, ""), PLG_FIELD(Station, tags, ""),
           PLG_FIELD(Station, slot, ""));

Variant Rec(Station s) { return Variant(utils::MakeRecordRef(std::make_shared<Station>(std::move(s)))); }

TEST(HostValues, ScalarsByKind) {
  struct Case {
    Variant v;
    std::string_view json;
    ValueType kind;
  } cases[] = {
      {Variant(uint8_t{255}), "255", KindInt},
      {Variant(std::numeric_limits<uint64_t>::max()), "-1", KindInt},
      {Variant(int16_t{-7}), "-7", KindInt},
      {Variant(0.1f), "0.10000000149011612", KindFloat},
      {Variant(2.5), "2.5", KindDouble},
      {Variant("t\"x"), R"("t\"x")", KindString},
      {Variant(true), "true", KindTrue},
      {Variant(utils::Bytes{1, 2}), R"j("Bin(0102)")j", KindBinary},
      {Variant(utils::Time::FromUnix(0, 0, utils::Zone::UTC())), R"j("/Date(0)/")j", KindDateTime},
  };
  for (const Case& c : cases) {
    ValueRef doc = Parse(R"({"n":"old"})");
    doc->SetKeyvalue("n", c.v, nullptr);
    QjValue* n = doc->ValueByName("n");
    EXPECT_EQ(n->Type(), c.kind) << c.json;
    EXPECT_EQ(Compact(n), c.json);
  }
  ValueRef doc = Parse(R"({"n":"old"})");
  doc->SetKeyvalue("n", Variant(0.1f), nullptr);
  EXPECT_EQ(doc->ValueByName("n")->FloatV(), 0.1f);
}

TEST(HostValues, NothingStoredForEmptyAndUnstorableValues) {
  ValueRef text = NewValue(KindString);
  text->SetText("keep");
  text->SetKeyvalue("n", Variant(), nullptr);
  text->SetKeyvalue("n", Variant(utils::RecordRef{}), nullptr);  // a null reference
  text->SetKeyvalue("n", Variant(utils::Error::New("e")), nullptr);
  EXPECT_EQ(text->Type(), KindString);
  EXPECT_EQ(text->fstrvalue(), "keep");

  SharedNull.SetKeyvalue("n", Variant(1), nullptr);
  SharedNull.SetValue(Variant(1));
  EXPECT_EQ(SharedNull.Type(), KindNull);
  EXPECT_EQ(SharedNull.Count(), 0u);
}

TEST(HostValues, SetValueOnTheNodeItself) {
  ValueRef s = NewValue(KindString);
  s->SetValue(Variant(42));
  EXPECT_EQ(s->Type(), KindString);
  EXPECT_EQ(s->fstrvalue(), "42");

  ValueRef obj = Parse(R"({"y":1})");
  obj->SetValue(Variant(42));
  EXPECT_EQ(Compact(obj), "42");

  ValueRef m = Parse(R"({"y":1})");
  m->SetValue(Variant(utils::VariantMap{{"x", Variant(1)}}));
  EXPECT_EQ(Compact(m), R"({"x":1})");

  ValueRef date = NewValue(KindDateTime);
  date->SetValue(Variant(1.5));
  EXPECT_EQ(date->Type(), KindDateTime);
  EXPECT_EQ(date->DoubleV(), 1.5);

  ValueRef self = Parse(R"({"a":1})");
  self->SetValue(Variant(MakeTreeRef(self)));
  EXPECT_EQ(Compact(self), R"({"a":1})");
}

TEST(HostValues, ListsReplaceTheWholeArray) {
  ValueRef doc = Parse(R"({"a":["1","2","3","4","5"]})");
  doc->SetKeyvalue("a", Variant(utils::VariantList{Variant("x"), Variant("y")}), nullptr);
  EXPECT_EQ(Compact(doc), R"({"a":["x","y"]})");

  // Elements that store nothing leave no gap.
  doc->SetKeyvalue("b", Variant(utils::VariantList{Variant(), Variant(7)}), nullptr);
  EXPECT_EQ(Compact(doc->ValueByName("b")), "[7]");

  doc->SetKeyvalue("c", Variant(utils::VariantList{}), nullptr);
  EXPECT_EQ(Compact(doc->ValueByName("c")), "[]");

  ValueRef arr = Parse("[1,2]");
  arr->SetIndexvalue(-1, Variant(3), nullptr);
  EXPECT_EQ(Compact(arr), "[1,2,3]");
}

TEST(HostValues, MapsMergeIntoAnExistingObject) {
  ValueRef doc = Parse(R"({"m":{"y":0}})");
  doc->SetKeyvalue("m", Variant(utils::VariantMap{{"x", Variant(1)}}), nullptr);
  EXPECT_EQ(Compact(doc), R"({"m":{"y":0,"x":1}})");
  doc->SetKeyvalue("e", Variant(utils::VariantMap{}), nullptr);
  EXPECT_EQ(Compact(doc->ValueByName("e")), "{}");
}

TEST(HostValues, RecordsThroughTheirFieldTables) {
  ValueRef doc = NewValue(KindObject);
  Station s;
  s.slot = Variant("in slot");
  doc->SetKeyvalue("r", Rec(s), nullptr);
  // Hidden fields: the integer is stored, the record is not.
  EXPECT_EQ(Compact(doc),
            R"({"r":{"Name":"base","count":3,"Port":8080,"Base":{"x":1},"tags":["a"],"slot":"in slot"}})");

  auto null_rec = utils::RecordRef{nullptr, &utils::RecordTypeOf<Station>()};
  doc->SetKeyvalue("list", Variant(utils::VariantList{Rec(Station{}), Variant(null_rec)}), nullptr);
  QjValue* list = doc->ValueByName("list");
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_EQ(list->ValueByIndex(0)->Type(), KindObject);
  EXPECT_EQ(list->ValueByIndex(1)->Type(), KindNull);
}

struct Holder {
  Variant node;
};
PLG_RECORD(Holder, PLG_FIELD(Holder, node, ""));

TEST(HostValues, TreeHandlesLinkAndRecordFieldsCopyTheTopLevel) {
  ValueRef a = Parse(R"({"n":{"v":1}})");
  ValueRef b = NewValue(KindObject);
  b->SetKeyvalue("x", Variant(MakeTreeRef(a)), nullptr);
  a->SetKeyInt("m", 2);
  EXPECT_EQ(Compact(b), R"({"x":{"n":{"v":1},"m":2}})");

  ValueRef c = NewValue(KindObject);
  auto h = std::make_shared<Holder>();
  h->node = Variant(MakeTreeRef(a));
  c->SetKeyvalue("h", Variant(utils::MakeRecordRef(h)), nullptr);
  a->SetKeyInt("later", 3);                         // the copied top level does not see it
  a->ValueByName("n")->SetKeyInt("deep", 4);        // its children are shared
  EXPECT_EQ(Compact(c), R"({"h":{"node":{"n":{"v":1,"deep":4},"m":2}}})");
}

}  // namespace
}  // namespace qjsvalue
