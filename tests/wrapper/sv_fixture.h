// Helpers of the SuperValue tests: a handle on a document that must parse, and its compact JSON
// with UTF-8 kept.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "value/json_writer.h"
#include "wrapper/super_value.h"

namespace wrapper::testing {

inline SuperValue SV(std::string_view json) {
  auto [v, err] = NewSVFromBuf(json);
  EXPECT_TRUE(err.Ok()) << json << ": " << (err ? err.Text() : "");
  return v;
}

inline std::string Json(const SuperValue& v) {
  std::string out;
  qjsvalue::Value2Json(v.val(), qjsvalue::EscapeUtf8, true, out);
  return out;
}

}  // namespace wrapper::testing
