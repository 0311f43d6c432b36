// The write gate decides on where a write really leads: kept files, directories and name
// prefixes refuse every target that resolves to them (through links, "..", missing tails and
// second hard links), a registration holds while its handle lives, and a writer's own
// registration does not count against it.
#include "foundation/files/write_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using utils::CheckRequestWrite;
using utils::KeptKind;

class WriteGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.File("keep/sub"));
    fs::create_directories(dir.File("free"));
    testsupport::WriteText(dir.File("conf.json"), "[]");
    testsupport::WriteText(dir.File("keep/sub/a.json"), "{}");
    testsupport::WriteText(dir.File("free/other.txt"), "x");
    fs::create_directory_symlink(dir.File("keep"), dir.File("free/to-keep"));
    fs::create_symlink(dir.File("conf.json"), dir.File("free/to-conf"));
    fs::create_symlink(dir.File("nowhere"), dir.File("free/dangling"));
  }

  std::string Refusal(const std::string& rel) { return CheckRequestWrite(dir.File(rel)).Text(); }

  testsupport::TempDir dir;
};

TEST_F(WriteGateTest, EveryPathThatLeadsToAKeptFileIsRefused) {
  const auto conf = utils::KeepHostFile(KeptKind::kFile, dir.File("conf.json"), "configuration file");
  const auto keep = utils::KeepHostFile(KeptKind::kDir, dir.File("keep"), "plug-in directory");
  const auto logs = utils::KeepHostFile(KeptKind::kPrefix, dir.File("free/app-"), "log file");
  const std::string conf_refusal = "is the host's own configuration file (" + dir.File("conf.json") + ")";
  struct Case {
    const char* rel;
    const char* refused;  // a part of the refusal; "" when the write may go
  } cases[] = {
      {"conf.json", "is the host's own configuration file"},
      {"conf.json.1", "is the host's own configuration file"},     // a generation of it
      {"conf.json-journal", "is the host's own configuration file"},
      {"conf.jsonx", ""},
      {"free/../conf.json", "is the host's own configuration file"},
      {"free/to-conf", "is the host's own configuration file"},    // a link to it
      {"keep", "is the host's own plug-in directory"},
      {"keep/new.json", "is the host's own plug-in directory"},
      {"keep/sub/deeper/x", "is the host's own plug-in directory"},  // below, not there yet
      {"free/to-keep/sub/a.json", "is the host's own plug-in directory"},
      {"free/to-keep/missing/b", "is the host's own plug-in directory"},
      {"keeper", ""},
      {"free/app-20260101.log", "is the host's own log file"},
      {"free/ap.log", ""},
      {"free/other.txt", ""},
      {"free/new/file", ""},
      {"free/dangling", "is a symbolic link that leads nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const std::string refusal = Refusal(c.rel);
    if (*c.refused == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refused), std::string::npos) << refusal;
      EXPECT_EQ(refusal.rfind("refused: " + dir.File(c.rel) + " ", 0), 0u) << refusal;
    }
  }
  EXPECT_EQ(Refusal("conf.json"), "refused: " + dir.File("conf.json") + " " + conf_refusal);
}

TEST_F(WriteGateTest, ASecondHardLinkIsRefusedWhereverItIs) {
  ASSERT_EQ(::link(dir.File("free/other.txt").c_str(), dir.File("free/hard.txt").c_str()), 0);
  EXPECT_EQ(Refusal("free/hard.txt"), "refused: " + dir.File("free/hard.txt") + " has more than one hard link");
  EXPECT_EQ(Refusal("free/other.txt"), "refused: " + dir.File("free/other.txt") + " has more than one hard link");
}

TEST_F(WriteGateTest, ARegistrationHoldsWhileItsHandleLivesAndTheOwnerMayWriteItsOwnFile) {
  auto res = utils::KeepHostFile(KeptKind::kFile, dir.File("free/res.json"), "resource file");
  EXPECT_NE(Refusal("free/res.json"), "");
  EXPECT_EQ(CheckRequestWrite(dir.File("free/res.json"), res.get()).Text(), "");
  // Another registration of the same file (a second plug-in on it) is the same file.
  auto again = utils::KeepHostFile(KeptKind::kFile, dir.File("free/res.json"), "resource file");
  EXPECT_EQ(CheckRequestWrite(dir.File("free/res.json"), res.get()).Text(), "");
  // The owner's pass holds for its own file only.
  auto conf = utils::KeepHostFile(KeptKind::kFile, dir.File("conf.json"), "configuration file");
  EXPECT_NE(CheckRequestWrite(dir.File("conf.json"), res.get()).Text(), "");
  res.reset();
  again.reset();
  EXPECT_EQ(Refusal("free/res.json"), "");
  EXPECT_EQ(utils::KeepHostFile(KeptKind::kFile, "", "nothing"), nullptr);
}

TEST_F(WriteGateTest, TheOpenDirectoryOfAWriteIsWhereItIsJudged) {
  const auto keep = utils::KeepHostFile(KeptKind::kDir, dir.File("keep"), "plug-in directory");
  const int through_link = ::open(dir.File("free/to-keep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(through_link, 0);
  EXPECT_EQ(utils::CheckRequestWriteAt(through_link, "x.json", "up/x.json").Text(),
            "refused: up/x.json is the host's own plug-in directory (" + dir.File("keep") + ")");
  ::close(through_link);
  const int free_dir = ::open(dir.File("free").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(free_dir, 0);
  EXPECT_EQ(utils::CheckRequestWriteAt(free_dir, "x.json", "up/x.json").Text(), "");
  ::close(free_dir);
}

}  // namespace
