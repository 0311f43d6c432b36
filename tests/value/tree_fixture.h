// Helpers of the value-tree tests: reading a document that must parse, and writing a node.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace qjsvalue::testing
