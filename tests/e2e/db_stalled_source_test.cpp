// One data source cannot stall the others: with the MariaDB server stopped (SIGSTOP) while 40
// clients write to it, their requests hold every handle of that source's share, and sqlite3
// reads of the same db.base plug-in keep their pace. The server gets SIGCONT at the end,
// whatever happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db/db_fixture.h"
#include "e2e/support/control_requests.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/host_process.h"
#include "support/eventually.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Writers: ARGV port, count; each writes in a loop from 127.0.0.2 or 127.0.0.3 (a peer address
// holds only a share of the listener). Events {"ev":"port","port":0} once (for PyWsPeer),
// {"ev":"wrote"} after the first write of each writer, {"ev":"done","ok":N,"failed":M} on
// {"cmd":"stop"} once every writer ended.
constexpr const char* kWriters = R"PY(
import http.client, json, sys, threading
port, count = int(sys.argv[1]), int(sys.argv[2])
stop = threading.Event(); lock = threading.Lock(); ok = [0]; failed = [0]
def out(**kw):
    with lock:
        sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
def writer(i):
    first = True
    while not stop.is_set():
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=300, source_address=("127.0.0.%d" % (2 + i % 2), 0))
            c.request("POST", "/db/mw/exec", body=json.dumps({"args": {"n": i}}), headers={"Content-Type": "application/json"})
            good = b'"code":0' in c.getresponse().read()
            c.close()
        except OSError:
            good = False
        with lock:
            (ok if good else failed)[0] += 1
        if first:
            out(ev="wrote"); first = False
threads = [threading.Thread(target=writer, args=(i,), daemon=True) for i in range(count)]
out(ev="port", port=0)
for t in threads: t.start()
for line in sys.stdin:
    if json.loads(line).get("cmd") == "stop":
        stop.set()
        for t in threads: t.join()
        out(ev="done", ok=ok[0], failed=failed[0])
)PY";

// Sends SIGCONT to the server when the test leaves, however it leaves.
struct ContinueAtExit {
  pid_t pid;
  ~ContinueAtExit() { ::kill(pid, SIGCONT); }
};

TEST(DBStalledSourceE2E, AStoppedMariadbDelaysOnlyItsOwnRequests) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-stall");
  pid_t pid = 0;
  std::ifstream(std::string(std::getenv("PLGHOST_TEST_SERVICES")) + "/mariadb-stall/server.pid") >> pid;
  ASSERT_GT(pid, 0);
  const e2e::DBClient mariadb = e2e::MariadbClient(server);
  mariadb("drop table if exists stall_w; create table stall_w (id int auto_increment primary key, n int)");

  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string conf = R"([{"id":"db1","type":"db.base","conf":{"api-prefix":"/db/","default-datasourceid":"s",
      "datasource":[{"id":"m","drivername":"mysql","connstring":")" + server.Dsn() + R"J("},
                    {"id":"s","drivername":"sqlite3","connstring":"stall.db"}],
      "dbres":{"mw":{"__datasource":"m","$exec":"insert into stall_w (n) values ($n$)"},
               "sl":{"$sel":{"type":1,"sql":"select id, name from t"}}}}}])J";
  e2e::HostProcess host(e2e::HostOptions{.files = {{"plugs/db.json", conf}},
                                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("准备启动")) << host.Output();
  e2e::SqliteClient(host.File("stall.db"))("create table t (id integer primary key, name text); insert into t values (1, 'a')");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto read_sqlite = [&] {
    return wrapper::NewSVFromBuf(e2e::Request(base + "/db/sl/list", "{}").body).value.AsInt64("code", -9);
  };
  ASSERT_EQ(read_sqlite(), 0) << host.Output();

  constexpr int kWriterCount = 40;
  testsupport::PyWsPeer writers(kWriters, {std::to_string(port), std::to_string(kWriterCount)});
  ASSERT_TRUE(writers.Expect("port"));
  for (int i = 0; i < kWriterCount; ++i) ASSERT_TRUE(writers.Expect("wrote")) << "writer " << i;

  ContinueAtExit resume{pid};
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // The writers' requests take every handle of the MariaDB source's share and wait there.
  const std::string full = "datasource:m\r\nmax:32, block cnt:32\r\n";
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return e2e::Request(base + "/plug/db1/status?type=1").body.find(full) != std::string::npos; }, 120s))
      << e2e::Request(base + "/plug/db1/status?type=1").body;

  // sqlite3 reads meanwhile: each answers at once, not after the handle wait of 30 s.
  for (int i = 0; i < 10; ++i) {
    const auto asked = Clock::now();
    EXPECT_EQ(read_sqlite(), 0) << "read " << i;
    EXPECT_LT(Clock::now() - asked, 10s) << "read " << i << " waited behind the stopped source";
  }
  EXPECT_NE(e2e::Request(base + "/plug/db1/status?type=1").body.find(full), std::string::npos)
      << "the MariaDB requests were still held while sqlite3 was read";

  ::kill(pid, SIGCONT);
  ASSERT_TRUE(writers.Command("stop"));
  const auto done = writers.Expect("done");
  ASSERT_TRUE(done);
  EXPECT_GT(done->AsInt64("ok", 0), kWriterCount);
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
