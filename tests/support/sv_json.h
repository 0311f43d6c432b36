// A JSON text as a SuperValue for tests: a text that does not parse fails the test and is named.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "wrapper/super_value.h"

namespace testsupport {

inline wrapper::SuperValue Json(std::string_view text) {
  auto [v, err] = wrapper::NewSVFromBuf(text);
  EXPECT_TRUE(err.Ok()) << err.Text() << ": " << text;
  return v;
}

}  // namespace testsupport
