#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app_logger_scope.h"
#include "plugin_fixture.h"
#include "plugins/core/fatal_file_plugin.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace {

using testsupport::ReadText;

void WriteStderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// The single instances are process-wide, so one test walks both generations through their life,
// in a process where no other test can have taken them.
TEST(FatalFilePlugin, LeadsStandardErrorIntoOneFilePerProcessAndGeneration) {
  if (!testsupport::RunsHere(testsupport::FirstTestOfProcess())) return;
  InitModules();
  AppLoggerScope app;
  testsupport::TempDir dir;
  const std::string file = dir.File("fatal/out.log");
  const std::string id = Name("fatal");
  Load(id, "core.fatal.log", R"({"filename":")" + file + R"("})");
  WriteStderr("boom\n");
  EXPECT_EQ(ReadText(file), "boom\n");
  EXPECT_EQ(app.Messages(id, "开启FatalLog").back(), "开启FatalLog:" + file);
  EXPECT_EQ(plgcore::PlugFatalFile::CurrentFileName(), file);

  // "NONE" and the same name change nothing.
  Load(id, "core.fatal.log", R"({"filename":"NONE"})");
  Load(id, "core.fatal.log", R"({"filename":")" + file + R"("})");
  WriteStderr("again\n");
  EXPECT_EQ(ReadText(file), "boom\nagain\n");

  // A second plug-in of the generation is refused; the older generation has its own instance,
  // whose redirection cannot start while this one is on, and says so.
  const std::string other = Name("other");
  EXPECT_EQ(plgbase::innerPlgCheckReloadConf(other, "core.fatal.log", Json(R"({"filename":"x.log"})")).err.Text(),
            "PlugFatalFile插件只能创建一个");
  const std::string older = Name("older");
  Load(older, "core.fatal.log.v0", R"({"filename":")" + dir.File("older.log") + R"("})");
  EXPECT_NE(app.Messages("STATE", "开启FatalLog失败").back().find("已经开启！"), std::string::npos);
  EXPECT_EQ(core::PlugFatalFile::CurrentFileName(), "");
  Unload({older});  // its release leaves the other generation's redirection alone
  WriteStderr("still\n");
  EXPECT_EQ(ReadText(file), "boom\nagain\nstill\n");

  Load(id, "core.fatal.log", R"({"filename":""})");
  EXPECT_EQ(app.Messages(id, "关闭FatalLog").back(), "关闭FatalLog");
  WriteStderr("not in the file\n");
  EXPECT_EQ(ReadText(file), "boom\nagain\nstill\n");

  Load(id, "core.fatal.log", R"({"filename":")" + file + R"("})");
  Unload({id, other});  // the release undoes the redirection
  WriteStderr("after release\n");
  EXPECT_EQ(ReadText(file), "boom\nagain\nstill\n");
  EXPECT_EQ(plgbase::innerPlgCheckReloadConf(other, "core.fatal.log", Json("{}")).err.Text(),
            "PlugFatalFile插件只能创建一个");
  Unload({other});
}

}  // namespace
}  // namespace plugtest
