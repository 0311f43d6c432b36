#include "host/facts/app_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/text/scrambler.h"
#include "host/facts/hardware_address.h"
#include "support/temp_dir.h"

namespace {

using platform::net::NetInterface;

// Parses the identity flags from args and makes the identity, as start-up does.
std::string IdentityFor(std::initializer_list<std::string_view> args) {
  utils::FlagSet set("flag-parse", utils::LenientOnError);
  PrjConf::CmdFlagPrepareUUIDFileFunc(set);
  set.Parse(args);
  PrjConf::MakeAppUUIDByStartupArgs("");
  return PrjConf::AppUUID();
}

class AppIdentity : public ::testing::Test {
 protected:
  void TearDown() override { zuknet::SetInterfaceLister(nullptr); }
  static void UseInterfaces(std::vector<NetInterface> list) {
    zuknet::SetInterfaceLister([list](std::vector<NetInterface>& out) {
      out = list;
      return utils::Error();
    });
  }
  testsupport::TempDir dir;
};

TEST_F(AppIdentity, FlagWinsOverTheFile) {
  const std::string file = "-uuidfile=" + dir.File("id.txt");
  EXPECT_EQ(IdentityFor({"-app-uuid=ABC", file}), "ABC");
  EXPECT_FALSE(std::filesystem::exists(dir.File("id.txt")));
}

TEST_F(AppIdentity, FileIsCreatedAndKeepsTheIdentity) {
  const std::string file = dir.File("id.txt");
  const std::string flag = "-uuidfile=" + file;
  const std::string first = IdentityFor({flag});
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(IdentityFor({flag}), first);
  // The file holds a random lead byte, then the scrambled marker and id, as upper-case hexadecimal.
  const std::string stored = testsupport::ReadText(dir.File("id.txt"));
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(stored.size(), 2 * (1 + 3 + 6));
}

TEST_F(AppIdentity, UnacceptableFilesAreReplaced) {
  const std::string file = dir.File("id.txt");
  const std::string cases[] = {
      utils::Encrypt("PHI", "plgk"),         // marker only
      utils::Encrypt("XYZ123456", "plgk"),   // another marker
      utils::Encrypt("PHI123456", "abcd"),   // another key
      utils::Encrypt("PHI12<../x", "plgk"),  // not a hexadecimal id
  };
  const std::string flag = "-uuidfile=" + file;
  for (const std::string& content : cases) {
    testsupport::WriteText(dir.File("id.txt"), content);
    const std::string id = IdentityFor({flag});
    EXPECT_EQ(id.size(), 6u) << content;
    EXPECT_NE(testsupport::ReadText(dir.File("id.txt")), content);
    EXPECT_EQ(IdentityFor({flag}), id);
  }
  testsupport::WriteText(dir.File("id.txt"), utils::Encrypt("PHI00AB", "plgk"));
  EXPECT_EQ(IdentityFor({flag}), "00AB");
}

// A file the host did not write is never replaced: each start draws an identity it cannot keep.
TEST_F(AppIdentity, FilesTheHostDidNotWriteAreLeftAlone) {
  const std::string file = dir.File("id.txt");
  const std::string flag = "-uuidfile=" + file;
  for (const std::string& content :
       {std::string("not hex at all"), std::string("dev-01\n"), std::string(8192, 'A'),
        std::string("[{\"id\":\"a\",\"type\":\"core.subscriber\"}]")}) {
    testsupport::WriteText(file, content);
    const std::string id = IdentityFor({flag});
    EXPECT_EQ(id.size(), 6u) << content;
    EXPECT_EQ(testsupport::ReadText(file), content);
    EXPECT_NE(IdentityFor({flag}), id) << content;
  }
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_NE(IdentityFor({flag}), IdentityFor({flag}));
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(AppIdentity, LengthAndDecorations) {
  const std::string file = dir.File("n.txt");
  testsupport::WriteText(dir.File("n.txt"), utils::Encrypt("PHI1234", "plgk"));
  EXPECT_EQ(PrjConf::MakeAppUUIDByUUIDFile("p", "s", file, 4), "p-s-1234");
  const std::string fresh = PrjConf::MakeAppUUIDByUUIDFile("", "", file, 8);  // wrong length: replaced
  EXPECT_EQ(fresh.size(), 8u);
  EXPECT_EQ(PrjConf::MakeAppUUIDByUUIDFile("", "", file, 8), fresh);
}

TEST_F(AppIdentity, HardwareAddressChoiceAndChecksum) {
  const std::vector<NetInterface> list = {
      {1, "lo", {}},
      {5, "eth1", {0x02, 0, 0, 0, 0, 0x05}},
      {2, "zero", {0x00, 0x00, 0x00, 0x33, 0x44, 0x55}},
      {3, "eth0", {0x02, 0, 0, 0, 0, 0x01}},
      {4, "short", {0x02, 0x01}},
  };
  UseInterfaces(list);
  EXPECT_EQ(zuknet::GetFirstMacAsStringEx(), "02:00:00:00:00:01");
  EXPECT_EQ(IdentityFor({}), PrjConf::MakeAppId("", ""));
  char want[16];
  std::snprintf(want, sizeof want, "%X", PrjConf::Checksum24("02:00:00:00:00:01"));
  EXPECT_EQ(IdentityFor({}), want);
  EXPECT_EQ(PrjConf::MakeAppId("a", "b"), std::string("a-b-") + want);

  UseInterfaces({{1, "zero", {0, 0, 0, 1, 2, 3}}});
  EXPECT_EQ(IdentityFor({}), "0");
  zuknet::SetInterfaceLister([](std::vector<NetInterface>&) { return utils::Error::New("listing failed"); });
  EXPECT_EQ(zuknet::GetFirstMacAsStringEx(), "");
  EXPECT_EQ(IdentityFor({}), "0");
}

TEST(Checksum24, KnownValues) {
  EXPECT_EQ(PrjConf::Checksum24(""), 0u);
  // One byte b gives the table entry for b, which for 0x01 is the generator polynomial itself.
  EXPECT_EQ(PrjConf::Checksum24(std::string_view("\x01", 1)), 0x864CFBu);
  EXPECT_LE(PrjConf::Checksum24("02:00:00:00:00:01"), 0xFFFFFFu);
}

}  // namespace
