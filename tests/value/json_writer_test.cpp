#include "value/json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <string>

#include "support/local_zone.h"
#include "tree_fixture.h"
#include "value/json_escape.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;

std::string Indented(QjValue* n, int depth = 0, JsonEscapeStyle style = EscapeUtf8) {
  std::string out;
  formatValue(n, style, true, out, depth);
  return out;
}

ValueRef Text(std::string_view s) {
  ValueRef n = NewValue(KindString);
  n->SetText(s);
  return n;
}

TEST(JsonWriterStyles, StringValues) {
  ValueRef s = Text("\xC3\xA9\"");
  EXPECT_EQ(Compact(s.get(), EscapeAscii), "\"\\u00E9\\\"\"");
  EXPECT_EQ(Compact(s.get(), EscapeUtf8), "\"\xC3\xA9\\\"\"");
  EXPECT_EQ(Compact(s.get(), EscapeNone), "\"\xC3\xA9\"\"");
}

TEST(JsonWriterStyles, ReadDocumentIsWrittenBackAsRead) {
  const std::string json =
      R"({"k\u00e9y":"v\n\"x\"\/","a":[1,-2,"\ud83d\ude00",1.25,{}],"n":null,"t":true,"f":false,"e":""})";
  for (const JsonEscapeStyle style : {EscapeAscii, EscapeUtf8}) EXPECT_EQ(Compact(Parse(json).get(), style), json);
}

TEST(JsonWriterStyles, UnescapedKeysAreEscapedByStyle) {
  ValueRef doc = Parse(R"({"k\u00e9":1,"q\"":2})");
  EXPECT_EQ(doc->fobject().ValueByName("missing"), nullptr);
  EXPECT_EQ(Compact(doc.get(), EscapeUtf8), R"({"k\u00e9":1,"q\"":2})");  // a lookup changes nothing
  doc->fobject().UnEscapestrs();
  EXPECT_EQ(Compact(doc.get(), EscapeAscii), R"({"k\u00E9":1,"q\"":2})");
  EXPECT_EQ(Compact(doc.get(), EscapeUtf8), "{\"k\xC3\xA9\":1,\"q\\\"\":2}");
  EXPECT_EQ(Compact(doc.get(), EscapeNone), "{\"k\xC3\xA9\":1,\"q\"\":2}");
  // Style 0 unescapes keys itself.
  EXPECT_EQ(Compact(Parse(R"({"a\u0062":1})").get(), EscapeNone), R"({"ab":1})");
}

TEST(JsonWriterScalars, Numbers) {
  const std::pair<double, const char*> doubles[] = {
      {1.5, "1.5"}, {1e21, "1000000000000000000000"}, {-0.25, "-0.25"}, {100, "100"}, {1e-7, "0.0000001"},
      {NAN, "null"}, {INFINITY, "null"},          {-INFINITY, "null"},
  };
  for (const auto& [v, want] : doubles) {
    ValueRef n = NewValue(KindDouble);
    n->SetDoubleV(v);
    EXPECT_EQ(Compact(n), want);
  }
  ValueRef f = NewValue(KindFloat);
  f->SetFloatV(1.5f);
  EXPECT_EQ(Compact(f), "1.5");
  f->SetFloatV(0.1f);
  EXPECT_EQ(Compact(f), "0.10000000149011612");
  ValueRef i = NewValue(KindInt);
  i->SetInt64V(INT64_MIN);
  EXPECT_EQ(Compact(i), "-9223372036854775808");
  EXPECT_EQ(Compact(&SharedNaN) + Compact(&SharedInf) + Compact(&SharedNull), "nullnullnull");
}

// A number read from JSON that a double does not keep is written as the text it came in, as long
// as that text is JSON and the number finite; a form only the dialect reads is written as its
// double.
TEST(JsonWriterScalars, KeptNumberTextsStayJson) {
  const std::pair<const char*, const char*> cases[] = {
      {"12345678901234567890", "12345678901234567890"},
      {"-1.2345678901234567890123", "-1.2345678901234567890123"},
      {"1e-400", "1e-400"},
      {"1e400", "null"},  // beyond a double: strict parsers refuse the text as too big
      {"0.12345678901234567890E-3", "0.12345678901234567890E-3"},
      {"12345678901234567890E-0001", "12345678901234567890E-0001"},
      {"0012345678901234567.5", "12345678901234568"},
      {"-0012345678901234567891", "-12345678901234567168"},
      {"1234567890123456789.", "1234567890123456768"},
      {"-01e400", "null"},
  };
  for (const auto& [token, want] : cases) {
    const std::string json = std::string("[") + token + "]";
    ValueRef doc = Parse(json);
    ASSERT_TRUE(doc) << token;
    for (const bool indented : {false, true}) {
      std::string out;
      doc->ToJson(indented, EscapeUtf8, true, out);
      if (!indented) {
        EXPECT_EQ(out, std::string("[") + want + "]") << token;
      }
      rapidjson::Document strict;
      strict.Parse(out.data(), out.size());
      EXPECT_FALSE(strict.HasParseError()) << token << ": " << out;
    }
  }
}

// What the writers write is JSON that another program reads: the reference parser (strict,
// without its NaN extension) accepts a document holding every kind of node, in every style.
TEST(JsonWriterScalars, OutputIsValidJsonForOtherPrograms) {
  testsupport::SetLocalZone("UTC0");
  ValueRef doc = Parse(R"({"k\u00e9":"t\"x","raw":"a\/b","n":null})");
  ValueRef arr = doc->SetKey("values", KindArray);
  for (const double d : {double{NAN}, double{INFINITY}, -double{INFINITY}, 1.5}) arr->Append(KindDouble)->SetDoubleV(d);
  arr->Append(KindFloat)->SetFloatV(-INFINITY);
  arr->AppendElement(&SharedNaN);
  arr->AppendElement(&SharedInf);
  arr->Append(KindDateTime)->SetDoubleV(0);
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x22, 0x5C};
  for (const uint8_t sub : {uint8_t{0}, ExtObjectId, ExtDecimal128}) {
    ValueRef b = arr->Append(KindBinary);
    b->SetBinary(bytes, true);
    b->MarkExtType(sub);
  }
  ValueRef ext = arr->Append(KindExt);
  ext->SetExtType(3);
  ext->SetBinary(bytes, true);
  arr->Append(KindObject)->SetKeyValue("nested", &SharedNaN);
  for (const bool indented : {false, true}) {
    for (const JsonEscapeStyle style : {EscapeAscii, EscapeUtf8}) {
      for (const bool slash_dates : {true, false}) {
        std::string json;
        doc->ToJson(indented, style, slash_dates, json);
        rapidjson::Document d;
        d.Parse(json.data(), json.size());
        EXPECT_FALSE(d.HasParseError()) << json;
        ValueRef back = Parse(json);  // and our reader reads it back as it was written
        ASSERT_TRUE(back) << json;
        if (!indented) {
          std::string again;
          back->ToJson(indented, style, slash_dates, again);
          EXPECT_EQ(again, json);
        }
      }
    }
  }
  EXPECT_EQ(Compact(arr), R"j([null,null,null,1.5,null,null,null,"/Date(-2209161600000)/","Bin(0AFF00225C)",)j"
                          R"j({"$oid":"0AFF00225C"},{"Decimal128":"0AFF00225C"},"Bin(0AFF00225C)",{"nested":null}])j");
}

TEST(JsonWriterScalars, Dates) {
  testsupport::SetLocalZone("CST-8");
  ValueRef d = NewValue(KindDateTime);
  d->SetDoubleV(QjCommonLib::Time2DelphiTime(utils::Time::FromUnix(1, 0, utils::Zone::UTC())));
  EXPECT_EQ(Compact(d.get(), EscapeUtf8, true), R"J("/Date(1000)/")J");
  EXPECT_EQ(Compact(d.get(), EscapeUtf8, false), R"("1970-01-01 08:00:01")");
  d->SetDoubleV(QjCommonLib::Time2DelphiTime(utils::Time::FromUnix(-86400, 0, utils::Zone::UTC())));
  EXPECT_EQ(Compact(d.get(), EscapeUtf8, true), R"J("/Date(-86400000)/")J");
  testsupport::SetLocalZone("UTC0");
}

TEST(JsonWriterLayout, IndentedExactly) {
  ValueRef doc = Parse(R"({"a":1,"b":[2,3]})");
  EXPECT_EQ(Indented(doc.get()), "{\r\n  \"a\":1,\r\n  \"b\":[\r\n    2,\r\n    3\r\n  ]\r\n}");
  EXPECT_EQ(Indented(Parse("{}").get()), "{\r\n\r\n}");
  EXPECT_EQ(Indented(Parse("[]").get(), 1), "[\r\n\r\n  ]");
  EXPECT_EQ(Indented(Parse(R"({"o":{"x":[]}})").get()),
            "{\r\n  \"o\":{\r\n    \"x\":[\r\n\r\n    ]\r\n  }\r\n}");
  EXPECT_EQ(Compact(Parse("{}")), "{}");
  EXPECT_EQ(Compact(Parse("[]")), "[]");
}

TEST(JsonWriterLayout, EmptyReferencesAreNull) {
  ValueRef arr = Parse("[1]");
  arr->AppendElement(nullptr);
  EXPECT_EQ(Compact(arr), "[1,null]");
  EXPECT_EQ(Indented(arr.get()), "[\r\n  1,\r\n  null\r\n]");
  ValueRef obj = Parse("{}");
  obj->AppendMember("k", nullptr);
  EXPECT_EQ(Compact(obj), R"({"k":null})");
}

TEST(JsonWriterLayout, TreesDeeperThanTheReaderAcceptsAreCut) {
  ValueRef root = NewValue(KindArray);
  QjValue* at = root.get();
  for (int i = 0; i < 100000; ++i) {
    QjValue* child = at->HomeCache()->getValue(KindArray);
    at->AppendElement(child);
    at = child;
  }
  const std::string out = Compact(root);
  EXPECT_EQ(out, std::string(512, '[') + "null" + std::string(512, ']'));
  JsonResult back = NewValueFromJson(out, true, true);
  EXPECT_TRUE(back.err.Ok());
}

TEST(JsonWriterBinary, TextForms) {
  const uint8_t bytes[20] = {0x0A, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  struct Case {
    uint8_t sub;
    size_t n;
    const char* json;  // in both writers
  };
  const Case cases[] = {
      {ExtObjectId, 20, R"({"$oid":"0AFF0102030405060708090A"})"},
      {ExtDecimal128, 20, R"({"Decimal128":"0AFF0102030405060708090A0B0C0D0E"})"},
      {0, 20, R"j("Bin(0AFF0102030405060708090A)")j"},
      {0, 2, R"j("Bin(0AFF)")j"},
      {ExtObjectId, 2, R"({"$oid":"0AFF"})"},
  };
  for (const Case& c : cases) {
    ValueRef b = NewValue(KindBinary);
    b->SetBinary({bytes, c.n}, true);
    b->MarkExtType(c.sub);
    EXPECT_EQ(Indented(b.get()), c.json);
    EXPECT_EQ(Compact(b), c.json);
  }
  ValueRef ext = NewValue(KindExt);
  ext->SetExtType(5);
  ext->SetBinary({bytes, 2}, true);
  EXPECT_EQ(Indented(ext.get()), R"j("Bin(0AFF)")j");
  ValueRef doc = Parse("[]");
  doc->AppendElement(ext.get());
  EXPECT_TRUE(NewValueFromJson(Compact(doc), true, true).err.Ok());  // compact text stays JSON
}

TEST(JsonRoundTrip, EscapeStylesReadBackEqual) {
  const std::string texts[] = {
      std::string("ctl\x01\x07\x0B\x1F\x7F end", 13), "quote\" back\\ slash/ tab\t nl\n",
      "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", std::string("nul\0x", 5)};
  for (const std::string& t : texts) {
    for (const JsonEscapeStyle style : {EscapeAscii, EscapeUtf8}) {
      ValueRef doc = NewValue(KindObject);
      ValueRef v = Text(t);
      doc->AppendMember(t, v.get());
      doc->fobject().UnEscapestrs();  // the key is held unescaped: it is escaped when written
      const std::string json = Compact(doc.get(), style);
      ValueRef back = Parse(json);
      ASSERT_TRUE(back) << json;
      ASSERT_EQ(back->Count(), 1u);
      EXPECT_EQ(back->Members()[0].V->String(), t) << json;
      EXPECT_NE(back->fobject().ValueByName(t), nullptr) << json;
      if (style == EscapeAscii) {
        for (const char c : json) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << json;
      }
    }
  }
  // Style 0 is valid JSON for texts without quotes, backslashes and controls.
  ValueRef plain = Text("\xC3\xA9\xF0\x9F\x98\x80 plain/");
  EXPECT_EQ(Parse(Compact(plain.get(), EscapeNone))->String(), plain->fstrvalue());
}

TEST(JsonRoundTrip, BothDateFormsReadBackEqual) {
  testsupport::SetLocalZone("CST-8");
  for (const char* json : {R"J("/Date(1609459200000)/")J", R"J("Date(1609459200123)")J", R"J("Date(1609459200)")J",
                           R"J("/Date(-2208988800000)/")J", R"J("Date(1609459200000+08)")J"}) {
    ValueRef first = Parse(json);
    ASSERT_EQ(first->Type(), KindDateTime) << json;
    const std::string written = Compact(first);
    ValueRef second = Parse(written);
    ASSERT_EQ(second->Type(), KindDateTime) << written;
    EXPECT_EQ(second->DoubleV(), first->DoubleV()) << json << " -> " << written;
  }
  testsupport::SetLocalZone("UTC0");
}

// Every instant the writer writes reads back as itself: at and around 1970 (where a count of few
// digits is still milliseconds) and at both ends of the years a date can hold.
TEST(JsonRoundTrip, DatesAroundTheEpochAndAtTheEndsOfTheYearRange) {
  const int64_t instants[] = {0,       1,          -1,        59,         1000,          -1000,
                              86399,   1000000,    -1000000,  999999999,  1000000000,    -2208988800,
                              utils::Time::kZeroUnix + 1, utils::Time::kZeroUnix + 86400, 253402300799};
  for (const char* zone : {"UTC0", "CST-8", "EST5"}) {
    testsupport::SetLocalZone(zone);
    for (const int64_t unix_sec : instants) {
      ValueRef n = NewValue(KindDateTime);
      n->SetTime(utils::Time::FromUnix(unix_sec, 0, utils::Zone::Local()));
      const std::string written = Compact(n);
      EXPECT_EQ(written, "\"/Date(" + std::to_string(unix_sec * 1000) + ")/\"") << zone;
      ValueRef back = Parse(written);
      ASSERT_EQ(back->Type(), KindDateTime) << written;
      EXPECT_EQ(back->GoTime().Unix(), unix_sec) << zone << " " << written;
      EXPECT_EQ(Compact(back), written) << zone;
    }
  }
  testsupport::SetLocalZone("UTC0");
}

}  // namespace
}  // namespace qjsvalue
