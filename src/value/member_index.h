// MemberIndex: finds the member of an object that a reader is filling, so that reading a map whose
// keys may repeat takes time linear in its size. The readers keep the rule for repeated keys
// (the later value goes to the earlier member's place) by asking for the member before adding one.
//
// Contract: one index serves one object whose keys are plain text (marked unescaped) while members
// are only appended or changed in place, never removed; keys are compared byte for byte and the
// first member of a key is the one found. Small objects are searched directly; from
// kDirectMembers members on, an index of the keys is built once and kept up to date with what was
// appended since (members appended by other means, such as a merge, are taken in too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "value/qj_value.h"

namespace qjsvalue {

class MemberIndex {
 public:
  static constexpr size_t kDirectMembers = 16;

  // The position of the first member of obj under key, or -1.
  int Find(const QjValue& obj, std::string_view key);

 private:
  std::unordered_map<std::string_view, uint32_t> positions_;  // keys point into the members' keys
  size_t indexed_ = 0;                                         // members taken into positions_
};

}  // namespace qjsvalue
