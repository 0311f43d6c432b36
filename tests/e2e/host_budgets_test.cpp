// What requests to the real host's control service can make it hold: the change log of 1100
// loads of 250 KiB items of a type nobody offers keeps an excerpt of each and its newest 1024
// entries (it held 265 MB for a page that shows "****"), and the holders those failed loads
// left stay bounded; 150 requests at once to a shell runner's slow command start at most its
// max-runs (8) children, the rest are refused clearly. python3 scripts play the clients and
// read the host's /proc.
#include <gtest/gtest.h>

#include <string>

#include "e2e/support/host_process.h"
#include "e2e/support/memory_figures.h"
#include "e2e/support/py_script.h"
#include "support/tcp_peers.h"
#include "wrapper/super_value.h"

namespace {

using tcptest::Peer;

constexpr const char* kChangeLogLoad = R"PY(
import json, sys, urllib.request
base, pid, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def status(key):
    for line in open("/proc/%s/status" % pid):
        if line.startswith(key + ":"): return int(line.split()[1])
def post(body):
    req = urllib.request.Request(base + "/sys/cmd", data=body.encode(), headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r: return json.loads(r.read())
out = {"rss_before": status("VmRSS")}
filler = "x" * (250 * 1024)
codes = set()
for i in range(n):
    codes.add(post(json.dumps({"id": "big%d" % i, "type": "no.such.type", "conf": {"filler": filler}})).get("code"))
out["codes"] = sorted(codes)
out["rss_after"] = status("VmRSS")
with urllib.request.urlopen(base + "/plug/changed", timeout=60) as r: page = r.read().decode()
out["page_bytes"] = len(page)
# The rows are a JSON text inside the page's script, its quotes written \u0022.
shown = lambda i: ("\\u0022big%d\\u0022" % i) in page
out["first_shown"], out["last_shown"] = shown(0), shown(n - 1)
out["rows"] = sum(1 for i in range(n) if shown(i))
print(json.dumps(out)); sys.stdout.flush()
)PY";

TEST(HostBudgets, TheChangeLogOfLargeFailedItemsHoldsExcerptsOfTheNewest1024) {
  e2e::FreedMemoryGoesBackAtOnce();
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"load.py", kChangeLogLoad}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-app-uuid=E2ECHANGELOG"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(Peer(Peer::DialWhenListening(port)).valid()) << host.Output();
  constexpr int kLoads = 1100;
  const std::string out = e2e::RunPythonScript(
      host.File("load.py"), {"http://127.0.0.1:" + std::to_string(port), std::to_string(host.Pid()), std::to_string(kLoads)});
  const std::string result = e2e::LastJsonObject(out);
  ASSERT_FALSE(result.empty()) << out << host.Output();
  auto [r, err] = wrapper::NewSVFromBuf(result);
  ASSERT_FALSE(err) << out;
  EXPECT_EQ(r.ValueByName("codes").AsJSONBytes(true), "[-1]") << out;
  // 1100 × 250 KiB (275 MB) passed through; the log keeps about 1 KiB of each of 1024 entries
  // (the sanitizers' allocator keeps some tens of MB of its own).
  EXPECT_LT(r.AsInt64("rss_after") - r.AsInt64("rss_before"), 120 * 1024) << out;
  EXPECT_EQ(r.AsInt64("rows"), 1024) << out;
  EXPECT_FALSE(r.AsBool("first_shown")) << out;  // the oldest went first
  EXPECT_TRUE(r.AsBool("last_shown")) << out;
  EXPECT_TRUE(host.Running());
}

constexpr const char* kShellRunnerLoad = R"PY(
import json, os, sys, threading, time, urllib.error, urllib.request
base, pid, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def children():
    found = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit(): continue
        try:
            with open("/proc/%s/stat" % entry) as f: stat = f.read()
        except OSError: continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid: found += 1
    return found
def run(query):  # running a command takes a POST
    return urllib.request.Request(base + "/plug/runner/do?id=" + query, data=b"", method="POST")
replies, lock = [], threading.Lock()
def ask():
    try:
        with urllib.request.urlopen(run("slow&wait-secs=1"), timeout=60) as r:
            body = json.loads(r.read())
    except urllib.error.HTTPError as e:  # the listener's share of one peer address
        body = {"http": e.code}
    except Exception as e:
        body = {"error": str(e)}
    with lock: replies.append(body)
threads = [threading.Thread(target=ask) for _ in range(n)]
for t in threads: t.start()
most, end = 0, time.time() + 4
while time.time() < end or any(t.is_alive() for t in threads):
    most = max(most, children()); time.sleep(0.02)  # a poll: the most children seen while they run
for t in threads: t.join()
out = {"most_children": most, "replies": len(replies)}
out["started"] = sum(1 for b in replies if b.get("errcode") == 202)  # started, still running after the wait
refused = [b for b in replies if b.get("errcode") == 503]
out["refused"] = len(refused)
texts = sorted(set(b.get("msg", "") for b in refused))
out["refusal_text"] = texts[0] if len(texts) == 1 else repr(texts)
out["listener_refused"] = sum(1 for b in replies if b.get("http") == 503)
out["other"] = [b for b in replies if b.get("errcode") not in (202, 503) and b.get("http") != 503][:3]
# The runs end (each sleeps 3 s) and their children are reaped: polled, a hang guard of 60 s.
end = time.time() + 60
while children() and time.time() < end: time.sleep(0.05)
out["children_after"] = children()
# A run once the others ended; the listener may still count a connection of the burst.
for _ in range(100):
    try:
        with urllib.request.urlopen(run("quick"), timeout=60) as r: out["after"] = json.loads(r.read())
        break
    except urllib.error.HTTPError as e:
        out["after"] = {"http": e.code}; time.sleep(0.1)
print(json.dumps(out, ensure_ascii=False)); sys.stdout.flush()
)PY";

TEST(HostBudgets, AShellRunnerRunsAtMostMaxRunsCommandsAtOnce) {
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host(
      {.files = {{"plugs/runner.json",
                  R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"slow":{"cmd-line":"sleep 3"},"quick":{"cmd-line":"true"}}}})"},
                 {"load.py", kShellRunnerLoad}},
       .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-app-uuid=E2ESHRUNS"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(Peer(Peer::DialWhenListening(port)).valid()) << host.Output();
  const std::string out = e2e::RunPythonScript(
      host.File("load.py"), {"http://127.0.0.1:" + std::to_string(port), std::to_string(host.Pid()), "150"});
  const std::string result = e2e::LastJsonObject(out);
  ASSERT_FALSE(result.empty()) << out << host.Output();
  auto [r, err] = wrapper::NewSVFromBuf(result);
  ASSERT_FALSE(err) << out;
  EXPECT_EQ(r.AsInt64("replies"), 150) << out;
  // Each run is one shell child of the host (sleep is its own or the shell's exec).
  EXPECT_LE(r.AsInt64("most_children"), 8) << out;
  EXPECT_GE(r.AsInt64("most_children"), 1) << out;
  EXPECT_GE(r.AsInt64("started"), 1) << out;
  // The listener turns away what passes one address's share of its slots before the runner
  // sees it (how many depends on how fast a loaded machine serves the burst); the runner
  // refuses the rest past its eight.
  EXPECT_EQ(r.AsInt64("started") + r.AsInt64("refused") + r.AsInt64("listener_refused"), 150) << out;
  EXPECT_GE(r.AsInt64("refused"), 1) << out;
  EXPECT_EQ(r.AsString("refusal_text"), "正在执行的命令数已达上限[8], 请稍后再试") << out;
  EXPECT_EQ(r.AsInt64("children_after"), 0) << out;
  EXPECT_EQ(r.ValueByName("after").AsJSONBytes(true), R"({"code":0})") << out;
}

}  // namespace
