// Tree comparison of the binary codec fuzz targets: equality that lets date-times differ below
// the millisecond, the precision they are written in. Day counts before 1899-12-30 do not convert
// back to the same day (their fraction counts forward from midnight, the whole days toward zero),
// so those are not compared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "foundation/text/hex.h"
#include "value/qj_value.h"

namespace qjsvalue::fuzzing {

[[noreturn]] inline void Fail(const char* what, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, utils::Binary2Hex(a).c_str(), utils::Binary2Hex(b).c_str());
  std::abort();
}

inline bool Same(QjValue* a, QjValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Type() != b->Type()) return false;
  if (a->Type() == KindDateTime) {
    if (a->DoubleV() < 1) return true;
    const utils::Duration d = a->GoTime().Sub(b->GoTime());
    return d <= utils::Millisecond && d >= -utils::Millisecond;
  }
  if (a->Type() == KindObject) {
    if (a->Count() != b->Count()) return false;
    for (size_t i = 0; i < a->Count(); ++i)
      if (a->Members()[i].K != b->Members()[i].K || !Same(a->Members()[i].V, b->Members()[i].V)) return false;
    return true;
  }
  if (a->Type() == KindArray) {
    if (a->Count() != b->Count()) return false;
    for (size_t i = 0; i < a->Count(); ++i)
      if (!Same(a->Elements()[i], b->Elements()[i])) return false;
    return true;
  }
  return a->Equal(b);
}

}  // namespace qjsvalue::fuzzing
