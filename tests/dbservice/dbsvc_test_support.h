// Small helpers of the database resource service tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "wrapper/super_value.h"

namespace dbsvctest {

// The parsed JSON text; a parse error fails the test.
inline wrapper::SuperValue Json(std::string_view text) {
  auto [v, err] = wrapper::NewSVFromBuf(text);
  EXPECT_FALSE(err) << err.Text() << ": " << text;
  return v;
}

}  // namespace dbsvctest
