// Small helpers of the database resource service tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "plugins/plugin_fixture.h"
#include "support/sv_json.h"
#include "wrapper/super_value.h"

namespace dbsvctest {

using testsupport::Json;

// The host's, the plug-in and the database plug-ins' modules, once per test binary.
inline void InitDBModules() { plugtest::InitModules(); }

}  // namespace dbsvctest
