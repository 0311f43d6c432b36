// JSONBuilder, BuildJSONString and ToJSONValString: the quoted outputs byte for byte, and valid
// JSON for random values of every kind.
#include "foundation/text/json_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "foundation/text/date_helpers.h"
#include "foundation/text/stringer.h"
#include "support/json_check.h"
#include "support/local_zone.h"

namespace {

using namespace utils;

class Named : public Object, public IStringer {
 public:
  explicit Named(std::string s) : s_(std::move(s)) {}
  std::string String() const override { return s_; }

 private:
  std::string s_;
};

TEST(JSONBuilder, QuotedExample) {
  EXPECT_EQ(BuildJSONString("a", 1, 7, "x", "s", "q\"t", "t", true), R"({"a":1,"s":"q\"t","t":true})");
}

TEST(JSONBuilder, EdgeCases) {
  JSONBuilder o;
  o.AddObject();
  EXPECT_EQ(o.String(), "{}");
  EXPECT_EQ(BuildJSONString(), "{}");

  auto values = [](const Variant& v) {
    JSONBuilder b;
    b.AddValues("k", v);
    return b.String();
  };
  EXPECT_EQ(values(Variant()), R"("k":null)");
  EXPECT_EQ(values(2.5), R"("k":2.500000)");
  EXPECT_EQ(values(uint8_t{255}), R"("k":255)");
  EXPECT_EQ(values(2.5f), R"("k":2.500000)");
  EXPECT_EQ(values(false), R"("k":false)");
  EXPECT_EQ(values(INT64_MIN), R"("k":-9223372036854775808)");
  EXPECT_EQ(values(UINT64_MAX), R"("k":18446744073709551615)");
  EXPECT_EQ(values(int8_t{-8}), R"("k":-8)");

  EXPECT_EQ(ToJSONValString(ZeroTime), R"("")");
  EXPECT_EQ(ToJSONValString(Time::FromCivil(2021, 3, 4, 5, 6, 7, 890000000, Zone::Fixed(8 * 3600))),
            R"("2021-03-04 05:06:07")");
  testsupport::SetLocalZone("CST-8");
  EXPECT_EQ(ToJSONValString(Time::FromUnix(0, 0, Zone::Local())), R"("1970-01-01 08:00:00")");
  EXPECT_EQ(ToJSONValString("a\nb"), R"("a\nb")");

  JSONBuilder e;
  e.AddEscapeStr("__msg", "x中\"");
  EXPECT_EQ(e.String(), R"("__msg":"x\u4E2D\"")");

  // Keys are copied unchanged.
  JSONBuilder k;
  k.Add("a\"b", 1);
  EXPECT_EQ(k.String(), R"("a"b":1)");

  // Members written in several calls: the caller places braces and commas.
  JSONBuilder m;
  m.WriteByte('{')
      .Add("n", 1)
      .WriteByte(',')
      .AddValues("a", "x", 5, "skipped", "b", Variant())
      .AppendStr("}");
  EXPECT_EQ(m.String(), R"({"n":1,"a":"x","b":null})");
  EXPECT_EQ(m.Length(), m.String().size());
  EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), m.String());
}

// Mended: the value kinds that the plain reading writes unescaped or as non-JSON numbers.
TEST(JSONBuilder, OutputStaysValidJson) {
  EXPECT_EQ(ToJSONValString(std::make_shared<Named>("say \"hi\"")), R"("say \"hi\"")");
  EXPECT_EQ(ToJSONValString(Error::New("bad \\ path")), R"("bad \\ path")");
  EXPECT_EQ(ToJSONValString(VariantList{1, "a\"b"}), R"("[1 a\"b]")");
  EXPECT_EQ(ToJSONValString(Bytes{1, 2}), R"("[1 2]")");
  EXPECT_EQ(ToJSONValString(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(ToJSONValString(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(ToJSONValString(-std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(ToJSONValString(std::string("\x01\x1f", 2)), R"("\u0001\u001F")");
  EXPECT_EQ(ToJSONValString("\xff"), "\"\xEF\xBF\xBD\"");
}

TEST(JSONBuilder, OddArgumentListIsAProgrammingError) {
  JSONBuilder b;
  const Variant kv[] = {"a", 1, "b"};
  try {
    b.AddValueList(kv);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kv Pairs 长度必须是双数");
  }
  EXPECT_THROW(b.AddObjectList(kv), std::invalid_argument);
  EXPECT_THROW(BuildJSONStringList(kv), std::invalid_argument);
  EXPECT_EQ(b.Length(), 0u);  // nothing written
}

TEST(JSONBuilder, EscapeValues) {
  EXPECT_EQ(JSONBuilder::EscapeVal("中\n"), Variant("\\u4E2D\\n"));
  EXPECT_EQ(JSONBuilder::EscapeSimpleVal("中\n"), Variant("中\\n"));
  EXPECT_EQ(JSONBuilder::EscapeVal(5), Variant(5));
}

TEST(JSONBuilder, RandomValuesGiveValidJson) {
  std::mt19937_64 rng(6);
  auto text = [&rng] {
    std::string s;
    for (size_t i = rng() % 12; i > 0; --i) s += static_cast<char>(rng());
    return s;
  };
  auto value = [&]() -> Variant {
    switch (rng() % 14) {
      case 0:
        return Variant();
      case 1:
        return rng() % 2 == 0;
      case 2:
        return static_cast<int8_t>(rng());
      case 3:
        return static_cast<uint16_t>(rng());
      case 4:
        return static_cast<int64_t>(rng());
      case 5:
        return static_cast<uint64_t>(rng());
      case 6: {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);  // any double, NaN and infinities included
        return d;
      }
      case 7:
        return static_cast<float>(static_cast<int64_t>(rng()) % 100000) / 7.0f;
      case 8:
        return Time::FromUnix(static_cast<int64_t>(rng() % 4000000000ULL), 0, Zone::UTC());
      case 9:
        return ZeroTime;
      case 10:
        return Error::New(text());
      case 11:
        return VariantList{text(), static_cast<int32_t>(rng())};
      case 12:
        return std::make_shared<Named>(text());
      default:
        return text();
    }
  };
  for (int round = 0; round < 3000; ++round) {
    VariantList kv;
    for (size_t i = rng() % 6; i > 0; --i) {
      kv.push_back(rng() % 8 == 0 ? Variant(static_cast<int32_t>(rng())) : Variant("k" + std::to_string(i)));
      kv.push_back(value());
    }
    const std::string json = BuildJSONStringList(kv);
    ASSERT_TRUE(testsupport::JsonChecker::Valid(json)) << testing::PrintToString(json);
    for (size_t i = 1; i < kv.size(); i += 2) {
      ASSERT_TRUE(testsupport::JsonChecker::Valid(ToJSONValString(kv[i])));
    }
    JSONBuilder b;
    const std::string s = text();
    b.WriteByte('{').AddEscapeStr("m", s).WriteByte('}');
    ASSERT_TRUE(testsupport::JsonChecker::Valid(b.String())) << testing::PrintToString(s);
  }
}

}  // namespace
