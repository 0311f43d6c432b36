// String, escaping, hex, Base64 and random helpers: the quoted cases byte for byte, then
// table-driven random inputs checked against properties and small reference models.
#include "foundation/text/strings.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "foundation/core/utf8.h"
#include "foundation/text/base64.h"
#include "foundation/text/escape.h"
#include "foundation/text/hex.h"
#include "foundation/text/random.h"
#include "support/json_check.h"

namespace {

using namespace utils;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Random byte strings weighted towards the characters that matter to escaping and hex.
std::string RandomText(std::mt19937& rng, size_t max_len) {
  static const std::vector<std::string> pieces = {"a",
                                                  "Z",
                                                  "0",
                                                  "9",
                                                  "f",
                                                  "F",
                                                  "g",
                                                  " ",
                                                  "\t",
                                                  "\r",
                                                  "\n",
                                                  "\b",
                                                  "\f",
                                                  "\x01",
                                                  "\x1f",
                                                  "\x7f",
                                                  "\"",
                                                  "\\",
                                                  "'",
                                                  "/",
                                                  "é",
                                                  "ÿ",
                                                  "Ā",
                                                  "中",
                                                  "😀",
                                                  "\xff",
                                                  "\xc3",
                                                  "\xe4\xb8",
                                                  "\xed\xa0\x80",
                                                  "\xc0\xaf",
                                                  "\xf4\x90\x80\x80",
                                                  "\0",
                                                  "=",
                                                  "+",
                                                  "-",
                                                  "_",
                                                  "x",
                                                  ",",
                                                  ";",
                                                  ".",
                                                  "K",
                                                  "k"};
  std::uniform_int_distribution<size_t> len(0, max_len);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  const size_t n = len(rng);
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 4 == 0)
      s += static_cast<char>(byte(rng));
    else
      s += pieces[pick(rng)];
  }
  return s;
}

// The text as the character walk reads it: invalid bytes become U+FFFD.
std::string Sanitized(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    AppendRune(out, d.rune);
    i += d.size;
  }
  return out;
}

// ---- Numbers ----

TEST(StrToNumSuffix, QuotedCases) {
  EXPECT_EQ(StrToNumSuffix("10K", 1024), 10240);
  EXPECT_EQ(StrToNumSuffix("2m", 1000), 2000000);
  EXPECT_EQ(StrToNumSuffix("5", 1024), 5);
  EXPECT_EQ(StrToNumSuffix("K", 1024), 0);
  EXPECT_EQ(StrToNumSuffix("12X", 1024), 0);
  EXPECT_EQ(StrToNumSuffix("-3G", 1024), -3221225472LL);
  EXPECT_EQ(StrToNumSuffix("", 1024), 0);
  EXPECT_EQ(StrToNumSuffix("1g", 1024), 1073741824LL);
  EXPECT_EQ(StrToNumSuffix("+7k", 10), 70);
  // The number is 32-bit: beyond the range it is the nearest limit.
  EXPECT_EQ(StrToNumSuffix("99999999999", 1), 2147483647);
  EXPECT_EQ(StrToNumSuffix("-99999999999K", 2), -4294967296LL);
  EXPECT_EQ(StrToNumSuffix("0x10", 1), 0);  // decimal only
  EXPECT_EQ(StrToNumSuffix("1_0", 1), 0);
}

TEST(StrconvParse, BasesSignsUnderscoresAndLimits) {
  struct Case {
    const char* s;
    int base, bits;
    int64_t want;
    NumErr err;
  } cases[] = {
      {"0x10", 0, 32, 16, NumErr::None},
      {"0X1f", 0, 32, 31, NumErr::None},
      {"0b101", 0, 32, 5, NumErr::None},
      {"0o17", 0, 32, 15, NumErr::None},
      {"017", 0, 32, 15, NumErr::None},
      {"0", 0, 32, 0, NumErr::None},
      {"1_000", 0, 32, 1000, NumErr::None},
      {"0x_1F", 0, 32, 31, NumErr::None},
      {"-0x10", 0, 32, -16, NumErr::None},
      {"+5", 0, 32, 5, NumErr::None},
      {"abc", 0, 32, 0, NumErr::Syntax},
      {"", 0, 32, 0, NumErr::Syntax},
      {"-", 0, 32, 0, NumErr::Syntax},
      {"08", 0, 32, 0, NumErr::Syntax},
      {"0x", 0, 32, 0, NumErr::Syntax},
      {"_1", 0, 32, 0, NumErr::Syntax},
      {"1__0", 0, 32, 0, NumErr::Syntax},
      {"1_", 0, 32, 0, NumErr::Syntax},
      {"1_0", 10, 32, 0, NumErr::Syntax},
      {"--1", 0, 32, 0, NumErr::Syntax},
      {"2147483647", 0, 32, 2147483647, NumErr::None},
      {"2147483648", 0, 32, 2147483647, NumErr::Range},
      {"-2147483648", 0, 32, -2147483648LL, NumErr::None},
      {"-2147483649", 0, 32, -2147483648LL, NumErr::Range},
      {"9223372036854775807", 0, 64, INT64_MAX, NumErr::None},
      {"9223372036854775808", 0, 64, INT64_MAX, NumErr::Range},
      {"-9223372036854775808", 0, 64, INT64_MIN, NumErr::None},
      {"99999999999999999999999", 10, 64, INT64_MAX, NumErr::Range},
  };
  for (const Case& c : cases) {
    const NumParse<int64_t> r = StrconvParseInt(c.s, c.base, c.bits);
    EXPECT_EQ(r.value, c.want) << c.s;
    EXPECT_EQ(r.err, c.err) << c.s;
  }
  EXPECT_EQ(StrconvParseUint("-1", 0, 32).err, NumErr::Syntax);
  EXPECT_EQ(StrconvParseUint("4294967295", 0, 32).value, 4294967295u);
  const NumParse<uint64_t> over = StrconvParseUint("4294967296", 0, 32);
  EXPECT_EQ(over.value, 4294967295u);
  EXPECT_EQ(over.err, NumErr::Range);
  EXPECT_EQ(StrconvParseUint("18446744073709551615", 0, 64).value, UINT64_MAX);
  EXPECT_EQ(StrconvParseUint("18446744073709551616", 0, 64).err, NumErr::Range);
}

TEST(StrconvParse, RandomTextsAgreeWithStrtollWhereBothApply) {
  std::mt19937 rng(7);
  const char digits[] = "0123456789-+_xXbo ";
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const size_t n = rng() % 24;
    for (size_t i = 0; i < n; ++i) s += digits[rng() % (sizeof digits - 1)];
    const NumParse<int64_t> r = StrconvParseInt(s, 10, 64);
    // A plain decimal text of at most 18 digits: strtoll must agree exactly.
    const bool plain =
        !s.empty() && s.size() <= 19 &&
        s.find_first_not_of("0123456789", (s[0] == '-' || s[0] == '+') ? 1 : 0) == std::string::npos &&
        s.find_first_of("0123456789") != std::string::npos;
    if (plain) {
      EXPECT_EQ(r.err, NumErr::None) << s;
      EXPECT_EQ(r.value, std::strtoll(s.c_str(), nullptr, 10)) << s;
    } else if (r.err == NumErr::Syntax) {
      EXPECT_EQ(r.value, 0) << s;
    }
  }
}

// ---- Escaping ----

TEST(Escape, QuotedCases) {
  EXPECT_EQ(EscapeJsonStr("é中😀"), "é\\u4E2D\\uD83D\\uDE00");
  EXPECT_EQ(EscapeJsonStrSimple("é中😀"), "é中😀");
  EXPECT_EQ(EscapeJsonStrSimple("a\"b\\c\b\t\n\f\r/"), "a\\\"b\\\\c\\b\\t\\n\\f\\r/");
  EXPECT_EQ(EscapeJsonStr("a\"b\\c\b\t\n\f\r"), "a\\\"b\\\\c\\b\\t\\n\\f\\r");
  EXPECT_EQ(EscapeJsonStr("ÿĀ"), "ÿ\\u0100");
  EXPECT_EQ(EscapeJsonStr("\xff"), "\\uFFFD");
  EXPECT_EQ(EscapeJsonStrSimple("\xff"), "\xEF\xBF\xBD");
  EXPECT_EQ(EscapeSQLStr("it's 'x'"), "it''s ''x''");
  EXPECT_EQ(EscapeSQLStr("plain text"), "plain text");
  EXPECT_EQ(EscapeSQLStr("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(EscapeSQLStr(""), "");
}

// Mended: other control characters are escaped so that the JSON string stays valid.
TEST(Escape, OtherControlCharactersAsU00XX) {
  EXPECT_EQ(EscapeJsonStrSimple(std::string("\x01\x1f\x00", 3)), "\\u0001\\u001F\\u0000");
  EXPECT_EQ(EscapeJsonStr("\x0b"), "\\u000B");
  EXPECT_EQ(EscapeJsonStrSimple("\x7f"), "\x7f");  // DEL is valid inside a JSON string
}

TEST(Escape, RandomTextsGiveValidJsonThatDecodesToTheText) {
  std::mt19937 rng(1);
  for (int round = 0; round < 5000; ++round) {
    const std::string s = RandomText(rng, 40);
    const std::string want = Sanitized(s);
    for (const bool wide : {false, true}) {
      const std::string e = wide ? EscapeJsonStr(s) : EscapeJsonStrSimple(s);
      ASSERT_TRUE(ValidUTF8(e)) << testing::PrintToString(s);
      ASSERT_TRUE(testsupport::JsonChecker::Valid("\"" + e + "\"")) << testing::PrintToString(s);
      const std::optional<std::string> back = testsupport::JsonChecker::DecodeString(e);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, want) << testing::PrintToString(s);
      if (wide) {
        // Only characters below U+0100 stay unescaped.
        for (size_t i = 0; i < e.size();) {
          const DecodedRune d = DecodeRune(e, i);
          EXPECT_LT(d.rune, 0x100u);
          i += d.size;
        }
      }
    }
    const std::string sql = EscapeSQLStr(s);
    std::string collapsed;
    for (size_t i = 0; i < sql.size(); ++i) {
      collapsed += sql[i];
      if (sql[i] == '\'') {
        ASSERT_LT(i + 1, sql.size());
        ASSERT_EQ(sql[i + 1], '\'');
        ++i;
      }
    }
    EXPECT_EQ(collapsed, want);
  }
}

// ---- Hex ----

TEST(Hex, QuotedCases) {
  const Bytes b = {0x01, 0xAB};
  EXPECT_EQ(BufToHexStr(b, 0, " "), "01 AB ");
  EXPECT_EQ(BufToHexStr(b, 1, " "), "01 ");
  EXPECT_EQ(BufToHexStr(b, -1, ""), "01AB");
  EXPECT_EQ(BufToHexStr(b, 5, "-"), "01-AB-");
  EXPECT_EQ(BufToHexStr(Bytes{}, 0, " "), "");
  EXPECT_EQ(Binary2Hex(Bytes{0x00, 0x0f, 0xf0, 0xff}), "000FF0FF");
  EXPECT_EQ(Binary2Hex(std::string_view("AZ")), "415A");
  EXPECT_EQ(HexStrToBuf("0a 1B\r\n2"), (Bytes{0x0A, 0x1B}));
  EXPECT_EQ(HexStrToBuf("zz"), Bytes{});
  EXPECT_EQ(HexStrToBuf("\t0 a\n"), Bytes{0x0A});
  EXPECT_EQ(HexStrToBuf("0102zz03"), (Bytes{0x01, 0x02}));
  EXPECT_EQ(HexToInt("1f"), 31);
  EXPECT_EQ(HexToInt("1F"), 31);
  EXPECT_EQ(HexToInt(""), 0);
  EXPECT_EQ(HexToInt("FFFFFFFF"), -1);
  EXPECT_EQ(HexToInt("100000000"), 0);  // 32-bit arithmetic wraps
  EXPECT_EQ(HexToInt("G"), 16);         // not validated: 'G' - 'A' + 10
  EXPECT_EQ(HexToInt("0"), 0);
}

TEST(Hex, RangeByteFromHexStrStopsAndCountsTheRefusedByte) {
  std::vector<uint8_t> got;
  EXPECT_EQ(RangeByteFromHexStr("01 02 03",
                                [&](uint8_t b) {
                                  got.push_back(b);
                                  return true;
                                }),
            3);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
  got.clear();
  EXPECT_EQ(RangeByteFromHexStr("010203",
                                [&](uint8_t b) {
                                  got.push_back(b);
                                  return got.size() < 2;
                                }),
            2);
  // Only the space is removed: a tab ends the walk.
  EXPECT_EQ(RangeByteFromHexStr("01\t02", [](uint8_t) { return true; }), 1);
  EXPECT_EQ(RangeByteFromHexStr("0", [](uint8_t) { return true; }), 0);
}

TEST(Hex, RandomTextsDecodeTheLongestHexPrefix) {
  std::mt19937 rng(2);
  for (int round = 0; round < 5000; ++round) {
    Bytes bytes(rng() % 20);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Round trip, with white space and lower case mixed in.
    std::string hex = Binary2Hex(bytes);
    std::string noisy;
    for (char c : hex) {
      if (rng() % 5 == 0) noisy += " \t\r\n"[rng() % 4];
      noisy += (rng() % 2) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    ASSERT_EQ(HexStrToBuf(noisy), bytes) << noisy;
    ASSERT_EQ(BufToHexStr(bytes, 0, ""), hex);

    // Any text: the result re-encodes to the stripped text's prefix, and what follows is no pair.
    const std::string s = RandomText(rng, 30);
    const Bytes got = HexStrToBuf(s);
    std::string stripped;
    for (char c : s) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') stripped += c;
    }
    const std::string re = Binary2Hex(got);
    ASSERT_LE(re.size(), stripped.size());
    for (size_t i = 0; i < re.size(); ++i) {
      ASSERT_EQ(re[i], std::toupper(static_cast<unsigned char>(stripped[i]))) << testing::PrintToString(s);
    }
    if (stripped.size() >= re.size() + 2) {
      EXPECT_FALSE(std::isxdigit(static_cast<unsigned char>(stripped[re.size()])) &&
                   std::isxdigit(static_cast<unsigned char>(stripped[re.size() + 1])))
          << testing::PrintToString(s);
    }
    int handed = 0;
    const int limit = static_cast<int>(rng() % 5);
    const int n = RangeByteFromHexStr(s, [&](uint8_t) { return ++handed <= limit; });
    EXPECT_EQ(n, handed);
    (void)HexToInt(s);  // must not trap on any input (UBSan checks the arithmetic)
  }
}

// ---- Base64 ----

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(Base64Encode(B(plain)), coded);
    const Result<Bytes> d = Base64Decode(coded);
    EXPECT_TRUE(d.err.Ok()) << coded;
    EXPECT_EQ(Str(d.value), plain);
  }
  EXPECT_EQ(Base64Encode(Bytes{0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(Str(Base64Decode("Zm9v\r\nYmFy\n").value), "foobar");
}

TEST(Base64, RefusedTexts) {
  const std::pair<const char*, int> bad[] = {
      {"Z", 0},    {"Zg", 0},       {"Zg=", 3},  {"Zm9", 0},   {"Zm9v!", 4},   {"=", 0},
      {"Z===", 1}, {"Zg==Zg==", 4}, {"Zg=x", 2}, {"Zm 9v", 2}, {"Zg==\nx", 5},
  };
  for (const auto& [text, at] : bad) {
    const Result<Bytes> d = Base64Decode(text);
    EXPECT_EQ(d.err.Text(), "illegal base64 data at input byte " + std::to_string(at)) << text;
    EXPECT_TRUE(d.value.empty());
  }
}

TEST(Base64, RandomRoundTripsAndRandomTexts) {
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    Bytes bytes(rng() % 50);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const std::string coded = Base64Encode(bytes);
    ASSERT_EQ(coded.size() % 4, 0u);
    const Result<Bytes> d = Base64Decode(coded);
    ASSERT_TRUE(d.err.Ok());
    ASSERT_EQ(d.value, bytes);

    std::string s;
    const char alphabet[] = "ABCxyz019+/=\r\n!";
    for (size_t i = rng() % 16; i > 0; --i) s += alphabet[rng() % (sizeof alphabet - 1)];
    const Result<Bytes> r = Base64Decode(s);
    if (r.err.Ok()) {
      size_t chars = 0;
      for (char c : s) chars += (c != '\r' && c != '\n');
      ASSERT_EQ(chars % 4, 0u) << s;
      EXPECT_EQ(Base64Encode(r.value).size(), chars) << s;
    } else {
      EXPECT_TRUE(r.value.empty());
    }
  }
}

// ---- Splitting, cutting, comparing, filling ----

TEST(RangeStringSep2, QuotedCases) {
  std::vector<std::pair<int, std::string>> calls;
  auto collect = [&](int i, std::string_view p) {
    calls.emplace_back(i, std::string(p));
    return true;
  };
  EXPECT_EQ(RangeStringSep2("a,,b;", collect, ',', ';'), 3);
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{0, "a"}, {1, ""}, {2, "b"}}));
  calls.clear();
  EXPECT_EQ(RangeStringSep2("a,b", collect, ',', ';'), 2);
  EXPECT_EQ(calls.back(), (std::pair<int, std::string>{1, "b"}));
  calls.clear();
  EXPECT_EQ(RangeStringSep2("", collect, ',', ';'), 0);
  EXPECT_TRUE(calls.empty());
  int n = 0;
  EXPECT_EQ(RangeStringSep2(
                "a,b,c", [&](int, std::string_view) { return ++n > 5; }, ',', ';'),
            1);
  EXPECT_EQ(n, 1);
  calls.clear();
  EXPECT_EQ(RangeStringSep2(",中\xff", collect, ',', ','), 2);
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{0, ""}, {1, "中\xEF\xBF\xBD"}}));
  calls.clear();
  EXPECT_EQ(RangeStringSep2("x、y", collect, U'、', ','), 2);
  EXPECT_EQ(calls[1].second, "y");
}

TEST(CutPrefix, QuotedCases) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(CutPrefixByRune("abc/def/g", 0, false, '/'), (P{"abc", "/def/g"}));
  EXPECT_EQ(CutPrefixByRune("abc/def/g", 0, true, '/'), (P{"abc/", "def/g"}));
  EXPECT_EQ(CutPrefixByRune("a.b.c", 1, false, '.'), (P{"a.b", ".c"}));
  EXPECT_EQ(CutPrefixByRune("a.b.c", 1, true, '.'), (P{"a.b.", "c"}));
  EXPECT_EQ(CutPrefixByRune("a.b.c", 0, false, '#'), (P{"", "a.b.c"}));
  EXPECT_EQ(CutPrefixByRune("a.b.c", 2, false, '.'), (P{"", "a.b.c"}));
  EXPECT_EQ(CutPrefixByRune("/abc", 0, false, '/'), (P{"", "/abc"}));
  EXPECT_EQ(CutPrefixByRune("/abc", 0, true, '/'), (P{"/", "abc"}));
  EXPECT_EQ(CutPrefixByRune("中文：值", 0, false, U'：'), (P{"中文", "：值"}));
  EXPECT_EQ(CutPrefixFunc("ab1cd", false, [](char32_t r) { return r >= '0' && r <= '9'; }), (P{"ab", "1cd"}));
  EXPECT_EQ(CutNPrefixFunc("a1b2c3", 2, true, [](char32_t r) { return r >= '0' && r <= '9'; }),
            (P{"a1b2c3", ""}));
  EXPECT_EQ(CutNPrefixFunc("a1b2", -1, true, [](char32_t) { return true; }), (P{"", "a1b2"}));
}

TEST(GetBetweenSplitFill, QuotedCases) {
  EXPECT_EQ(GetBetween("x[1]y[2]", "[", "]", 0), "1");
  EXPECT_EQ(GetBetween("x[1]y[2]", "[", "]", 1), "2");
  EXPECT_EQ(GetBetween("x[1]y[2]", "[", "]", 2), "");
  EXPECT_EQ(GetBetween("x[1]y[2]", "[", "]", -1), "");
  EXPECT_EQ(GetBetween("<<a>><<b>>", "<<", ">>", 1), "b");
  EXPECT_EQ(GetBetween("[open", "[", "]", 0), "");
  EXPECT_EQ(GetBetween("abc", "", "", 1000000000), "");  // terminates at once
  EXPECT_EQ(GetBetween("a]b]c", "", "]", 1), "b");

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Split2Str("k=v=w", "="), (P{"k", "v=w"}));
  EXPECT_EQ(Split2Str("k", "="), (P{"k", ""}));
  EXPECT_EQ(Split2Str("", "="), (P{"", ""}));
  EXPECT_EQ(Split2Str("中文", ""), (P{"中", "文"}));
  EXPECT_EQ(Split2Str("a::b", "::"), (P{"a", "b"}));

  EXPECT_EQ(AddSuffixForWidth("ab", 5, ""), "ab   ");
  EXPECT_EQ(AddSuffixForWidth("ab", 7, "xyz"), "abxyzxy");
  EXPECT_EQ(AddSuffixForWidth("abcdef", 4, "-"), "abcdef");
  EXPECT_EQ(AddSuffixForWidth("ab", -3, "-"), "ab");
  EXPECT_EQ(AddSuffixForWidth("ab", 2, "-"), "ab");
}

TEST(CompareIgnoreCase, LowerCasedByteOrder) {
  EXPECT_EQ(CompareIgnoreCase("ABC", "abc"), 0);
  EXPECT_EQ(CompareIgnoreCase("a", "B"), -1);
  EXPECT_EQ(CompareIgnoreCase("b", "A"), 1);
  EXPECT_EQ(CompareIgnoreCase("ΑΒΓ", "αβγ"), 0);
  EXPECT_EQ(CompareIgnoreCase("", ""), 0);
  EXPECT_EQ(CompareIgnoreCase("", "a"), -1);
  const std::vector<std::string> list = {"Id", "NAME", "name"};
  EXPECT_EQ(StrIndexIgnoreCase("name", list), 1);
  EXPECT_EQ(StrIndexIgnoreCase("ID", list), 0);
  EXPECT_EQ(StrIndexIgnoreCase("x", list), -1);
  EXPECT_EQ(StrIndexIgnoreCase("x", std::span<const std::string>()), -1);
  EXPECT_EQ(StrIndexIgnoreCase("TIME", {"id", "time"}), 1);
}

TEST(TrimUtf8Buf, WholeValidCharactersOnly) {
  EXPECT_EQ(Str(TrimUtf8Buf(B("a中"), 3)), "a");
  EXPECT_EQ(Str(TrimUtf8Buf(B("a中"), 4)), "a中");
  EXPECT_EQ(Str(TrimUtf8Buf(B("ab\xff"
                              "cd"),
                            10)),
            "abcd");
  EXPECT_EQ(Str(TrimUtf8Buf(B("abc"), 0)), "");
  EXPECT_EQ(Str(TrimUtf8Buf(B("abc"), -5)), "");
  // Overlong, surrogate, beyond U+10FFFF and truncated sequences are dropped byte by byte.
  EXPECT_EQ(Str(TrimUtf8Buf(B("\xc0\xaf"
                              "x\xed\xa0\x80y\xf4\x90\x80\x80z\xe4\xb8"),
                            100)),
            "xyz");
}

TEST(TrimUtf8Buf, RandomInputsGiveValidTextWithinTheLimit) {
  std::mt19937 rng(4);
  for (int round = 0; round < 5000; ++round) {
    const std::string s = RandomText(rng, 30);
    const int max = static_cast<int>(rng() % 40) - 2;
    const Bytes out = TrimUtf8Buf(B(s), max);
    const std::string text = Str(out);
    EXPECT_LE(static_cast<int>(out.size()), std::max(max, 0));
    EXPECT_TRUE(ValidUTF8(text)) << testing::PrintToString(s);
  }
}

// ---- Random texts ----

TEST(RandomTexts, AlphabetsAndCounts) {
  const std::pair<std::string (*)(int), std::string_view> fns[] = {
      {RandHexString, "0123456789ABCDEF"},
      {RandNumStringWithout4, "012356789"},
      {RandKeyString, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const auto& [fn, alphabet] : fns) {
    EXPECT_EQ(fn(0), "");
    EXPECT_EQ(fn(-3), "");
    const std::string s = fn(5000);
    ASSERT_EQ(s.size(), 5000u);
    std::set<char> seen(s.begin(), s.end());
    EXPECT_EQ(seen.size(), alphabet.size());  // every character drawn, none outside
    for (char c : seen) EXPECT_NE(alphabet.find(c), std::string_view::npos);
  }
  for (int i = 0; i < 1000; ++i) {
    const int64_t v = RandInt63n(255);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 255);
  }
  EXPECT_EQ(RandInt63n(0), 0);
}

TEST(RandomTexts, ConcurrentDraws) {
  std::vector<std::thread> threads;
  std::vector<std::string> out(8);
  for (size_t t = 0; t < out.size(); ++t) {
    threads.emplace_back([&out, t] {
      for (int i = 0; i < 200; ++i) out[t] += RandKeyString(8);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(out.begin(), out.end());
  EXPECT_EQ(distinct.size(), out.size());
}

}  // namespace
