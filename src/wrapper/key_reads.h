// wrapper::KeyReadRecorder: a record of the member names looked up through SuperValue, for the
// test that walks the creator registry (tests/plugins/declared_keys_test.cpp: every key a type
// reads is one its declaration names). Off, at the cost of one relaxed load per look-up, unless
// a recorder lives; one recorder at a time, fed from every thread.
//
// Each look-up by name (ValueByName and the readers built on it), by path (ValueByPath and the
// readers that take a dotted path) and each walk over an object's members (Range, noted as "*")
// is kept as the node it was asked of and the name or path asked for, found or not.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "value/qj_value.h"

namespace wrapper {

struct KeyRead {
  const qjsvalue::QjValue* node = nullptr;
  std::string key;  // a member name, a dotted path, or "*" for a walk over every member
};

class KeyReadRecorder {
 public:
  KeyReadRecorder();
  ~KeyReadRecorder();
  KeyReadRecorder(const KeyReadRecorder&) = delete;
  KeyReadRecorder& operator=(const KeyReadRecorder&) = delete;

  // What was read since the last Take (or the start).
  std::vector<KeyRead> Take();

  void Note(const qjsvalue::QjValue* node, std::string_view key);

 private:
  std::mutex mu_;
  std::vector<KeyRead> reads_;  // guarded by mu_
};

namespace key_reads {
extern std::atomic<KeyReadRecorder*> active;
inline void Note(const qjsvalue::QjValue* node, std::string_view key) {
  if (KeyReadRecorder* r = active.load(std::memory_order_relaxed); r != nullptr && node != nullptr) r->Note(node, key);
}
}  // namespace key_reads

}  // namespace wrapper
