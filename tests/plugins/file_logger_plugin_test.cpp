#include <gtest/gtest.h>

#include <string>

#include "app_logger_scope.h"
#include "plugin_fixture.h"
#include "plugins/core/local_file_logger_plugin.h"
#include "plugins/core/logger_plugin_conf.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace {

using testsupport::Eventually;
using testsupport::ReadText;

TEST(LoggerPluginConf, LevelNamesAndComparisons) {
  const std::pair<const char*, int> levels[] = {{"FINEST", 0}, {"FINE", 1},    {"DEBUG", 2},    {"TRACE", 3},
                                                {"INFO", 4},   {"WARNING", 5}, {"ERROR", 6},    {"CRITICAL", 6},
                                                // read as written: any case, and the names a line prints
                                                {"warning", 5}, {"WARN", 5},   {" eror ", 6},   {"Debg", 2},
                                                {"", 4},        {"LogLV7", 4}, {"LOUD", 4}};
  for (const auto& [name, level] : levels) EXPECT_EQ(plugins::LogLevelByName(name), level) << name;
  const std::pair<const char*, int> ops[] = {{"=", 1}, {"<", 3}, {"<=", 3}, {">=", 2}, {">", 2}, {"", 2}, {"!=", 2}, {"==", 1}};
  for (const auto& [text, op] : ops) EXPECT_EQ(plugins::LogOpByText(text), op) << text;
}

class FileLoggerPlugin : public ::testing::Test {
 protected:
  void SetUp() override { InitModules(); }
  utils::Error Configure(const std::string& json) { return plug->ReloadConf(Json(json)); }

  testsupport::TempDir dir;
  AppLoggerScope app;
  std::shared_ptr<plgcore::PlugLocalFileLogger> plug = std::make_shared<plgcore::PlugLocalFileLogger>();
};

TEST_F(FileLoggerPlugin, WritesTheAdmittedRecordsOfEachLogTypeToItsFile) {
  const std::string pattern = dir.File("new/sub/app.log");
  ASSERT_TRUE(Configure(R"({"filename":")" + pattern + R"(","loglvl":"WARNING","format":"%L %M\n"})").Ok());
  EXPECT_EQ(plug->FileName(), pattern);
  EXPECT_TRUE(app.logger->listener.Exists(plug->Writer()));
  const auto changed = app.Messages("STATE", "修改日志配置");
  EXPECT_EQ(changed.back(), "修改日志配置(>= WARN) file:" + pattern);

  utils::AppLog()->InfoTypef("radio", "quiet %d", 1);
  utils::AppLog()->WarnTypef("radio", "loud %d", 2);
  const std::string file = dir.File("new/sub/app-radio.log");
  EXPECT_TRUE(Eventually([&] { return ReadText(file).find("loud") != std::string::npos; }));
  EXPECT_EQ(ReadText(file), "WARN loud 2\n");

  plug->OnObjectNotify({}, 1, {});
  EXPECT_EQ(plug->Writer(), nullptr);
  EXPECT_EQ(app.logger->listener.Count(), 1);  // the recorder only
}

TEST_F(FileLoggerPlugin, SameFileKeepsTheWriterAnotherFileReplacesIt) {
  const std::string first = dir.File("a.log");
  ASSERT_TRUE(Configure(R"({"filename":")" + first + R"("})").Ok());
  const auto writer = plug->Writer();
  const std::pair<const char*, int64_t> sizes[] = {{"10M", 10485760}, {"2k", 2048},     {"100", 100},
                                                   {"5000000000", 5000000000}, {"5MB", 5242880}, {"1 K", 1024},
                                                   {"1KB", 1024}};
  for (const auto& [text, bytes] : sizes) {
    ASSERT_TRUE(Configure(R"({"filename":")" + first + R"(","maxfilesize":")" + text + R"("})").Ok());
    EXPECT_EQ(plug->Writer(), writer);
    EXPECT_EQ(writer->max_file_size(), bytes) << text;
  }
  // A size that does not read is refused and changes nothing: never "no limit".
  const utils::Error refused = Configure(R"({"filename":")" + first + R"(","maxfilesize":"abc","format":"%M"})");
  EXPECT_NE(refused.Text().find("\"maxfilesize\":\"abc\" is no size"), std::string::npos) << refused.Text();
  EXPECT_EQ(writer->max_file_size(), 1024);
  EXPECT_EQ(writer->format(), utils::LoggerTypeFileWriter::kDefaultFormat);

  ASSERT_TRUE(Configure(R"({"filename":")" + dir.File("b.log") + R"("})").Ok());
  EXPECT_NE(plug->Writer(), writer);
  EXPECT_FALSE(app.logger->listener.Exists(writer));
  EXPECT_TRUE(app.logger->listener.Exists(plug->Writer()));
}

TEST_F(FileLoggerPlugin, WithoutAFileNameNothingChanges) {
  ASSERT_TRUE(Configure(R"({"loglvl":"ERROR","format":"%M"})").Ok());
  EXPECT_EQ(plug->Writer(), nullptr);
  EXPECT_EQ(app.logger->listener.Count(), 1);
  // Configuration data that is no value tree is taken without complaint.
  EXPECT_TRUE(plug->OnObjectNotify({}, 2, Variant("text")).err.Ok());
}

TEST(FileLoggerPluginGenerations, RefuseALoggerThatTakesNoWriters) {
  InitModules();
  const auto previous = utils::SetAppLog(std::make_shared<utils::DefaultLogger>());
  plgcore::PlugLocalFileLogger current;
  core::PlugLocalFileLogger older;
  EXPECT_EQ(current.ReloadConf(Json(R"({"filename":"x.log"})")).Text(),
            "utils.Log对象非SafeLogger不能进行该日志的创建");
  EXPECT_EQ(older.ReloadConf(Json(R"({"filename":"x.log"})")).Text(), "log 非SafeLogger不能进行该日志的创建");
  utils::SetAppLog(previous);
}

}  // namespace
}  // namespace plugtest
