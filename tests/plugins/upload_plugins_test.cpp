// The upload plug-ins with curl as the client, on the control service's listener: how the
// stored name is chosen and made safe, the exists flag, the failure replies, symbolic links
// below the root, routes and release, and the older type's id-named configurations.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "plugins/http_plugin_fixture.h"
#include "plugins/net/proj/proj_cmd_http_file_upload.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

class UploadPlugins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitModules(); }
  static void TearDownTestSuite() { StopControl(); }
  UploadPlugins() {
    WriteText(src_.File("a.txt"), "first");
    WriteText(src_.File("b.txt"), "second");
  }
  // Loads a "net.http.fileupload" plug-in on a route of the test's own, storing below root.
  std::string Plug(const std::string& root) {
    id_ = Name("up");
    route_ = "/" + Name("route");
    Load(id_, "net.http.fileupload", "{\"pattern\":\"" + route_ + "\",\"root\":\"" + root + "\"}");
    return route_;
  }
  ~UploadPlugins() override {
    if (!id_.empty()) Unload({id_});
  }
  // curl with the arguments (after the URL's query) against route; the body, and the status
  // after a line feed.
  std::string Upload(const std::string& route, const std::string& query, const std::string& args) {
    return plgtest::Curl(args + " -w '\\n%{http_code}' '" + ControlUrl() + route + query + "'").out;
  }
  std::string Root() const { return store_.path() + "/"; }

  testsupport::TempDir src_, store_, outside_;
  std::string id_, route_;
};

TEST_F(UploadPlugins, ChoosesAndCleansTheName) {
  const std::string route = Plug(Root());
  const std::string a = "-F 'file=@" + src_.File("a.txt") + "'";
  EXPECT_EQ(Upload(route, "", a), "{\"filename\":\"a.txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File("a.txt")), "first");
  EXPECT_EQ(Upload(route, "?filename=sub/../../../x.txt", a), "{\"filename\":\"x.txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File("x.txt")), "first");
  EXPECT_EQ(Upload(route, "?filename=d1/d2/y.txt", a), "{\"filename\":\"d1/d2/y.txt\"}\n200");
  EXPECT_EQ(Upload(route, "", "-F 'filename=named.txt' -F 'upfile=@" + src_.File("b.txt") + "'"),
            "{\"filename\":\"named.txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File("named.txt")), "second");
  // The name field may also come after the file, which is then already received.
  EXPECT_EQ(Upload(route, "", "-F 'upfile=@" + src_.File("b.txt") + "' -F 'filename=after.txt'"),
            "{\"filename\":\"after.txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File("after.txt")), "second");
  EXPECT_EQ(Upload(route, "?filename=a%5Cb%01c", a), "{\"filename\":\"a_b_c\"}\n200");
  const std::string tmp = Upload(route, "", "-F 'filename=' -F 'upfile=@" + src_.File("b.txt") + "'");
  ASSERT_EQ(tmp.size(), std::string("{\"filename\":\"\"}\n200").size() + 28) << tmp;
  const std::string stored = tmp.substr(13, 28);
  EXPECT_EQ(stored.substr(24), ".tmp");
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), 24u);
  EXPECT_EQ(ReadText(store_.File(stored)), "second");
  // Nothing was written above the root.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(store_.path()).parent_path() / "x.txt"));
}

TEST_F(UploadPlugins, ReplacesOrNumbersByTheExistsFlag) {
  const std::string route = Plug(Root());
  const std::string a = "-F 'file=@" + src_.File("a.txt") + "'";
  const std::string b = "-F 'file=@" + src_.File("b.txt") + ";filename=a.txt'";
  EXPECT_EQ(Upload(route, "?existsflag=0", a), "{\"filename\":\"a.txt\"}\n200");
  EXPECT_EQ(Upload(route, "?existsflag=0", b), "{\"filename\":\"a.1.txt\"}\n200");
  EXPECT_EQ(Upload(route, "?existsflag=no", b), "{\"filename\":\"a.2.txt\"}\n200");  // not a number: 0
  EXPECT_EQ(ReadText(store_.File("a.txt")), "first");
  EXPECT_EQ(ReadText(store_.File("a.1.txt")), "second");
  EXPECT_EQ(Upload(route, "", b), "{\"filename\":\"a.txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File("a.txt")), "second");
  // A form sends the flag as a field, before or after the file; the query's flag goes first.
  EXPECT_EQ(Upload(route, "", "-F existsflag=0 " + a), "{\"filename\":\"a.3.txt\"}\n200");
  EXPECT_EQ(Upload(route, "", a + " -F existsflag=0"), "{\"filename\":\"a.4.txt\"}\n200");
  EXPECT_EQ(Upload(route, "?existsflag=1", "-F existsflag=0 " + a), "{\"filename\":\"a.txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File("a.txt")), "first");
  EXPECT_EQ(ReadText(store_.File("a.3.txt")), "first");
}

// Uploads that keep existing files take a name only in the step that stores theirs: none
// replaces another that chose the same free name at the same moment.
TEST_F(UploadPlugins, ConcurrentUploadsKeepingExistingFilesEachGetANameOfTheirOwn) {
  const std::string route = Plug(Root());
  (void)ControlUrl();  // started here, before the threads that use it
  constexpr int kUploads = 24;
  std::vector<std::string> replies(kUploads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUploads; ++i) {
    WriteText(src_.File("c" + std::to_string(i)), "content " + std::to_string(i));
    threads.emplace_back([&, i] {
      replies[i] = Upload(route, "?existsflag=0",
                          "-F 'file=@" + src_.File("c" + std::to_string(i)) + ";filename=same.txt'");
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (int i = 0; i < kUploads; ++i) {
    const std::string prefix = "{\"filename\":\"";
    ASSERT_EQ(replies[i].rfind(prefix, 0), 0u) << replies[i];
    const std::string name =
        replies[i].substr(prefix.size(), replies[i].find('"', prefix.size()) - prefix.size());
    EXPECT_TRUE(names.insert(name).second) << name << " was given twice";
    EXPECT_EQ(ReadText(store_.File(name)), "content " + std::to_string(i)) << name;
  }
}

TEST_F(UploadPlugins, GluesTheNameToARootWithoutSlash) {
  const std::string route = Plug(store_.File("up"));
  EXPECT_EQ(Upload(route, "?filename=x", "-F 'file=@" + src_.File("a.txt") + "'"), "{\"filename\":\"x\"}\n200");
  EXPECT_EQ(ReadText(store_.File("upx")), "first");
}

TEST_F(UploadPlugins, AnswersFailures) {
  const std::string route = Plug(Root());
  EXPECT_EQ(Upload(route, "", "-F 'x=1'"), "没有指定上传文件(upfile)参数\n\n503");
  EXPECT_EQ(Upload(route, "", "-d 'x=1'"),
            "解析MultiPartForm出现异常:request Content-Type isn't multipart/form-data\n\n503");
  EXPECT_EQ(Upload(route, "", "-H 'Content-Type: multipart/form-data; boundary=zz' --data-binary 'junk'"),
            "解析MultiPartForm出现异常:multipart: NextPart: EOF\n\n503");
  std::filesystem::create_directories(store_.File("taken.txt"));
  const std::string reply = Upload(route, "?filename=taken.txt", "-F 'file=@" + src_.File("a.txt") + "'");
  EXPECT_EQ(reply, "存储文件异常:rename " + Root() + "taken.txt: is a directory\n\n503");
  // Neither failure leaves the received file behind.
  for (const auto& entry : std::filesystem::directory_iterator(store_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".upload-", 0), std::string::npos) << entry.path();
  }
}

TEST_F(UploadPlugins, NeverWritesThroughSymbolicLinks) {
  const std::string route = Plug(Root());
  WriteText(outside_.File("victim.txt"), "keep");
  std::filesystem::create_symlink(outside_.path(), store_.File("linkdir"));
  std::filesystem::create_symlink(outside_.File("victim.txt"), store_.File("link.txt"));
  const std::string a = "-F 'file=@" + src_.File("a.txt") + "'";
  for (const char* name : {"linkdir/new.txt", "link.txt", "linkdir/victim.txt"}) {
    const std::string reply = Upload(route, std::string("?filename=") + name, a);
    EXPECT_EQ(reply.substr(0, std::string("存储文件异常:").size()), "存储文件异常:") << name << ": " << reply;
    EXPECT_EQ(reply.substr(reply.size() - 3), "503") << name;
  }
  EXPECT_EQ(ReadText(outside_.File("victim.txt")), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside_.File("new.txt")));
}

TEST_F(UploadPlugins, ReleaseRemovesOnlyItsOwnRoute) {
  const std::string route = Plug(Root());
  const std::string other = Name("other");
  EXPECT_EQ(plgbase::innerPlgCheckReloadConf(other, "net.http.fileupload",
                                             Json("{\"pattern\":\"" + route + "\",\"root\":\"/nonexistent/\"}"))
                .err.Text(),
            "路由" + route + "已被占用");
  Unload({other});  // it never held the route
  const std::string a = "-F 'file=@" + src_.File("a.txt") + "'";
  EXPECT_EQ(Upload(route, "", a), "{\"filename\":\"a.txt\"}\n200");
  Unload({id_});
  id_.clear();
  EXPECT_EQ(Upload(route, "", a), "404 page not found\n\n404");
}

TEST_F(UploadPlugins, BothRoutesRefuseWhatABrowserMarksAsCrossOrigin) {
  const std::string route = Plug(Root()), res = Name("res"), old = Name("old");
  Load(old, "http.cmd.upload", "{\"id\":\"" + res + "\",\"root\":\"" + Root() + "\"}");
  const std::string a = "-F 'file=@" + src_.File("a.txt") + "'";
  for (const std::string& target : {route, std::string(net::kUploadRoute) + "?id=" + res}) {
    const std::string path = target.substr(0, target.find('?')), query = target.substr(path.size());
    for (const char* marks : {"-H 'Sec-Fetch-Site: cross-site'", "-H 'Origin: null'", "-H 'Origin: http://evil.example'"}) {
      EXPECT_EQ(Upload(path, query, a + " " + marks), "403 Forbidden: cross-origin request\n\n403") << target << marks;
    }
    EXPECT_FALSE(std::filesystem::exists(store_.File("a.txt"))) << target;
    EXPECT_EQ(Upload(path, query, a + " -H 'Sec-Fetch-Site: same-origin'"), "{\"filename\":\"a.txt\"}\n200") << target;
    std::filesystem::remove(store_.File("a.txt"));
  }
  Unload({old});
}

TEST_F(UploadPlugins, OlderTypeUsesIdNamedConfigurations) {
  const std::string first = Name("old1"), second = Name("old2"), res = Name("res");
  EXPECT_EQ(plgbase::innerPlgCheckReloadConf(first, "http.cmd.upload", Json("{}")).err.Text(), "请指定ID");
  Load(first, "http.cmd.upload", "{\"id\":\"" + res + "\",\"root\":\"" + Root() + "\"}");
  const auto refused = plgbase::innerPlgCheckReloadConf(second, "http.cmd.upload", Json("{\"id\":\"" + res + "\"}"));
  EXPECT_EQ(refused.err.Text(), "资源ID:" + res + "已经被其他插件注册");

  const std::string a = "-F 'file=@" + src_.File("a.txt") + "'";
  EXPECT_EQ(Upload(net::kUploadRoute, "", a), "503 id is empty!!!\n\n503");
  EXPECT_EQ(Upload(net::kUploadRoute, "?id=nosuch", a), "404 not found!\n\n404");
  const std::string year = utils::NowString().substr(0, 4);
  EXPECT_EQ(Upload(net::kUploadRoute, "?id=" + res + "&filename=%24yyyy%24.txt",
                   a + " -F 'copyfile=copies/$yyyy$-copy.txt'"),
            "{\"filename\":\"" + year + ".txt\"}\n200");
  EXPECT_EQ(ReadText(store_.File(year + ".txt")), "first");
  EXPECT_EQ(ReadText(store_.File("copies/" + year + "-copy.txt")), "first");

  // Release keeps the configuration with its owner.
  Unload({first});
  EXPECT_TRUE(net::FindUploadConf(res).has_value());
  EXPECT_FALSE(plgbase::innerPlgCheckReloadConf(second, "http.cmd.upload", Json("{\"id\":\"" + res + "\"}")).err.Ok());
  Unload({second});
}

}  // namespace
}  // namespace plugtest
