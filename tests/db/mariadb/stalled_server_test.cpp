// A MariaDB server that stops answering (as one stopped with SIGSTOP does), reached through a
// proxy of the test's own that stops passing bytes on: it holds only the handles of its own
// share, and those only until their read (or connect) time-out; sqlite3 requests keep taking
// handles of their own share meanwhile, even once every handle of the stalled source is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "db/db_conn.h"
#include "db/db_fixture.h"
#include "runtime/core/block_counter.h"
#include "support/ws_peers.h"

namespace dbutils {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A TCP proxy on 127.0.0.1 to HOST PORT; events {"ev":"port","port":N} and {"ev":"stalled"};
// the command {"cmd":"stall"} makes it stop passing bytes on, in both directions, for good.
constexpr const char* kStallingProxy = R"PY(
import asyncio, json, sys
stalled = asyncio.Event()
def out(**kw):
    sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data or stalled.is_set():
                break
            writer.write(data); await writer.drain()
    except OSError:
        pass
    if stalled.is_set():
        await asyncio.Event().wait()  # hold the connection open, answering nothing
    writer.close()
async def handle(reader, writer):
    up_reader, up_writer = await asyncio.open_connection(sys.argv[1], int(sys.argv[2]))
    await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))
async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    out(ev="port", port=server.sockets[0].getsockname()[1])
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line: return
        if json.loads(line).get("cmd") == "stall":
            stalled.set(); out(ev="stalled")
asyncio.run(main())
)PY";

// Puts back the handle limit and wait that a test changed.
struct HandleLimitScope {
  HandleLimitScope(int handles, std::chrono::milliseconds wait) : limit(handles), previous_wait(GetDBConnBlockWait()) {
    SetDBConnBlockWait(wait);
  }
  ~HandleLimitScope() { SetDBConnBlockWait(previous_wait); }
  dbtest::HandleLimitScope limit;
  std::chrono::milliseconds previous_wait;
};

// A handle in the share of the data source named by the driver.
utils::Result<DBConnRef> Open(const std::string& driver, const std::string& dsn) {
  platform::sqldb::DBRef db;
  if (utils::Error err = platform::sqldb::DB::Open(driver, dsn, db)) return {nullptr, err};
  return DBConn::NewDBConnWithDriverName(db, driver, driver, driver);
}

TEST(StalledMariadb, HoldsOnlyItsOwnShareOfHandlesAndThoseOnlyUntilTheReadTimeOut) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  testsupport::PyWsPeer proxy(kStallingProxy, {server.host, server.port});
  const int port = proxy.Port();
  ASSERT_GT(port, 0);
  const std::string dsn = server.user + ":" + server.password + "@tcp(127.0.0.1:" + std::to_string(port) + ")/" +
                          server.database + "?timeout=5s&readTimeout=3s&writeTimeout=3s";
  constexpr int kHandles = 4;
  HandleLimitScope limit(kHandles, 1500ms);

  // Three of the four handles are in statements the server never answers.
  std::vector<DBConnRef> handles;
  for (int i = 0; i < kHandles - 1; ++i) {
    auto [conn, err] = Open("mysql", dsn);
    ASSERT_FALSE(err) << err.Text();
    ASSERT_FALSE(conn->Ping()) << conn->Ping().Text();
    handles.push_back(conn);
  }
  ASSERT_TRUE(proxy.Command("stall"));
  ASSERT_TRUE(proxy.Expect("stalled"));
  const auto stalled_at = Clock::now();
  std::vector<std::future<utils::Error>> in_flight;
  const auto run_stalled = [&](const DBConnRef& conn) {
    in_flight.push_back(std::async(std::launch::async, [conn] { return conn->ExecSql("select sleep(0)").err; }));
  };
  for (const DBConnRef& conn : handles) run_stalled(conn);

  // Once every handle of the stalled source's share is stalled, sqlite3 requests still open at
  // once, and as many at a time as their own share allows; another MariaDB request waits no
  // longer than its wait limit.
  auto [last, last_err] = Open("mysql", dsn);
  ASSERT_FALSE(last_err) << last_err.Text();
  handles.push_back(last);
  run_stalled(last);
  EXPECT_EQ(GetDBConnBlock("mysql")->UseCnt(), kHandles);
  {
    std::vector<DBConnRef> sqlite;
    for (int i = 0; i < kHandles; ++i) {
      const auto asked = Clock::now();
      auto [conn, err] = Open("sqlite3", ":memory:");
      ASSERT_FALSE(err) << err.Text();
      EXPECT_LT(Clock::now() - asked, 1s) << "a sqlite3 handle waited behind the stalled source";
      EXPECT_EQ(conn->GetFirstValAsStr("", "select 7"), "7");
      sqlite.push_back(conn);
    }
    for (const DBConnRef& conn : sqlite) conn->Close();
  }
  const auto asked = Clock::now();
  auto [refused, why] = Open("mysql", dsn);
  const auto waited = Clock::now() - asked;
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(why.Text(), "数据库连接数已达上限(4), 等待1500毫秒后仍无空闲连接");
  EXPECT_GE(waited, 1400ms);
  EXPECT_LT(waited, 20s) << "the wait limit holds";

  // The stalled statements fail at their read time-out and give their handles back.
  for (auto& f : in_flight) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready) << "a statement outlived its read time-out";
    EXPECT_TRUE(f.get()) << "a statement the server never answered succeeded";
  }
  EXPECT_GE(Clock::now() - stalled_at, 2500ms) << "the statements were in flight";
  for (const DBConnRef& conn : handles) conn->Close();

  auto [sqlite, err] = Open("sqlite3", ":memory:");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(sqlite->GetFirstValAsStr("", "select 7"), "7");
  sqlite->Close();
}

}  // namespace
}  // namespace dbutils
