#include <gtest/gtest.h>

#include <bit>

#include "tree_fixture.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;

TEST(SharedNodes, AreUniqueAndNeverChange) {
  for (ValueType k = KindNull; k <= KindInf; ++k) {
    ValueRef a = NewValue(k);
    EXPECT_EQ(a.get(), NewValue(k).get());
    EXPECT_TRUE(a->IsShared());
    a->Reset(KindObject);
    a->SetKeyValue("k", &SharedTrue);
    a->SetIndexValue(0, &SharedTrue);
    a->SetText("x");
    a->SetInt64V(5);
    a->Clear();
    EXPECT_EQ(a->Type(), k);
    EXPECT_EQ(a->Count(), 0u);
    EXPECT_EQ(a->simpleV(), 0u);
    EXPECT_EQ(a->HomeCache(), nullptr);
  }
  EXPECT_EQ(SharedNodeOf(KindInt), nullptr);
}

TEST(QjValueReset, KeepsTheScalarBytesAndDropsThePayload) {
  ValueRef n = NewValue(KindDouble);
  n->SetDoubleV(1.5);
  n->Reset(KindInt);
  EXPECT_EQ(n->Type(), KindInt);
  EXPECT_EQ(n->Int64V(), std::bit_cast<int64_t>(1.5));

  n->Reset(KindString);
  n->SetText("abc");
  n->MarkExtType(3);
  n->Reset(KindBinary);
  EXPECT_EQ(n->ExtType(), 0);
  EXPECT_EQ(n->BinLen(), 0u);
  EXPECT_EQ(n->fstrvalue(), "");

  // A 32-bit float writes only the first four scalar bytes.
  n->SetInt64V(-1);
  n->Reset(KindFloat);
  n->SetFloatV(1.5f);
  EXPECT_EQ(n->FloatV(), 1.5f);
  EXPECT_NE(n->simpleV() & 0xFFFFFFFF00000000u, 0u);
}

TEST(QjValueReset, ContainerOfItsOwnKindStartsEmpty) {
  ValueRef doc = Parse(R"({"a":1,"b":[1,2]})");
  doc->Reset(KindObject);
  EXPECT_EQ(doc->Count(), 0u);
  doc->AppendMember("z", &SharedNull);
  EXPECT_EQ(Compact(doc), R"({"z":null})");
  doc->Reset(KindArray);
  EXPECT_EQ(Compact(doc), "[]");
}

TEST(VObject, DuplicateKeysKeepOrderAndFirstMatchWins) {
  ValueRef doc = Parse(R"({"a":1,"a":2})");
  VObject obj = doc->fobject();
  ASSERT_EQ(obj.Count(), 2u);
  EXPECT_EQ(obj.ValueByName("a")->Int64V(), 1);
  obj.Remove("a");
  EXPECT_EQ(obj.ValueByName("a")->Int64V(), 2);
  EXPECT_EQ(obj.ExtractValue("a")->Int64V(), 2);
  EXPECT_EQ(obj.ExtractValue("a"), nullptr);
  EXPECT_EQ(obj.indexByName("a"), -1);
}

TEST(VObject, EscapedKeysAreMatchedUnescapedWithoutChangingTheTree) {
  ValueRef doc = Parse(R"({"a\u0062":1,"c":2})");
  VObject obj = doc->fobject();
  EXPECT_EQ(obj.ValueByName("c")->Int64V(), 2);
  EXPECT_EQ(obj.ValueByName("ab")->Int64V(), 1);  // a miss in stored form, found unescaped
  EXPECT_FALSE(obj.keysUnescaped());               // a lookup writes nothing
  EXPECT_EQ(obj.Members()[0].K, "a\\u0062");
  obj.UnEscapestrs();  // the explicit change, done once
  EXPECT_TRUE(obj.keysUnescaped());
  EXPECT_EQ(obj.Members()[0].K, "ab");
  EXPECT_EQ(obj.ValueByName("ab")->Int64V(), 1);
}

TEST(VObject, KeyWithBackslashIsComparedAfterUnescaping) {
  ValueRef doc = Parse(R"({"a\"b":1,"x\\y":2})");
  VObject obj = doc->fobject();
  EXPECT_EQ(obj.Members()[0].K, "a\\\"b");
  EXPECT_EQ(obj.ValueByName("a\\\"b"), nullptr);  // the stored form is not searched with a backslash
  EXPECT_EQ(obj.ValueByName("a\"b")->Int64V(), 1);
  EXPECT_EQ(obj.ValueByName("x\\y")->Int64V(), 2);
}

TEST(VObject, FirstPassCanPreferALaterPlainMatch) {
  ValueRef doc = Parse(R"({"\u0061":1,"a":2})");
  EXPECT_EQ(doc->fobject().ValueByName("a")->Int64V(), 2);
}

TEST(QjValueText, RawStringIsReadUnescapedAndStaysAsRead) {
  ValueRef doc = Parse(R"(["line\nnext","plain"])");
  QjValue* s = doc->Elements()[0];
  std::string scratch;
  EXPECT_EQ(s->PlainText(scratch), "line\nnext");
  EXPECT_EQ(s->String(), "line\nnext");
  EXPECT_EQ(s->Type(), KindRawString);  // reading writes nothing
  EXPECT_EQ(s->fstrvalue(), "line\\nnext");
  QjValue* p = doc->Elements()[1];
  const std::string_view plain = p->PlainText(scratch);
  EXPECT_EQ(plain, "plain");
  EXPECT_EQ(plain.data(), p->fstrvalue().data());  // no escape: the stored text itself
}

TEST(QjValueText, SetTextCopiesAndShareTextSharesAcrossDocuments) {
  std::string text = "hello";
  ValueRef a = NewValue(KindString);
  a->SetText(text);
  text[0] = 'j';
  EXPECT_EQ(a->fstrvalue(), "hello");

  ValueRef b = NewValue(KindString);
  {
    ValueRef src = Parse(R"(["from another document"])");
    b->ShareText(*src->Elements()[0]);
  }
  EXPECT_EQ(b->fstrvalue(), "from another document");  // the source's arena is kept alive
  ValueRef c = NewValue(KindString);
  c->ShareText(*a);
  EXPECT_EQ(c->fstrvalue(), "hello");
}

TEST(ValueCacheNodes, GrowingKeepsEarlierNodes) {
  CacheRef cache = ValueCache::getCache();
  std::vector<QjValue*> nodes;
  for (int i = 0; i < 100; ++i) {
    QjValue* n = cache->getValue(KindInt);
    n->SetInt64V(i);
    nodes.push_back(n);
  }
  EXPECT_EQ(cache->Root(), nodes[0]);
  EXPECT_EQ(nodes[0]->OwnerCache(), cache.get());
  EXPECT_EQ(nodes[1]->OwnerCache(), nullptr);
  EXPECT_EQ(nodes[1]->HomeCache(), cache.get());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(nodes[i]->Int64V(), i);
  EXPECT_EQ(cache->NodeCount(), 100u);
}

TEST(ListEditing, InsertRemoveAndGrowBeyondTheReadSize) {
  ValueRef doc = Parse("[1,2,3]");
  ValueRef x = NewValue(KindInt);
  x->SetInt64V(9);
  doc->InsertElement(0, x.get());
  doc->InsertElement(99, x.get());
  doc->RemoveElement(2);
  for (int i = 0; i < 20; ++i) doc->AppendElement(&SharedNull);
  doc->RemoveElement(100);  // out of range: nothing
  EXPECT_EQ(Compact(doc).substr(0, 20), "[9,1,3,9,null,null,n");
  EXPECT_EQ(doc->Count(), 24u);

  ValueRef obj = Parse(R"({"a":1})");
  obj->AppendMember("b", x.get());
  obj->SetMemberValue(0, &SharedTrue);
  obj->RemoveMember(5);
  EXPECT_EQ(Compact(obj), R"({"a":true,"b":9})");
  obj->RemoveMember(0);
  EXPECT_EQ(Compact(obj), R"({"b":9})");
}

// Attaching ready-made nodes by key and index.
class Attach : public ::testing::Test {
 protected:
  void SetUp() override { n_->SetInt64V(7); }
  std::string After(const char* doc, const char* key) {
    ValueRef d = Parse(doc);
    d->SetKeyValue(key, n_.get());
    return Compact(d);
  }
  std::string AfterIndex(const char* doc, int32_t index) {
    ValueRef d = Parse(doc);
    d->SetIndexValue(index, n_.get());
    return Compact(d);
  }
  ValueRef n_ = NewValue(KindInt);
};

TEST_F(Attach, ByKey) {
  const std::pair<const char*, const char*> on_array[] = {
      {"1", R"(["a",7])"},       {"5", R"(["a","b",7])"},    {"01", R"(["a",7])"},
      {"-1", R"({"-1":7})"},     {"x", R"({"x":7})"},        {"4294967297", R"(["a",7])"},
      {"4294967295", R"(["a","b",7])"},
  };
  for (const auto& [key, want] : on_array) EXPECT_EQ(After(R"(["a","b"])", key), want) << key;
  EXPECT_EQ(After(R"({"k":"a","m":"b"})", "k"), R"({"k":7,"m":"b"})");
  EXPECT_EQ(After(R"({"k":"a","m":"b"})", "z"), R"({"k":"a","m":"b","z":7})");
  EXPECT_EQ(After(R"("text")", "k"), R"({"k":7})");
}

TEST_F(Attach, ByIndex) {
  EXPECT_EQ(AfterIndex(R"(["a","b"])", 0), R"([7,"b"])");
  for (const int32_t i : {-1, 2, 100}) EXPECT_EQ(AfterIndex(R"(["a","b"])", i), R"(["a","b",7])") << i;
  EXPECT_EQ(AfterIndex(R"({"k":"a"})", 3), "[7]");
}

TEST_F(Attach, OneNodeInTwoPlacesShowsEveryChange) {
  ValueRef d = Parse("{}");
  ValueRef s = NewValue(KindString);
  s->SetText("one");
  d->SetKeyValue("a", s.get());
  d->SetKeyValue("b", s.get());
  d->fobject().ValueByName("a")->SetText("two");
  EXPECT_EQ(Compact(d), R"({"a":"two","b":"two"})");
}

TEST_F(Attach, SharedReceiverStaysUnchanged) {
  SharedNull.SetKeyValue("k", n_.get());
  SharedNull.SetIndexValue(0, n_.get());
  EXPECT_EQ(SharedNull.Type(), KindNull);
  EXPECT_EQ(SharedNull.Count(), 0u);
}

}  // namespace
}  // namespace qjsvalue
