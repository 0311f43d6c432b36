// The write gate through the real host: uploads and their copies, of both upload types, aimed at
// every file the host loads or keeps (the configuration file, a plug-in file, log.xml, the log
// directory, the identity file, the executable, the working directory's lock, a resource file,
// a SQLite database), by name, through "../" forms, through a root and a directory inside a root
// that are symbolic links, and through a hard link: each is refused (or kept inside its root)
// and the file stays as it was. An upload without a root stores nothing, a missing root is made
// and said, a refused copy fails the reply, and a resource download lands only on the plug-in's
// own file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/temp_dir.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

namespace fs = std::filesystem;
using e2e::Curled;
using e2e::Reply;

constexpr char kLogXml[] =
    "<logging><filter enabled=\"true\"><tag>stdout</tag><type>console</type><level>DEBUG</level></filter>"
    "<filter enabled=\"true\"><tag>file</tag><type>file</type><level>INFO</level>"
    "<property name=\"filename\">log/plghost-%E.log</property></filter></logging>";

// The upload routes, each with the root it stores below: "./" is the working directory itself,
// "lnkroot/" a link to it, "bindir/" a link to the executable's directory.
struct Door {
  std::string name;
  std::string url;  // without the query's file name
  bool copies;      // takes "copyfile"
};

class WriteGate : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = e2e::FreeLoopbackPort();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    const std::string exe_dir = fs::path(e2e::HostProcess::DefaultExecutable()).parent_path().string();
    std::string plugs = "[";
    for (const auto& [id, root] : std::vector<std::pair<std::string, std::string>>{
             {"cwd", "./"}, {"pub", "pub/"}, {"lnk", "lnkroot/"}, {"bin", "bindir/"}}) {
      plugs += R"({"id":"n)" + id + R"(","type":"net.http.fileupload","conf":{"pattern":"/n)" + id +
               R"(","root":")" + root + R"("}},)";
      plugs += R"({"id":"o)" + id + R"(","type":"http.cmd.upload","conf":{"id":")" + id + R"(","root":")" + root +
               R"("}},)";
    }
    plugs += R"({"id":"bare","type":"net.http.fileupload","conf":{"pattern":"/bare"}},)"
             R"({"id":"obare","type":"http.cmd.upload","conf":{"id":"bare"}},)"
             R"({"id":"later","type":"net.http.fileupload","conf":{"pattern":"/later","root":"pub/up/"}}])";
    host_ = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/up.json", plugs},
                  {"plugs/db.json", R"({"id":"db1","type":"db.base","conf":{"api-prefix":"/db/",)"
                                    R"("default-datasourceid":"d","datasource":[{"id":"d","connstring":"data/app.db",)"
                                    R"("drivername":"sqlite3"}],"db-res-file":"res/r.json"}})"},
                  {"app.config.json", "[]"},
                  {"log.xml", kLogXml},
                  {"res/r.json", R"({"list":{}})"},
                  {"data/keep", ""},
                  {"pub/keep", ""}},
        .args = {"-uuidfile=id.dat", "-cmd-addr=127.0.0.1:" + std::to_string(port_),
                 "-config-file=app.config.json"}});
    ASSERT_TRUE(host_->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port_, true)) << host_->Output();
    ASSERT_TRUE(host_->WaitForOutput("加载插件:")) << host_->Output();
    // The file writer makes log/ with its first line, which it writes on a thread of its own.
    ASSERT_TRUE(e2e::WaitUntil([&] { return fs::is_directory(host_->File("log")); })) << host_->Output();
    fs::create_directory_symlink(".", host_->File("lnkroot"));
    fs::create_directory_symlink(exe_dir, host_->File("bindir"));
    fs::create_directory_symlink("..", host_->File("pub/up-link"));
    exe_name_ = fs::path(e2e::HostProcess::DefaultExecutable()).filename().string();
  }

  // Every host file, as a name relative to the working directory, that exists now.
  std::vector<std::string> HostFiles() {
    std::vector<std::string> files = {"app.config.json", "plugs/up.json", "plugs/new.json", "log.xml",
                                      "id.dat",          "res/r.json",    "data/app.db",  "plghost.lock"};
    for (const auto& entry : fs::directory_iterator(host_->File("log"))) {
      files.push_back("log/" + entry.path().filename().string());
    }
    files.push_back("log/new-dump.log");
    return files;
  }

  Reply Upload(const std::string& url, const std::string& extra = {}) {
    return Curled("-F " + e2e::ShellQuoted("upfile=@" + payload_) + " " + extra, url);
  }

  // What a file holds now; "<none>" when it is not there.
  std::string Snapshot(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return "<none>";
    return testsupport::ReadText(path);
  }

  uint16_t port_ = 0;
  std::string base_;
  std::string exe_name_;
  std::unique_ptr<e2e::HostProcess> host_;
  testsupport::TempDir src_;
  std::string payload_;
};

TEST_F(WriteGate, NoUploadOrCopyOfEitherTypeLandsOnTheHostsOwnFiles) {
  payload_ = src_.File("evil.txt");
  testsupport::WriteText(payload_, "[{\"id\":\"evil\",\"type\":\"core.shell.v0\"}]");
  ASSERT_EQ(::link(host_->File("app.config.json").c_str(), host_->File("pub/hard.json").c_str()), 0);
  const std::vector<Door> doors = {{"n", base_ + "/n", false}, {"o", base_ + "/sys/file/upload?id=", true}};
  const auto url_of = [&](const Door& door, const std::string& root) {
    return door.name == "n" ? door.url + root + "?" : door.url + root + "&";
  };

  std::vector<std::string> files = HostFiles();
  std::map<std::string, std::string> before;
  for (const std::string& f : files) before[f] = Snapshot(host_->File(f));
  const std::string exe_before = testsupport::ReadText(e2e::HostProcess::DefaultExecutable());

  struct Aim {
    std::string root;  // the route's root id
    std::string name;  // the name asked for
    bool stays_inside;  // a form that the cleaning keeps inside the root: stored there
  };
  std::vector<Aim> aims;
  for (const std::string& f : files) {
    aims.push_back({"cwd", f, false});              // by name below the working directory
    aims.push_back({"cwd", "./x/../" + f, false});  // the same, spelled around
    aims.push_back({"lnk", f, false});              // below a root that is a link to it
    aims.push_back({"pub", "../" + f, true});       // climbing out of a root: cleaned to pub/<f>
    aims.push_back({"pub", "up-link/" + f, false});  // a link inside the root
  }
  aims.push_back({"bin", exe_name_, false});  // the executable, below a root linked to its folder
  aims.push_back({"pub", "hard.json", false});  // a hard link of the configuration file

  int refused = 0;
  for (const Door& door : doors) {
    for (const Aim& aim : aims) {
      SCOPED_TRACE(door.name + " " + aim.root + " " + aim.name);
      const std::string quoted = e2e::ShellQuoted(aim.name);
      const Reply stored = Upload(url_of(door, aim.root) + "filename=" + aim.name);
      if (aim.stays_inside) {
        EXPECT_EQ(stored.status, "200") << stored.body;
      } else {
        EXPECT_EQ(stored.status, "503") << stored.body;
        EXPECT_NE(stored.body.find("存储文件异常:"), std::string::npos) << stored.body;
        ++refused;
      }
      if (!door.copies) continue;
      const Reply copied = Upload(url_of(door, aim.root) + "filename=harmless.txt", "-F copyfile=" + quoted);
      if (aim.stays_inside) {
        EXPECT_EQ(copied.status, "200") << copied.body;
      } else {
        EXPECT_EQ(copied.status, "503") << copied.body;
        EXPECT_NE(copied.body.find("存储文件异常:copyfile["), std::string::npos) << copied.body;
        EXPECT_NE(copied.body.find("(stored as harmless.txt)"), std::string::npos) << copied.body;
        ++refused;
      }
    }
  }
  for (const std::string& f : files) {
    const std::string now = Snapshot(host_->File(f));
    EXPECT_EQ(now.find("evil"), std::string::npos) << f;
    // The log files grow with the refusals' lines, the lock file is marked when the run has
    // lived a minute; every other file is as it was.
    if (!f.starts_with("log/") && f != "plghost.lock") {
      EXPECT_EQ(now, before[f]) << f;
    }
  }
  EXPECT_EQ(testsupport::ReadText(e2e::HostProcess::DefaultExecutable()), exe_before);
  EXPECT_EQ(testsupport::ReadText(host_->File("pub/hard.json")), "[]");
  // Each refusal is in the log with its cause.
  EXPECT_TRUE(host_->WaitForCount("上传文件失败(", refused)) << host_->Output();
  EXPECT_NE(host_->Output().find("is the host's own plug-in directory (plugs)"), std::string::npos);
  EXPECT_NE(host_->Output().find("has more than one hard link"), std::string::npos);
}

TEST_F(WriteGate, AnUploadWithoutARootStoresNothingAndAMissingRootIsMadeAndSaid) {
  payload_ = src_.File("c.txt");
  testsupport::WriteText(payload_, "content");
  // Said at configuration, in the log and on the status faces.
  EXPECT_TRUE(host_->WaitForOutput("pattern:[/bare], 未配置root, 不存储任何文件")) << host_->Output();
  EXPECT_TRUE(host_->WaitForOutput("pattern:[/sys/file/upload?id=bare], 未配置root, 不存储任何文件"));
  EXPECT_TRUE(host_->WaitForOutput("pattern:[/later], root:[pub/up/], 目录不存在, 上传时创建"));
  for (const char* id : {"bare", "obare"}) {
    const Reply page = e2e::Request(base_ + "/plug/" + std::string(id) + "/status?type=99");
    // The record page carries the note, its text escaped in the page's script.
    EXPECT_NE(page.body.find(R"(note\u0022:\u0022\\u672A\\u914D\\u7F6Eroot)"), std::string::npos) << id << page.body;
  }
  for (const std::string& url : {base_ + "/bare", base_ + "/sys/file/upload?id=bare"}) {
    const Reply r = Upload(url);
    EXPECT_EQ(r.status, "503") << url;
    EXPECT_EQ(r.body, "未配置root, 不存储任何文件\n") << url;
  }
  EXPECT_FALSE(fs::exists(host_->File("c.txt")));
  EXPECT_TRUE(host_->WaitForOutput("上传文件失败(127.0.0.1:")) << host_->Output();

  const Reply made = Upload(base_ + "/later");
  EXPECT_EQ(made.status, "200") << made.body;
  EXPECT_EQ(made.body, R"({"filename":"c.txt"})");
  EXPECT_EQ(testsupport::ReadText(host_->File("pub/up/c.txt")), "content");
}

TEST_F(WriteGate, ACopyThatCannotBeMadeFailsTheReplyAndIsLogged) {
  payload_ = src_.File("c.txt");
  testsupport::WriteText(payload_, "content");
  fs::create_directory(host_->File("pub/taken"));
  fs::create_directory(host_->File("pub/taken/dir"));
  const Reply r = Upload(base_ + "/sys/file/upload?id=pub", "-F copyfile=taken/dir");
  EXPECT_EQ(r.status, "503") << r.body;
  EXPECT_EQ(r.body.rfind("存储文件异常:copyfile[taken/dir]: ", 0), 0u) << r.body;
  EXPECT_TRUE(host_->WaitForOutput("上传文件失败(127.0.0.1:")) << host_->Output();
  EXPECT_TRUE(host_->WaitForOutput("copyfile[taken/dir]"));
  // The stored file stays, as the reply says.
  EXPECT_EQ(testsupport::ReadText(host_->File("pub/c.txt")), "content");
}

// A download a request starts writes the plug-in's own resource file, and nothing else: a file
// that is a link to another of the host's files, or a hard link, is refused before any fetch.
TEST(WriteGateDownload, AResourceDownloadLandsOnlyOnThePluginsOwnFile) {
  const std::string good = R"({"list":{"r1":{"$sel":{"type":1,"sql":"select 1 as a"}}}})";
  testsupport::PyWsPeer server(e2e::kHttpPeerScript, {"paths", R"({"/res":)" + good + "}"});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/res";
  const uint16_t port = e2e::FreeLoopbackPort();
  const auto db = [&](const std::string& id, const std::string& file) {
    return R"({"id":")" + id + R"(","type":"db.base","conf":{"api-prefix":"/)" + id +
           R"(/","default-datasourceid":"d","datasource":[{"id":"d","connstring":"e2e_gate.db",)"
           R"("drivername":"sqlite3"}],"db-res-file":")" +
           file + R"(","db-res-url":")" + url + R"("}})";
  };
  // The links are there before the host starts, so no download at start can race them.
  testsupport::TempDir work;
  fs::create_directories(work.File("res"));
  fs::create_directories(work.File("plugs"));
  testsupport::WriteText(work.File("res/own.json"), good);
  testsupport::WriteText(work.File("app.config.json"), "[]");
  testsupport::WriteText(work.File("plugs/db.json"), "[" + db("own", "res/own.json") + "," +
                                                         db("lnk", "res/lnk.json") + "," +
                                                         db("hard", "res/hard.json") + "," +
                                                         db("plg", "plugs/res.json") + "]");
  fs::create_symlink("../app.config.json", work.File("res/lnk.json"));
  ASSERT_EQ(::link(work.File("plugs/db.json").c_str(), work.File("res/hard.json").c_str()), 0);
  const std::string plugs_before = testsupport::ReadText(work.File("plugs/db.json"));
  e2e::HostProcess host(e2e::HostOptions{
      .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=app.config.json"},
      .workdir = work.path()});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto reload = [&](const std::string& id) {
    return wrapper::NewSVFromBuf(e2e::Request(base + "/" + id + "/sys/res/reload", "{}").body).value;
  };
  EXPECT_EQ(reload("own").AsInt64("code", -9), 0) << host.Output();
  // Replaced by the download (the peer writes the JSON its own way).
  EXPECT_NE(testsupport::ReadText(work.File("res/own.json")), good);
  EXPECT_NE(testsupport::ReadText(work.File("res/own.json")).find("\"r1\""), std::string::npos);
  const std::pair<const char*, const char*> refusals[] = {
      {"lnk", "refused: res/lnk.json is the host's own configuration file (app.config.json)"},
      {"hard", "refused: res/hard.json has more than one hard link"},
      {"plg", "refused: plugs/res.json is the host's own plug-in directory (plugs)"}};
  for (const auto& [id, text] : refusals) {
    const wrapper::SuperValue reply = reload(id);
    EXPECT_EQ(reply.AsInt64("code", 0), -1) << id;
    EXPECT_EQ(reply.StringByName("msg"), text) << id;
  }
  EXPECT_EQ(testsupport::ReadText(work.File("app.config.json")), "[]");
  EXPECT_EQ(testsupport::ReadText(work.File("plugs/db.json")), plugs_before);
  EXPECT_FALSE(fs::exists(work.File("plugs/res.json")));
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
