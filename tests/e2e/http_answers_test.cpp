// What the real host's HTTP doors answer for requests that are honest but unusual: an upload
// form that carries its exists flag as a field, file names longer than the file system takes,
// listings beside links that lead out of their root, and status pages whose links must lead to
// the same plug-in from both URLs the README gives for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"

namespace {

using e2e::Curled;
using e2e::Reply;
using e2e::Request;

class HttpAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    port = e2e::FreeLoopbackPort();
    base = "http://127.0.0.1:" + std::to_string(port);
    host = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/up.json", R"({"id":"up","type":"net.http.fileupload","conf":{"pattern":"/up","root":"store/"}})"},
                  {"plugs/files.json", R"({"id":"files","type":"net.http.filesvr","conf":{"pattern":"/files/","path":"pub"}})"},
                  {"plugs/hub.json", R"({"id":"hub","type":"core.subscriber"})"},
                  {"pub/seen.txt", "seen\n"},
                  {"store/a.txt", "kept\n"},
                  {"outside.txt", "not for the listing\n"},
                  {"conf.json", "[]"}},
        .args = {"-app-uuid=E2EANSWERS", "-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=conf.json"}});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port, true)) << host->Output();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/files/seen.txt").status == "200"; })) << host->Output();
  }

  uint16_t port = 0;
  std::string base;
  std::unique_ptr<e2e::HostProcess> host;
  testsupport::TempDir src;
};

TEST_F(HttpAnswers, AnUploadFormCarriesItsExistsFlagInAnyFieldOrder) {
  testsupport::WriteText(src.File("a.txt"), "new\n");
  const std::string file = "-F " + e2e::ShellQuoted("upfile=@" + src.File("a.txt"));
  EXPECT_EQ(Curled("-F existsflag=0 " + file, base + "/up").body, R"({"filename":"a.1.txt"})");
  EXPECT_EQ(Curled(file + " -F existsflag=0", base + "/up").body, R"({"filename":"a.2.txt"})");
  EXPECT_EQ(testsupport::ReadText(host->File("store/a.txt")), "kept\n");
  // Without a flag the stored file is replaced, as before.
  EXPECT_EQ(Curled(file, base + "/up").body, R"({"filename":"a.txt"})");
  EXPECT_EQ(testsupport::ReadText(host->File("store/a.txt")), "new\n");
}

TEST_F(HttpAnswers, FileNamesAndListingsTellOnlyWhatIsServed) {
  const Reply long_name = Request(base + "/files/" + std::string(400, 'n'));
  EXPECT_EQ(long_name.status, "404");
  EXPECT_EQ(long_name.body, "404 page not found\n");
  std::filesystem::create_symlink(host->File("outside.txt"), host->File("pub/out-link"));
  std::filesystem::create_symlink(host->File("pub/seen.txt"), host->File("pub/in-link"));
  const Reply listing = Request(base + "/files/");
  EXPECT_EQ(listing.status, "200");
  EXPECT_NE(listing.body.find("in-link"), std::string::npos) << listing.body;
  EXPECT_EQ(listing.body.find("out-link"), std::string::npos) << listing.body;
  EXPECT_EQ(Request(base + "/files/in-link").body, "seen\n");
}

TEST_F(HttpAnswers, StatusPageLinksLeadToTheirPlugInFromBothUrls) {
  for (const std::string page : {"/plug/status?id=hub", "/plug/hub/status"}) {
    const Reply links = Request(base + page);
    ASSERT_EQ(links.status, "200") << page;
    std::smatch href;
    ASSERT_TRUE(std::regex_search(links.body, href, std::regex(R"re(href="([^"]*type=99)")re"))) << links.body;
    const std::string target = href[1].str();
    ASSERT_EQ(target.front(), '/') << target;
    const Reply record = Request(base + target);
    EXPECT_EQ(record.status, "200") << target;
    EXPECT_NE(record.body.find("maxqueue-size"), std::string::npos) << target << record.body;  // the hub's record
  }
}

}  // namespace
