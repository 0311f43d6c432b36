// The file-server plug-ins through the host's load path: what their routes answer (never with a
// cross-origin grant, nothing without a directory of their own), when they rebuild and log,
// which routes they may take, what release leaves behind, and the shared URL records of the
// older type.
#include <gtest/gtest.h>

#include "foundation/core/utf8.h"
#include "host/host_fixture.h"
#include "http/page_template.h"
#include "plugins/http_plugin_fixture.h"
#include "plugins/net/net/net_http_file_svr_plugin.h"
#include "plugins/net/proj/proj_cmd_http_file_svr.h"
#include "plugins/plugin_fixture.h"
#include "support/temp_dir.h"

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

bool GrantsCrossOrigin(const InProcessReply& reply) {
  for (const auto& field : reply.headers.Fields()) {
    if (utils::ToLower(field.first).starts_with("access-control-")) return true;
  }
  return false;
}

// Whether a status page's record holds key with the given text (the page carries the record as
// JSON, with what is not ASCII escaped, in a script string).
bool PageHolds(const platform::http::ResponseRecorder& page, const std::string& key, const std::string& text) {
  SuperValue member = SuperValue::NewObject();
  member.SetKeyString(key, text);
  const std::string json(member.AsJSONBytes(true));
  const std::string literal = PrjHttpUtils::ScriptStringLiteral(json.substr(1, json.size() - 2));
  return page.body().find(literal.substr(1, literal.size() - 2)) != std::string::npos;
}

TEST_F(FileSvrPlugins, ServesListsWithoutCrossOriginGrants) {
  const std::string id = Name("svr"), route = Route("r");
  Load(id, "net.http.filesvr", Conf(route, ",\"listtype\":\"JSON\""));
  auto reply = Get(route + "a.txt");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "alpha");
  reply = Get(route + "sub/");
  EXPECT_EQ(reply.headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(reply.body.find("\"name\":\"b.txt\""), std::string::npos);
  for (const std::string& path : {route + "a.txt", route + "sub/", route + "sub", route + "nosuch"}) {
    EXPECT_FALSE(GrantsCrossOrigin(Get(path))) << path;  // files, listings, redirects, errors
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

TEST_F(FileSvrPlugins, WithoutAPathNothingIsServedAndTheStatusAndLogSaySo) {
  // The working directory holds a file that a default directory would give away.
  const std::string id = Name("svr"), route = Route("r"), own = Name("own") + ".txt";
  testsupport::WriteText(own, "host's own");
  auto log = hosttest::RecordingLogger::Install();
  Load(id, "net.http.filesvr", "{\"pattern\":\"" + route + "\"}");
  log->Uninstall();
  for (const std::string& path : {route + own, route, route + "plugs/"}) {
    EXPECT_EQ(Get(path).status, 404) << path;
    EXPECT_EQ(Get(path).body, "404 page not found\n") << path;
  }
  const auto warned = log->Find("pattern:[" + route + "], 未配置path");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].text, "pattern:[" + route + "], 未配置path, 不提供任何文件");
  auto plug = Find<plgnet::NetHttpFileSvrPlugin>(id);
  ASSERT_NE(plug, nullptr);
  EXPECT_TRUE(PageHolds(StatusReply(*plug, ""), "note", "未配置path, 不提供任何文件"));
  // A directory given later serves it.
  Load(id, "net.http.filesvr", Conf(route));
  EXPECT_EQ(Get(route + "a.txt").body, "alpha");
  EXPECT_FALSE(PageHolds(StatusReply(*plug, ""), "note", "未配置path, 不提供任何文件"));
  EXPECT_TRUE(PageHolds(StatusReply(*plug, ""), "path", dir_.path()));
  Unload({id});
  std::filesystem::remove(own);
}

TEST_F(FileSvrPlugins, ATakenOrControlRouteFailsTheConfigurationAndKeepsTheOldRoute) {
  const std::string first = Name("first"), second = Name("second"), route = Route("shared");
  Load(first, "net.http.filesvr", Conf(route));
  testsupport::TempDir other;
  testsupport::WriteText(other.File("a.txt"), "other");
  const std::string own_route = Route("own");
  Load(second, "net.http.filesvr", "{\"pattern\":\"" + own_route + "\",\"path\":\"" + other.path() + "\"}");
  struct Case {
    std::string pattern, error;
  };
  const Case cases[] = {
      {route, "路由" + route + "已被占用"},
      {"/sys/cmd", "路由/sys/cmd属于控制服务, 不能注册"},
      {"/plug/", "路由/plug/属于控制服务, 不能注册"},
  };
  for (const Case& c : cases) {
    const plgbase::PlugLoadResult r = plgbase::innerPlgCheckReloadConf(
        second, "net.http.filesvr", Json("{\"pattern\":\"" + c.pattern + "\",\"path\":\"" + other.path() + "\"}"));
    EXPECT_EQ(r.err.Text(), c.error) << c.pattern;
    EXPECT_EQ(Get(own_route + "a.txt").body, "other") << c.pattern;  // its own route stays
  }
  EXPECT_EQ(Find<plgnet::NetHttpFileSvrPlugin>(second)->Pattern(), own_route);
  EXPECT_EQ(Get(route + "a.txt").body, "alpha");  // the first owner keeps the route
  Unload({second});
  EXPECT_EQ(Get(route + "a.txt").body, "alpha");
  EXPECT_EQ(Get(own_route + "a.txt").status, 404);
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
  // An empty path serves nothing, and the log and the status say so; release leaves the route
  // and its directory.
  log = hosttest::RecordingLogger::Install();
  EXPECT_TRUE(plug->ReloadConf(Json("{\"map\":[{\"url\":\"" + url + "\"}]}")).Ok());
  log->Uninstall();
  EXPECT_EQ(Get(url + "a.txt").body, "404 page not found\n");
  ASSERT_EQ(log->Find("文件服务:" + url + ", ").size(), 1u);
  EXPECT_EQ(log->Find("文件服务:" + url + ", ")[0].text, "文件服务:" + url + ", 未配置path, 不提供任何文件");
  EXPECT_TRUE(PageHolds(StatusReply(*plug, ""), url, "未配置path, 不提供任何文件"));
  // A URL under the control routes' prefixes is refused; the other elements are served.
  const std::string more = Route("more");
  EXPECT_EQ(plug->ReloadConf(Json("{\"map\":[{\"url\":\"/sys/cmd\",\"path\":\"" + dir_.path() + "\"},{\"url\":\"" +
                                  more + "\",\"path\":\"" + dir_.path() + "\"}]}"))
                .Text(),
            "路由/sys/cmd属于控制服务, 不能注册");
  EXPECT_EQ(Get(more + "a.txt").body, "alpha");
  EXPECT_EQ(net::FindUrlRec("/sys/cmd"), nullptr);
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
