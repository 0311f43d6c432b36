// Small helpers of the database resource service tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "dbservice/dbservice_module.h"
#include "plugins/plugin_fixture.h"
#include "wrapper/super_value.h"

namespace dbsvctest {

// The parsed JSON text; a parse error fails the test.
inline wrapper::SuperValue Json(std::string_view text) {
  auto [v, err] = wrapper::NewSVFromBuf(text);
  EXPECT_FALSE(err) << err.Text() << ": " << text;
  return v;
}

// The host's and the plug-in modules, then the database plug-ins' module, once per test binary.
inline void InitDBModules() {
  static const bool done = [] {
    plugtest::InitModules();
    plgdb::RegisterModule();
    return true;
  }();
  (void)done;
}

}  // namespace dbsvctest
