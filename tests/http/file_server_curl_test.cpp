// The file handler behind a real server on 127.0.0.1 with curl as the client: large bodies
// streamed whole, several ranges, HEAD and 304 replies whose framing lets the connection go on.
#include <gtest/gtest.h>

#include <string>

#include "platform/http_peers.h"
#include "support/temp_dir.h"
#include "http/file_handler.h"
#include "http/file_tree.h"

namespace httpfs {
namespace {

using filetest::FileTree;
using plgtest::Curl;

class FileServerCurl : public ::testing::Test {
 protected:
  FileServerCurl() {
    for (int i = 0; i < 200 * 1024; ++i) big_.push_back(static_cast<char>('a' + i % 26));
    tree_.File("big.bin", big_);
    tree_.File("small.txt", "0123456789");
    auto handler = std::make_shared<FileHandler>(NewDirFileSystem(tree_.root()), kListJson, true);
    platform::http::ServerOptions options;
    options.handler = [handler](auto& w, auto& r) { handler->ServeHTTP(w, r); };
    server_ = plgtest::StartServer(std::move(options));
    base_ = plgtest::BaseUrl(*server_);
  }

  std::string big_;
  FileTree tree_;
  std::unique_ptr<platform::http::Server> server_;
  std::string base_;
};

TEST_F(FileServerCurl, StreamsLargeFilesAndRanges) {
  const auto whole = Curl("'" + base_ + "/big.bin'");
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_EQ(whole.out, big_);
  const auto tail = Curl("-r 204000- '" + base_ + "/big.bin'");
  EXPECT_EQ(tail.out, big_.substr(204000));
  const auto multi = Curl("-r 0-1,8-9 -D - '" + base_ + "/small.txt'");
  EXPECT_NE(multi.out.find("HTTP/1.1 206"), std::string::npos);
  EXPECT_NE(multi.out.find("Content-Range: bytes 0-1/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01\r\n"),
            std::string::npos);
  EXPECT_NE(multi.out.find("Content-Range: bytes 8-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n89\r\n"),
            std::string::npos);
}

TEST_F(FileServerCurl, KeepsTheConnectionAfterHeadAndNotModified) {
  // Three requests on one connection: HEAD of the large file, a 304, then the file itself.
  const auto out = Curl("-s -o /dev/null -w '%{http_code} %{size_download} %{num_connects}\\n' -I '" + base_ +
                        "/big.bin' --next -o /dev/null -w '%{http_code} %{num_connects}\\n' -H 'If-Modified-Since: " +
                        filetest::kModTimeHttp + "' '" + base_ + "/small.txt' --next -w ' %{num_connects}' '" + base_ +
                        "/small.txt'");
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out, "200 0 1\n304 0\n0123456789 0");
  const auto head = Curl("-I '" + base_ + "/big.bin'");
  EXPECT_NE(head.out.find("Content-Length: 204800\r\n"), std::string::npos);
  EXPECT_NE(head.out.find("Accept-Ranges: bytes\r\n"), std::string::npos);
}

}  // namespace
}  // namespace httpfs
