// The reader keeps raw strings as they came (raw control bytes, escapes JSON lacks, invalid
// UTF-8); the writers still write valid JSON for them, in every style and layout, that reads back
// as the same text. The cases are the string documents of the public JSON parsing test suite that
// JSON forbids ("n_") or leaves open ("i_") and our reader accepts, and its transform cases.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/core/utf8.h"
#include "tree_fixture.h"
#include "value/json_escape.h"

namespace qjsvalue {
namespace {

using namespace std::string_literals;

struct SuiteCase {
  const char* name;
  std::string json;
};

const std::vector<SuiteCase> kCases = {
    {"n_string_1_surrogate_then_escape_u", R"(["\uD800\u"])"},
    {"n_string_1_surrogate_then_escape_u1", R"(["\uD800\u1"])"},
    {"n_string_1_surrogate_then_escape_u1x", R"(["\uD800\u1x"])"},
    {"n_string_backslash_00", "[\"\\\0\"]"s},
    {"n_string_escape_x", R"(["\x00"])"},
    {"n_string_escaped_ctrl_char_tab", "[\"\\\t\"]"},
    {"n_string_escaped_emoji", "[\"\\\xF0\x9F\x8C\x80\"]"},
    {"n_string_incomplete_escaped_character", R"(["\u00A"])"},
    {"n_string_incomplete_surrogate", R"(["\uD834\uDd"])"},
    {"n_string_incomplete_surrogate_escape_invalid", R"(["\uD800\uD800\x"])"},
    {"n_string_invalid-utf-8-in-escape", "[\"\\u\xE5\"]"},
    {"n_string_invalid_backslash_esc", R"(["\a"])"},
    {"n_string_invalid_unicode_escape", R"(["\uqqqq"])"},
    {"n_string_invalid_utf8_after_escape", "[\"\\\xE5\"]"},
    {"n_string_unescaped_ctrl_char", "[\"a\0a\"]"s},
    {"n_string_unescaped_newline", "[\"new\nline\"]"},
    {"n_string_unescaped_tab", "[\"\t\"]"},
    {"n_string_unicode_CapitalU", R"("\UA66D")"},
    {"i_string_1st_surrogate_but_2nd_missing", R"(["\uDADA"])"},
    {"i_string_1st_valid_surrogate_2nd_invalid", R"(["\uD888\u1234"])"},
    {"i_string_UTF-8_invalid_sequence", "[\"\xE6\x97\xA5\xD1\x88\xFA\"]"},
    {"i_string_UTF8_surrogate_U+D800", "[\"\xED\xA0\x80\"]"},
    {"i_string_incomplete_surrogate_and_escape_valid", R"(["\uD800\n"])"},
    {"i_string_incomplete_surrogate_pair", R"(["\uDd1ea"])"},
    {"i_string_incomplete_surrogates_escape_valid", R"(["\uD800\uD800\n"])"},
    {"i_string_invalid_lonely_surrogate", R"(["\ud800"])"},
    {"i_string_invalid_surrogate", R"(["\ud800abc"])"},
    {"i_string_invalid_utf-8", "[\"\xFF\"]"},
    {"i_string_inverted_surrogates_U+1D11E", R"(["\uDd1e\uD834"])"},
    {"i_string_iso_latin_1", "[\"\xE9\"]"},
    {"i_string_lone_second_surrogate", R"(["\uDFAA"])"},
    {"i_string_lone_utf8_continuation_byte", "[\"\x81\"]"},
    {"i_string_not_in_unicode_range", "[\"\xF4\xBF\xBF\xBF\"]"},
    {"i_string_overlong_sequence_2_bytes", "[\"\xC0\xAF\"]"},
    {"i_string_overlong_sequence_6_bytes", "[\"\xFC\x83\xBF\xBF\xBF\xBF\"]"},
    {"i_string_overlong_sequence_6_bytes_null", "[\"\xFC\x80\x80\x80\x80\x80\"]"},
    {"i_string_truncated-utf-8", "[\"\xE0\xFF\"]"},
    {"string_1_escaped_invalid_codepoint", R"(["\uD800"])"},
    {"string_1_invalid_codepoint", "[\"\xED\xA0\x80\"]"},
    {"string_2_escaped_invalid_codepoints", R"(["\uD800\uD800"])"},
    {"string_2_invalid_codepoints", "[\"\xED\xA0\x80\xED\xA0\x80\"]"},
    {"string_3_escaped_invalid_codepoints", R"(["\uD800\uD800\uD800"])"},
    {"string_3_invalid_codepoints", "[\"\xED\xA0\x80\xED\xA0\x80\xED\xA0\x80\"]"},
    // The same texts as keys still in their read form (EscapeNone writes keys as their plain text,
    // which is JSON only for keys without quotes, backslashes and control characters).
    {"key_raw_control", "{\"a\x01\":1}"},
    {"key_unknown_escape", R"({"\x41":1})"},
    {"key_invalid_utf8", "{\"\xFF\":1}"},
};

// The text with every byte that begins no valid UTF-8 sequence read as U+FFFD, as the system
// reads texts.
std::string ValidUtf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const utils::DecodedRune d = utils::DecodeRune(s, i);
    utils::AppendRune(out, d.rune);
    i += d.size;
  }
  return out;
}

// The texts a document holds, as the value tree reads them (keys and string values in order).
std::vector<std::string> Texts(QjValue& doc) {
  std::vector<std::string> out;
  if (doc.Type() != KindObject && doc.Type() != KindArray) return {ValidUtf8(doc.String())};
  for (int i = 0; i < static_cast<int>(doc.Count()); ++i) {
    auto [key, v] = doc.Items(i);
    if (doc.Type() == KindObject) out.push_back(ValidUtf8(key));
    out.push_back(ValidUtf8(v->String()));
  }
  return out;
}

bool IsAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

TEST(JsonWriterValidity, SuiteStringCasesAreWrittenAsValidJsonThatReadsBackTheSame) {
  for (const SuiteCase& c : kCases) {
    ValueRef doc = testing::Parse(c.json);
    ASSERT_TRUE(doc) << c.name;
    const std::vector<std::string> texts = Texts(*doc);
    for (const bool indented : {false, true}) {
      for (const JsonEscapeStyle style : {EscapeNone, EscapeAscii, EscapeUtf8}) {
        if (style == EscapeNone && doc->Type() == KindObject) continue;
        std::string json;
        doc->ToJson(indented, style, true, json);
        const std::string where = std::string(c.name) + " style " + std::to_string(style) + ": " + json;
        rapidjson::Document strict;
        strict.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
        EXPECT_FALSE(strict.HasParseError()) << where;
        if (style == EscapeAscii) {
          EXPECT_TRUE(IsAscii(json)) << where;
        }
        ValueRef back = testing::Parse(json);
        ASSERT_TRUE(back) << where;
        EXPECT_EQ(Texts(*back), texts) << where;
      }
    }
  }
}

TEST(JsonWriterValidity, ReEscapingByCase) {
  struct Case {
    std::string raw;
    std::string utf8;   // written with UTF-8 kept
    std::string ascii;  // written with non-ASCII escaped
  };
  const Case cases[] = {
      {"a\x01" "b", R"(a\u0001b)", R"(a\u0001b)"},
      {R"(\x41)", R"(\\x41)", R"(\\x41)"},
      {"\xFF", "\xEF\xBF\xBD", R"(\uFFFD)"},
      {"\xC3\xA9\t", "\xC3\xA9\\t", R"(\u00E9\t)"},  // an invalid string is escaped whole
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},          // a valid one stays as read
      {R"(\a\v\')", R"(\u0007\u000B')", R"(\u0007\u000B')"},  // escapes of the dialect only
      {R"(\uD800x)", "\xEF\xBF\xBD" "x", R"(\uFFFDx)"},  // a lone surrogate half reads as U+FFFD
      {R"(\ud83d\ude00)", R"(\ud83d\ude00)", R"(\ud83d\ude00)"},
      {"trail\\", R"(trail\\)", R"(trail\\)"},
  };
  for (const Case& c : cases) {
    for (const bool ascii : {false, true}) {
      std::string out;
      QjCommonLib::AppendJsonStringText(c.raw, ascii, out);
      EXPECT_EQ(out, ascii ? c.ascii : c.utf8) << c.raw;
    }
  }
}

// Negative zero reads back as the float it was, not as the integer 0.
TEST(JsonWriterValidity, NegativeZeroReadsBackAsNegativeZero) {
  for (const bool indented : {false, true}) {
    ValueRef n = NewValue(KindDouble);
    n->SetDoubleV(-0.0);
    std::string json;
    n->ToJson(indented, EscapeUtf8, true, json);
    EXPECT_EQ(json, "-0.0");
    ValueRef back = testing::Parse(json);
    ASSERT_EQ(back->Type(), KindDouble);
    EXPECT_TRUE(std::signbit(back->DoubleV()));
  }
  ValueRef f = NewValue(KindFloat);
  f->SetFloatV(-0.0f);
  EXPECT_EQ(testing::Compact(f), "-0.0");
}

}  // namespace
}  // namespace qjsvalue
