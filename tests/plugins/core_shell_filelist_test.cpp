// The directory lister: one level below its home directory, never outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "plugins/core/core_shell_filelist.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace {

TEST(ShellFileListPath, StaysUnderItsRoot) {
  struct Case {
    std::string path;
    std::optional<std::string> rel;
  };
  for (const Case& c : {Case{"", ""}, Case{"a", "a"}, Case{"a/./b/", "a/b"}, Case{"a//b", "a/b"}, Case{"a/../b", "b"},
                        Case{"a/..", ""}, Case{"..", std::nullopt}, Case{"../etc", std::nullopt},
                        Case{"a/../../etc", std::nullopt}, Case{std::string("a\0b", 3), std::nullopt}}) {
    EXPECT_EQ(plugins::ConfinedRelativePath(c.path), c.rel) << c.path;
  }
}

class ShellFileList : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    std::filesystem::create_directories(home.File("a"));
    std::filesystem::create_directories(home.File("e"));
    testsupport::WriteText(home.File("a/inner"), "x");
    testsupport::WriteText(home.File("f.txt"), "12345");
    plug = Load(id, "core.shell.filelist.v0", R"({"home":")" + home.path() + R"("})");
  }
  void TearDown() override { Unload({id}); }

  SuperValue List(const std::string& query) {
    return Json(CallFace([&](plgnet::PlgHttpRec& rec) { return utils::As<plgnet::IHttpDo>(plug)->OnHttpDo(rec); }, query)
                    .body());
  }
  // The names listed, sorted; "{}" when "list" is the empty object.
  std::string Names(const std::string& query) {
    const SuperValue list = List(query).ValueByName("list");
    if (list.IsObject()) return list.Count() == 0 ? "{}" : "object";
    std::vector<std::string> names;
    list.Range([&](std::string_view, const SuperValue& e) { return names.push_back(e.AsString("name")), true; });
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  }

  struct Case {
    const char* query;
    const char* names;
  };

  testsupport::TempDir home;
  const std::string id = Name("lister");
  utils::ObjectRef plug;
};

TEST_F(ShellFileList, ListsOneLevelByTagAndPath) {
  for (const Case& c : {Case{"", "a,e,f.txt"}, Case{"path=/a", "inner"}, Case{"path=%5Ca", "inner"},
                        Case{"path=a/../e", "{}"}, Case{"tag=1", "a,e"}, Case{"tag=2", "f.txt"}, Case{"tag=3", "{}"},
                        Case{"path=e", "{}"}, Case{"path=nosuch", "{}"}, Case{"path=../", "{}"},
                        Case{"path=a/../../etc", "{}"}}) {
    EXPECT_EQ(Names(c.query), c.names) << c.query;
  }
  const SuperValue reply = List("");
  EXPECT_FALSE(reply.Exists("code"));
  reply.ValueByName("list").Range([&](std::string_view, const SuperValue& e) {
    if (e.AsString("name") == "f.txt") {
      EXPECT_EQ(e.AsInt64("size"), 5);
      EXPECT_TRUE(e.Exists("last-modify"));
      EXPECT_FALSE(e.Exists("dir"));
    } else {
      EXPECT_EQ(e.AsInt("dir"), 1) << e.AsString("name");
    }
    return true;
  });
}

TEST_F(ShellFileList, ALinkIsListedIntoOnlyWhenItStaysInsideTheHome) {
  testsupport::TempDir outside;
  testsupport::WriteText(outside.File("secret"), "x");
  std::filesystem::create_directory_symlink(outside.path(), home.File("out"));
  std::filesystem::create_directory_symlink(home.File("a"), home.File("in"));
  std::filesystem::create_directory_symlink("/", home.File("a/root"));
  for (const Case& c : {Case{"path=out", "{}"}, Case{"path=a/root", "{}"}, Case{"path=a/root/etc", "{}"},
                        Case{"path=in", "inner,root"}, Case{"path=in/root", "{}"}}) {
    EXPECT_EQ(Names(c.query), c.names) << c.query;
  }
  // The links themselves are entries of their directory.
  EXPECT_EQ(Names(""), "a,e,f.txt,in,out");
}

TEST_F(ShellFileList, HomeEndsWithASlashAndIsRequired) {
  const auto lister = std::dynamic_pointer_cast<core::ProjShellFileList>(plug);
  EXPECT_EQ(lister->HomeDir(), home.path() + "/");
  Load(id, "core.shell.filelist.v0", R"({"home":")" + home.path() + R"(/"})");
  EXPECT_EQ(lister->HomeDir(), home.path() + "/");

  Unload({id});
  plug = Load(id, "core.shell.filelist.v0");
  const SuperValue reply = List("");
  EXPECT_EQ(reply.AsInt("code"), -1);
  EXPECT_EQ(reply.AsInt("errcode"), 404);
  EXPECT_EQ(reply.AsString("msg"), "没有指定主路径！");
}

}  // namespace
}  // namespace plugtest
