#include "foundation/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace utils;
using testsupport::ModeOf;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

std::span<const uint8_t> AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

mode_t CurrentUmask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

TEST(Files, ExistenceChecks) {
  TempDir t;
  WriteText(t.File("f"), "x");
  EXPECT_TRUE(FileIsExists(t.File("f")));
  EXPECT_FALSE(FileIsExists(t.File("missing")));

  auto [yes, e1] = PathExists(t.File("f"));
  EXPECT_TRUE(yes);
  EXPECT_TRUE(e1.Ok());
  auto [no, e2] = PathExists(t.File("missing"));
  EXPECT_FALSE(no);
  EXPECT_TRUE(e2.Ok());
  // Another failure than absence is an error, not an answer.
  auto [under_file, e3] = PathExists(t.File("f/x"));
  EXPECT_FALSE(under_file);
  EXPECT_EQ(e3.Text(), "stat " + t.File("f/x") + ": not a directory");
  EXPECT_FALSE(FileIsExists(t.File("f/x")));
}

TEST(Files, ForceCreatePath) {
  TempDir t;
  EXPECT_TRUE(ForceCreatePath(t.File("a/b/c")));
  EXPECT_TRUE(ForceCreatePath(t.File("a/b/c/")));  // exists already
  EXPECT_TRUE(FileIsExists(t.File("a/b/c")));
  WriteText(t.File("file"), "");
  EXPECT_FALSE(ForceCreatePath(t.File("file")));
  EXPECT_FALSE(ForceCreatePath(t.File("file/sub")));

  EXPECT_TRUE(ForceCreateFilePath(t.File("x/y/z.log")).Ok());
  EXPECT_TRUE(FileIsExists(t.File("x/y")));
  EXPECT_FALSE(FileIsExists(t.File("x/y/z.log")));
  EXPECT_TRUE(ForceCreateFilePath(t.File("x/y/z.log")).Ok());
  EXPECT_EQ(ForceCreateFilePath(t.File("file/sub/z.log")).Text(), "mkdir " + t.File("file") + ": not a directory");
}

TEST(Files, WriteReadAndCopyWholeFiles) {
  TempDir t;
  const std::string data = std::string("line\n\0binary", 12);
  auto [n, err] = NewFileData(t.File("f"), AsBytes(data));
  EXPECT_TRUE(err.Ok());
  EXPECT_EQ(n, 12);
  EXPECT_EQ(ModeOf(t.File("f")), 0666 & ~CurrentUmask());
  NewFileData(t.File("f"), AsBytes(data));  // truncates, does not append
  auto [read, rerr] = ReadFile(t.File("f"));
  EXPECT_TRUE(rerr.Ok());
  EXPECT_EQ(std::string(read.begin(), read.end()), data);

  WriteText(t.File("dst"), "longer old content to be truncated");
  auto [copied, cerr] = CopyFile(t.File("f"), t.File("dst"));
  EXPECT_TRUE(cerr.Ok());
  EXPECT_EQ(copied, 12);
  EXPECT_EQ(ReadText(t.File("dst")), data);
}

// A whole-file read stops at its bound: a file that never ends costs that much and no more.
TEST(Files, WholeFileReadsStopAtTheirBound) {
  TempDir t;
  WriteText(t.File("four"), "1234");
  EXPECT_EQ(ReadFile(t.File("four"), 4).value.size(), 4u);
  EXPECT_EQ(ReadFile(t.File("four"), 3).err.Text(),
            "read " + t.File("four") + ": the file holds more than 3 bytes, the most the host reads");
  // A sparse file past the default bound costs the bound and no more.
  const std::string big = t.File("big");
  WriteText(big, "");
  std::filesystem::resize_file(big, kMaxReadFileBytes + 1);
  const auto oversize = ReadFile(big);
  EXPECT_EQ(oversize.err.Text(), "read " + big + ": the file holds more than 8388608 bytes, the most the host reads");
  EXPECT_TRUE(oversize.value.empty());
}

// Whole-file reads take regular files only, and never wait to open one: a FIFO that no one
// writes, a device that never ends, a directory or a socket are refused at once.
TEST(Files, WholeFileReadsTakeRegularFilesOnly) {
  TempDir t;
  const std::string fifo = t.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), t.path()}) {
    EXPECT_EQ(ReadFile(path).err.Text(), "read " + path + ": not a regular file") << path;
  }
  // A symbolic link to a regular file reads the file.
  WriteText(t.File("target"), "abc");
  std::filesystem::create_symlink(t.File("target"), t.File("link"));
  EXPECT_EQ(ReadFile(t.File("link")).value.size(), 3u);
}

TEST(Files, FailuresNameTheOperationAndThePath) {
  TempDir t;
  WriteText(t.File("src"), "x");
  const std::string missing = t.File("missing");
  EXPECT_EQ(ReadFile(missing).err.Text(), "open " + missing + ": no such file or directory");
  EXPECT_EQ(CopyFile(missing, t.File("dst")).err.Text(), "open " + missing + ": no such file or directory");
  EXPECT_FALSE(FileIsExists(t.File("dst")));
  EXPECT_EQ(CopyFile(t.File("src"), t.File("no/dst")).err.Text(),
            "open " + t.File("no/dst") + ": no such file or directory");
  EXPECT_EQ(NewFileData(t.path(), AsBytes("x")).err.Text(), "open " + t.path() + ": is a directory");
  EXPECT_EQ(ReadDir(missing).err.Text(), "open " + missing + ": no such file or directory");
}

// Hands out its pieces one per Read, recording the room it was offered; the last piece comes
// together with the end mark, or an error ends the data.
class PieceReader : public Reader {
 public:
  PieceReader(std::vector<std::string> pieces, Error end) : pieces_(std::move(pieces)), end_(std::move(end)) {}
  Result<size_t> Read(std::span<uint8_t> dst) override {
    offered.push_back(dst.size());
    if (next_ == pieces_.size()) return {0, end_};
    const std::string& p = pieces_[next_++];
    const size_t n = std::min(p.size(), dst.size());
    std::copy_n(p.begin(), n, dst.begin());
    return {n, next_ == pieces_.size() ? end_ : Error()};
  }
  std::vector<size_t> offered;

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  Error end_;
};

TEST(Files, NewFileFromReaderKeepsBytesThatComeWithTheEnd) {
  TempDir t;
  PieceReader reader({"abc", std::string(1024, 'x'), "tail"}, IoEOF());
  auto [n, err] = NewFileFromReader(t.File("f"), reader);
  EXPECT_TRUE(err.Ok());
  EXPECT_EQ(n, 3 + 1024 + 4);
  EXPECT_EQ(ReadText(t.File("f")), "abc" + std::string(1024, 'x') + "tail");
  EXPECT_TRUE(std::all_of(reader.offered.begin(), reader.offered.end(), [](size_t s) { return s == 1024; }));
}

TEST(Files, NewFileFromReaderReturnsTheReadErrorWithTheCountSoFar) {
  TempDir t;
  const Error broken = Error::New("connection reset");
  PieceReader reader({"abc", "de"}, broken);
  auto [n, err] = NewFileFromReader(t.File("f"), reader);
  EXPECT_EQ(err, broken);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ReadText(t.File("f")), "abcde");
}

TEST(Files, RangeFilesBoundsTheDepth) {
  TempDir t;
  ForceCreatePath(t.File("a/b/c"));
  WriteText(t.File("top.txt"), "");
  WriteText(t.File("a/mid.txt"), "");
  WriteText(t.File("a/b/c/deep.txt"), "");
  const std::string root = t.path() + "/";

  auto walk = [&](int maxDepth, const std::string& stop_at = "") {
    std::set<std::string> seen;
    Error err = rangeFiles(
        root, 0, maxDepth,
        [&](const std::string& dir, const DirEntry& e) {
          seen.insert(dir.substr(root.size()) + e.name + (e.IsDir() ? "/" : ""));
          return e.name != stop_at;
        },
        nullptr);
    EXPECT_TRUE(err.Ok());
    return seen;
  };
  EXPECT_EQ(walk(1), (std::set<std::string>{"a/", "top.txt"}));
  EXPECT_EQ(walk(2), (std::set<std::string>{"a/", "top.txt", "a/b/", "a/mid.txt"}));
  EXPECT_EQ(walk(0), (std::set<std::string>{"a/", "top.txt", "a/b/", "a/mid.txt", "a/b/c/", "a/b/c/deep.txt"}));
  // A false answer stops that folder only, before its sub-folder is walked.
  EXPECT_EQ(walk(0, "b").count("a/b/c/"), 0u);

  EXPECT_EQ(rangeFiles(t.File("missing/"), 0, 0, nullptr, nullptr).Text(),
            "open " + t.File("missing/") + ": no such file or directory");
}

TEST(Files, RangeFilesHandsSubFolderErrorsToOnError) {
  TempDir t;
  ForceCreatePath(t.File("gone"));
  const std::string root = t.path() + "/";
  std::vector<std::string> errors;
  Error err = rangeFiles(
      root, 0, 0,
      [&](const std::string&, const DirEntry& e) {
        if (e.name == "gone") std::filesystem::remove(root + e.name);  // vanishes before its walk
        return true;
      },
      [&](const std::string& path, const Error& e) {
        errors.push_back(path + " | " + e.Text());
        return false;
      });
  EXPECT_TRUE(err.Ok());
  EXPECT_EQ(errors, (std::vector<std::string>{root + "gone/ | open " + root + "gone/: no such file or directory"}));
}

TEST(Files, HumanFilesizeU) {
  struct Case {
    uint64_t size;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1024, "1024 B"},
      {1025, "1.00 KB "},
      {1536, "1.50 KB "},
      {1ull << 30, "1024.00 MB "},
      {(1ull << 40) * 3, "3.00 TB "},
  };
  for (const Case& c : cases) EXPECT_EQ(HumanFilesizeU(c.size), c.want) << c.size;
}

}  // namespace
