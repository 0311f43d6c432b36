// The item readers, the configuration file, the "plugs" folder, the start-up flags, the file
// loader and the placeholders.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/config/flag_set.h"
#include "foundation/registry/factory_vars.h"
#include "foundation/registry/obj_pojo.h"
#include "foundation/text/date_helpers.h"
#include "host/bases/file_loader.h"
#include "host/bases/plgbase_module.h"
#include "host/facts/app_identity.h"
#include "host/facts/build_info.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plgutils_startup.h"
#include "host/plugs/plug_config_file.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/startup_plugs.h"
#include "host_fixture.h"
#include "support/sv_json.h"
#include "support/temp_dir.h"

namespace {

using wrapper::SuperValue;

using testsupport::Json;

class PlugLoading : public ::testing::Test {
 protected:
  // Module initialisation once per test binary, as main does it.
  static void SetUpTestSuite() {
    static const bool done = [] {
      plgbase::RegisterModule();
      return true;
    }();
    (void)done;
  }
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    stats_ = hosttest::RegisterFake(Type());
    log_ = hosttest::RecordingLogger::Install();
  }
  void TearDown() override {
    log_->Uninstall();
    utils::SetCommandLineArgs(std::vector<std::string>{"plghost"});
  }
  // A registered fake type and ids of this test.
  std::string Type() const { return "load." + name_; }
  std::string Id(int n) const { return name_ + "-" + std::to_string(n); }
  std::string Item(int n, std::string_view type = {}) const {
    return R"({"id":")" + Id(n) + R"(","type":")" + std::string(type.empty() ? Type() : type) + R"("})";
  }
  bool Loaded(int n) const { return plgbase::FindPluginByID(Id(n)) != nullptr; }

  std::string name_;
  std::shared_ptr<hosttest::FakeStats> stats_;
  std::shared_ptr<hosttest::RecordingLogger> log_;
  testsupport::TempDir dir_;
};

TEST_F(PlugLoading, OneItem) {
  const auto r = plgbase::PlgCheckReloadFromJSONStr(R"({"id":")" + Id(1) + R"(","conf":{"type":")" + Type() + R"(","a":1}})");
  ASSERT_TRUE(r.err.Ok()) << r.err.Text();
  EXPECT_NE(r.obj, nullptr);  // the type came from "conf.type"
  EXPECT_EQ(std::dynamic_pointer_cast<hosttest::FakePlug>(r.obj)->LastConf(), R"({"type":")" + Type() + R"(","a":1})");

  const auto parse = plgbase::PlgCheckReloadFromJSONStr("{oops");
  EXPECT_EQ(parse.code, 503);
  EXPECT_FALSE(parse.err.Ok());

  const auto no_id = plgbase::PlgCheckReloadFromJSONStr(R"({"type":"x"})");
  EXPECT_TRUE(no_id.err.Ok());
  EXPECT_EQ(no_id.obj, nullptr);
  ASSERT_EQ(log_->Find("忽略,没有指定id").size(), 1u);
  EXPECT_EQ(log_->Find("忽略,没有指定id")[0].type, "STATE");
  EXPECT_EQ(log_->Find("忽略,没有指定id")[0].level, "warn");
  EXPECT_EQ(log_->Find("忽略,没有指定id")[0].text, R"(配置[{"type":"x"}]忽略,没有指定id)");

  // The item is shown compact: indented, 1 KiB nested 500 deep was a line of half a megabyte.
  const std::string deep = R"({"type":"x","v":)" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_TRUE(plgbase::PlgCheckReloadFromJSONStr(deep).err.Ok());
  ASSERT_EQ(log_->Find("忽略,没有指定id").size(), 2u);
  EXPECT_EQ(log_->Find("忽略,没有指定id")[1].text, "配置[" + deep + "]忽略,没有指定id");
}

TEST_F(PlugLoading, ArraysStopAtTheFirstFailure) {
  const SuperValue items = Json("[" + Item(1) + "," + Item(2, "no.such.type") + "," + Item(3) + "]");
  const auto r = plgbase::ReloadPlgFromJSON(items, plgbase::ItemSource{});
  EXPECT_EQ(r.obj, nullptr);
  EXPECT_EQ(r.err.Text(), "[no.such.type] is not registed!");
  EXPECT_TRUE(Loaded(1));
  EXPECT_FALSE(Loaded(3));
  const auto lines = log_->Find("创建插件异常:[no.such.type] is not registed!, 配置:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, "plugs");
  EXPECT_EQ(lines[0].level, "debug");

  EXPECT_TRUE(plgbase::ReloadPlgFromJSON(Json("[" + Item(4) + "]"), plgbase::ItemSource{}).err.Ok());
  EXPECT_TRUE(Loaded(4));
}

TEST_F(PlugLoading, Lists) {
  const auto none = plgbase::ReloadPlgFromJSONList(Json(R"({"items":[]})"), plgbase::ItemSource{});
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.code, 20000);
  EXPECT_EQ(none.err.Text(), "无法找到列表");
  const auto empty = plgbase::ReloadPlgFromJSONList(Json("[]"), plgbase::ItemSource{});
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.code, 0);
  EXPECT_TRUE(empty.err.Ok());
  // An item without id counts as loaded.
  const auto two = plgbase::ReloadPlgFromJSONList(Json(R"({"list":[)" + Item(1) + R"(,{"type":"x"}]})"), plgbase::ItemSource{});
  EXPECT_EQ(two.count, 2);
  EXPECT_TRUE(Loaded(1));
}

TEST_F(PlugLoading, CheckReloadForms) {
  struct Case {
    std::string json;
    int count;  // objects made
  };
  const Case cases[] = {
      {Item(1), 1},
      {"[" + Item(2) + "," + Item(3) + "]", 2},
      {R"({"list":[)" + Item(4) + "]}", 1},
      {R"({"id":")" + Id(5) + R"(","conf":{"type":")" + Type() + R"("}})", 1},   // no "list": one item
      {R"({"id":")" + Id(6) + R"(","type":")" + Type() + R"(","list":[]})", 1},  // "type" and "id" win over "list"
      {R"({"list":[{"id":"x","type":"NONE"}]})", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plgbase::CheckReloadPlgFromJSON(Json(c.json), nullptr).count, c.count) << c.json;
  EXPECT_EQ(plgbase::CheckReloadPlgFromJSON(SuperValue(), nullptr).count, 0);

  // The callback sees every result and stops the rest.
  std::vector<std::string> seen;
  const auto r = plgbase::CheckReloadPlgFromJSON(
      Json("[" + Item(7, "no.such.type") + "," + Item(8) + "]"),
      [&](const utils::ObjectRef& obj, const SuperValue& item, int code, const utils::Error& err) {
        seen.push_back(item.AsString("id") + ":" + std::to_string(code) + ":" + (obj ? "obj" : "none") + ":" + (err ? err.Text() : ""));
        return false;
      });
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.err.Ok());
  EXPECT_EQ(seen, (std::vector<std::string>{Id(7) + ":0:none:[no.such.type] is not registed!"}));
  EXPECT_FALSE(Loaded(8));
}

TEST_F(PlugLoading, ConfigurationFile) {
  const std::string file = dir_.File("app.config.json");
  EXPECT_EQ(plgbase::CheckReloadPlgFormFile("").Text(), "没有指定配置文件");
  EXPECT_EQ(plgbase::CheckReloadPlgFromFileEx("", nullptr).err.Text(), "没有指定配置文件");

  testsupport::WriteText(file, Item(1));
  EXPECT_EQ(plgbase::CheckReloadPlgFormFile(file).Text(), "无法找到列表");
  EXPECT_FALSE(Loaded(1));

  testsupport::WriteText(file, R"({"list":[)" + Item(2) + "," + Item(3, "no.such.type") + "]}");
  EXPECT_EQ(plgbase::CheckReloadPlgFormFile(file).Text(), "[no.such.type] is not registed!");
  EXPECT_TRUE(Loaded(2));

  testsupport::WriteText(file, "\xEF\xBB\xBF[" + Item(4) + "]");  // a byte-order mark is skipped
  EXPECT_TRUE(plgbase::CheckReloadPlgFormFile(file).Ok());
  EXPECT_TRUE(Loaded(4));

  testsupport::WriteText(file, "[{");
  EXPECT_FALSE(plgbase::CheckReloadPlgFormFile(file).Ok());
  const std::string missing = dir_.File("missing.json");
  EXPECT_FALSE(plgbase::CheckReloadPlgFormFile(missing).Ok());
  EXPECT_EQ(log_->Find("config file(" + file + ") parse err:").size(), 1u);
  EXPECT_EQ(log_->Find("config file(" + missing + ") parse err:").size(), 1u);
}

TEST_F(PlugLoading, StartupConfigFileFallsBackToTheOneArgument) {
  const std::string file = dir_.File("only.json");
  testsupport::WriteText(file, "[" + Item(1) + "]");
  utils::FactoryVars().Delete(utils::Variant(plgbase::kVarConfigFile));
  utils::SetCommandLineArgs(std::vector<std::string>{"plghost", file, "extra"});
  EXPECT_EQ(plgbase::CheckReloadPlugFromJSONFile().Text(), "没有指定配置文件");
  utils::SetCommandLineArgs(std::vector<std::string>{"plghost", file});
  EXPECT_TRUE(plgbase::CheckReloadPlugFromJSONFile().Ok());
  EXPECT_TRUE(Loaded(1));
}

TEST_F(PlugLoading, PlugsFolder) {
  testsupport::WriteText(dir_.File("a.json"), "[" + Item(1) + "," + Item(2, "no.such.type") + "," + Item(3) + "]");
  testsupport::WriteText(dir_.File("b.json"), R"({"list":[)" + Item(4) + "," + Item(5) + "]}");
  testsupport::WriteText(dir_.File("c.json"), "{broken");
  testsupport::WriteText(dir_.File("d.JSON"), Item(6));
  testsupport::WriteText(dir_.File("e.json.bak"), Item(7));
  std::filesystem::create_directory(dir_.File("sub"));
  testsupport::WriteText(dir_.File("sub/f.json"), Item(8));

  EXPECT_EQ(plgbase::StartupByConfigs(dir_.path()), 3);
  EXPECT_TRUE(Loaded(1));
  EXPECT_FALSE(Loaded(3));
  EXPECT_TRUE(Loaded(4) && Loaded(5));
  EXPECT_FALSE(Loaded(6) || Loaded(7) || Loaded(8));
  const std::string a = dir_.path() + "/a.json";
  const auto item_lines = log_->Find("加载[" + a + "]创建插件出现异常:[no.such.type] is not registed!\n:配置:");
  ASSERT_EQ(item_lines.size(), 1u);
  EXPECT_EQ(item_lines[0].level, "warn");
  EXPECT_EQ(item_lines[0].type, "STATE");
  EXPECT_EQ(log_->Find("加载插件:1, 文件:" + a).size(), 1u);
  EXPECT_EQ(log_->Find("加载插件:2, 文件:" + dir_.path() + "/b.json").size(), 1u);
  EXPECT_EQ(log_->Find("加载[" + dir_.path() + "/c.json]配置异常:").size(), 1u);
  EXPECT_EQ(log_->Lines().size(), 4u);

  // A folder that is not there loads nothing, and says so.
  EXPECT_EQ(plgbase::StartupByConfigs(dir_.File("absent")), 0);
  const auto absent = log_->Find("no " + dir_.File("absent") + "/ directory in ");
  ASSERT_EQ(absent.size(), 1u);
  EXPECT_EQ(absent[0].level, "warn");
  EXPECT_EQ(absent[0].type, "STATE");
  EXPECT_EQ(log_->Lines().size(), 5u);
}

TEST_F(PlugLoading, StartupFlags) {
  utils::FlagSet set("flag-parse", utils::LenientOnError);
  plgbase::CmdLoad4Startup(set);
  set.Parse({"-plgs=" + Type() + ",," + Type()});
  // The empty element is an item without id: skipped, and counted.
  EXPECT_EQ(plgbase::LoadStartupPlgs(), 3);
  EXPECT_NE(plgbase::FindPluginByID(Type()), nullptr);
  EXPECT_EQ(log_->Find("忽略,没有指定id").size(), 1u);
  const auto monitor = utils::FindObjPojoByGroup(plgbase::Plugs(), "sys-monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->GetObject(), nullptr);
  EXPECT_EQ(monitor->ObjType(), "sys.linux.monitor");

  utils::FlagSet unknown("flag-parse", utils::LenientOnError);
  plgbase::CmdLoad4Startup(unknown);
  unknown.Parse({"-plgs=no.such.plg"});
  EXPECT_EQ(plgbase::LoadStartupPlgs(), 0);
  EXPECT_EQ(log_->Find("加载插件异常:[no.such.plg] is not registed!").size(), 1u);

  utils::FlagSet none("flag-parse", utils::LenientOnError);
  plgbase::CmdLoad4Startup(none);
  none.Parse({});
  EXPECT_EQ(plgbase::LoadStartupPlgs(), 0);
}

TEST_F(PlugLoading, StartupDefaultItemsFromTheCommandLine) {
  const std::string file = dir_.File("conf.json");
  testsupport::WriteText(file, "[" + Item(1) + "]");
  utils::SetCommandLineArgs(std::vector<std::string>{"plghost", "-cmd-addr=127.0.0.1:0", "-config-file=" + file});
  plgutils::StartupDefaultPlgByArgs();
  EXPECT_EQ(plgbase::FactoryVarText(plgbase::kVarCmdAddr), "127.0.0.1:0");
  EXPECT_EQ(plgbase::GetStartupConfigFile(), file);
  EXPECT_TRUE(Loaded(1));
  // The control service's type is made by its own module; until then the holder stays empty.
  const auto ctrl = utils::FindObjPojoByGroup(plgbase::Plugs(), "net.http.plgctrl");
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl->ObjType(), "net.http.plgctrl");
  EXPECT_EQ(plgutils::innerStartUpHttpCtrl(":1").Text(), "[net.http.plgctrl] is not registed!");
}

TEST_F(PlugLoading, FileLoaderLoadsTheConfigFileOnceEvenWhenTheFileNamesItself) {
  const std::string file = dir_.File("self.json");
  testsupport::WriteText(file, R"([{"id":")" + Id(0) + R"(","type":"plg.fileloader"},)" + Item(1) + "]");
  utils::SetCommandLineArgs(std::vector<std::string>{"plghost", "-config-file=" + file});
  utils::FactoryVars().Delete(utils::Variant(plgbase::kVarConfigFile));

  const auto r = plgbase::PlgCheckReloadFromJSONStr(R"({"id":")" + Id(0) + R"(","type":"plg.fileloader"})");
  ASSERT_TRUE(r.err.Ok());
  auto loader = std::dynamic_pointer_cast<plgbase::PlgFileLoader>(r.obj);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetPlugID(), Id(0));
  EXPECT_NE(loader->CheckDNA(), 0u);
  EXPECT_EQ(stats_->reload, 1);
  EXPECT_EQ(log_->Find("config file(" + file + ") is being loaded already, nested load skipped").size(), 1u);
  EXPECT_EQ(plgbase::GetStartupConfigFile(), file);

  // Through the start-up path as well: one load of the file's items per load of the file.
  EXPECT_TRUE(plgbase::CheckReloadPlgFormFile(file).Ok());
  EXPECT_EQ(stats_->reload, 2);
}

TEST_F(PlugLoading, Placeholders) {
  utils::FlagSet set("flag-parse", utils::LenientOnError);
  PrjConf::CmdFlagPrepareUUIDFileFunc(set);
  set.Parse({"-app-uuid=1A2B3C"});
  PrjConf::MakeAppUUIDByStartupArgs("");
  utils::FactoryVars().Delete(utils::Variant(plgbase::kVarConfigFile));
  utils::FactoryVars().Delete(utils::Variant(plgbase::kVarCmdAddr));

  EXPECT_EQ(plgbase::ReplacePlaceholder("t/$appuuid$/$appuuid$/$yyyy$"), "t/1A2B3C/1A2B3C/$yyyy$");
  EXPECT_EQ(plgbase::ReplacePlaceholderForFileName("[$configfile$][$cmd-addr$]"), "[][]");
  plgbase::StoreFactoryVarText(plgbase::kVarConfigFile, "app.json");
  plgbase::StoreFactoryVarText(plgbase::kVarCmdAddr, ":8080");
  const std::string before = utils::ParseTimeFmt("$yyyy$$mm$$dd$", utils::Time::Now());
  const std::string text = plgbase::ReplacePlaceholderForFileName(
      "data/$appuuid$/$yyyy$$mm$$dd$|$approot$|$appname$|$configfile$|$cmd-addr$|$buildtime$");
  EXPECT_EQ(text, "data/1A2B3C/" + before + "|" + plgbase::AppRoot() + "|" + plgbase::AppName() + "|app.json|:8080|" +
                      plgbase::BuildTime())
      << "unless the date changed meanwhile";
}

}  // namespace
