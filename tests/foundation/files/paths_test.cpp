#include "foundation/files/paths.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace {

using namespace utils;

TEST(Paths, NameFunctions) {
  struct Case {
    std::string (*fn)(std::string_view);
    const char* name;
    const char* in;
    const char* want;
  } cases[] = {
      {PathBase, "PathBase", "C:\\dir\\prog.exe", "prog.exe"},
      {PathBase, "PathBase", "dir/", "dir"},
      {PathBase, "PathBase", "a/b\\\\", "b"},
      {PathBase, "PathBase", "", "."},
      {PathBase, "PathBase", "/\\/", "/"},
      {PathBase, "PathBase", "plain", "plain"},
      {ExtractFilePath, "ExtractFilePath", "C:\\dir\\prog.exe", "C:/dir"},
      {ExtractFilePath, "ExtractFilePath", "a.txt", "."},
      {ExtractFilePath, "ExtractFilePath", "/a", "/"},
      {ExtractFilePath, "ExtractFilePath", "up//x/../a.txt", "up"},
      {ExtractFilePath, "ExtractFilePath", "", "."},
      {DeleteFileNameExt, "DeleteFileNameExt", "a.b/c", "a.b/c"},
      {DeleteFileNameExt, "DeleteFileNameExt", "up/a.tar.gz", "up/a.tar"},
      {DeleteFileNameExt, "DeleteFileNameExt", "noext", "noext"},
      {ExtractFileNameWithOutPathAndExt, "ExtractFileNameWithOutPathAndExt", "/usr/bin/gw.bin", "gw"},
      {ExtractFileNameWithOutPathAndExt, "ExtractFileNameWithOutPathAndExt", "C:\\dir\\prog.exe", "prog"},
      {ExtractFileNameWithOutPathAndExt, "ExtractFileNameWithOutPathAndExt", "gw", "gw"},
      {CleanPath, "CleanPath", "a//b/./c/..", "a/b"},
      {CleanPath, "CleanPath", "/../x", "/x"},
      {CleanPath, "CleanPath", "../../x/..", "../.."},
      {CleanPath, "CleanPath", "./", "."},
      {PathDir, "PathDir", "a\\b", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.name << "(" << c.in << ")";
}

TEST(Paths, CombineFilePathSkipsEmptyParts) {
  EXPECT_EQ(CombineFilePath("log", "", "x.log"), "log/x.log");
  EXPECT_EQ(CombineFilePath("", "a"), "a");
  EXPECT_EQ(CombineFilePath(std::string("a"), std::string_view("b"), "c"), "a/b/c");
  EXPECT_EQ(CombineFilePath("", ""), "");
}

TEST(Paths, ExecutableDirectoryComesFromTheRealExecutable) {
  char real[PATH_MAX];
  ASSERT_NE(::realpath("/proc/self/exe", real), nullptr);
  const std::string want = PathDir(real);
  auto [dir, err] = GetCurrentDirectory();
  EXPECT_TRUE(err.Ok());
  EXPECT_EQ(dir, want);
  EXPECT_EQ(GetExecuteFileDirectory(), want);
  EXPECT_EQ(ExecuteFileDir(), want);
  EXPECT_EQ(ProgramName(), "test_foundation_files");
}

}  // namespace
