// Durations that configuration and requests give the real host, out of range in both directions:
// through "/sys/cmd", the configuration files and a request's query. None overflows (the
// sanitized build would report it), none spins a core, and the host answers on.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"

namespace {

using e2e::Reply;
using e2e::Request;

// CPU time (user + system) the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks) start after the last ')'.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(Durations, OutOfRangeValuesAreClampedOrKeptOffAndNothingSpins) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  e2e::HostProcess host(
      {.files = {{"plugs/runner.json",
                  R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"ok":{"cmd-line":"true"}},)"
                  R"("cmd-line":"touch never","delay-secs":10000000000}})"}},
       .args = {"-app-uuid=E2EDUR", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  ASSERT_TRUE(host.WaitForOutput("[delay-secs]的时长10000000000超出范围, 按316224000处理")) << host.Output();

  struct Case {
    std::string item;
    std::string warning;  // "" when the value is one of the "off" values, which stay as they are
  };
  const Case cases[] = {
      {R"({"id":"s1","type":"net.tcpsvr","conf":{"status-o":{"interval":10000000000}}})",
       "[interval]的时长10000000000超出范围, 按316224000处理"},
      {R"({"id":"s2","type":"net.tcpsvr","conf":{"status_o":{"interval":9223372036854775807}}})",
       "[interval]的时长9223372036854775807超出范围, 按316224000处理"},
      {R"({"id":"s3","type":"net.tcpsvr","conf":{"status-o":{"interval":-9223372036854775808}}})", ""},
      {R"({"id":"s4","type":"comm.tcpclt","conf":{"status_o":{"interval":4611686018427387904}}})",
       "[interval]的时长4611686018427387904超出范围, 按316224000处理"},
      {R"({"id":"s5","type":"net.tcpsvr","conf":{"timeout-secs":99999999999}})",
       "[timeout-secs]的时长99999999999超出范围, 按316224000处理"},
      {R"({"id":"p1","type":"net.http.cache.clt","conf":{"idle_sleep_interval_secs":10000000000}})",
       "[idle_sleep_interval_secs]的时长10000000000超出范围, 按316224000处理"},
      {R"({"id":"p2","type":"net.http.cache.clt","conf":{"idle_sleep_interval_secs":-9223372036854775808}})", ""},
  };
  for (const Case& c : cases) {
    const Reply r = Request(base + "/sys/cmd", c.item);
    EXPECT_EQ(r.status, "200") << c.item;
    if (!c.warning.empty()) {
      EXPECT_TRUE(host.WaitForOutput(c.warning)) << c.item << host.Output();
    }
  }
  // A request's wait: clamped, and the command's own end answers at once.
  EXPECT_EQ(e2e::Post(base + "/plug/runner/do?id=ok&wait-secs=99999999999").body, R"({"code":0})");
  EXPECT_TRUE(host.WaitForOutput("[wait-secs]的时长99999999999超出范围, 按316224000处理"));

  // Idle now: a worker whose sleep wrapped to nothing would keep a core busy. The 3 s are the
  // window the host's CPU time is measured over, not a wait for an event.
  const long before = CpuTicks(host.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long used = CpuTicks(host.Pid()) - before;
  EXPECT_LT(used, 3 * ::sysconf(_SC_CLK_TCK) / 2) << used << " ticks in 3 s";

  EXPECT_EQ(Request(base + "/plug/status").status, "200");
  EXPECT_TRUE(host.Running());
  EXPECT_EQ(host.Output().find("runtime error"), std::string::npos) << host.Output();
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
  EXPECT_NE(access(host.File("never").c_str(), F_OK), 0);
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
