// The file-server plug-ins through the host's load path: what their routes answer, when they
// rebuild and log, what release leaves behind, and the shared URL records of the older type.
#include <gtest/gtest.h>

#include "host/host_fixture.h"
#include "plugins/net/net_http_file_svr_plugin.h"
#include "plugins/net/proj_cmd_http_file_svr.h"
#include "plugins/plugin_fixture.h"
#include "support/temp_dir.h"
#include "plugins/http_plugin_fixture.h"

namespace plugtest {
namespace {

class FileSvrPlugins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitModules(); }
  static void TearDownTestSuite() { StopControl(); }
  FileSvrPlugins() {
    testsupport::WriteText(dir_.File("a.txt"), "alpha");
    std::filesystem::create_directories(dir_.File("sub"));
    testsupport::WriteText(dir_.File("sub/b.txt"), "beta");
  }
  // "/<test name>-<suffix>/"
  static std::string Route(const char* suffix) { return "/" + Name(suffix) + "/"; }
  std::string Conf(const std::string& route, const std::string& extra = "") const {
    return "{\"pattern\":\"" + route + "\",\"path\":\"" + dir_.path() + "\"" + extra + "}";
  }

  testsupport::TempDir dir_;
};

TEST_F(FileSvrPlugins, ServesListsAndAddsCrossOriginHeaders) {
  const std::string id = Name("svr"), route = Route("r");
  Load(id, "net.http.filesvr", Conf(route, ",\"listtype\":\"JSON\""));
  auto reply = Get(route + "a.txt");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "alpha");
  EXPECT_EQ(reply.headers.Get("Access-Control-Allow-Origin"), "*");
  reply = Get(route + "sub/");
  EXPECT_EQ(reply.headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(reply.body.find("\"name\":\"b.txt\""), std::string::npos);
  for (const std::string& path : {route + "sub", route + "nosuch"}) {  // redirects and errors too
    EXPECT_EQ(Get(path).headers.Get("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, DELETE") << path;
  }
  Load(id, "net.http.filesvr", "{\"listfiles\":\"no\"}");
  reply = Get(route + "sub/");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "404 not found\n");
  Unload({id});
  EXPECT_EQ(Get(route + "a.txt").body, "404 page not found\n");
}

TEST_F(FileSvrPlugins, RebuildsOnlyWhenAKeyChanges) {
  auto log = hosttest::RecordingLogger::Install();
  const std::string id = Name("svr"), route = Route("r");
  Load(id, "net.http.filesvr", Conf(route));
  Load(id, "net.http.filesvr", Conf(route));  // the same values: nothing happens
  testsupport::TempDir other;
  testsupport::WriteText(other.File("a.txt"), "other");
  Load(id, "net.http.filesvr", "{\"path\":\"" + other.path() + "\"}");
  log->Uninstall();
  const auto lines = log->Find("pattern:[" + route + "]");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].type, id);
  EXPECT_EQ(lines[0].text, "pattern:[" + route + "], path:[" + dir_.path() + "], listtype:html, listfiles:true");
  EXPECT_EQ(Get(route + "a.txt").body, "other");
  Unload({id});
}

TEST_F(FileSvrPlugins, ReleaseLeavesAnotherOwnersRoute) {
  const std::string first = Name("first"), second = Name("second"), route = Route("shared");
  Load(first, "net.http.filesvr", Conf(route));
  testsupport::TempDir other;
  Load(second, "net.http.filesvr", "{\"pattern\":\"" + route + "\",\"path\":\"" + other.path() + "\"}");
  EXPECT_EQ(Get(route + "a.txt").body, "alpha");  // the first owner keeps the route
  Unload({second});
  EXPECT_EQ(Get(route + "a.txt").body, "alpha");
  Unload({first});
  EXPECT_EQ(Get(route + "a.txt").status, 404);
}

TEST_F(FileSvrPlugins, OlderTypeSharesOneRecordPerUrl) {
  auto log = hosttest::RecordingLogger::Install();
  const std::string id = Name("old"), url = Route("u");
  testsupport::TempDir second;
  testsupport::WriteText(second.File("a.txt"), "second");
  const auto obj = Load(id, "http.cmd.filesvr",
                        "{\"map\":[{\"url\":\"" + url + "\",\"path\":\"" + dir_.path() + "\"},{\"url\":\"\",\"path\":\"/\"}," +
                            "{\"url\":\"" + url + "\",\"path\":\"" + second.path() + "\"}]}");
  ASSERT_NE(obj, nullptr);
  log->Uninstall();
  EXPECT_EQ(Get(url + "a.txt").body, "second");
  EXPECT_EQ(log->Find("文件服务:" + url).size(), 2u);
  EXPECT_EQ(log->Find("文件服务:" + url)[1].text, "文件服务:" + url + "(" + second.path() + ")");
  EXPECT_EQ(log->Find("文件服务:" + url)[1].type, "STATE");

  auto plug = Find<net::ProjCmdHttpFileSvr>(id);
  EXPECT_EQ(plug->ReloadConf(Json("{}")), utils::UnChangedErr());
  // An empty path serves nothing; release leaves the route and its directory.
  EXPECT_TRUE(plug->ReloadConf(Json("{\"map\":[{\"url\":\"" + url + "\"}]}")).Ok());
  EXPECT_EQ(Get(url + "a.txt").body, "404 page not found\n");
  EXPECT_TRUE(plug->ReloadConf(Json("{\"map\":[{\"url\":\"" + url + "\",\"path\":\"" + dir_.path() + "\"}]}")).Ok());
  Unload({id});
  EXPECT_EQ(Get(url + "a.txt").body, "alpha");
}

TEST_F(FileSvrPlugins, ServesOnTheControlServiceListener) {
  const std::string id = Name("svr"), route = Route("r");
  Load(id, "net.http.filesvr", Conf(route));
  const auto got = plgtest::Curl("-r 1-3 '" + ControlUrl() + route + "a.txt'");
  EXPECT_EQ(got.out, "lph");
  const auto listing = plgtest::Curl("'" + ControlUrl() + route + "'");
  EXPECT_NE(listing.out.find("<a href=\"sub/\">sub/</a>"), std::string::npos);
  Unload({id});
}

}  // namespace
}  // namespace plugtest
