#include "host/facts/build_info.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/config/flag_set.h"
#include "host/placeholders/uptime_ticker.h"
#include "support/eventually.h"

namespace {

TEST(BuildInfo, BuildTimeDebugModeAndAppName) {
  EXPECT_EQ(plgbase::BuildTime().size(), 14u);
  EXPECT_EQ(plgbase::BuildTime().find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(plgbase::DebugModeText(), std::to_string(PLGHOST_EXPECTED_DEBUG_MODE));
  EXPECT_EQ(plgbase::DebugMode(), PLGHOST_EXPECTED_DEBUG_MODE);

  utils::SetCommandLineArgs(std::vector<std::string>{"/opt/gw/bin/plghost", "-plgs=a"});
  EXPECT_EQ(plgbase::AppName(), "plghost");
  EXPECT_EQ(plgbase::AppRoot(), "/opt/gw/bin");
  utils::SetCommandLineArgs(std::vector<std::string>{""});
  EXPECT_EQ(plgbase::AppName(), ".");
}

TEST(UptimeTicker, CountsSecondsOnceStartedAndStops) {
  EXPECT_EQ(PrjHttpUtils::RunSecs(), 0);
  PrjHttpUtils::RunTicker();
  PrjHttpUtils::RunTicker();  // later calls start nothing more
  EXPECT_TRUE(testsupport::Eventually([] { return PrjHttpUtils::RunSecs() >= 1; }));
  PrjHttpUtils::StopTicker();
  const int64_t stopped = PrjHttpUtils::RunSecs();
  EXPECT_GE(stopped, 1);
}

}  // namespace
