#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/core/utf8.h"
#include "value/json_escape.h"

namespace QjCommonLib {
namespace {

std::string Escape(std::string_view s, bool ascii) {
  std::string out;
  EscapeJsonbyte(s, ascii, out);
  return out;
}

TEST(EscapeJsonbyte, EscapesByCharacter) {
  struct Case {
    std::string in;
    std::string ascii;  // non-ASCII escaped
    std::string utf8;   // UTF-8 kept
  };
  const Case cases[] = {
      {"a\t\xC3\xA9", "a\\t\\u00E9", "a\\t\xC3\xA9"},
      {"\"\\", "\\\"\\\\", "\\\"\\\\"},
      {"\b\f\n\r", "\\b\\f\\n\\r", "\\b\\f\\n\\r"},
      // Other control characters as \u00XX so that the text is valid JSON (BEL and VT too).
      {std::string("\x01\x07\x0B\x1F", 4), "\\u0001\\u0007\\u000B\\u001F", "\\u0001\\u0007\\u000B\\u001F"},
      {std::string("\0", 1), "\\u0000", "\\u0000"},
      {"/\x7F", "/\x7F", "/\x7F"},
      // Above U+FFFF: a surrogate pair.
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      // A byte that begins no valid sequence is U+FFFD.
      {"x\xFFy", "x\\uFFFDy", "x\xEF\xBF\xBDy"},
      {"\xE4\xB8\xAD", "\\u4E2D", "\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.in, true), c.ascii) << c.in;
    EXPECT_EQ(Escape(c.in, false), c.utf8) << c.in;
  }
}

TEST(EscapeJsonbyte, AppendsToTheDestination) {
  std::string out = "pre:";
  EscapeJsonbyte("a\"", true, out);
  EXPECT_EQ(out, "pre:a\\\"");
}

TEST(UnEscapeStr, ResolvesEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\u00e9", "\xC3\xA9"},
      {"\\u41z", "Az"},
      {"\\u00411", "A1"},
      {"\\uZ", "uZ"},
      {"\\q", "\\q"},
      {"\\U0001F600", "\\U0001F600"},
      {"end\\", "end\\"},
      {"\\\"\\'\\/\\\\", "\"'/\\"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\u", "u"},
      {"\\u4", "\x04"},
      // Surrogate pairs combine; a lone half is U+FFFD.
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"\\ud83d\\ude00!", "\xF0\x9F\x98\x80!"},
      {"\\uD83Dx", "\xEF\xBF\xBDx"},
      {"\\uDE00\\uD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\\uD83D\\u0041", "\xEF\xBF\xBD" "A"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(UnEscapeStr(raw), want) << raw;
}

TEST(UnEscapeStr, ReadsBackWhatEscapingWrote) {
  const std::string texts[] = {
      std::string("ctl\x01\x07\x0B\x1F\x7F", 9), "quote\" back\\ slash/", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
      "tab\tnl\ncr\r", std::string("nul\0end", 7)};
  for (const std::string& t : texts) {
    EXPECT_EQ(UnEscapeStr(Escape(t, true)), t);
    EXPECT_EQ(UnEscapeStr(Escape(t, false)), t);
  }
}

// Every byte at every place of a text long enough to be scanned eight bytes a step: only the
// printable ASCII characters other than the quote and the backslash may stand alone.
TEST(IsJsonStringText, EveryLoneByteAtEveryPlace) {
  for (size_t at = 0; at < 17; ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string s(17, 'a');
      s[at] = static_cast<char>(b);
      const bool plain = b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
      ASSERT_EQ(IsJsonStringText(s), plain) << "byte " << b << " at " << at;
    }
  }
}

// A multi-byte character counts as valid exactly when the system's UTF-8 decoder reads it as one.
TEST(IsJsonStringText, Utf8SequencesAsTheDecoderReadsThem) {
  for (int b0 = 0x80; b0 < 0x100; ++b0) {
    for (int b1 = 0; b1 < 0x100; ++b1) {
      for (const int b2 : {0x41, 0x80, 0xBF, 0xC0}) {
        for (const int b3 : {0x80, 0xBF, 0x22}) {
          const std::string seq = {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
                                   static_cast<char>(b3)};
          for (const std::string& s : {"x" + seq + "y", std::string("12345678") + seq, seq.substr(0, 2)}) {
            const bool valid = utils::ValidUTF8(s) && std::none_of(s.begin(), s.end(), [](char c) {
                                 return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
                               });
            ASSERT_EQ(IsJsonStringText(s), valid) << b0 << " " << b1 << " " << b2 << " " << b3;
          }
        }
      }
    }
  }
}

TEST(Binary2Hex, UpperCaseTwoDigitsPerByte) {
  std::string out;
  Binary2Hex(std::string("\x0A\xFF\x00", 3), out);
  EXPECT_EQ(out, "0AFF00");
  Binary2Hex("\x01", out);
  EXPECT_EQ(out, "0AFF0001");
}

}  // namespace
}  // namespace QjCommonLib
