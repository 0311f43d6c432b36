// Helpers of the value-tree tests: reading a document that must parse, and writing a node.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizers' own allocator
#endif

#include <cstddef>
#include <string>
#include <string_view>

#include "value/json_reader.h"
#include "value/json_writer.h"

namespace qjsvalue::testing {

inline ValueRef Parse(std::string_view json) {
  JsonResult r = NewValueFromJson(json, true, true);
  EXPECT_TRUE(r.err.Ok()) << json << ": " << (r.err ? r.err.Text() : "");
  return r.value;
}

inline std::string Compact(QjValue* n, JsonEscapeStyle style = EscapeUtf8, bool slash_dates = true) {
  std::string out;
  Value2Json(n, style, slash_dates, out);
  return out;
}

inline std::string Compact(const ValueRef& n) { return Compact(n.get()); }

// Heap bytes the process has allocated and not freed.
inline size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace qjsvalue::testing
