// The JSON reader's number step of number_parse.h (ReadJsonNumber), defined inline: it is the
// reader's innermost step, run once per number of a document, so the token's scan, its value and
// the reader's node share registers instead of passing through a call and a record in memory.
// Only the correctly rounded conversion of digits that are no exact double stays out of line.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "value/number_parse_pow5.h"

namespace QjCommonLib {

struct JsonNumber;

namespace internal {

// The correctly rounded double of w times 10^q (w > 0) from the strict parser, through a text of
// the digits (number_parse.cpp): where neither of DecimalValue's paths decides.
double StrictValueOfDigits(uint64_t w, int64_t q);

// Positions (sign included) of an integer read on the fast paths.
inline constexpr size_t kFastPositions = 18;
inline constexpr uint64_t k10Pow15 = 1000000000000000;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten that are exact doubles.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

struct Product {
  uint64_t high;
  uint64_t low;
};

inline Product Multiply(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else  // 32-bit targets: four 32-bit products
  const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32, b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
#endif
}

// The double nearest to w * 10^q (w > 0) from 128 bits of 5^q (Eisel and Lemire's method).
// The product's top 128 bits fall short of the exact value by less than 2 units of their last
// bit, so the result is decided unless the bits below the rounding bit lie within 2 units of a
// rounding step (an exact or a halfway value). There, and below the normal range or above the
// finite one, it answers false and the caller asks the full parser.
inline bool NearestDouble(uint64_t w, int q, double& out) {
  if (q < kMinPow5 || q > kMaxPow5) return false;
  const int lz = std::countl_zero(w);
  w <<= lz;
  const Pow5& t = kPow5[q - kMinPow5];
  const Product first = Multiply(w, t.high);
  uint64_t low = first.low;
  uint64_t high = first.high;
  // The lower half of the power adds at most 1 to high. When the bits of high below the rounding
  // bit are neither 0 nor within 1 of all ones, that 1 changes neither the rounded value nor the
  // exponent, and the check below passes either way: the second product is needed only there.
  const uint64_t first_below_mask = (uint64_t{1} << ((high >> 63) + 9)) - 1;
  const uint64_t first_below = high & first_below_mask;
  if (first_below == 0 || first_below >= first_below_mask - 1) {
    const Product second = Multiply(w, t.low);
    low = first.low + second.high;
    high = first.high + (low < first.low ? 1 : 0);
  }
  const int upper = static_cast<int>(high >> 63);
  const int shift = upper + 9;  // bits of high below the double's 53 and the rounding bit
  const uint64_t below_mask = (uint64_t{1} << shift) - 1;
  const uint64_t below = high & below_mask;
  if ((below == 0 && low < 2) || (below == below_mask && low > ~uint64_t{0} - 2)) return false;
  const uint64_t rounded = ((high >> shift) + 1) >> 1;  // never exactly halfway here
  const bool carry = rounded == uint64_t{1} << 53;
  const int exponent = ((217706 * q) >> 16) + 63 + upper - lz + 1023 + (carry ? 1 : 0);
  if (exponent <= 0 || exponent >= 0x7FF) return false;
  const uint64_t fraction = (carry ? rounded >> 1 : rounded) & ((uint64_t{1} << 52) - 1);
  out = std::bit_cast<double>((static_cast<uint64_t>(exponent) << 52) | fraction);
  return true;
}

// w times 10^q, correctly rounded: one exact operation when w and the power of ten are exact
// doubles, else from 128 bits of the power, else (rarely) the strict parser.
inline double DecimalValue(uint64_t w, int64_t q) {
  if (w <= (uint64_t{1} << 53) && q >= -22 && q <= 22)
    return q >= 0 ? static_cast<double>(w) * kPow10[q] : static_cast<double>(w) / kPow10[-q];
  if (w == 0) return 0;
  double v;
  if (q >= kMinPow5 && q <= kMaxPow5 && NearestDouble(w, static_cast<int>(q), v)) return v;
  return StrictValueOfDigits(w, q);
}

// Eight bytes read in little-endian order (the first byte lowest): the high bit of each byte
// that is no ASCII digit. Carries and borrows only spill from such bytes into later ones, so the
// lowest bit set marks the first byte that is no digit.
inline uint64_t NonDigits(uint64_t v) {
  return (v | (v + 0x4646464646464646u) | (v - 0x3030303030303030u)) & 0x8080808080808080u;
}
// The value of eight ASCII digits so read, the first byte the most significant.
inline uint64_t EightDigitsValue(uint64_t v) {
  v -= 0x3030303030303030u;
  v = v * 10 + (v >> 8);  // pairs of digits
  return (((v & 0x000000FF000000FFu) * 0x000F424000000064u) + (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >> 32;
}

// Accumulates the digits at s into d, eight bytes at a time while eight bytes are left.
struct DigitRun {
  const char* end;
  uint64_t d;
};
[[gnu::always_inline]] inline DigitRun Digits(const char* s, const char* end, uint64_t d) {
  static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  if constexpr (std::endian::native == std::endian::little) {
    while (end - s >= 8) {
      uint64_t v;
      std::memcpy(&v, s, 8);
      const uint64_t stop = NonDigits(v);
      if (stop == 0) {
        d = d * 100000000 + EightDigitsValue(v);
        s += 8;
        continue;
      }
      const int n = std::countr_zero(stop) / 8;  // digits before the first other byte
      if (n == 0) return {s, d};
      // The n digits moved to the end of the eight, behind zeros.
      const int gap = 8 * (8 - n);
      return {s + n, d * kScale[n] + EightDigitsValue((v << gap) | (0x3030303030303030u >> (64 - gap)))};
    }
  }
  while (s != end && IsDigit(*s)) d = d * 10 + static_cast<uint64_t>(*s++ - '0');
  return {s, d};
}

// A number token as ReadJsonNumber takes it: its digits w times 10^q.
struct DecimalToken {
  const char* end;
  uint64_t w;
  int q;
  bool minus;
  bool decimal;  // with a point or an exponent
};

[[gnu::always_inline]] inline bool ScanJsonNumber(const char* p, const char* end, DecimalToken& t) {
  const char* s = p;
  t.minus = s != end && *s == '-';
  if (t.minus) ++s;
  const char* digits = s;
  DigitRun run = Digits(s, end, 0);
  s = run.end;
  size_t count = static_cast<size_t>(s - digits);
  if (count == 0) return false;
  int frac = 0;
  t.decimal = false;
  if (s != end && *s == '.') {
    const char* f = ++s;
    run = Digits(s, end, run.d);
    s = run.end;
    frac = static_cast<int>(s - f);
    if (frac == 0) return false;
    count += static_cast<size_t>(frac);
    t.decimal = true;
  }
  int exp = 0;
  if (s != end && (*s | 0x20) == 'e') {
    ++s;
    const bool exp_minus = s != end && *s == '-';
    if (s != end && (*s == '-' || *s == '+')) ++s;
    const char* e = s;
    for (; s != end && IsDigit(*s); ++s)
      if (exp < 100000) exp = exp * 10 + (*s - '0');  // beyond any double: the strict parser decides
    if (s == e) return false;
    if (exp_minus) exp = -exp;
    t.decimal = true;
  }
  if (s != end && (IsDigit(*s) || *s == '.' || *s == '+' || *s == '-' || (*s | 0x20) == 'e')) return false;
  if (count > (t.decimal ? 19 : kFastPositions)) return false;
  t.end = s;
  t.w = run.d;
  t.q = exp - frac;
  return true;
}

}  // namespace internal

[[gnu::always_inline]] inline bool ReadJsonNumber(const char* p, const char* end, JsonNumber& out) {
  internal::DecimalToken t;
  if (!internal::ScanJsonNumber(p, end, t)) return false;
  out.end = t.end;
  out.integer = !t.decimal;
  if (!t.decimal) {
    out.i = t.minus ? -static_cast<int64_t>(t.w) : static_cast<int64_t>(t.w);
  } else {
    const double v = internal::DecimalValue(t.w, t.q);
    out.d = t.minus ? -v : v;
    uint64_t w = t.w;
    if (w >= internal::k10Pow15)
      while (w % 10 == 0) w /= 10;
    out.short_kept = w == 0 || (w < internal::k10Pow15 && std::isnormal(out.d));
  }
  return true;
}

}  // namespace QjCommonLib
