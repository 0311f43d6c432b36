#include "value/msgpack_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec_fixture.h"
#include "tree_fixture.h"
#include "value/codec_errors.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Hex;
using testing::HexOf;
using testing::NewDoc;
using testing::Parse;

utils::Bytes Write(QjValue* n) {
  utils::Bytes out;
  Value2MsgPack(n, out);
  return out;
}

TEST(MsgPackReadTest, FormsBecomeTheirNodesWhateverTheNodeWas) {
  const struct {
    const char* hex;
    ValueType kind;
    const char* json;
    bool canonical;  // written back byte for byte
  } cases[] = {
      {"A3 61 62 63", KindString, R"("abc")", true},
      {"93 01 A1 78 C3", KindArray, R"([1,"x",true])", true},
      {"80", KindObject, "{}", true},
      {"90", KindArray, "[]", true},
      {"81 A1 61 01 A1 62 02", KindObject, R"({"a":1})", false},  // only the announced pair
      {"82 A1 61 01 C4 01 62 02", KindObject, R"({"a":1,"b":2})", false},
      {"83 A1 61 01 A1 62 02 A1 61 03", KindObject, R"({"a":3,"b":2})", false},
      {"CC FF", KindInt, "255", true},
      {"D0 80", KindInt, "-128", true},
      {"D1 80 00", KindInt, "-32768", true},
      {"CE FF FF FF FF", KindInt, "4294967295", true},
      {"E0", KindInt, "-32", true},
      {"CA 3F C0 00 00", KindFloat, "1.5", true},
      {"CB 3F F8 00 00 00 00 00 00", KindDouble, "1.5", true},
      {"C0", KindNull, "null", true},
      {"C2", KindFalse, "false", true},
      {"D5 07 AB CD", KindExt, "", true},
      {"C7 03 05 01 02 03", KindExt, "", true},
      {"C7 03 FF 01 02 03", KindExt, "", true},  // type -1 but not the 12-byte form
      {"C4 02 01 02", KindBinary, "", true},
      {"C8 00 04 FF 01 02 03 04", KindExt, "", true},  // type -1 that must not turn into a date
  };
  for (const auto& c : cases) {
    for (const bool share : {false, true}) {
      ValueRef doc = NewDoc(KindInt);
      const utils::Bytes in = Hex(c.hex);
      ASSERT_TRUE(doc->LoadFromMsgPack(in, share).Ok()) << c.hex;
      EXPECT_EQ(doc->Type(), c.kind) << c.hex;
      EXPECT_FALSE(doc->IsShared());
      if (*c.json) {
        EXPECT_EQ(Compact(doc.get()), c.json) << c.hex;
      }
      if (c.canonical) {
        EXPECT_EQ(HexOf(Write(doc.get())), HexOf(c.hex));
      }
    }
  }
}

// A uint 64 is never read as a negative number: beyond the signed range it is a double, as the
// JSON reader reads such integers.
TEST(MsgPackReadTest, Uint64BeyondInt64IsNeverNegative) {
  const struct {
    const char* hex;
    ValueType kind;
    const char* json;
  } cases[] = {
      {"CF FF FF FF FF FF FF FF FF", KindDouble, "18446744073709551616"},
      {"CF 80 00 00 00 00 00 00 00", KindDouble, "9223372036854775808"},
      {"CF 80 00 00 00 00 00 08 01", KindDouble, "9223372036854777856"},
      {"CF 7F FF FF FF FF FF FF FF", KindInt, "9223372036854775807"},
      {"CF 00 00 00 00 00 00 00 05", KindInt, "5"},
      {"D3 80 00 00 00 00 00 00 00", KindInt, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    ValueRef doc = NewDoc();
    ASSERT_TRUE(doc->LoadFromMsgPack(Hex(c.hex), false).Ok()) << c.hex;
    EXPECT_EQ(doc->Type(), c.kind) << c.hex;
    EXPECT_EQ(Compact(doc.get()), c.json) << c.hex;
    if (c.kind == KindDouble) {
      EXPECT_GT(doc->Double(), 9.2e18) << c.hex;
    }
    ValueRef back = NewDoc();  // and a double writes and reads back as itself
    ASSERT_TRUE(back->LoadFromMsgPack(Write(doc.get()), false).Ok());
    EXPECT_EQ(Compact(back.get()), c.json) << c.hex;
  }
}

TEST(MsgPackReadTest, ExtensionAndTimestampPayloads) {
  ValueRef doc = NewDoc();
  ASSERT_TRUE(doc->LoadFromMsgPack(Hex("D5 07 AB CD"), false).Ok());
  EXPECT_EQ(doc->BinExtType(), 0x07);
  EXPECT_EQ(HexOf(doc->Binary()), "ABCD");

  const struct {
    const char* hex;
    int64_t sec;
    int32_t nsec;
  } stamps[] = {
      {"D6 FF 00 00 00 00", 0, 0},
      {"D6 FF 00 00 00 01", 1, 0},
      {"D7 FF 77 35 94 00 00 00 00 01", 1, 500000000},
      {"C7 0C FF 00 00 00 00 FF FF FF FF FF FF FF FF", -1, 0},
      {"C7 0C FF 3B 9A CA 00 00 00 00 00 00 00 00 00", 1, 0},  // 10^9 ns carry into the seconds
  };
  for (const auto& s : stamps) {
    ASSERT_TRUE(doc->LoadFromMsgPack(Hex(s.hex), false).Ok()) << s.hex;
    EXPECT_EQ(doc->Type(), KindDateTime);
    const utils::Time want = utils::Time::FromUnix(s.sec, s.nsec, utils::Zone::Local());
    EXPECT_EQ(doc->DoubleV(), QjCommonLib::Time2DelphiTime(want)) << s.hex;
  }
  // Seconds far outside any calendar still read without overflow.
  EXPECT_TRUE(doc->LoadFromMsgPack(Hex("C7 0C FF FF FF FF FF 7F FF FF FF FF FF FF FF"), false).Ok());
  EXPECT_EQ(doc->Type(), KindDateTime);
}

TEST(MsgPackReadTest, ErrorsCarryTheirTexts) {
  utils::Bytes deep(600, 0x91);
  deep.push_back(0x01);
  const struct {
    utils::Bytes in;
    const char* text;
  } cases[] = {
      {Hex(""), "msgpack: readCode Error"},
      {Hex("92 01"), "msgpack: readCode Error"},
      {Hex("81"), "msgpack: readCode Error"},
      {Hex("DD FF FF FF FF"), "msgpack: readCode Error"},  // 4 billion elements announced, none there
      {Hex("81 01 01"), "currently only string can be a map key"},
      {Hex("82 A1 61 01 01 02"), "msgpack: parse Object length Error"},
      {Hex("C1"), "msgpack: invalidate msgpack code"},
      {Hex("CD 01"), "msgpack: parse integer error"},
      {Hex("CB 00"), "msgpack: parse integer error"},
      {Hex("D3"), "msgpack: parse integer error"},
      {Hex("DC 00"), "msgpack: parse integer error"},
      {Hex("C5 00"), "msgpack: parse integer error"},
      {Hex("C8 00"), "msgpack: parse integer error"},
      {Hex("DA 00"), "msgpack: parse Object length Error"},
      {Hex("DE 00"), "msgpack: parse Object length Error"},
      {Hex("81 DA 00"), "msgpack: parse Object length Error"},
      {Hex("A5 61 62"), "msgpack: string data truncated,totalen=5,realLen=2"},
      {Hex("DB FF FF FF FF 61"), "msgpack: string data truncated,totalen=4294967295,realLen=1"},
      {Hex("81 A2 61"), "msgpack: string data truncated,totalen=2,realLen=1"},
      {Hex("C6 7F FF FF FF 00"), "msgpack: binay data truncated,totalen=2147483647,realLen=1"},
      {Hex("C7 05 01 01 02 03 04"), "msgpack: binay data truncated,totalen=5,realLen=5"},
      {Hex("D8 01 02"), "msgpack: binay data truncated,totalen=16,realLen=2"},
      {Hex("C7 00"), "msgpack: binay data truncated,totalen=0,realLen=0"},
      {deep, "MsgPack嵌套层数超过512"},
  };
  for (const auto& c : cases) {
    ValueRef doc = NewDoc(KindString);
    const utils::Error err = doc->LoadFromMsgPack(c.in, false);
    ASSERT_FALSE(err.Ok()) << HexOf(c.in);
    EXPECT_EQ(err.Text(), c.text) << HexOf(c.in);
    const MsgPackResult r = parseMsgPackValue(c.in, nullptr, true);
    EXPECT_EQ(r.err.Text(), c.text);
    EXPECT_FALSE(r.value);
  }
  ValueRef doc = NewDoc(KindString);
  EXPECT_TRUE(doc->LoadFromMsgPack(utils::AsByteSpan(""), false) == ErrMsgPackReadCode());
  EXPECT_EQ(doc->Type(), KindString);  // cleared, kind kept
  EXPECT_EQ(doc->fstrvalue(), "");
}

TEST(MsgPackReadTest, NestingUpTo512AndPartialResults) {
  std::string ok(512, '\x91');
  ok += '\x01';
  ValueRef doc = NewDoc();
  EXPECT_TRUE(doc->LoadFromMsgPack(utils::AsByteSpan(ok), false).Ok());

  // The node keeps the pairs completed before the failure, never a half-read container.
  EXPECT_FALSE(doc->LoadFromMsgPack(Hex("83 A1 61 01 A1 62 92 01"), false).Ok());
  EXPECT_EQ(Compact(doc.get()), R"({"a":1})");

  const utils::Bytes two = Hex("01 02");
  const MsgPackResult r = parseMsgPackValue(two, nullptr, false);
  ASSERT_TRUE(r.err.Ok());
  ASSERT_EQ(r.rest.size(), 1u);
  EXPECT_EQ(r.rest.data(), two.data() + 1);
}

TEST(MsgPackWriteTest, SmallestFormsAndHeaders) {
  const struct {
    int64_t v;
    const char* hex;
  } ints[] = {{127, "7F"},
              {128, "CC 80"},
              {256, "CD 01 00"},
              {65536, "CE 00 01 00 00"},
              {4294967296, "CF 00 00 00 01 00 00 00 00"},
              {-1, "FF"},
              {-32, "E0"},
              {-33, "D0 DF"},
              {-129, "D1 FF 7F"},
              {-32769, "D2 FF FF 7F FF"},
              {-2147483649, "D3 FF FF FF FF 7F FF FF FF"}};
  for (const auto& c : ints) {
    utils::Bytes out;
    writeInt(c.v, out);
    EXPECT_EQ(HexOf(out), HexOf(c.hex)) << c.v;
  }
  const struct {
    const char* json;
    size_t header_bytes;
    const char* header;
  } headers[] = {
      {R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")", 1, "BF"},  // 31 bytes
      {R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")", 2, "D9 20"},
      {"[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]", 1, "9F"},
      {"[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]", 3, "DC 00 10"},
      {R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"h":1,"i":1,"j":1,"k":1,"l":1,"m":1,"n":1,"o":1,"p":1})", 3,
       "DE 00 10"},
  };
  for (const auto& h : headers) {
    EXPECT_EQ(HexOf(Write(Parse(h.json).get())).substr(0, 2 * h.header_bytes), HexOf(h.header)) << h.json;
  }
  ValueRef s = NewDoc(KindString);
  s->SetString(std::string(65536, 'x'));
  EXPECT_EQ(HexOf(Write(s.get())).substr(0, 10), "DB00010000");
  s->SetString(std::string(256, 'x'));
  EXPECT_EQ(HexOf(Write(s.get())).substr(0, 6), "DA0100");
}

TEST(MsgPackWriteTest, ScalarKinds) {
  auto node = [](ValueType kind) { return NewDoc(kind); };
  ValueRef f = node(KindFloat);
  f->SetFloatV(1.5f);
  ValueRef d = node(KindDouble);
  d->SetDoubleV(1.5);
  ValueRef raw = Parse(R"("a\nb")");  // held escaped, as read from JSON
  ValueRef bin = node(KindBinary);
  ValueRef ext_empty = node(KindExt);
  auto at = [](int64_t sec, int32_t nsec) {
    ValueRef t = NewDoc(KindDateTime);
    t->SetTime(utils::Time::FromUnix(sec, nsec, utils::Zone::UTC()));
    return t;
  };
  const struct {
    ValueRef n;
    const char* hex;
  } cases[] = {
      {f, "CA 3F C0 00 00"},
      {d, "CB 3F F8 00 00 00 00 00 00"},
      {raw, "A3 61 0A 62"},
      {bin, "C4 00"},
      {ext_empty, "C7 00 00"},
      {node(KindNaN), "CB 7F F8 00 00 00 00 00 00"},
      {node(KindInf), "CB 7F F0 00 00 00 00 00 00"},
      {ValueRef(&SharedTrue), "C3"},
      {ValueRef(), "C0"},
      {at(1, 0), "D6 FF 00 00 00 01"},
      {at(1, 500000000), "D7 FF 77 35 94 00 00 00 00 01"},
      {at(int64_t{1} << 32, 0), "D7 FF 00 00 00 01 00 00 00 00"},
      {at(-1, 0), "C7 0C FF 00 00 00 00 FF FF FF FF FF FF FF FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexOf(Write(c.n.get())), HexOf(c.hex)) << c.hex;
  EXPECT_EQ(raw->Type(), KindRawString);  // written unescaped, the tree unchanged
}

TEST(MsgPackWriteTest, NestingBeyond512IsWrittenAsNil) {
  ValueRef root = NewDoc(KindArray);
  QjValue* n = root.get();
  for (int i = 0; i < 600; ++i) n = n->Append(KindArray).get();
  const utils::Bytes out = Write(root.get());
  EXPECT_EQ(out.size(), 513u);  // 512 one-element arrays, then nil
  EXPECT_EQ(out.back(), 0xC0);
  ValueRef back = NewDoc();
  EXPECT_TRUE(back->LoadFromMsgPack(out, false).Ok());
}

TEST(MsgPackRoundTripTest, EveryKindReadsBackEqual) {
  ValueRef doc = Parse(R"({"s":"text","raw":"a\tb","i":-5,"big":9007199254740993,"d":0.25,)"
                       R"("o":{"x":[1,{},[]]},"a":[null,true,false],"k\\ey":"back\\slash"})");
  doc->SetKeyFloat("f", 2.5f);
  doc->SetKeyTime("t", utils::Time::FromUnix(1700000000, 123000000, utils::Zone::Local()));
  doc->SetKeyTime("old", utils::Time::FromUnix(-2208988800, 0, utils::Zone::Local()));
  ValueRef bin = doc->SetKey("b", KindBinary);
  const uint8_t bytes[] = {0, 1, 0xFF};
  bin->SetBinary(bytes, true);
  ValueRef ext = doc->SetKey("e", KindExt);
  ext->SetExtType(0x42);
  ext->SetBinary(bytes, true);
  doc->SetKey("n", KindNull);
  const utils::Bytes out = Write(doc.get());
  for (const bool share : {false, true}) {
    ValueRef back = NewDoc(KindArray);
    utils::Bytes input = out;
    ASSERT_TRUE(back->LoadFromMsgPack(input, share).Ok());
    std::fill(input.begin(), input.end(), 0);  // the tree never refers into the caller's bytes
    EXPECT_TRUE(back->Equal(doc.get())) << Compact(back.get());
    EXPECT_EQ(back->ValueByName("k\\ey")->String(), "back\\slash");  // a read key is plain text
    EXPECT_EQ(back->ValueByName("e")->BinExtType(), 0x42);
    EXPECT_EQ(HexOf(Write(back.get())), HexOf(out));
  }
}

}  // namespace
}  // namespace qjsvalue
