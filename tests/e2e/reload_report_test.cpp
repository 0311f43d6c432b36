// What the real host tells about loads that failed: "/sys/reload" answers once the
// configuration file and plugs/ have been read, naming each file and item that failed with its
// text, and every load's row of the change log shows its error, failed creations included.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/support/config_file_host.h"
#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"
#include "wrapper/super_value.h"

namespace {

using e2e::Request;

struct ReloadFixture : e2e::ConfigFileHost {
  ReloadFixture() : ConfigFileHost("E2ERELOAD") {}
  void Write(const std::string& file, const std::string& text) { testsupport::WriteText(host->File(file), text); }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
    }
  }
};

// The "fails" of a reply as "file|id|err" lines.
std::string Fails(const wrapper::SuperValue& reply) {
  std::string out;
  reply.ValueByName("fails").Range([&](std::string_view, const wrapper::SuperValue& f) {
    out += f.AsString("file") + "|" + f.AsString("id") + "|" + f.AsString("err") + "\n";
    return true;
  });
  return out;
}

TEST_F(ReloadFixture, AReloadNamesEveryFileAndItemThatFailed) {
  StartHost({{"conf.json", "[]"}, {"plugs/good.json", R"({"id":"g1","type":"plg.fileloader"})"}});
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");

  Write("conf.json", R"([{"id":"c1","type":"plg.fileloader"},{"id":"bad1","type":"net.tcpsrv"},{"id":"c3","type":"NONE"}])");
  Write("plugs/a_syntax.json", R"([{"id":"p1","type":"plg.fileloader"},,])");
  Write("plugs/b_type.json", R"([{"id":"p2","type":"plg.fileloader"},{"id":"p3","type":"no.such.type"}])");
  Write("plugs/c_empty.json", "");
  const e2e::Reply r = Request(base + "/sys/reload", "{}");
  EXPECT_EQ(r.status, "200");
  auto [reply, err] = wrapper::NewSVFromBuf(r.body);
  ASSERT_TRUE(err.Ok()) << r.body;
  EXPECT_EQ(reply.AsInt64("code", 0), -1) << r.body;
  EXPECT_EQ(reply.AsInt64("errcode", 0), 503) << r.body;
  EXPECT_EQ(reply.AsString("msg"), "[net.tcpsrv] is not registed!") << r.body;
  const std::string fails = Fails(reply);
  EXPECT_EQ(fails.find("conf.json|bad1|[net.tcpsrv] is not registed!\n"), 0u) << r.body;
  EXPECT_NE(fails.find("plugs/a_syntax.json||"), std::string::npos) << r.body;
  EXPECT_NE(fails.find("plugs/b_type.json|p3|[no.such.type] is not registed!\n"), std::string::npos) << r.body;
  EXPECT_NE(fails.find("plugs/c_empty.json||"), std::string::npos) << r.body;
  EXPECT_EQ(fails.find("good.json"), std::string::npos) << r.body;
  // The reply came after the loads: what loaded is there, what came after a failure is not.
  EXPECT_EQ(Request(base + "/plug/c1").status, "503") << "c1 loaded, without faces";
  EXPECT_EQ(Request(base + "/plug/p2").status, "503");
  EXPECT_EQ(Request(base + "/plug/c3").status, "404") << "the configuration file stops at its failure";

  // Mended, the same reload answers success again.
  for (const char* f : {"plugs/a_syntax.json", "plugs/b_type.json", "plugs/c_empty.json"}) std::filesystem::remove(host->File(f));
  Write("conf.json", R"({"list":[{"id":"c1","type":"plg.fileloader"}]})");
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");
  // A configuration file that is gone is a failure of its own.
  std::filesystem::remove(host->File("conf.json"));
  const e2e::Reply gone = Request(base + "/sys/reload", "{}");
  auto [gone_reply, gone_err] = wrapper::NewSVFromBuf(gone.body);
  ASSERT_TRUE(gone_err.Ok()) << gone.body;
  EXPECT_EQ(Fails(gone_reply).rfind("conf.json||", 0), 0u) << gone.body;
}

TEST_F(ReloadFixture, EveryChangeLogRowShowsItsError) {
  StartHost({{"conf.json", "[]"}, {"plugs/bad.json", R"({"id":"bad2","type":"net.tcpsrv"})"}});
  const e2e::Reply cmd = Request(base + "/sys/cmd", R"({"id":"bad1","type":"net.tcpsrv"})");
  EXPECT_NE(cmd.body.find("is not registed!"), std::string::npos) << cmd.body;
  Request(base + "/sys/cmd", R"({"id":"good1","type":"core.iochannel"})");
  // The page's rows: the JSON text after "conf_rows = " up to the end of its line.
  const auto rows = [&](const std::string& id) {
    const std::string page = Request(base + "/plug/changed?id=" + id).body;
    const size_t at = page.find("conf_rows = ");
    return at == std::string::npos ? page : page.substr(at, page.find('\n', at) - at);
  };
  for (const char* id : {"bad1", "bad2"}) {
    SCOPED_TRACE(id);
    const std::string page = rows(id);
    EXPECT_NE(page.find("\\u0022err\\u0022:\\u0022[net.tcpsrv] is not registed!\\u0022"), std::string::npos) << page;
  }
  const std::string good = rows("good1");
  EXPECT_NE(good.find("\\u0022id\\u0022:\\u0022good1\\u0022"), std::string::npos) << good;
  EXPECT_EQ(good.find("\\u0022err\\u0022"), std::string::npos) << good;
}

}  // namespace
