// What outside text can do to a log line: nothing. Values are escaped and masked by the loggers'
// one message builder, whatever the call looks like, and the log type is escaped too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/log/log_message.h"
#include "foundation/log/logger.h"
#include "runtime/log/log_test_writers.h"
#include "runtime/log/safe_logger.h"

namespace utils {
namespace {

using runtimetest::RecordingWriter;

std::vector<std::string> Messages(const std::function<void(SafeLogger&)>& log_calls) {
  SafeLoggerRef log = SafeLogger::Make(0);
  auto w = std::make_shared<RecordingWriter>();
  log->AddWriter(w);
  log_calls(*log);
  log->Close();
  std::vector<std::string> out;
  for (const auto& r : w->Records()) out.push_back(r->Typestr + "|" + r->Msg);
  return out;
}

TEST(LogLineSafety, ControlCharactersFromValuesAreEscapedOursStay) {
  const std::string close_reason = "bye\r\n[2026-01-01 00:00:00 UTC] [EROR] forged (x:1)";
  const auto got = Messages([&](SafeLogger& log) {
    log.WarnTypef("ws", "[断线]%s, reason:%s\n", "1.2.3.4", close_reason);   // our own line break stays
    log.Infof("value:%s", Bytes{'a', 0x1b, '[', '2', 'J', 0x7f, 0x00});     // a terminal escape, DEL, NUL
    log.Info("tab\there", 5, Error::New("db said \x01\n"));                 // the plain form escapes too
    log.ErrTypef("bad\ntype", "%q and %d", "q\n", 7);                       // %q already quotes
    log.Warnf("no values: keeps % as it is\n");
    log.Infof("%s", "\xe4\xb8\xad\xe6\x96\x87 and \\n stay");                // UTF-8 and backslashes untouched
  });
  EXPECT_EQ(got, (std::vector<std::string>{
                     "ws|[断线]1.2.3.4, reason:bye\\r\\n[2026-01-01 00:00:00 UTC] [EROR] forged (x:1)\n",
                     "|value:a\\x1b[2J\\x7f\\x00",
                     "|tab\\there5 db said \\x01\\n",
                     "bad\\ntype|\"q\\n\" and 7",
                     "|no values: keeps % as it is\n",
                     "|中文 and \\n stay",
                 }));
}

TEST(LogLineSafety, SecretsInItemsConfigurationsAndUrlsAreMasked) {
  const std::string item = R"({"id":"tc9","type":"comm.tcpclt","conf":{"addr":"h:1","password": "Hunter2","pwd":1234}})";
  const auto got = Messages([&](SafeLogger& log) {
    log.DebugTypef("rcmd", "接收到[%s]命令:%v", "rcmd", R"({"list":[{"id":"tc9","conf":{"password":"Hunter2"}}]})");
    log.DebugTypef("rcmd", "插件[%s], 数据:%s", "tc9", item);
    log.WarnTypef("w", "[%d]连接服务器(%s)异常:%s", 3, "wss://bob:Hunter2@h:9/x?token=T0k&key=K3y&n=1", "refused");
    log.Infof("raw text %s", R"({\"secret\":\"Hunter2\",\"ok\":1})");  // an item inside a JSON string
    log.Infof("password=%s;", "Hunter2");  // the secret's name in our format, its value outside
    // A frame whose secret never closes hides nothing after it.
    log.Warnf("非法的数据:%s, from:%s, err:%s", R"({"token":"Hunter2)", "1.2.3.4:5", "缺少字符串结束\"");
    log.Warnf("请求头:%s", "GET / HTTP/1.1\r\nAuthorization: Basic Hunter2\r\nCookie: sid=Hunter2\r\n");
    log.Infof("item:%s", "{\n  \"password\":\n    \"Hunter2\"\n}");
  });
  for (const std::string& line : got) EXPECT_EQ(line.find("Hunter2"), std::string::npos) << line;
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"(rcmd|接收到[rcmd]命令:{"list":[{"id":"tc9","conf":{"password":"****"}}]})",
                     R"(rcmd|插件[tc9], 数据:{"id":"tc9","type":"comm.tcpclt","conf":{"addr":"h:1","password": "****","pwd":"****"}})",
                     "w|[3]连接服务器(wss://bob:****@h:9/x?token=****&key=****&n=1)异常:refused",
                     R"(|raw text {\"secret\":\"****\",\"ok\":1})",
                     "|password=****;",
                     R"(|非法的数据:{"token":"****", from:1.2.3.4:5, err:缺少字符串结束")",
                     R"(|请求头:GET / HTTP/1.1\r\nAuthorization: ****\r\nCookie: ****\r\n)",
                     R"(|item:{\n  "password":\n    "****"\n})",
                 }));
}

// A peer's reply of megabytes logged at every poll would fill the log: a value shows as an
// excerpt, cut before a whole character, its secrets masked as the whole line's are.
TEST(LogLineSafety, LongValuesShowAsExcerptsWithTheirSecretsMasked) {
  std::string wide;
  while (wide.size() < 2 * kMaxLogValueBytes) wide += "\xe4\xb8\xad";
  const std::string url = std::string(kMaxLogValueBytes - 10, 'a') + " http://user:secret@host/x";
  const auto got = Messages([&](SafeLogger& log) {
    log.Infof("reply:%s, err:%s", wide, "short");
    log.Infof("%s", url);
  });
  ASSERT_EQ(got.size(), 2u);
  const std::string first = got[0].substr(got[0].find('|') + 1);
  EXPECT_EQ(
      first.rfind("reply:" + wide.substr(0, kMaxLogValueBytes - kMaxLogValueBytes % 3) + "..., err:short", 0),
      0u);
  EXPECT_EQ(first.size(),
            std::string("reply:..., err:short").size() + kMaxLogValueBytes - kMaxLogValueBytes % 3);
  EXPECT_EQ(got[1].find("secret"), std::string::npos) << got[1].substr(got[1].size() - 60);
}

TEST(LogLineSafety, TheConsoleLoggerBeforeSetUpBuildsTheSameMessages) {
  testing::internal::CaptureStderr();
  DefaultLogger().Warnf("url:%s reason:%s", "http://u:Hunter2@h/", "a\nb");
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("[warn]url:http://u:****@h/ reason:a\\nb\n"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
}  // namespace utils
