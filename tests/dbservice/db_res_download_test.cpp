#include "dbservice/db_res_download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/http/server.h"
#include "support/temp_dir.h"

namespace PrjHttpServ {
namespace {

// A server that answers every request with the status given in the path ("/500").
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::http::ServerOptions options;
    options.addr = "127.0.0.1:0";
    options.handler = [](platform::http::ResponseWriter& w, platform::http::Request& r) {
      w.WriteHeader(std::stoi(r.path.substr(1)));
      w.Write(R"({"list":{"a":{}}})");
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

TEST_F(DownloadTest, BodyOfAnyStatusButNotFoundAndUnavailableIsWritten) {
  for (int status : {200, 500}) {
    const std::string file = dir_.File("res" + std::to_string(status) + ".json");
    utils::Error err = DownResFromServ(Url(status), file);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(testsupport::ReadText(file), R"({"list":{"a":{}}})");
  }
}

TEST_F(DownloadTest, NotFoundAndUnavailableGiveTheStatusLineAndLeaveTheFile) {
  const std::string file = dir_.File("res.json");
  testsupport::WriteText(file, "old");
  EXPECT_EQ(DownResFromServ(Url(404), file).Text(), "404 Not Found");
  EXPECT_EQ(DownResFromServ(Url(503), file).Text(), "503 Service Unavailable");
  EXPECT_EQ(testsupport::ReadText(file), "old");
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
