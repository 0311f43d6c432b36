// A resource download through the real host replaces resources only with resources: a 200 reply
// that is a status object ({"code":-1,"msg":"maintenance"}) or whose entries hold no statement
// ({"data":{}}) leaves the resource file and the registered resources as they were, on both
// database plug-ins, and the reload says why.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DBResDownloadE2E, RepliesWithoutResourceDefinitionsReplaceNothing) {
  testsupport::PyWsPeer server(
      e2e::kHttpPeerScript,
      {"paths", R"({"/status":{"code":-1,"msg":"maintenance"},"/data":{"data":{}},
                    "/checks":{"list":{"r1":{"check":{"a":{"value":"1"}},"__datasource":"d"}}}})"});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string local = R"({"list":{"r1":{"$sel":{"type":1,"sql":"select 1 as a"}}}})";
  // One plug-in per type and reply: its id is also its resource prefix, its file and its path.
  const struct {
    std::string id, type, reply;
  } plugs[] = {{"b1", "db.base", "/status"}, {"b2", "db.base", "/data"},     {"b3", "db.base", "/checks"},
               {"h1", "db.helper", "/status"}, {"h2", "db.helper", "/data"}, {"h3", "db.helper", "/checks"}};
  e2e::HostOptions options;
  std::string items;
  for (const auto& p : plugs) {
    options.files["res/" + p.id + ".json"] = local;
    items += std::string(items.empty() ? "" : ",") + R"({"id":")" + p.id + R"(","type":")" + p.type +
             R"(","conf":{"api-prefix":"/)" + p.id + R"(/","db-res-prefix":")" + p.id +
             R"(.","default-datasourceid":"d","datasource":[{"id":"d","connstring":"e2e_dl.db","drivername":"sqlite3"}],
             "db-res-file":"res/)" + p.id + R"(.json","db-res-url":")" + url + p.reply + R"("}})";
  }
  options.files["plugs/db.json"] = "[" + items + "]";
  const uint16_t port = e2e::FreeLoopbackPort();
  options.args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)};
  e2e::HostProcess host(options);
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("准备启动")) << host.Output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  for (const auto& p : plugs) {
    SCOPED_TRACE(p.type + " " + p.reply);
    // db.base names resources with their prefix, db.helper adds its own.
    const std::string r1 = p.type == "db.base" ? p.id + ".r1" : "r1";
    auto list = [&] { return wrapper::NewSVFromBuf(e2e::Request(base + p.id + "/" + r1 + "/list", "{}").body).value; };
    ASSERT_EQ(list().AsInt64("code", -9), 0) << host.Output();

    const e2e::Reply reload = e2e::Request(base + p.id + "/sys/res/reload", "{}");
    const wrapper::SuperValue reply = wrapper::NewSVFromBuf(reload.body).value;
    EXPECT_EQ(reply.AsInt64("code", 0), -1) << reload.body;
    EXPECT_EQ(reply.StringByName("msg"), "下载的资源文件中没有资源定义") << reload.body;
    EXPECT_TRUE(server.Expect("req"));
    EXPECT_EQ(FileText(host.File("res/" + p.id + ".json")), local);
    const wrapper::SuperValue after = list();
    EXPECT_EQ(after.AsInt64("code", -9), 0) << after.AsJSONBytes(true);
    EXPECT_EQ(after.ValueByName("data").AsJSONBytes(true), R"([{"a":1}])");
    for (const char* id : {"code", "msg", "data"}) {
      const std::string path = p.type == "db.base" ? p.id + "." + id : id;
      EXPECT_EQ(wrapper::NewSVFromBuf(e2e::Request(base + p.id + "/" + path + "/list", "{}").body)
                    .value.AsInt64("code", 0),
                -1)
          << id;
    }
  }
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
