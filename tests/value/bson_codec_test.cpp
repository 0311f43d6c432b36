#include "value/bson_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec_fixture.h"
#include "tree_fixture.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Hex;
using testing::HexOf;
using testing::NewDoc;
using testing::Parse;

struct Loaded {
  ValueRef doc;
  utils::Error err;
};

Loaded Load(const utils::Bytes& bytes, ValueType kind = KindObject, bool share = false) {
  ValueRef doc = NewDoc(kind);
  utils::Error err = doc->LoadFromBson(bytes, share);
  return {doc, err};
}
Loaded Load(std::string_view hex, ValueType kind = KindObject) { return Load(Hex(hex), kind); }

std::string BsonHex(QjValue* n) {
  utils::Bytes out;
  n->ToBson(out);
  return HexOf(out);
}

// A document of one element: type, key "a", value bytes (its size field computed).
utils::Bytes Element(uint8_t type, std::string_view value_hex) {
  utils::Bytes value = Hex(value_hex);
  utils::Bytes doc = {0, 0, 0, 0, type, 'a', 0};
  doc.insert(doc.end(), value.begin(), value.end());
  doc.push_back(0);
  doc[0] = static_cast<uint8_t>(doc.size());
  return doc;
}

// levels documents, each the member "a" of the one around it.
utils::Bytes NestedDocuments(int levels) {
  utils::Bytes doc = {5, 0, 0, 0, 0};
  for (int i = 1; i < levels; ++i) {
    utils::Bytes outer = {0, 0, 0, 0, 3, 'a', 0};
    outer.insert(outer.end(), doc.begin(), doc.end());
    outer.push_back(0);
    const size_t n = outer.size();
    for (int b = 0; b < 4; ++b) outer[static_cast<size_t>(b)] = static_cast<uint8_t>(n >> (8 * b));
    doc = std::move(outer);
  }
  return doc;
}

TEST(BsonReadTest, EmptyDocumentsAndTheTargetKind) {
  Loaded a = Load("05 00 00 00 00", KindInt);
  ASSERT_TRUE(a.err.Ok());
  EXPECT_EQ(a.doc->Type(), KindObject);
  EXPECT_EQ(a.doc->Count(), 0u);
  Loaded b = Load("05 00 00 00 00", KindArray);
  EXPECT_EQ(b.doc->Type(), KindArray);
  Loaded neg = Load("FF FF FF FF 00");  // a declared size of 4 or less reads as empty
  EXPECT_TRUE(neg.err.Ok());
  EXPECT_EQ(neg.doc->Count(), 0u);
}

TEST(BsonReadTest, ElementTypesBecomeTheirNodes) {
  const struct {
    uint8_t type;
    const char* value;
    ValueType kind;
    uint8_t mark;
    const char* json;  // of the member, "" to skip
    bool same = true;  // written back byte for byte
  } cases[] = {
      {1, "00 00 00 00 00 00 F8 3F", KindDouble, 0, "1.5"},
      {2, "04 00 00 00 61 62 63 00", KindString, 0, R"("abc")"},
      {2, "02 00 00 00 5C 00", KindString, 0, R"("\\")"},  // a backslash stays a backslash
      {5, "02 00 00 00 80 01 02", KindExt, 5, ""},
      {5, "06 00 00 00 02 02 00 00 00 AB CD", KindBinary, 0, "", false},  // old binary
      {6, "", KindNull, 0, "null", false},
      {10, "", KindNull, 0, "null"},
      {127, "", KindNull, 0, "null", false},
      {255, "", KindNull, 0, "null", false},
      {7, "01 02 03 04 05 06 07 08 09 0A 0B 0C", KindBinary, 7, ""},
      {8, "01", KindTrue, 0, "true"},
      {8, "00", KindFalse, 0, "false"},
      {8, "07", KindFalse, 0, "false", false},
      {16, "FE FF FF FF", KindInt, 0, "-2"},
      {17, "01 00 00 00 02 00 00 00", KindInt, 17, "8589934593"},
      {18, "00 00 00 00 01 00 00 00", KindInt, 0, "4294967296"},
      {19, "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", KindBinary, 19, ""},
  };
  for (const auto& c : cases) {
    for (const bool share : {false, true}) {
      const utils::Bytes in = Element(c.type, c.value);
      Loaded l = Load(in, KindObject, share);
      ASSERT_TRUE(l.err.Ok()) << HexOf(in) << ": " << l.err.Text();
      QjValue* a = l.doc->ValueByName("a");
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->Type(), c.kind) << HexOf(in);
      EXPECT_EQ(a->ExtType(), c.mark) << HexOf(in);
      EXPECT_FALSE(a->IsShared());
      if (*c.json) {
        EXPECT_EQ(Compact(a), c.json) << HexOf(in);
      }
      if (c.same) {
        EXPECT_EQ(BsonHex(l.doc.get()), HexOf(in));
      }
    }
  }
  Loaded ext = Load(Element(5, "02 00 00 00 80 01 02"));
  EXPECT_EQ(ext.doc->ValueByName("a")->BinExtType(), 0x80);
  EXPECT_EQ(HexOf(ext.doc->ValueByName("a")->Binary()), "0102");
  Loaded old = Load(Element(5, "06 00 00 00 02 02 00 00 00 AB CD"));
  EXPECT_EQ(HexOf(old.doc->ValueByName("a")->Binary()), "ABCD");
}

TEST(BsonReadTest, DateTimesAreInstants) {
  Loaded l = Load(Element(9, "E8 03 00 00 00 00 00 00"));
  ASSERT_TRUE(l.err.Ok());
  QjValue* a = l.doc->ValueByName("a");
  ASSERT_EQ(a->Type(), KindDateTime);
  EXPECT_TRUE(a->GoTime().Equal(utils::Time::FromUnix(1, 0, utils::Zone::UTC())));
  EXPECT_EQ(BsonHex(l.doc.get()), HexOf(Element(9, "E8 03 00 00 00 00 00 00")));
  Loaded before = Load(Element(9, "18 FC FF FF FF FF FF FF"));  // -1000 ms
  EXPECT_TRUE(before.doc->ValueByName("a")->GoTime().Equal(utils::Time::FromUnix(-1, 0, utils::Zone::UTC())));
  // Counts far beyond any calendar read without overflow.
  EXPECT_TRUE(Load(Element(9, "FF FF FF FF FF FF FF 7F")).err.Ok());
  EXPECT_TRUE(Load(Element(9, "00 00 00 00 00 00 00 80")).err.Ok());
}

TEST(BsonReadTest, TypesWithoutANodeAreSkippedByTheirLayout) {
  const char* skipped[] = {
      "0B 61 00 61 62 00 69 00",                            // regular expression
      "0C 61 00 02 00 00 00 78 00 01 02 03 04 05 06 07 08 09 0A 0B 0C",  // DB pointer
      "0D 61 00 02 00 00 00 78 00",                          // JavaScript code
      "0E 61 00 02 00 00 00 78 00",                          // symbol
      "0F 61 00 16 00 00 00 02 00 00 00 78 00 0C 00 00 00 10 78 00 01 00 00 00 00",  // code with scope
  };
  for (const char* element : skipped) {
    utils::Bytes doc = {0, 0, 0, 0};
    const utils::Bytes e = Hex(element);
    doc.insert(doc.end(), e.begin(), e.end());
    const utils::Bytes tail = Hex("10 62 00 07 00 00 00 00");  // b: 7, then the closing byte
    doc.insert(doc.end(), tail.begin(), tail.end());
    doc[0] = static_cast<uint8_t>(doc.size());
    Loaded l = Load(doc);
    ASSERT_TRUE(l.err.Ok()) << element << ": " << l.err.Text();
    EXPECT_EQ(Compact(l.doc.get()), R"({"a":null,"b":7})") << element;
  }
}

TEST(BsonReadTest, ArraysDuplicatesAndArrayTargets) {
  const utils::Bytes arr = Element(4, "1A 00 00 00 10 30 00 01 00 00 00 10 31 00 02 00 00 00 10 32 00 03 00 00 00 00");
  Loaded l = Load(arr);
  ASSERT_TRUE(l.err.Ok()) << l.err.Text();
  EXPECT_EQ(Compact(l.doc.get()), R"({"a":[1,2,3]})");
  EXPECT_EQ(BsonHex(l.doc.get()), HexOf(arr));

  Loaded bad = Load(Element(4, "0C 00 00 00 10 78 00 01 00 00 00 00"));
  EXPECT_EQ(bad.err.Text(), "invalidate bson Array index");
  EXPECT_EQ(Load(Element(4, "0D 00 00 00 10 2D 31 00 01 00 00 00 00")).err.Text(), "invalidate bson Array index");

  Loaded dup = Load("13 00 00 00 10 61 00 01 00 00 00 10 61 00 02 00 00 00 00");
  EXPECT_EQ(Compact(dup.doc.get()), R"({"a":2})");
  Loaded merged = Load(
      "23 00 00 00 03 6F 00 0C 00 00 00 10 78 00 01 00 00 00 00 03 6F 00 0C 00 00 00 10 79 00 02 00 00 00 00 00");
  EXPECT_EQ(Compact(merged.doc.get()), R"({"o":{"x":1,"y":2}})");

  // An array root is written keyed by position and rebuilt only into an array node.
  ValueRef root = Parse(R"([1,"x",true])");
  utils::Bytes out;
  root->ToBson(out);
  EXPECT_EQ(Compact(Load(out, KindArray).doc.get()), R"([1,"x",true])");
  EXPECT_EQ(Compact(Load(out, KindString).doc.get()), R"({"0":1,"1":"x","2":true})");
}

TEST(BsonReadTest, MalformedLengthsAreRefused) {
  const std::string size = "BSONDocument size invalidate";
  const std::string format = "invalidate bson format";
  utils::Bytes overlong = Element(16, "01 00 00 00");
  overlong[0] = 8;  // declares less than the element needs; the rest of the input does not count
  const struct {
    utils::Bytes in;
    std::string text;
  } cases[] = {
      {Hex("04 00 00 00"), size},
      {Hex("10 00 00 00 00"), size},
      {Hex("FF FF FF 7F 00"), size},
      {Hex("08 00 00 00 10 61 62 63"), format},  // key without its zero byte
      {Element(2, "FF FF FF FF 61 00"), format},
      {Element(2, "00 00 00 00"), format},
      {Element(2, "FF FF FF 7F 61 00"), format},
      {Element(5, "FF FF FF FF 00"), format},
      {Element(5, "FF FF FF 7F 00 01"), format},
      {Element(5, "04 00 00 00 02 05 00 00 00"), format},  // old binary's inner length too long
      {Element(5, "02 00 00 00 02 01 00"), format},        // old binary without room for its inner length
      {Element(16, "01 02"), format},
      {Element(1, "00 00 00 00 00 F8"), format},
      {Element(7, "01 02 03"), format},
      {Element(11, "61 62"), format},
      {Element(15, "05 00 00 00 00"), format},
      {Element(20, "00"), format},  // no layout known
      {Hex("0C 00 00 00 00 61 00 01 00 00 00 00"), format},  // type 0 before the end
      {overlong, format},
      {Element(3, "00 00 00 00 00"), size},  // an embedded document of size 0 would never advance
      {Element(3, "FF FF FF FF 00"), size},
      {Element(3, "40 00 00 00 00"), size},  // larger than its parent
      {Element(4, "04 00 00 00 00"), size},
      {NestedDocuments(600), "Bson嵌套层数超过512"},
  };
  for (const auto& c : cases) {
    Loaded l = Load(c.in);
    EXPECT_EQ(l.err.Ok() ? "" : l.err.Text(), c.text) << HexOf(c.in) << " " << Compact(l.doc.get());
  }
  EXPECT_TRUE(Load(NestedDocuments(512)).err.Ok());

  // What was read before the failure stays.
  Loaded part = Load("13 00 00 00 10 61 00 01 00 00 00 02 62 00 09 00 00 00 00");
  EXPECT_EQ(part.err.Text(), format);
  EXPECT_EQ(Compact(part.doc.get()), R"({"a":1,"b":null})");
}

TEST(BsonWriteTest, ElementsAndValues) {
  ValueRef o = Parse(R"({"a":{},"b":[]})");
  EXPECT_EQ(BsonHex(o.get()), HexOf("15 00 00 00 03 61 00 05 00 00 00 00 04 62 00 05 00 00 00 00 00"));
  EXPECT_EQ(Compact(Load(Hex("15 00 00 00 03 61 00 05 00 00 00 00 04 62 00 05 00 00 00 00 00")).doc.get()),
            R"({"a":{},"b":[]})");
  EXPECT_EQ(BsonHex(Parse(R"({"a":2147483648})").get()), HexOf(Element(18, "00 00 00 80 00 00 00 00")));
  EXPECT_EQ(BsonHex(Parse(R"({"a":-2147483648})").get()), HexOf(Element(16, "00 00 00 80")));

  auto value_hex = [](ValueRef n) { return BsonHex(n.get()); };
  ValueRef f = NewDoc(KindFloat);
  f->SetFloatV(1.5f);
  ValueRef d = NewDoc(KindDouble);
  d->SetDoubleV(1.5);
  ValueRef t = NewDoc(KindDateTime);
  t->SetTime(utils::Time::FromUnix(1, 0, utils::Zone::UTC()));
  ValueRef bin = NewDoc(KindBinary);
  const uint8_t two[] = {1, 2};
  bin->SetBinary(two, true);
  ValueRef oid = NewDoc(KindBinary);
  oid->SetBinary(two, true);
  oid->MarkExtType(ExtObjectId);
  ValueRef ext = NewDoc(KindExt);
  ext->SetExtType(0x42);
  ext->SetBinary(two, true);
  ValueRef raw = Parse(R"("a\nb")");
  EXPECT_EQ(value_hex(f), HexOf("00 00 00 00 00 00 F8 3F"));
  EXPECT_EQ(value_hex(d), HexOf("00 00 00 00 00 00 F8 3F"));
  EXPECT_EQ(value_hex(t), HexOf("E8 03 00 00 00 00 00 00"));
  EXPECT_EQ(value_hex(bin), HexOf("02 00 00 00 00 01 02"));
  EXPECT_EQ(value_hex(oid), HexOf("01 02 00 00 00 00 00 00 00 00 00 00"));  // always 12 bytes
  EXPECT_EQ(value_hex(ext), HexOf("03 00 00 00 00 42 01 02"));
  EXPECT_EQ(value_hex(Parse(R"("abc")")), HexOf("04 00 00 00 61 62 63 00"));
  EXPECT_EQ(value_hex(raw), HexOf("04 00 00 00 61 0A 62 00"));
  EXPECT_EQ(raw->Type(), KindRawString);
  EXPECT_EQ(value_hex(NewDoc(KindNaN)), HexOf("00 00 00 00 00 00 F8 7F"));
  EXPECT_EQ(value_hex(NewDoc(KindInf)), HexOf("00 00 00 00 00 00 F0 7F"));
  EXPECT_EQ(value_hex(Parse("true")), "01");
  EXPECT_EQ(value_hex(Parse("null")), "");

  // Keys end at a zero byte; containers too deep to write become null elements.
  ValueRef keyed = NewDoc(KindObject);
  keyed->SetKeyInt(std::string_view("k\0z", 3), 1);
  EXPECT_EQ(BsonHex(keyed.get()), HexOf("0C 00 00 00 10 6B 00 01 00 00 00 00"));
  ValueRef deep = NewDoc(KindArray);
  QjValue* n = deep.get();
  for (int i = 0; i < 600; ++i) n = n->Append(KindArray).get();
  utils::Bytes out;
  deep->ToBson(out);
  EXPECT_TRUE(Load(out, KindArray).err.Ok());
}

TEST(BsonRoundTripTest, EveryKindItCarriesReadsBackEqual) {
  ValueRef doc = Parse(R"({"s":"text","raw":"a\tb","i":-5,"big":9007199254740993,"d":0.25,)"
                       R"("o":{"x":[1,{},[],"y"]},"a":[null,true,false],"k\\ey":1})");
  doc->SetKeyTime("t", utils::Time::FromUnix(1700000000, 123000000, utils::Zone::Local()));
  doc->SetKeyTime("old", utils::Time::FromUnix(-2208988800, 0, utils::Zone::Local()));
  const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t sixteen[16] = {0xFF};
  ValueRef oid = doc->SetKey("id", KindBinary);
  oid->SetBinary(twelve, true);
  oid->MarkExtType(ExtObjectId);
  ValueRef dec = doc->SetKey("dec", KindBinary);
  dec->SetBinary(sixteen, true);
  dec->MarkExtType(ExtDecimal128);
  ValueRef ts = doc->SetKey("ts", KindInt);
  ts->SetInt64V(-7);
  ts->MarkExtType(ExtBsonTimestamp);
  ValueRef bin = doc->SetKey("bin", KindExt);
  bin->SetExtType(0x80);
  bin->SetBinary(twelve, true);
  bin->MarkExtType(ExtBsonBinary);
  doc->SetKey("n", KindNull);
  utils::Bytes out;
  doc->ToBson(out);
  for (const bool share : {false, true}) {
    utils::Bytes input = out;
    Loaded back = Load(input, KindObject, share);
    std::fill(input.begin(), input.end(), 0);  // the tree never refers into the caller's bytes
    ASSERT_TRUE(back.err.Ok()) << back.err.Text();
    EXPECT_TRUE(back.doc->Equal(doc.get())) << Compact(back.doc.get());
    EXPECT_EQ(back.doc->ValueByName("ts")->ExtType(), ExtBsonTimestamp);
    EXPECT_EQ(back.doc->ValueByName("dec")->ExtType(), ExtDecimal128);
    EXPECT_EQ(BsonHex(back.doc.get()), HexOf(out));
  }
}

}  // namespace
}  // namespace qjsvalue
