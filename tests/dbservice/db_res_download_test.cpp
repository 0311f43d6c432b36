#include "dbservice/db_res_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "db/recording_logger.h"
#include "dbservice/db_res_registry.h"
#include "dbservice/dbsvc_test_support.h"
#include "dbservice/res/res_reload.h"
#include "platform/http/server.h"
#include "support/temp_dir.h"

namespace PrjHttpServ {
namespace {

using dbsvctest::Json;

constexpr const char* kGoodDocument = R"({"list":{"a":{"$sel":{"type":1,"sql":"select 1"}}}})";

// A server that answers every request with the status given in the path ("/500"), with a
// resource document, or with a cut one for "/200?cut".
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::http::ServerOptions options;
    options.addr = "127.0.0.1:0";
    options.handler = [](platform::http::ResponseWriter& w, platform::http::Request& r) {
      static const std::map<std::string, std::string> kBodies = {
          {"cut", R"({"list":{"a":)"},          {"status", R"({"code":-1,"msg":"maintenance"})"},
          {"empty", "{}"},                      {"array", "[]"},
          {"null", "null"},                     {"number", "42"},
          {"ids", R"({"plugins":[{"id":"a"}]})"}, {"b", R"({"list":{"b":{"$exec":"delete from t"}}})"},
          {"data", R"({"data":{}})"},
          {"settings", R"({"list":{"a":{"check":{"x":{"value":"1"}},"__datasource":"d","$exec":{"trans":true}}}})"},
          {"blank", R"({"plugins":[{"id":"a","conf":{"$sel":"","step":"","$update":[]}}]})"}};
      w.WriteHeader(std::stoi(r.path.substr(1)));
      const auto body = kBodies.find(r.raw_query);
      w.Write(body != kBodies.end() ? body->second : kGoodDocument);
    };
    server_ = std::make_unique<platform::http::Server>(options);
    ASSERT_TRUE(server_->Start().Ok());
  }
  std::string Url(int status) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/" + std::to_string(status);
  }

  std::unique_ptr<platform::http::Server> server_;
  testsupport::TempDir dir_;
};

TEST_F(DownloadTest, GoodDocumentReplacesTheFileWholly) {
  const std::string file = dir_.File("res.json");
  testsupport::WriteText(file, "old");
  utils::Error err = DownResFromServ(Url(200), file, nullptr);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(testsupport::ReadText(file), kGoodDocument);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

// An error reply or a document that does not parse never takes the place of good resources.
TEST_F(DownloadTest, ErrorRepliesAndBadDocumentsLeaveTheFile) {
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {Url(404), "404 Not Found"},
      {Url(503), "503 Service Unavailable"},
      {Url(500), "500 Internal Server Error"},
      {Url(302), "302 Found"},
      {Url(200) + "?cut", "下载的资源文件不是合法的JSON"},
      // A status reply, or a document without a single resource object, is no resource file.
      {Url(200) + "?status", "下载的资源文件中没有资源定义"},
      {Url(200) + "?empty", "下载的资源文件中没有资源定义"},
      {Url(200) + "?array", "下载的资源文件中没有资源定义"},
      {Url(200) + "?null", "下载的资源文件中没有资源定义"},
      {Url(200) + "?number", "下载的资源文件中没有资源定义"},
      {Url(200) + "?ids", "下载的资源文件中没有资源定义"},
      // Entries without any statement are no resource definitions either.
      {Url(200) + "?data", "下载的资源文件中没有资源定义"},
      {Url(200) + "?settings", "下载的资源文件中没有资源定义"},
      {Url(200) + "?blank", "下载的资源文件中没有资源定义"},
  };
  const std::string file = dir_.File("res.json");
  testsupport::WriteText(file, "old");
  for (const auto& c : cases) {
    const utils::Error err = DownResFromServ(c.url, file, nullptr);
    EXPECT_NE(err.Text().find(c.error), std::string::npos) << c.url << ": " << err.Text();
    EXPECT_EQ(testsupport::ReadText(file), "old") << c.url;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

// The reload route replaces the plug-in's file resources by the new file's, downloaded when a
// URL is set and read again from disk when none is; a failed download keeps them.
TEST_F(DownloadTest, ReloadReplacesTheFileResources) {
  const std::string group = "ReloadReplacesTheFileResources";
  ResFileSettings s;
  s.dbres_file = dir_.File("res.json");
  s.dbres_prefix = group + ".";
  testsupport::WriteText(s.dbres_file, R"({"list":{"x":{},"y":{}}})");
  RegisterDBResEx(group + ".inline", Json(R"({"$exec":"delete from t"})"), kResFromInline, group);
  auto n = [](const wrapper::SuperValue& reply) { return reply.AsInt64("code", -9) == 0 ? reply.AsInt64("n", -9) : -1; };
  auto ids = [&] {
    std::string out;
    for (const char* id : {"inline", "a", "b", "x", "y"}) {
      if (DBResExists(group + "." + id)) out += id;
    }
    return out;
  };
  EXPECT_EQ(n(DownloadAndRegister(s, group)), 2);
  EXPECT_EQ(ids(), "inlinexy");
  s.dbres_url = Url(200) + "?b";
  EXPECT_EQ(n(DownloadAndRegister(s, group)), 1);
  EXPECT_EQ(ids(), "inlineb");
  s.dbres_url = Url(200) + "?status";
  EXPECT_EQ(n(DownloadAndRegister(s, group)), -1);
  EXPECT_EQ(ids(), "inlineb");
  s.dbres_url.clear();
  testsupport::WriteText(s.dbres_file, R"({"list":{"a":{}}})");
  EXPECT_EQ(n(DownloadAndRegister(s, group)), 1);
  EXPECT_EQ(ids(), "inlinea");
  DBResClean(group);
}

// A local file that does not parse is logged with its path and where reading stopped; without
// a URL nothing is downloaded.
TEST_F(DownloadTest, BrokenLocalFileIsLoggedByItsPath) {
  ResFileSettings s;
  s.dbres_file = dir_.File("res.json");
  testsupport::WriteText(s.dbres_file, R"({"list":{"a":{"$exec":"x"},})");
  dbtest::ScopedRecordingLogger log;
  EXPECT_EQ(ReloadResFileOrDownload(s, "broken-file", true).value, 0);
  std::vector<std::string> lines;
  for (const auto& line : log.Lines()) {
    if (line.type == "broken-file") lines.push_back(line.text);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("资源文件[" + s.dbres_file + "]不能加载:")) << lines[0];
  EXPECT_NE(lines[0].find("(offset 27)"), std::string::npos) << lines[0];
}

TEST_F(DownloadTest, TransportFailureIsReturned) {
  const uint16_t port = server_->Port();
  server_->Stop();
  const std::string file = dir_.File("none.json");
  EXPECT_TRUE(DownResFromServ("http://127.0.0.1:" + std::to_string(port) + "/200", file, nullptr));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace PrjHttpServ
