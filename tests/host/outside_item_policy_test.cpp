// The rule for items from outside the configuration files: restricted types by name, through
// "conf.type", and by what an id holds now; batches refused by their first refused item.
#include "host/outside_item_policy.h"

#include <gtest/gtest.h>

#include "host/plug_items.h"
#include "host/plug_registry.h"
#include "host_fixture.h"

namespace {

using wrapper::SuperValue;

SuperValue Json(std::string_view text) { return wrapper::NewSVFromBuf(text).value; }

std::string RefusalOf(std::string_view item) { return plgbase::CheckOutsideItem(Json(item)).Text(); }

TEST(OutsideItemPolicy, RestrictedTypesByName) {
  const char* restricted[] = {"core.shellrunner",        "core.shellrunner.v0",        "net.http.cmd.clt",
                              "core.http.cmd.clt",       "core.http.cmd.wsclt",        "plg.fileloader",
                              "net.http.fileupload",     "http.cmd.upload",            "core.sflogger.filelogger",
                              "core.sflogger.filelogger.v0", "core.fatal.log",         "core.fatal.log.v0",
                              "db.base",                 "db.datasource",              "db.helper",
                              "net.http.filesvr",        "http.cmd.filesvr",           "core.shell.filelist.v0"};
  for (const char* type : restricted) {
    EXPECT_TRUE(plgbase::IsOutsideRestrictedType(type)) << type;
    EXPECT_EQ(RefusalOf(R"({"id":"x","type":")" + std::string(type) + R"("})"),
              std::string("[") + type + "]类型的插件不能由命令消息配置");
    // The load path falls back to "conf.type"; so does the rule.
    EXPECT_EQ(RefusalOf(R"({"id":"x","conf":{"type":")" + std::string(type) + R"("}})"),
              std::string("[") + type + "]类型的插件不能由命令消息配置");
  }
  // Types that only move data, near-misses of restricted names, and the empty type.
  for (const char* type : {"core.iochannel", "core.subscriber", "net.tcpsvr", "http.cmd.wssvr", "core.cmd",
                           "net.http.plgctrl", "NONE", "", "core.shellrunner ", "Core.ShellRunner"}) {
    EXPECT_FALSE(plgbase::IsOutsideRestrictedType(type)) << type;
  }
  // Without an id the load path skips the item, so there is nothing to refuse.
  EXPECT_EQ(RefusalOf(R"({"type":"core.shellrunner","conf":{"cmd-line":"id"}})"), "");
}

TEST(OutsideItemPolicy, AnIdHoldingARestrictedPluginIsOutOfReach) {
  // The host's own tests link no plug-in modules: a fake stands in under a restricted name.
  static const auto stats = hosttest::RegisterFake("core.fatal.log");
  const std::string id = "outside-held";
  ASSERT_FALSE(plgbase::PlgCheckReloadFromJSON(Json(R"({"id":")" + id + R"(","type":"core.fatal.log"})")).err);
  const std::string refusal = "[core.fatal.log]类型的插件不能由命令消息配置";
  for (const char* type : {"NONE", "", "core.iochannel"}) {
    EXPECT_EQ(RefusalOf(R"({"id":")" + id + R"(","type":")" + type + R"("})"), refusal) << type;
  }
  // Configuring it under its own type is refused by the type already; other ids stay free.
  EXPECT_EQ(RefusalOf(R"({"id":"outside-free","type":"NONE"})"), "");
  ASSERT_FALSE(plgbase::PlgCheckReloadFromJSON(Json(R"({"id":")" + id + R"(","type":"NONE"})")).err);
  EXPECT_EQ(RefusalOf(R"({"id":")" + id + R"(","type":"NONE"})"), "");
}

TEST(OutsideItemPolicy, BatchesAnswerTheirFirstRefusal) {
  struct Case {
    const char* batch;
    const char* refusal;
  };
  const Case cases[] = {
      {R"([])", ""},
      {R"([{"id":"a","type":"core.iochannel"},{"id":"b","type":"core.subscriber"}])", ""},
      {R"([{"id":"a","type":"core.iochannel"},{"id":"b","type":"plg.fileloader"},{"id":"c","type":"db.base"}])",
       "[plg.fileloader]类型的插件不能由命令消息配置"},
      // An object's member values are its items.
      {R"({"one":{"id":"a","type":"core.iochannel"},"two":{"id":"b","type":"http.cmd.upload"}})",
       "[http.cmd.upload]类型的插件不能由命令消息配置"},
  };
  for (const Case& c : cases) EXPECT_EQ(plgbase::CheckOutsideItems(Json(c.batch)).Text(), c.refusal) << c.batch;
}

}  // namespace
