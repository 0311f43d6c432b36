// Directory listings through the file handler: entry order, the parent entry, escaping of
// names and references, both formats byte for byte, human-readable sizes, and unreadable
// directories.
#include "http/dir_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/local_zone.h"
#include "http/file_handler.h"
#include "http/file_tree.h"
#include "wrapper/super_value.h"

namespace httpfs {
namespace {

using filetest::FakeFileSystem;
using filetest::FileTree;
using filetest::Serve;

class DirListingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::SetLocalZone("CST-8"); }

  FileHandler Handler(int type) const { return FileHandler(NewDirFileSystem(tree_.root()), type, true); }

  FileTree tree_;
};

TEST_F(DirListingTest, ListsDirectoriesFirstInByteOrderAsJson) {
  tree_.File("b", "12345");
  tree_.Dir("a");
  tree_.File("A", "");
  tree_.File("sub/x&y", "z");
  const auto reply = Serve(Handler(kListJson), "/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_FALSE(reply.headers.Has("Last-Modified"));
  EXPECT_EQ(reply.body,
            "[{\"url\":\"a/\",\"type\":0, \"name\":\"a/\"},"
            "{\"url\":\"sub/\",\"type\":0, \"name\":\"sub/\"},"
            "{\"url\":\"A\",\"type\":1, \"name\":\"A\",\"szie\":0, \"modtime\":\"2021-03-04 13:06:07\"},"
            "{\"url\":\"b\",\"type\":1, \"name\":\"b\",\"szie\":5, \"modtime\":\"2021-03-04 13:06:07\"}]");
  const auto sub = Serve(Handler(kListJson), "/sub/");
  EXPECT_EQ(sub.body,
            "[{\"url\":\"../\", \"type\":0, \"name\":\"..\"},"
            "{\"url\":\"x&y\",\"type\":1, \"name\":\"x&amp;y\",\"szie\":1, \"modtime\":\"2021-03-04 13:06:07\"}]");
}

TEST_F(DirListingTest, WritesTheHtmlPage) {
  tree_.File("sub/f.txt", std::string(1536, 'x'));
  tree_.Dir("sub/d");
  const auto reply = Serve(Handler(kListHtml), "/sub/");
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.Header("Cache-Control"), "no-cache;no-store");
  EXPECT_FALSE(reply.headers.Has("Last-Modified"));
  const std::string rows =
      "<body><pre>\n"
      "<div class=\"fs-row fs-dirrow\"><div class=\"fs-col-xs50 fs-lable-file\"><a href=\"../\">..</a></div></div>"
      "<div class=\"fs-row fs-dirrow\"><div class=\"fs-col-xs50 fs-lable-file\"><a href=\"d/\">d/</a></div>  </div>"
      "<div class=\"fs-row fs-filerow\"><div class=\"fs-col-xs50 fs-lable-file\"><a href=\"f.txt\">f.txt</a></div> "
      "<div class=\"fs-col-xs20 fs-lable-size\">1.50 KB </div> "
      "<div class=\"fs-col-xs20 fs-lable-modtime\">2021-03-04 13:06:07</div></div>"
      "</pre></body>\n";
  ASSERT_GE(reply.body.size(), rows.size());
  EXPECT_EQ(reply.body.substr(reply.body.size() - rows.size()), rows);
  EXPECT_EQ(reply.body.substr(0, 7), "<head>\n");
  EXPECT_NE(reply.body.find("<meta name=\"viewport\""), std::string::npos);
}

TEST_F(DirListingTest, EscapesNamesForEachPlace) {
  tree_.File("q\"<'>.txt", "");
  tree_.File("a:b", "");
  tree_.File("100% #1?", "");
  tree_.File("back\\slash", "");
  const auto html = Serve(Handler(kListHtml), "/").body;
  EXPECT_NE(html.find("<a href=\"q%22%3C%27%3E.txt\">q&#34;&lt;&#39;&gt;.txt</a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"./a:b\">a:b</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"100%25%20%231%3F\">100% #1?</a>"), std::string::npos);
  const auto json = Serve(Handler(kListJson), "/").body;
  auto [parsed, err] = wrapper::NewSVFromBuf(json);
  ASSERT_TRUE(err.Ok()) << json;
  EXPECT_EQ(parsed.ValueByIndex(2).AsString("name"), "back\\slash");
  EXPECT_EQ(parsed.ValueByIndex(2).AsString("url"), "back%5Cslash");
}

TEST_F(DirListingTest, ReportsUnreadableDirectories) {
  auto fs = std::make_shared<FakeFileSystem>();
  auto& dir = fs->entries["/d"];
  dir.info = {"d", 0, {}, true};
  dir.list_errnum = EIO;
  auto& partial = fs->entries["/p"];
  partial.info = {"p", 0, {}, true};
  partial.list_errnum = EIO;
  partial.listing = {{"kept", 3, {}, false}};
  for (const int type : {kListHtml, kListJson}) {
    const FileHandler h(fs, type, true);
    const auto reply = Serve(h, "/d/");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "Error reading directory\n");
    const auto listed = Serve(h, "/p/");
    EXPECT_EQ(listed.status, 200);
    EXPECT_NE(listed.body.find("kept"), std::string::npos);
  }
}

// A writer that keeps the size of every write and refuses the writes after the first accept
// (a client that went away).
class PieceWriter final : public platform::http::ResponseWriter {
 public:
  explicit PieceWriter(size_t accept) : accept_(accept) {}
  platform::http::Headers& Header() override { return headers_; }
  void WriteHeader(int) override {}
  bool Write(std::string_view bytes) override {
    pieces.push_back(bytes.size());
    if (pieces.size() > accept_) return false;
    body.append(bytes);
    return true;
  }
  bool Flush() override { return true; }
  bool Committed() const override { return !pieces.empty(); }

  std::vector<size_t> pieces;
  std::string body;

 private:
  platform::http::Headers headers_;
  const size_t accept_;
};

TEST(DirListingPieces, ALongListingGoesOutInPiecesAndStopsWhenTheClientIsGone) {
  FakeFileSystem fs;
  auto& dir = fs.entries["/big"];
  dir.info = {"big", 0, {}, true};
  for (int i = 0; i < 5000; ++i) dir.listing.push_back({"file-" + std::to_string(100000 + i) + ".txt", i, {}, false});
  for (const int type : {kListHtml, kListJson}) {
    std::unique_ptr<File> file;
    ASSERT_FALSE(fs.Open("/big", file));
    PieceWriter all(SIZE_MAX);
    DirList(all, *file, "/big/", type);
    // The whole listing, never more than a piece and a row of it at once.
    EXPECT_GT(all.pieces.size(), 10u) << type;
    EXPECT_LT(*std::max_element(all.pieces.begin(), all.pieces.end()), 20'000u) << type;
    EXPECT_NE(all.body.find("file-104999.txt"), std::string::npos) << type;
    EXPECT_EQ(all.body.back(), type == kListJson ? ']' : '\n');

    PieceWriter gone(1);
    DirList(gone, *file, "/big/", type);
    EXPECT_EQ(gone.pieces.size(), 2u) << type;  // the refused write ends the listing
  }
}

TEST(HumanFilesize, UsesTheFirstUnitAboveOne) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},         {1024, "1024 B"},
      {1025, "1.00 KB "},   {1536, "1.50 KB "},       {1024 * 1024, "1024.00 KB "},
      {1024 * 1024 + 1, "1.00 MB "}, {int64_t{3} << 30, "3.00 GB "}, {int64_t{5} << 40, "5.00 TB "},
  };
  for (const auto& [size, want] : cases) EXPECT_EQ(HumanFilesize(size), want) << size;
}

}  // namespace
}  // namespace httpfs
