// Small text helpers: numbers with a unit suffix, strict integer texts, splitting and cutting,
// case-insensitive comparison, filling to a width and trimming bytes to whole UTF-8 characters.
// All are pure functions and none fails: a text that is not a number gives 0, a search that finds
// nothing gives -1, an empty text or the unchanged text.
//
// Texts are UTF-8. The functions said to work on characters read a byte that does not begin a
// valid sequence as U+FFFD, and the pieces they build from characters are written back in UTF-8
// (so such a byte comes out as U+FFFD). The others work on bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/variant/variant.h"
#include "platform/text/trim.h"

namespace utils {

// ---- Integer texts, in the manner of strconv.ParseInt / ParseUint ----

enum class NumErr : uint8_t { None, Syntax, Range };

template <class T>
struct NumParse {
  T value = 0;
  NumErr err = NumErr::None;
};

// base 2 to 36, or 0: the base follows the prefix (0x/0X 16, 0b/0B 2, 0o/0O or a leading 0 8,
// else 10) and underscores may separate digits. bits 1 to 64. A syntax error gives 0; a value
// beyond the range gives the nearest limit with NumErr::Range. The signed form takes one
// optional '+' or '-'.
NumParse<uint64_t> StrconvParseUint(std::string_view s, int base, int bits);
NumParse<int64_t> StrconvParseInt(std::string_view s, int base, int bits);

// A text of two or more bytes ending in K/k, M/m or G/g is the number before that letter times
// unit, unit² or unit³; any other text is the number itself times 1. The number is a decimal
// 32-bit signed integer (optional sign; beyond the range the nearest limit; not a number 0). The
// product is 64-bit and wraps on overflow.
int64_t StrToNumSuffix(std::string_view s, int64_t unit);

// ---- Splitting and cutting ----

// Walks the characters of s; at each character equal to sep1 or sep2 hands (counter, the piece
// before it, possibly empty) to fn and counts the call; stops when fn answers false. Characters
// after the last separator form a last piece (fn's answer then no longer matters). Returns the
// number of calls. A separator at the very end gives no empty last piece.
int RangeStringSep2(std::string_view s, const std::function<bool(int, std::string_view)>& fn, char32_t sep1,
                    char32_t sep2);

// (text before the first sep, text after it); without sep (s, ""). An empty sep cuts after the
// first UTF-8 character; an empty s gives ("", "").
std::pair<std::string, std::string> Split2Str(std::string_view s, std::string_view sep);

// Works on characters. The prefix collects characters until test answers true for one; with
// include that character ends the prefix and the rest follows it, else the rest begins with it.
// When no character passes, or the first one passes with include false: ("", s).
std::pair<std::string, std::string> CutPrefixFunc(std::string_view s, bool include,
                                                  const std::function<bool(char32_t)>& test);
// As CutPrefixFunc, cutting at the passing character numbered n (from 0).
std::pair<std::string, std::string> CutNPrefixFunc(std::string_view s, int n, bool include,
                                                   const std::function<bool(char32_t)>& test);
// As CutNPrefixFunc, cutting at occurrence n (from 0) of ch.
std::pair<std::string, std::string> CutPrefixByRune(std::string_view s, int n, bool include, char32_t ch);

// Byte-based: the text inside the marker pair n (from 0), each search for the next pair starting
// after the previous closing marker; "" when there is no such pair.
std::string GetBetween(std::string_view s, std::string_view open, std::string_view close, int n);

// s with every occurrence of from (not empty) replaced by to, scanning left to right; the
// replacement text is not scanned again.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);

// ---- Comparing and filling ----

// -1, 0 or 1 by byte-wise comparison of the lower-cased texts (Unicode simple lower case).
int CompareIgnoreCase(std::string_view a, std::string_view b);
// Index of the first element equal to s ignoring case, else -1.
int StrIndexIgnoreCase(std::string_view s, std::span<const std::string> list);
int StrIndexIgnoreCase(std::string_view s, std::initializer_list<std::string_view> list);

// Byte-based: s followed by the first (width - length) bytes of fill repeated; an empty fill is one
// space; a text at least as long as the width comes back whole.
std::string AddSuffixForWidth(std::string_view s, int width, std::string_view fill);

// A new byte list of the valid UTF-8 characters of bytes (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) in order, at most max bytes long, up to the first
// character that does not fit. Bytes that begin no valid, complete sequence are dropped.
Bytes TrimUtf8Buf(std::span<const uint8_t> bytes, int max);

// s without the leading and trailing bytes that occur in cutset (ASCII cut sets only).
using platform::text::Trim;

}  // namespace utils
