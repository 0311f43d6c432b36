// What the real host does with settings that do not read as written, loaded from plugs/ by
// "/sys/reload": a value that does not read as its key's kind is refused, a key no type reads,
// a level name that is none, a channel aimed at an id nothing holds and a served directory that
// is not there are warned about; each names the item, the key and the value in the log, in the
// reload's reply and in the item's change-log row. Sizes take the forms operators write, and a
// file logger given one rotates at it; log.xml's sizes read the same way; a start without plugs/
// says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/config_file_host.h"
#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"

namespace {

using e2e::Request;

// A text with its quotes and escapes taken out, so that a line of the log, a JSON reply and the
// escaped rows of the change-log page compare alike: "maxfilesize":"5 XB" reads maxfilesize:5 XB.
std::string Plain(std::string text) {
  for (size_t at; (at = text.find("\\u002F")) != std::string::npos;) text.replace(at, 6, "/");
  for (const std::string cut : {"\\u0022", "\\\"", "\"", "\\"}) {
    for (size_t at; (at = text.find(cut)) != std::string::npos;) text.erase(at, cut.size());
  }
  return text;
}

enum class Outcome { kRefused, kWarned, kTaken };

struct Case {
  const char* id;
  const char* type;
  const char* conf;
  Outcome outcome;
  const char* named;  // the key and value as the texts name them, quotes taken out
};

// The mistakes an operator makes, and variants of each (other keys, types, units, sections).
const Case kCases[] = {
    {"log-5xb", "core.sflogger.filelogger", R"({"filename":"log/a.log","maxfilesize":"5 XB"})", Outcome::kRefused,
     "maxfilesize:5 XB is no size"},
    {"log-abc", "core.sflogger.filelogger.v0", R"({"filename":"log/b.log","maxfilesize":"abc"})", Outcome::kRefused,
     "maxfilesize:abc is no size"},
    {"log-neg", "core.sflogger.filelogger", R"({"filename":"log/c.log","maxfilesize":-5})", Outcome::kRefused,
     "maxfilesize:-5 is no size"},
    {"log-frac", "core.sflogger.filelogger", R"({"filename":"log/d.log","maxfilesize":"1.5M"})", Outcome::kRefused,
     "maxfilesize:1.5M is no size"},
    {"srv-120s", "net.tcpsvr", R"({"addr":"127.0.0.1:0","timeout-secs":"120s"})", Outcome::kRefused,
     "timeout-secs:120s is no whole number of seconds"},
    {"srv-many", "comm.tcpsvr", R"({"addr":"127.0.0.1:0","maxonline":"many"})", Outcome::kRefused,
     "maxonline:many is no whole number"},
    {"srv-thirty", "net.tcpsvr", R"({"addr":"127.0.0.1:0","status-o":{"id":"hub","interval":"thirty"}})",
     Outcome::kRefused, "status-o.interval:thirty is no whole number of seconds"},
    {"clt-10s", "comm.tcpclt", R"({"remoteaddr":"127.0.0.1:1","status_o":{"id":"hub","interval":"10s"}})",
     Outcome::kRefused, "status_o.interval:10s is no whole number of seconds"},
    {"run-5s", "core.shellrunner", R"({"wait-secs":"5s"})", Outcome::kRefused,
     "wait-secs:5s is no whole number of seconds"},
    {"files-maybe", "net.http.filesvr", R"({"pattern":"/maybe/","path":".","listfiles":"maybe"})",
     Outcome::kRefused, "listfiles:maybe is neither true nor false"},
    {"cache-1e3", "net.http.cache.clt", R"({"maxcache":"1e3"})", Outcome::kRefused, "maxcache:1e3 is no whole number"},
    {"url-obj", "net.http.clt.notify", R"({"url":{"host":"x"}})", Outcome::kRefused, "url:{host:x} is no text"},
    {"srv-adr", "net.tcpsvr", R"({"adr":"127.0.0.1:0"})", Outcome::kWarned,
     "adr:127.0.0.1:0 is no setting of net.tcpsvr (did you mean addr?)"},
    {"log-lvlx", "core.sflogger.filelogger", R"({"filename":"log/e.log","loglvlx":"ERROR"})", Outcome::kWarned,
     "loglvlx:ERROR is no setting of core.sflogger.filelogger (did you mean loglvl?)"},
    {"hub-colour", "core.subscriber", R"({"colour":"red"})", Outcome::kWarned,
     "colour:red is no setting of core.subscriber: ignored"},
    // A mistyped secret keeps its value out of the texts.
    {"snmp-comunity", "gnss.tarq.snmp", R"({"snmp-comunity":"hush-hush"})", Outcome::kWarned,
     "snmp-comunity:**** is no setting of gnss.tarq.snmp (did you mean snmp-community?)"},
    {"relay-topik", "core.iochannel", R"({"input":{"id":"hub","topik":"a"}})", Outcome::kWarned,
     "input.topik:a is no setting of core.iochannel (did you mean input.topic?)"},
    {"log-loud", "core.sflogger.filelogger", R"({"filename":"log/f.log","loglvl":"LOUD"})", Outcome::kWarned,
     "loglvl:LOUD is no level name"},
    {"log-op", "core.sflogger.filelogger", R"({"filename":"log/g.log","loglvl":"INFO","loglvlOp":"~"})",
     Outcome::kWarned, "loglvlOp:~ is no comparison"},
    {"relay-nosuch", "core.iochannel", R"({"output":"nosuch"})", Outcome::kWarned,
     "output:nosuch names no plug-in that is loaded"},
    {"srv-nosuch", "net.tcpsvr", R"({"addr":"127.0.0.1:0","output":{"id":"nosuch2","topic":"t"}})", Outcome::kWarned,
     "output:nosuch2 names no plug-in that is loaded"},
    {"notify-watch", "core.notify", R"({"topic":"hello","monitor-plg":"nosuch3"})", Outcome::kWarned,
     "monitor-plg:nosuch3 names no plug-in that is loaded"},
    {"files-none", "net.http.filesvr", R"({"pattern":"/none/","path":"pub/none"})", Outcome::kWarned,
     "path:pub/none names no directory"},
    {"older-none", "http.cmd.filesvr", R"({"map":[{"url":"/older-none/","path":"pub/older"}]})", Outcome::kWarned,
     "map[].path:pub/older names no directory"},
    // Read as written: no word about them.
    {"log-5mb", "core.sflogger.filelogger", R"({"filename":"log/h.log","maxfilesize":"5MB","loglvl":"WARN"})",
     Outcome::kTaken, "log-5mb"},
    {"log-1k", "core.sflogger.filelogger.v0", R"({"filename":"log/i.log","maxfilesize":"1 K","loglvl":"warning"})",
     Outcome::kTaken, "log-1k"},
    {"relay-hub", "core.iochannel", R"({"input":{"id":"hub","topic":"a"},"output":"hub"})", Outcome::kTaken,
     "relay-hub"},
    {"srv-ok", "net.tcpsvr", R"({"addr":"127.0.0.1:0","timeout-secs":"120","maxonline":8.0})", Outcome::kTaken,
     "srv-ok"},
    {"srv-big", "net.tcpsvr", R"({"addr":"127.0.0.1:0","timeout-secs":9223372036854775807,"maxonline":-1})",
     Outcome::kTaken, "srv-big"},
    {"proxy-old", "comm.proxy.tcp", R"({"frontend-maxonline":5,"frontend-timeout-secs":9})", Outcome::kTaken,
     "proxy-old"},
};

// Whether log/ holds an earlier generation of the file (name.1, or name.short.1 of a run that had
// not lived a minute), each under the size it was limited to.
bool Rotated(const e2e::HostProcess& host, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host.File("log"), ec)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + ".") && file.ends_with(".1")) return entry.file_size() < 4096;
  }
  return false;
}

struct SettingsHost : e2e::ConfigFileHost {
  SettingsHost() : ConfigFileHost("E2ESETTINGS") {}
  // The rows of the change-log page of id, quotes taken out.
  std::string Rows(const std::string& id) {
    const std::string page = Request(base + "/plug/changed?id=" + id).body;
    const size_t at = page.find("conf_rows = ");
    return Plain(at == std::string::npos ? page : page.substr(at, page.find('\n', at) - at));
  }
};

TEST_F(SettingsHost, EveryMistakeIsNamedWithItsKeyAndValue) {
  StartHost({{"conf.json", "[]"}, {"plugs/0-hub.json", R"({"id":"hub","type":"core.subscriber","conf":{}})"}});
  for (const Case& c : kCases) {
    testsupport::WriteText(host->File(std::string("plugs/case-") + c.id + ".json"),
                           std::string(R"({"id":")") + c.id + R"(","type":")" + c.type + R"(","conf":)" + c.conf + "}");
  }
  const e2e::Reply reload = Request(base + "/sys/reload", "{}");
  ASSERT_EQ(reload.status, "200");
  const std::string reply = Plain(reload.body);
  // The lines are written by the logger's own thread: each named item's before the output is read.
  for (const Case& c : kCases) {
    if (c.outcome != Outcome::kTaken) {
      EXPECT_TRUE(host->WaitForOutput(std::string("[") + c.id + "] ")) << c.id;
    }
  }
  const std::string output = Plain(host->Output());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::string id = c.id;
    const std::string rows = Rows(id);
    if (c.outcome == Outcome::kTaken) {
      EXPECT_EQ(reply.find(id), std::string::npos) << reply;
      EXPECT_EQ(output.find("[" + id + "]"), std::string::npos) << output;
      EXPECT_EQ(rows.find("err:"), std::string::npos) << rows;
      EXPECT_EQ(rows.find("warn:"), std::string::npos) << rows;
      continue;
    }
    EXPECT_NE(output.find("[" + id + "] " + c.named), std::string::npos) << output;
    if (c.outcome == Outcome::kRefused) {
      EXPECT_NE(reply.find("id:" + id + ",err:[" + id + "] " + c.named), std::string::npos) << reply;
      EXPECT_NE(rows.find("err:[" + id + "] " + c.named), std::string::npos) << rows;
      EXPECT_NE(rows.find("the configuration is refused"), std::string::npos) << rows;
    } else {
      EXPECT_NE(reply.find("id:" + id + ",warn:" + c.named), std::string::npos) << reply;
      EXPECT_NE(rows.find(std::string("warn:") + c.named), std::string::npos) << rows;
      EXPECT_EQ(rows.find("err:"), std::string::npos) << rows;
    }
  }
  EXPECT_EQ(output.find("hush-hush"), std::string::npos);
  EXPECT_EQ(reply.find("hush-hush"), std::string::npos);
  // A refused item made nothing: the id is not held.
  EXPECT_EQ(Request(base + "/plug/srv-120s/status").status, "404");
  // A warned one runs: the server with the mistyped "adr" listens nowhere, and says so above.
  EXPECT_EQ(Request(base + "/plug/srv-adr/status").status, "200");

  // Mended, the same files reload with a plain {"code":0}.
  for (const Case& c : kCases) std::filesystem::remove(host->File(std::string("plugs/case-") + c.id + ".json"));
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");
}

// A file logger limited to "1 K" (and the older type to "1KB") rotates its file at that size.
TEST_F(SettingsHost, ASizeInTheFormsOperatorsWriteRotatesTheFile) {
  StartHost({{"conf.json", "[]"},
             {"plugs/log.json", R"([{"id":"small","type":"core.sflogger.filelogger",)"
                                R"("conf":{"filename":"log/small.log","maxfilesize":"1 K"}},)"
                                R"({"id":"small0","type":"core.sflogger.filelogger.v0",)"
                                R"("conf":{"filename":"log/small0.log","maxfilesize":"1KB"}}])"}});
  const auto rotated = [&] { return Rotated(*host, "small-STATE.log") && Rotated(*host, "small0-STATE.log"); };
  // Every reload writes STATE lines: a few kilobytes of them pass the limit more than once.
  for (int i = 0; i < 200 && !rotated(); ++i) Request(base + "/sys/reload", "{}");
  EXPECT_TRUE(rotated()) << host->Output();
}

// log.xml reads its sizes as the settings do; a limit that is no size skips its filter, said on
// standard error. A host started where there is no plugs/ says that it loads nothing from it.
TEST_F(SettingsHost, LogXmlSizesAndAMissingPlugsDirectory) {
  StartHost({{"conf.json", "[]"},
             {"log.xml", R"(<logging>)"
                         R"(<filter enabled="true"><type>console</type><level>INFO</level></filter>)"
                         R"(<filter enabled="true"><type>file</type><level>INFO</level>)"
                         R"(<property name="filename">log/kb.log</property><property name="maxsize">1KB</property></filter>)"
                         R"(<filter enabled="true"><type>file</type><level>INFO</level>)"
                         R"(<property name="filename">log/bad.log</property><property name="maxsize">ten megs</property></filter>)"
                         R"(</logging>)"}});
  EXPECT_TRUE(host->WaitForOutput("no plugs/ directory in ")) << host->Output();
  EXPECT_NE(host->Stderr().find("LoadConfiguration: Error: Property \"maxsize\" for file filter in log.xml is no "
                                "size: \"ten megs\""),
            std::string::npos)
      << host->Stderr();
  EXPECT_EQ(host->Stderr().find("\"1KB\""), std::string::npos) << host->Stderr();
  for (int i = 0; i < 200 && !Rotated(*host, "kb-STATE.log"); ++i) Request(base + "/sys/reload", "{}");
  EXPECT_TRUE(Rotated(*host, "kb-STATE.log"));
  EXPECT_FALSE(std::filesystem::exists(host->File("log/bad-STATE.log")));
}

}  // namespace
