// Small helpers of the database resource service tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "plugins/plugin_fixture.h"
#include "wrapper/super_value.h"

namespace dbsvctest {

// The parsed JSON text; a parse error fails the test.
inline wrapper::SuperValue Json(std::string_view text) {
  auto [v, err] = wrapper::NewSVFromBuf(text);
  EXPECT_FALSE(err) << err.Text() << ": " << text;
  return v;
}

// The host's, the plug-in and the database plug-ins' modules, once per test binary.
inline void InitDBModules() { plugtest::InitModules(); }

}  // namespace dbsvctest
