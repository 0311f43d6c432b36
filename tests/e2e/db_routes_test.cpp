// The database routes of the real host, driven with curl as an attacker would: quotes of every
// kind, comments, backslashes, missing, huge and deep values, and a result far beyond the row
// limit while the host's resident memory is watched. After every request the table is read
// back through the routes and compared with what it held before. Runs on sqlite3, and on
// MariaDB when the test services are there.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "db/db_fixture.h"
#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/other_site.h"
#include "platform/http_peers.h"
#include "wrapper/super_value.h"

namespace {

struct Engine {
  std::string driver;
  std::string dsn;
  std::string big_sql;  // 400,000 rows of about 200 bytes
};

std::string Resources(const Engine& e) {
  return R"J({
    "u":{"$sel":{"type":1,"sql":"select id,name,secret,note from e2e_u where name = \"$name$\" order by id"},
         "mk":"create table e2e_u(id int primary key, name varchar(64), secret varchar(64), note varchar(64))",
         "drop":"drop table if exists e2e_u",
         "seed":"insert into e2e_u values(1,'alice','s1','n1'),(2,'bob','s2','n2')",
         "$exec":"delete from e2e_u where note like '%$n$%'",
         "$sql":"delete from e2e_u where id = 2",
         "$update":{"table":"e2e_u","keyfields":"id","ignoreupdatefields":"secret","ignoreinsertfields":"secret"}},
    "rows":{"$sel":{"type":1,"sql":"select id,name,secret,note from e2e_u order by id"}},
    "big":{"$sel":{"type":1,"sql":")J" +
         e.big_sql + R"J("}}})J";
}

class DBRoutes {
 public:
  explicit DBRoutes(const Engine& e) : port_(e2e::FreeLoopbackPort()) {
    const std::string plug = R"([{"id":"db1","type":"db.base","conf":{"api-prefix":"/db/","default-datasourceid":"d",
      "datasource":[{"id":"d","connstring":")" + e.dsn + R"(","drivername":")" + e.driver + R"("}],
      "dbres":)" + Resources(e) + "}}]";
    host_ = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/db.json", plug}}, .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port_)}});
  }
  bool Start() { return host_->Start().Ok() && host_->WaitForOutput("准备启动"); }
  e2e::HostProcess& host() { return *host_; }

  // POSTs body (JSON) to /db/<path>; the reply parsed (empty when it is no JSON).
  wrapper::SuperValue Post(const std::string& path, const std::string& body) {
    const std::string file = host_->File("body.json");
    std::ofstream(file, std::ios::binary) << body;
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/db/" + path;
    const auto out = plgtest::Curl("--retry 50 --retry-connrefused --retry-delay 0 -H 'Content-Type: application/json' "
                                   "--data-binary @" + file + " '" + url + "'");
    last_ = out.out;
    return wrapper::NewSVFromBuf(out.out).value;
  }
  const std::string& last() const { return last_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The table as the routes read it.
  std::string Rows() {
    std::string text = Post("rows/list", "{}").ValueByName("data").AsJSONBytes(false);
    std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
    return text;
  }
  int64_t RssKiB() {
    std::ifstream in("/proc/" + std::to_string(host_->Pid()) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
  }

 private:
  uint16_t port_;
  std::unique_ptr<e2e::HostProcess> host_;
  std::string last_;
};

void Attack(const Engine& e) {
  DBRoutes db(e);
  ASSERT_TRUE(db.Start()) << db.host().Output();
  struct Case {
    std::string what, path, body;
    int64_t errcode;      // 0: success
    int64_t rows;         // length of "data", -1 to skip
    std::string changed;  // "": the table stays; else the one row text that must appear
  } cases[] = {
      // A double-quoted marker is a string on every driver, never a name.
      {"double quote closes the literal", "u/list", R"({"args":{"name":"\" OR 1=1 -- "}})", 0, 0, ""},
      {"backslash before the quote", "u/list", R"({"args":{"name":"\\\" OR 1=1 -- "}})", 0, 0, ""},
      {"comment opener", "u/list", R"({"args":{"name":"alice\"/*"}})", 0, 0, ""},
      {"value naming a column", "u/list", R"({"args":{"name":"name"}})", 0, 0, ""},
      {"honest value", "u/list", R"({"args":{"name":"alice"}})", 0, 1, ""},
      {"exec without its parameter", "u/exec", "{}", 20000, -1, ""},
      {"exec parameter null", "u/exec", R"({"n":null})", 0, -1, ""},
      {"ignored column through __update", "u/update", R"({"id":1,"name":"al","__update":{"secret":"pwned"}})", 0, -1,
       R"("name":"al","secret":"s1")"},
      {"infinite number", "u/add", R"({"id":3,"name":"x","note":1e999})", 504, -1, ""},
      // As large as a JSON body may be (the listener reads at most 256 KiB of one into memory).
      {"huge value", "u/list", R"({"args":{"name":")" + std::string(250 * 1024, 'a') + R"("}})", 0, 0, ""},
      {"deep single path", "u/list?__single=a" + [] {
         std::string p;
         for (int i = 0; i < 4000; ++i) p += ".a";
         return p;
       }(), R"({"args":{"name":"alice"}})", 20000, -1, ""},
      {"body not JSON", "u/update", R"({"id":1,"name":)", 400, -1, ""},
      {"body nested too deep", "u/list", std::string(100000, '['), 400, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.Post("u/exec", R"({"__resstep":"drop"})");
    ASSERT_EQ(db.Post("u/exec", R"({"__resstep":"mk"})").AsInt64("code", -9), 0) << db.last();
    ASSERT_EQ(db.Post("u/exec", R"({"__resstep":"seed"})").AsInt64("upcnt"), 2) << db.last();
    const std::string before = db.Rows();
    const wrapper::SuperValue reply = db.Post(c.path, c.body);
    ASSERT_TRUE(reply) << db.last().substr(0, 300);
    EXPECT_EQ(reply.AsInt64("errcode", 0), c.errcode) << db.last().substr(0, 300);
    if (c.rows >= 0 && c.errcode == 0) {
      EXPECT_EQ(reply.ValueByName("data").Length(), c.rows) << db.last().substr(0, 300);
    }
    if (c.changed.empty()) {
      EXPECT_EQ(db.Rows(), before);
    } else {
      EXPECT_NE(db.Rows().find(c.changed), std::string::npos) << db.Rows();
    }
  }

  // The literal -Inf is a negative infinity (it once read as +Inf), refused like every infinity.
  const std::string rows = db.Rows();
  const wrapper::SuperValue minus_inf = db.Post("u/add", R"({"id":3,"name":"x","note":-Inf})");
  EXPECT_EQ(minus_inf.AsInt64("errcode", 0), 504) << db.last();
  EXPECT_NE(minus_inf.StringByName("msg").find("数值[-Inf]"), std::string::npos) << db.last();
  EXPECT_EQ(db.Rows(), rows);

  // A result far beyond the row limit is refused after limit + 1 rows, counted by the
  // database: the host does not grow by the result's size (about 80 MB of rows).
  const int64_t rss_before = db.RssKiB();
  const wrapper::SuperValue big = db.Post("big/list", "{}");
  EXPECT_EQ(big.StringByName("msg"), "查询数量(400000)超出最大允许打包数量(3000)") << db.last().substr(0, 300);
  EXPECT_LT(db.RssKiB() - rss_before, 32 * 1024) << "before " << rss_before << " KiB";

  EXPECT_TRUE(db.host().Kill(SIGTERM).has_value());
  EXPECT_EQ(db.host().Output().find("dump"), std::string::npos) << db.host().Output();
}

// A page of another site makes a browser send what it may send anywhere: GETs with query values
// (an <img>), text and form POSTs, and, when the browser asks first, JSON. Sent with the marks a
// browser adds to them, no write, exec, reload or "do" runs, while a list is answered; the same
// requests from curl, which adds no marks, do what they ask.
TEST(DBRoutesE2E, RequestsFromPagesOfOtherSitesChangeNothing) {
  DBRoutes db({"sqlite3", "e2e.db", "select 1"});
  ASSERT_TRUE(db.Start()) << db.host().Output();
  auto seed = [&] {
    db.Post("u/exec", R"({"__resstep":"drop"})");
    ASSERT_EQ(db.Post("u/exec", R"({"__resstep":"mk"})").AsInt64("code", -9), 0) << db.last();
    ASSERT_EQ(db.Post("u/exec", R"({"__resstep":"seed"})").AsInt64("upcnt"), 2) << db.last();
  };
  const std::string cross = "-H 'Sec-Fetch-Site: cross-site' -H 'Origin: http://evil.example' ";
  struct Case {
    std::string args, path;
  } cases[] = {
      {"", "/db/u/del?data.id=1"},
      {"-H 'Content-Type: text/plain' --data-binary x ", "/db/u/add?data.id=77&data.name=x"},
      {"--data-binary a=b ", "/db/u/update?data.id=1&data.name=z"},
      {"", "/db/u/exupdate?data.id=1&data.name=z"},
      {"-H 'Content-Type: application/json' --data-binary '{\"list\":[{\"id\":1,\"name\":\"z\"}]}' ",
       "/db/u/batchupdate"},
      {"", "/db/u/exec?args.n=1"},
      {"", "/db/sys/res/reload"},
      {"-X POST ", "/plug/db1/do?datasource=d&exec_resid=u"},
  };
  seed();
  const std::string before = db.Rows();
  ASSERT_NE(before.find(R"("name":"bob")"), std::string::npos) << before;
  for (const Case& c : cases) {
    for (const std::string& marks : {cross, std::string("-H 'Origin: http://evil.example' ")}) {
      SCOPED_TRACE(marks + c.args + c.path);
      const e2e::Reply reply = e2e::Curled(marks + c.args, db.Url(c.path));
      EXPECT_EQ(reply.status, "403");
      EXPECT_EQ(reply.body, "403 Forbidden: cross-origin request\n");
      EXPECT_EQ(db.Rows(), before);
    }
  }
  const e2e::Reply list = e2e::Curled(cross, db.Url("/db/rows/list"));
  EXPECT_EQ(list.status, "200");
  EXPECT_EQ(wrapper::NewSVFromBuf(list.body).value.ValueByName("data").Length(), 2) << list.body;

  // A GET that writes, without a mark of no other site (what an <img> of a page sends to a
  // device reached by name), is refused and told what to send.
  for (const char* path : {"/db/u/del?data.id=1", "/db/u/exupdate?data.id=1&data.name=z", "/db/sys/res/reload"}) {
    const e2e::Reply unmarked = e2e::Curled("", db.Url(path));
    EXPECT_EQ(unmarked.status, "403") << path;
    EXPECT_NE(unmarked.body.find("X-Requested-With"), std::string::npos) << unmarked.body;
    EXPECT_EQ(db.Rows(), before) << path;
  }
  // curl, as the API's callers use it: a GET that writes with the header.
  auto upcnt = [](const e2e::Reply& r) { return wrapper::NewSVFromBuf(r.body).value.AsInt64("upcnt", -1); };
  EXPECT_EQ(upcnt(e2e::Curled("-H 'X-Requested-With: curl' ", db.Url("/db/u/del?data.id=1"))), 1);
  EXPECT_EQ(upcnt(e2e::Curled(cases[1].args, db.Url(cases[1].path))), 1);
  EXPECT_EQ(upcnt(e2e::Post(db.Url("/plug/db1/do?datasource=d&exec_resid=u"))), 1);
  const std::string after = db.Rows();
  EXPECT_EQ(after.find(R"("id":1,)"), std::string::npos) << after;
  EXPECT_EQ(after.find(R"("id":2,)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("id":77,"name":"x")"), std::string::npos) << after;

  EXPECT_TRUE(db.host().Kill(SIGTERM).has_value());
  EXPECT_EQ(db.host().Output().find("dump"), std::string::npos) << db.host().Output();
}

TEST(DBRoutesE2E, HostileRequestsOnSqlite) {
  Attack({"sqlite3", "e2e.db",
          "with recursive c(x) as (select 1 union all select x + 1 from c where x < 400000) "
          "select x, substr(hex(zeroblob(100)), 1, 200) as pad from c"});
}

TEST(DBRoutesE2E, HostileRequestsOnMariadb) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  Attack({"mysql", server.Dsn(), "select seq as x, repeat('x', 200) as pad from seq_1_to_400000"});
}

// A page of another site in headless Chromium, reaching the device by its host name (a resolver
// rule of the test's own): an <img>, a no-cors fetch and a frame's navigation carry neither
// Sec-Fetch-Site nor Origin there, and none of them writes; the list still reads.
TEST(DBRoutesE2E, GetWritesFromAPageOfAnotherSiteByTheDevicesNameChangeNothing) {
  if (!plgtest::ChromiumAvailable()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  DBRoutes db({"sqlite3", "e2e.db", "select 1"});
  ASSERT_TRUE(db.Start()) << db.host().Output();
  db.Post("u/exec", R"({"__resstep":"drop"})");
  ASSERT_EQ(db.Post("u/exec", R"({"__resstep":"mk"})").AsInt64("code", -9), 0) << db.last();
  ASSERT_EQ(db.Post("u/exec", R"({"__resstep":"seed"})").AsInt64("upcnt"), 2) << db.last();
  const std::string before = db.Rows();
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  std::string device = db.Url("");
  device.replace(device.find("127.0.0.1"), 9, name);
  std::string urls;
  for (const char* path : {"/db/u/del?data.id=1", "/db/u/update?data.id=2&data.name=changed",
                           "/db/u/exupdate?data.id=9&data.name=upsert", "/db/u/exec?n=n", "/db/sys/res/reload"}) {
    urls += (urls.empty() ? "'" : ",'") + device + path + "'";
  }
  const std::string page = R"(<html><body><script>
const urls = [)" + urls + R"(];
let left = urls.length * 2;
function done() { if (--left == 0) document.body.insertAdjacentHTML('beforeend', '<p id="done">done</p>'); }
for (const u of urls) {
  const i = new Image(); i.referrerPolicy = 'no-referrer'; i.onload = i.onerror = done; i.src = u;
  fetch(u, {mode: 'no-cors', referrerPolicy: 'no-referrer'}).then(done, done);
  const f = document.createElement('iframe'); f.src = u; document.body.appendChild(f);
}
</script></body></html>)";
  e2e::OtherSite site({{"page.html", page}});
  ASSERT_TRUE(site.Start()) << site.server().Output();
  const plgtest::DomDump dump =
      site.Open("page.html", std::string("--host-resolver-rules='MAP ") + name + " 127.0.0.1' "
                             "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable");
  ASSERT_NE(dump.dom.find(R"(<p id="done">done</p>)"), std::string::npos) << dump.dom;
  EXPECT_EQ(db.Rows(), before);
  EXPECT_TRUE(site.server().Kill(SIGTERM).has_value());
}

}  // namespace
