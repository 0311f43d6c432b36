#include "runtime/log/app_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/config/config_size.h"
#include "runtime/log/app_logger_xml.h"
#include "support/temp_dir.h"

namespace proj {
namespace {

using testsupport::TempDir;
using testsupport::WriteText;
using utils::LoggerConsoleWriter;
using utils::LoggerTypeFileWriter;

// What a writer of the set-up looks like from outside.
struct WriterView {
  std::string kind;  // "console" or "file"
  int level = 0;
  int op = 0;
  std::string detail;  // console: nothing; file: "filename|format|maxsize|cachesize"
  friend bool operator==(const WriterView&, const WriterView&) = default;
  friend std::ostream& operator<<(std::ostream& os, const WriterView& v) {
    return os << v.kind << "/" << v.level << "/" << v.op << "/" << v.detail;
  }
};

std::vector<WriterView> Views(utils::SafeLogger& logger) {
  std::vector<WriterView> out;
  logger.listener.ForEach([&](const utils::LogWriterRef& w) {
    if (auto f = std::dynamic_pointer_cast<LoggerTypeFileWriter>(w)) {
      out.push_back({"file", f->logLvl, f->logLvlOp,
                     f->filenamefmt() + f->fileext() + "|" + f->format() + "|" + std::to_string(f->max_file_size()) +
                         "|" + std::to_string(f->cache_size())});
    } else if (auto c = std::dynamic_pointer_cast<LoggerConsoleWriter>(w)) {
      out.push_back({"console", c->logLvl, c->logLvlOp, ""});
    }
  });
  return out;
}

std::string Filter(const std::string& body, const std::string& attrs = "") {
  return "<filter" + attrs + ">" + body + "</filter>";
}

class AppLoggerTest : public ::testing::Test {
 protected:
  // Builds the logger from a log.xml in the working directory (none when xml is empty); the
  // set-up's standard error output goes to err.
  std::vector<WriterView> Load(const std::string& xml) {
    if (!xml.empty()) WriteText(work.File("log.xml"), xml);
    testing::internal::CaptureStderr();
    logger = NewAppLogger(exe.path(), work.path());
    err = testing::internal::GetCapturedStderr();
    return Views(*logger);
  }
  void TearDown() override {
    if (logger) logger->Close();
  }
  std::string XmlPath() const { return work.File("log.xml"); }

  TempDir exe, work;
  std::shared_ptr<utils::SafeLogger> logger;
  std::string err;
};

TEST_F(AppLoggerTest, WithoutAnyLogXmlOneConsoleWriterPrintsEveryLevel) {
  EXPECT_EQ(Load(""), (std::vector<WriterView>{{"console", 0, 0, ""}}));
  EXPECT_EQ(err, "no log.xml in " + exe.path() + " or the working directory: logging to the console\n");
  testing::internal::CaptureStdout();
  logger->Debugf("hello %d", 1);
  logger->Close();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, testing::MatchesRegex("\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]+\\] "
                                         "\\[DEBG\\] hello 1 \\([^ ]*_Test::TestBody:[0-9]+\\)\r\n"));
}

TEST_F(AppLoggerTest, UnreadableOrMalformedFileIsReportedAndFallsBackToTheConsole) {
  EXPECT_EQ(Load("<logging><filter>"), (std::vector<WriterView>{{"console", 0, 0, ""}}));
  EXPECT_EQ(err.rfind("LoadConfiguration: Error: Could not parse XML configuration in \"" + XmlPath() + "\": ", 0), 0u)
      << err;
  EXPECT_EQ(err.back(), '\n');

  std::filesystem::remove(XmlPath());
  std::filesystem::create_directory(XmlPath());  // exists, but cannot be read as a file
  EXPECT_EQ(Load(""), (std::vector<WriterView>{{"console", 0, 0, ""}}));
  EXPECT_EQ(err, "LoadConfiguration: Error: Could not open \"" + XmlPath() + "\" for reading: not a regular file\n");
}

TEST_F(AppLoggerTest, FilterCaseTable) {
  const std::string p = XmlPath();
  const std::string unknown_level = "LoadConfiguration: Error: Required child <level> for filter has unknown value in " + p + ": ";
  struct Case {
    std::string name;
    std::string filters;
    std::vector<WriterView> want;
    std::string want_err;
  };
  const std::string def = std::string(kXmlDefaultFormat);
  const Case cases[] = {
      {"disabled", Filter("<type>console</type><level>INFO</level>", " enabled=\"false\""), {}, ""},
      {"False is not false", Filter("<type>console</type><level>INFO</level>", " enabled=\"False\""),
       {{"console", 4, 2, ""}}, ""},
      {"critical is error", Filter("<type>console</type><level>CRITICAL</level>"), {{"console", 6, 2, ""}}, ""},
      {"lower-case level", Filter("<type>console</type><level>info</level>"), {{"console", 4, 2, ""}},
       unknown_level + "info\n"},
      {"blanks around level", Filter("<type>console</type><level> INFO </level>"), {{"console", 4, 2, ""}},
       unknown_level + " INFO \n"},
      {"no level", Filter("<type>console</type>"), {{"console", 4, 2, ""}}, unknown_level + "\n"},
      {"EQ", Filter("<type>console</type><level>WARNING</level><levelmatch>EQ</levelmatch>"), {{"console", 5, 1, ""}}, ""},
      {"LT", Filter("<type>console</type><level>DEBUG</level><levelmatch>LT</levelmatch>"), {{"console", 2, 3, ""}}, ""},
      {"other levelmatch", Filter("<type>console</type><level>FINE</level><levelmatch>GT</levelmatch>"),
       {{"console", 1, 2, ""}}, ""},
      {"console property", Filter("<type>console</type><level>INFO</level><property name=\"color\">red</property>"),
       {{"console", 4, 2, ""}},
       "LoadConfiguration: Warning: Unknown property \"color\" for console filter in " + p + "\n"},
      {"file sizes", Filter("<type>file</type><level>TRACE</level><tag>t</tag>"
                            "<property name=\"filename\"> log/a.log\r\n</property>"
                            "<property name=\"maxsize\">1K</property><property name=\"cachesize\">0</property>"),
       {{"file", 3, 2, "log/a.log|" + def + "|1024|0"}}, ""},
      {"file 2G and format", Filter("<type>file</type><level>INFO</level>"
                                    "<property name=\"filename\">log/b</property>"
                                    "<property name=\"format\">\t%M </property>"
                                    "<property name=\"maxsize\">2G</property><property name=\"x\">1</property>"),
       {{"file", 4, 2, "log/b|\t%M\r\n|2147483648|0"}},
       "LoadConfiguration: Warning: Unknown property \"x\" for file filter in " + p + "\n"},
      {"file 1KB, 5 MB", Filter("<type>file</type><level>INFO</level><property name=\"filename\">log/c</property>"
                                "<property name=\"maxsize\">1KB</property><property name=\"cachesize\">5 MB</property>"),
       {{"file", 4, 2, "log/c|" + def + "|1024|5242880"}}, ""},
      // A limit that does not read is never "no limit": the filter is skipped, and said.
      {"maxsize no size", Filter("<type>file</type><level>INFO</level><property name=\"filename\">log/d</property>"
                                 "<property name=\"maxsize\">ten megs</property>"),
       {}, "LoadConfiguration: Error: Property \"maxsize\" for file filter in " + p +
               " is no size: \"ten megs\" (a whole number of bytes, or one with K, KB, M, MB, G or GB); the filter is "
               "skipped\n"},
      {"cachesize no size", Filter("<type>file</type><level>INFO</level><property name=\"filename\">log/e</property>"
                                   "<property name=\"maxsize\">1M</property><property name=\"cachesize\">-4K</property>"),
       {{"file", 4, 2, "log/e|" + def + "|1048576|0"}},
       "LoadConfiguration: Error: Property \"cachesize\" for file filter in " + p +
           " is no size: \"-4K\" (a whole number of bytes, or one with K, KB, M, MB, G or GB); the file is written "
           "through (cachesize 0)\n"},
      {"file without name", Filter("<type>file</type><level>INFO</level><property name=\"filename\"> </property>"),
       {}, "LoadConfiguration: Error: Required property \"filename\" for file filter missing in " + p + "\n"},
      {"unknown type", Filter("<type>syslog</type><level>INFO</level>"), {},
       "LoadConfiguration: Error: Could not load XML configuration in " + p + ": unknown filter type \"syslog\"\n"
       "LoadConfiguration: Warning: the filter of type \"syslog\" is skipped; the other filters of " + p + " are loaded\n"},
      {"two filters in order",
       Filter("<type>console</type><level>ERROR</level>") + Filter("<type>console</type><level>FINEST</level>"),
       {{"console", 6, 2, ""}, {"console", 0, 2, ""}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load("<any-root>" + c.filters + "<other/></any-root>"), c.want) << c.name;
    EXPECT_EQ(err, c.want_err) << c.name;
    logger->Close();
  }
}

TEST_F(AppLoggerTest, LogXmlBesideTheExecutableWinsOverTheWorkingDirectory) {
  WriteText(exe.File("log.xml"), "<l>" + Filter("<type>console</type><level>ERROR</level>") + "</l>");
  EXPECT_EQ(Load("<l>" + Filter("<type>console</type><level>DEBUG</level>") + "</l>"),
            (std::vector<WriterView>{{"console", 6, 2, ""}}));
  std::filesystem::remove(exe.File("log.xml"));
  EXPECT_EQ(Load(""), (std::vector<WriterView>{{"console", 2, 2, ""}}));
}

TEST(AppLogger, CreateAppLoggerInstallsTheLoggerAsAppLog) {
  std::shared_ptr<utils::ILogger> created = CreateAppLogger();
  EXPECT_EQ(utils::AppLog(), created);
  created->Close();
  utils::SetAppLog(nullptr);
}

// The sizes of log.xml are read by the one size reader of the settings: the forms an operator
// writes, and every other text named as wrong.
TEST(SizeText, TheFormsAnOperatorWrites) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  for (const Case& c : {Case{"10M", 10485760}, Case{"512", 512}, Case{"1K", 1024}, Case{"1k", 1024},
                        Case{"2g", 2147483648}, Case{"1KB", 1024}, Case{"1 K", 1024}, Case{"5MB", 5242880},
                        Case{"5 mb", 5242880}, Case{"2GB", 2147483648}, Case{"3kB", 3072}, Case{"1MiB", 1048576},
                        Case{" 5 ", 5}, Case{"0", 0}, Case{"8589934591G", 9223372035781033984},
                        Case{"8589934592G", std::nullopt}, Case{"+3", std::nullopt},
                        Case{"-2K", std::nullopt}, Case{"K", std::nullopt}, Case{"5X", std::nullopt},
                        Case{"abc", std::nullopt}, Case{"", std::nullopt}, Case{"1.5M", std::nullopt},
                        Case{"5T", std::nullopt}, Case{"1 K B", std::nullopt}, Case{"5MBs", std::nullopt},
                        Case{"99999999999999999999", std::nullopt},
                        Case{"18446744073709551616", std::nullopt}}) {
    EXPECT_EQ(utils::ParseSizeText(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace proj
