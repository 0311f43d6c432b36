#include "runtime/log/log_record.h"

#include <gtest/gtest.h>

#include "support/local_zone.h"

namespace utils {
namespace {

class LogPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SetLocalZone("CST-8");
    rec.Level = 4;
    rec.Msg = "started";
    rec.Typestr = "STATE";
    rec.Source = "/src/server/server.cpp:88";
    rec.Created = Time::FromCivil(2021, 5, 6, 7, 8, 9, 0, Zone::Local());
  }
  LogRecord rec;
};

TEST_F(LogPatternTest, EveryDirectiveAndTheCutRules) {
  struct Case {
    const char* pattern;
    const char* want;
  };
  const Case cases[] = {
      {"[%D %T] [%L] %M (%s)\r\n", "[2021-05-06 07:08:09 CST] [INFO] started (server.cpp:88)\r\n"},
      {"[%d %t] [%L] %M (%s)\r\n", "[21-05-06 07:08] [INFO] started (server.cpp:88)\r\n"},
      {"%E|%e", "20210506|20210506"},
      {"%P %S", "STATE /src/server/server.cpp:88"},
      {"%Q%M", "started"},    // unknown letter writes nothing
      {"100%%", "100"},       // an empty piece writes nothing
      {"%%x", ""},            // ... and the x is taken as the next letter
      {"%Mx", "startedx"},
      {"tail%", "tail"},
      {"no directive", "no directive"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLogRecord(c.pattern, &rec), c.want) << c.pattern;
  EXPECT_EQ(FormatLogRecord("%M", nullptr), "");
}

TEST_F(LogPatternTest, SourceCutsAtTheLastSlashAndMayBeEmpty) {
  rec.Source = "main.cpp:7";
  EXPECT_EQ(FormatLogRecord("(%s)", &rec), "(main.cpp:7)");
  rec.Source.clear();
  EXPECT_EQ(FormatLogRecord("(%s|%S)", &rec), "(|)");
}

TEST(LogCallSite, TheCallingFunctionByItsQualifiedName) {
  const std::pair<const char*, const char*> cases[] = {
      {"void web::TcpServer::Start(int) const", "web::TcpServer::Start"},
      {"int main()", "main"},
      {"std::vector<int> ns::F<std::pair<int, int> >(int)", "ns::F<std::pair<int, int> >"},
      {"ns::X::Start()::<lambda(int)>", "ns::X::Start"},
      {"bool ns::T::operator()(int)", "ns::T::operator()"},
      {"static void ns::{anonymous}::Run(const std::string&)", "ns::{anonymous}::Run"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [pretty, want] : cases) EXPECT_EQ(FunctionNameOf(pretty), want) << pretty;
  const unsigned line = __LINE__ + 1;
  const std::string here = CallSiteOf(SourceLocation::current());
  EXPECT_EQ(here, "utils::{anonymous}::LogCallSite_TheCallingFunctionByItsQualifiedName_Test::TestBody:" +
                      std::to_string(line));
}

TEST_F(LogPatternTest, ZoneWithoutAbbreviationPrintsItsOffset) {
  rec.Created = Time::FromCivil(2021, 5, 6, 7, 8, 9, 0, Zone::Fixed(-(3 * 3600 + 30 * 60)));
  EXPECT_EQ(FormatLogRecord("%T", &rec), "07:08:09 -0330");
  rec.Created = Time::FromCivil(999, 1, 2, 0, 0, 0, 0, Zone::UTC());
  EXPECT_EQ(FormatLogRecord("%e %E %d", &rec), "9990102 09990102 99-01-02");
  // The same second in another zone, right after: each record is shown in its own zone.
  rec.Created = Time::FromUnix(rec.Created.Unix(), 0, Zone::Fixed(3600));
  EXPECT_EQ(FormatLogRecord("%D %T", &rec), "0999-01-02 01:00:00 +0100");
}

TEST(LogLevel, NamesAndAdmission) {
  const char* names[] = {"LV0", "LV1", "DEBG", "TRAC", "INFO", "WARN", "EROR", "LogLV7"};
  for (int l = 0; l < 8; ++l) EXPECT_EQ(LogLevelName(l), names[l]);
  EXPECT_EQ(LogLevelName(9), "LV9");
  EXPECT_EQ(LogLevelName(-1), "LV-1");

  struct Case {
    LogOp op;
    LogLevel writer;
    const char* admitted;  // levels 0..7 admitted, as digits
  };
  for (const Case& c : {Case{0, 5, "01234567"}, Case{1, 4, "4"}, Case{2, 5, "567"}, Case{3, 2, "012"},
                        Case{9, 5, "01234567"}}) {
    std::string got;
    for (int r = 0; r < 8; ++r) {
      if (LogLevelAdmits(c.op, c.writer, r)) got += static_cast<char>('0' + r);
    }
    EXPECT_EQ(got, c.admitted) << int(c.op) << " " << c.writer;
  }
}

TEST_F(LogPatternTest, FileNamesTakeRecordTextsOnlyInASafeForm) {
  struct Case {
    const char* type;
    const char* want;
  };
  for (const Case& c : {Case{"STATE", "log/app-20210506-STATE"}, Case{"../../etc/x", "log/app-20210506-.._.._etc_x"},
                        Case{"..", "log/app-20210506-__"}, Case{"a\\b\n", "log/app-20210506-a_b_"},
                        Case{"插件", "log/app-20210506-插件"}}) {
    rec.Typestr = c.type;
    EXPECT_EQ(FormatLogFileName("log/app-%E-%P", rec), c.want) << c.type;
  }
  rec.Typestr = "..";
  EXPECT_EQ(FormatLogFileName("log/%P/x", rec), "log/__/x");
  EXPECT_EQ(SafeFileNamePart("..."), "___");
  EXPECT_EQ(SafeFileNamePart("a..b"), "a..b");
}

}  // namespace
}  // namespace utils
