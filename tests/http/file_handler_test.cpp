// The file handler in process over a real directory: redirects, index pages, the error
// answers, the root as a boundary (also for symbolic links), content types, conditional
// requests and byte ranges.
#include "http/file_handler.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "http/file_tree.h"

namespace httpfs {
namespace {

using filetest::FakeFileSystem;
using filetest::FileTree;
using filetest::kModTimeHttp;
using filetest::Serve;

class FileHandlerTest : public ::testing::Test {
 protected:
  FileHandlerTest() {
    tree_.File("a.txt", std::string(50, 'a').replace(0, 10, "0123456789"));
    tree_.File("page.html", "<p>hi</p>");
    tree_.File("sub/index.html", "<h1>index</h1>");
    tree_.File("sub/readme", "just text\n");
    tree_.File("doc.unknownext", "%PDF-1.4 something");
    tree_.Dir("empty");
    tree_.Dir("dir with space");
    outside_.File("secret.txt", "do not serve");
  }
  FileHandler Handler(bool list = true) const { return FileHandler(NewDirFileSystem(tree_.root()), kListHtml, list); }

  FileTree tree_;
  FileTree outside_;
};

TEST_F(FileHandlerTest, RedirectsToTheCanonicalForm) {
  struct Case {
    const char* path;
    const char* query;
    const char* location;
  };
  const Case cases[] = {
      {"/index.html", "", "./"},
      {"/sub/index.html", "x=1&y", "./?x=1&y"},
      {"/sub", "", "sub/"},
      {"/dir with space", "", "dir%20with%20space/"},
      {"/a.txt/", "q=2", "../a.txt?q=2"},
  };
  const FileHandler h = Handler();
  for (const Case& c : cases) {
    const auto reply = Serve(h, c.path, {}, "GET", c.query);
    EXPECT_EQ(reply.status, 301) << c.path;
    EXPECT_EQ(reply.Header("Location"), c.location) << c.path;
    EXPECT_EQ(reply.body, "") << c.path;
  }
}

TEST_F(FileHandlerTest, ServesIndexPagesAndFiles) {
  const FileHandler h = Handler();
  auto reply = Serve(h, "/sub/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<h1>index</h1>");
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  reply = Serve(h, "a.txt");  // the leading "/" is put in front
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), 50u);
  EXPECT_EQ(reply.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(reply.Header("Content-Length"), "50");
  EXPECT_EQ(reply.Header("Last-Modified"), kModTimeHttp);
  reply = Serve(h, "/a.txt", {}, "HEAD");
  EXPECT_EQ(reply.Header("Content-Length"), "50");
  EXPECT_EQ(reply.body, "");
}

TEST_F(FileHandlerTest, AnswersFailuresByTheirKind) {
  struct Case {
    const char* path;
    bool list;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/nosuch", true, 404, "404 page not found\n"},
      {"/a.txt/deeper", true, 404, "404 page not found\n"},  // a file where a directory should be
      {"/empty/", false, 404, "404 not found\n"},
      {"/sub/../../secret.txt", true, 404, "404 page not found\n"},
  };
  // A name longer than the file system takes does not exist either.
  const auto long_name = Serve(Handler(), "/" + std::string(300, 'n'));
  EXPECT_EQ(long_name.status, 404);
  EXPECT_EQ(long_name.body, "404 page not found\n");
  for (const Case& c : cases) {
    const auto reply = Serve(Handler(c.list), c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
  }
  const auto nul = Serve(Handler(), std::string("/a.txt\0.png", 11));
  EXPECT_EQ(nul.status, 400);
  EXPECT_EQ(nul.body, "400 Bad Request\n");
  const FileHandler no_root(nullptr, kListHtml, true);
  EXPECT_EQ(Serve(no_root, "/a.txt").body, "404 page not found\n");
}

TEST_F(FileHandlerTest, MapsFileSystemErrors) {
  auto fs = std::make_shared<FakeFileSystem>();
  fs->entries["/locked"].open_errnum = EACCES;
  fs->entries["/broken"].open_errnum = EIO;
  const FileHandler h(fs, kListHtml, true);
  auto reply = Serve(h, "/locked");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "403 Forbidden\n");
  reply = Serve(h, "/broken");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "500 Internal Server Error\n");
  EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(FileHandlerTest, KeepsSymbolicLinksInsideTheRoot) {
  tree_.Link("inner-link.txt", tree_.Path("a.txt"));
  tree_.Link("relative-link", "sub/readme");
  tree_.Link("outer-link.txt", outside_.Path("secret.txt"));
  tree_.Link("outer-dir", outside_.root());
  const FileHandler h = Handler();
  EXPECT_EQ(Serve(h, "/inner-link.txt").body.size(), 50u);
  EXPECT_EQ(Serve(h, "/relative-link").body, "just text\n");
  for (const char* path : {"/outer-link.txt", "/outer-dir/", "/outer-dir/secret.txt"}) {
    const auto reply = Serve(h, path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
  }
  // The listing names only the links it serves, each as what it leads to.
  tree_.Link("dangling", tree_.Path("nothing-here"));
  tree_.Link("sub-link", tree_.Path("sub"));
  const std::string listing = Serve(FileHandler(NewDirFileSystem(tree_.root()), kListJson, true), "/").body;
  for (const char* shown : {"\"inner-link.txt\"", "\"relative-link\"", "\"sub-link/\""}) {
    EXPECT_NE(listing.find(shown), std::string::npos) << shown << listing;
  }
  for (const char* hidden : {"outer-link", "outer-dir", "dangling"}) {
    EXPECT_EQ(listing.find(hidden), std::string::npos) << hidden << listing;
  }
}

TEST_F(FileHandlerTest, TakesTheTypeFromTheExtensionThenTheContent) {
  const FileHandler h = Handler();
  EXPECT_EQ(Serve(h, "/page.html").Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Serve(h, "/doc.unknownext").Header("Content-Type"), "application/pdf");
  const auto sniffed = Serve(h, "/sub/readme");
  EXPECT_EQ(sniffed.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(sniffed.body, "just text\n");  // read again from the start after sniffing
  const FileHandler typed(NewDirFileSystem(tree_.root()), kListHtml, true, [](auto& w, auto&) {
    w.Header().Set("Content-Type", "application/x-preset");
    return true;
  });
  EXPECT_EQ(Serve(typed, "/page.html").Header("Content-Type"), "application/x-preset");
}

TEST_F(FileHandlerTest, StopsAtTheRequestFilter) {
  int calls = 0;
  const FileHandler h(NewDirFileSystem(tree_.root()), kListHtml, true, [&](auto& w, auto& r) {
    ++calls;
    if (r.path != "/a.txt") return true;
    w.WriteHeader(418);
    return false;
  });
  EXPECT_EQ(Serve(h, "a.txt").status, 418);
  EXPECT_EQ(Serve(h, "/nosuch").status, 404);
  EXPECT_EQ(calls, 2);
}

TEST_F(FileHandlerTest, HonoursConditionalRequests) {
  struct Case {
    const char* method;
    const char* header;
    std::string value;
    int status;
  };
  const Case cases[] = {
      {"GET", "If-Modified-Since", kModTimeHttp, 304},
      {"GET", "If-Modified-Since", "Thu, 04 Mar 2021 05:06:06 GMT", 200},
      {"GET", "If-Modified-Since", "not a date", 200},
      {"POST", "If-Modified-Since", kModTimeHttp, 200},
      {"GET", "If-Unmodified-Since", "Thu, 04 Mar 2021 05:06:06 GMT", 412},
      {"GET", "If-Unmodified-Since", kModTimeHttp, 200},
      {"GET", "If-None-Match", "*", 304},
      {"HEAD", "If-None-Match", "\"x\", *", 304},
      {"POST", "If-None-Match", "*", 412},
      {"GET", "If-None-Match", "\"x\"", 200},
      {"GET", "If-Match", "\"x\"", 412},
      {"GET", "If-Match", "*", 200},
  };
  const FileHandler h = Handler();
  for (const Case& c : cases) {
    const auto reply = Serve(h, "/page.html", {{c.header, c.value}}, c.method);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.header << ": " << c.value;
    if (c.status == 304) {
      EXPECT_FALSE(reply.headers.Has("Content-Type"));
      EXPECT_FALSE(reply.headers.Has("Content-Length"));
      EXPECT_EQ(reply.body, "");
    }
  }
  // A directory answers If-Modified-Since too.
  EXPECT_EQ(Serve(h, "/empty/", {{"If-Modified-Since", kModTimeHttp}}).status, 304);
}

TEST_F(FileHandlerTest, ServesSingleByteRanges) {
  struct Case {
    std::string range;
    std::string if_range;
    int status;
    const char* content_range;
    std::string body;
  };
  const std::string whole = std::string(50, 'a').replace(0, 10, "0123456789");
  const Case cases[] = {
      {"bytes=0-0", "", 206, "bytes 0-0/50", "0"},
      {"bytes=2-4", "", 206, "bytes 2-4/50", "234"},
      {"bytes= 8-", "", 206, "bytes 8-49/50", whole.substr(8)},
      {"bytes=-3", "", 206, "bytes 47-49/50", "aaa"},
      {"bytes=-500", "", 206, "bytes 0-49/50", whole},
      {"bytes=45-1000", "", 206, "bytes 45-49/50", "aaaaa"},
      {"bytes=100-", "", 416, "bytes */50", "invalid range: failed to overlap\n"},
      {"bytes=-0", "", 416, "bytes */50", "invalid range: failed to overlap\n"},
      {"bytes=5-2", "", 416, "", "invalid range\n"},
      {"bytes=x-", "", 416, "", "invalid range\n"},
      {"items=0-1", "", 416, "", "invalid range\n"},
      {"bytes=0-49,0-49", "", 200, "", whole},  // longer together than the file: ignored
      {"bytes=0-0", kModTimeHttp, 206, "bytes 0-0/50", "0"},
      {"bytes=0-0", "Thu, 04 Mar 2021 05:06:08 GMT", 200, "", whole},
      {"bytes=0-0", "\"tag\"", 200, "", whole},
  };
  const FileHandler h = Handler();
  for (const Case& c : cases) {
    const auto reply = c.if_range.empty() ? Serve(h, "/a.txt", {{"Range", c.range}})
                                          : Serve(h, "/a.txt", {{"Range", c.range}, {"If-Range", c.if_range}});
    EXPECT_EQ(reply.status, c.status) << c.range << " " << c.if_range;
    EXPECT_EQ(reply.Header("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(reply.body, c.body) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(reply.Header("Content-Length"), std::to_string(c.body.size())) << c.range;
    }
  }
}

// An empty file has no byte a range could name: every range, a suffix too, fails to overlap
// (no "bytes 0--1/0").
TEST_F(FileHandlerTest, NoRangeOverlapsAnEmptyFile) {
  tree_.File("empty.txt", "");
  for (const char* range : {"bytes=-2", "bytes=0-", "bytes=0-0", "bytes=,-1, 0-5"}) {
    const auto reply = Serve(Handler(), "/empty.txt", {{"Range", range}});
    EXPECT_EQ(reply.status, 416) << range;
    EXPECT_EQ(reply.Header("Content-Range"), "bytes */0") << range;
    EXPECT_EQ(reply.body, "invalid range: failed to overlap\n") << range;
  }
  EXPECT_EQ(Serve(Handler(), "/empty.txt").status, 200);
}

TEST_F(FileHandlerTest, ServesSeveralRangesAsMultipart) {
  const auto reply = Serve(Handler(), "/a.txt", {{"Range", "bytes=0-1, 4-5"}});
  ASSERT_EQ(reply.status, 206);
  const std::string& type = reply.Header("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  const std::string b = type.substr(prefix.size());
  EXPECT_EQ(b.size(), 60u);
  const std::string want = "--" + b + "\r\nContent-Range: bytes 0-1/50\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01" +
                           "\r\n--" + b + "\r\nContent-Range: bytes 4-5/50\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n45" +
                           "\r\n--" + b + "--\r\n";
  EXPECT_EQ(reply.body, want);
  EXPECT_EQ(reply.Header("Content-Length"), std::to_string(want.size()));
  const auto again = Serve(Handler(), "/a.txt", {{"Range", "bytes=0-1, 4-5"}});
  EXPECT_NE(again.Header("Content-Type"), type);  // a boundary of its own for every reply
}

// A short header cannot make a reply of thousands of parts: overlapping ranges become the
// range they cover together, and a request for more ranges than a reply serves gets the file.
TEST_F(FileHandlerTest, MergesOverlappingRangesAndBoundsTheirNumber) {
  const auto merged = Serve(Handler(), "/a.txt", {{"Range", "bytes=3-5,0-3,4-4"}});
  EXPECT_EQ(merged.status, 206);
  EXPECT_EQ(merged.Header("Content-Range"), "bytes 0-5/50");
  EXPECT_EQ(merged.body, "012345");
  std::string distinct = "bytes=";
  for (int i = 0; i < 25; ++i) distinct += (i == 0 ? "" : ",") + std::to_string(2 * i) + "-" + std::to_string(2 * i);
  EXPECT_EQ(Serve(Handler(), "/a.txt", {{"Range", distinct}}).status, 206);
  // 201 ranges that do not overlap, on a file long enough to hold them.
  tree_.File("long.txt", std::string(1000, 'x'));
  std::string too_many = "bytes=";
  for (int i = 0; i < 201; ++i) too_many += (i == 0 ? "" : ",") + std::to_string(2 * i) + "-" + std::to_string(2 * i);
  const auto whole = Serve(Handler(), "/long.txt", {{"Range", too_many}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 1000u);
}

}  // namespace
}  // namespace httpfs
