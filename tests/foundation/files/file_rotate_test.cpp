#include "foundation/files/file_rotate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "foundation/files/files.h"
#include "support/temp_dir.h"

namespace {

using namespace utils;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

TEST(CheckRotateFile, MissingFileChangesNothing) {
  TempDir t;
  EXPECT_TRUE(CheckRotateFile(t.File("x")).Ok());
  EXPECT_FALSE(FileIsExists(t.File("x.1")));
}

// The files present before and after a rotation of "x": suffix -> content.
using Generations = std::map<std::string, std::string>;

Generations Present(const TempDir& t) {
  Generations g;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) {
    g[e.path().filename().string().substr(1)] = ReadText(e.path().string());
  }
  return g;
}

TEST(CheckRotateFile, ShiftsEveryGeneration) {
  struct Case {
    const char* name;
    Generations before, after;
  } cases[] = {
      {"each moves one up", {{"", "live"}, {".1", "one"}, {".2", "two"}},
       {{".1", "live"}, {".2", "one"}, {".3", "two"}}},
      {"gaps stay", {{"", "live"}, {".3", "three"}}, {{".1", "live"}, {".4", "three"}}},
      {"the oldest is replaced", {{"", "live"}, {".99", "99"}, {".100", "100"}}, {{".1", "live"}, {".100", "99"}}},
  };
  for (const Case& c : cases) {
    TempDir t;
    for (const auto& [suffix, text] : c.before) WriteText(t.File("x" + suffix), text);
    EXPECT_TRUE(CheckRotateFile(t.File("x")).Ok()) << c.name;
    EXPECT_EQ(Present(t), c.after) << c.name;
  }
}

TEST(CheckRotateFile, FailedShiftsAreReportedAndTheRotationGoesOn) {
  TempDir t;
  const std::string x = t.File("x");
  WriteText(x, "live");
  WriteText(x + ".99", "99");
  ForceCreatePath(x + ".100/full");  // a file cannot replace a folder
  testing::internal::CaptureStderr();
  EXPECT_TRUE(CheckRotateFile(x).Ok());
  const std::string diag = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadText(x + ".1"), "live");
  EXPECT_EQ(ReadText(x + ".99"), "99");
  // The last error is the outcome of the step for x.1, which did not exist.
  ASSERT_GT(diag.size(), 21u) << diag;
  EXPECT_EQ(diag.substr(0, 21), "[" + diag.substr(1, 19) + "]");  // [2006-01-02 15:04:05]
  EXPECT_EQ(diag.substr(21), "CheckRotateFile, errcnt:1, last err:stat " + x + ".1: no such file or directory\r\n");
}

TEST(CheckRotateFile, FailureToMoveTheLiveFileIsReturned) {
  TempDir t;
  const std::string x = t.File("x");
  WriteText(x, "live");
  // Every generation a folder that is not empty: none can move onto the next, nor x onto x.1.
  for (int k = 1; k <= 100; ++k) ForceCreatePath(x + "." + std::to_string(k) + "/full");
  testing::internal::CaptureStderr();
  const Error err = CheckRotateFile(x);
  const std::string diag = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.Text(), "CheckRotateFile Rename: rename " + x + " " + x + ".1: is a directory\n");
  EXPECT_NE(diag.find("errcnt:99, last err:rename " + x + ".1 " + x + ".2: directory not empty\r\n"), std::string::npos)
      << diag;
  EXPECT_EQ(ReadText(x), "live");
}

TEST(NewFileNameIfExistsThenIncSN, GivesTheFirstFreeNumberedName) {
  TempDir t;
  ForceCreatePath(t.File("up"));
  const std::string up = t.File("up");
  EXPECT_EQ(NewFileNameIfExistsThenIncSN(up + "/a.txt"), up + "/a.txt");
  WriteText(up + "/a.txt", "");
  WriteText(up + "/a.1.txt", "");
  EXPECT_EQ(NewFileNameIfExistsThenIncSN(up + "/a.txt"), up + "/a.2.txt");
  WriteText(up + "/a", "");
  EXPECT_EQ(NewFileNameIfExistsThenIncSN(up + "/a"), up + "/a.1");
  WriteText(up + "/b.tar.gz", "");
  EXPECT_EQ(NewFileNameIfExistsThenIncSN(up + "/b.tar.gz"), up + "/b.tar.1.gz");
}

}  // namespace
