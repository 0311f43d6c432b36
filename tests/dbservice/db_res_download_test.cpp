#include "dbservice/db_res_download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/http/server.h"
#include "support/temp_dir.h"

namespace PrjHttpServ {
namespace {

// A server that answers every request with the status given in the path ("/500"), with a
// resource document, or with a cut one for "/200?cut".
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::http::ServerOptions options;
    options.addr = "127.0.0.1:0";
    options.handler = [](platform::http::ResponseWriter& w, platform::http::Request& r) {
      w.WriteHeader(std::stoi(r.path.substr(1)));
      w.Write(r.raw_query == "cut" ? R"({"list":{"a":)" : R"({"list":{"a":{}}})");
    };
    server_ = std::make_unique<platform::http::Server>(options);
    ASSERT_EQ(server_->Start(), "");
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
  utils::Error err = DownResFromServ(Url(200), file);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(testsupport::ReadText(file), R"({"list":{"a":{}}})");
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
  };
  const std::string file = dir_.File("res.json");
  testsupport::WriteText(file, "old");
  for (const auto& c : cases) {
    const utils::Error err = DownResFromServ(c.url, file);
    EXPECT_NE(err.Text().find(c.error), std::string::npos) << c.url << ": " << err.Text();
    EXPECT_EQ(testsupport::ReadText(file), "old") << c.url;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(DownloadTest, TransportFailureIsReturned) {
  const uint16_t port = server_->Port();
  server_->Stop();
  const std::string file = dir_.File("none.json");
  EXPECT_TRUE(DownResFromServ("http://127.0.0.1:" + std::to_string(port) + "/200", file));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace PrjHttpServ
