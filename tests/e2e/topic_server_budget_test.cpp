// What one WebSocket peer of the real host's topic server can make it hold: a frame of 1 MiB
// nested 500 deep costs about its own size (it was re-rendered indented, 2 blanks a level on
// every line: peak memory from 6.7 MB to 1.1 GB); subscriptions of topics of 1 MiB are refused
// and hold nothing; the channels of a peer that subscribed more topics than the budget go
// back when it leaves, so a second peer's new topic is subscribed (not answered code 0, n 0)
// and delivered. A python3-websockets script plays the peers and reads the host's /proc.
#include <gtest/gtest.h>

#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/memory_figures.h"
#include "e2e/support/py_script.h"
#include "support/tcp_peers.h"
#include "wrapper/super_value.h"

namespace {

using tcptest::Peer;

constexpr const char* kPeers = R"PY(
import asyncio, json, sys, websockets
url, pid = sys.argv[1], sys.argv[2]
def status(key):
    for line in open("/proc/%s/status" % pid):
        if line.startswith(key + ":"): return int(line.split()[1])
out = {}
async def subscribe(ws, channels):
    await ws.send(json.dumps({"__topic": "/cmd", "cmd": "subscribe", "channels": channels}))
    return json.loads(await ws.recv())
async def main():
    async with websockets.connect(url, max_size=None, origin="http://" + url.split("/")[2]) as a:
        await asyncio.sleep(0.5)
        out["hwm_before"] = status("VmHWM")
        depth = 500
        inner = ",".join(["0"] * ((1000 * 1000 - 2 * depth - 40) // 2))
        nested = "[" * depth + inner + "]" * depth
        frame = '{"__topic":"__ECHO","a":' + nested + '}'
        out["frame_bytes"] = len(frame)
        await a.send(frame)
        echo = await a.recv()
        out["echo_bytes"] = len(echo)
        out["echo_same"] = json.loads(echo) == json.loads(frame)
        # The same frame relayed to a subscriber, the publisher itself.
        await subscribe(a, "deep")
        await a.send(frame.replace("__ECHO", "deep"))
        relayed = await a.recv()
        out["relayed_bytes"] = len(relayed)
        # 200 topic names of about 1 MiB: refused, none held.
        long_codes = set()
        for i in range(200):
            r = await subscribe(a, str(i) + "x" * (1000 * 1000))
            long_codes.add(r.get("code"))
        out["long_codes"] = sorted(long_codes)
        out["hwm_after"] = status("VmHWM")
        out["rss_after_long"] = status("VmRSS")
    # One peer takes more topics than the budget and leaves.
    async with websockets.connect(url, max_size=None, origin="http://" + url.split("/")[2]) as b:
        r = await subscribe(b, ",".join("junk%d" % i for i in range(4200)))
        out["junk_code"], out["junk_n"] = r.get("code"), r.get("n")
    await asyncio.sleep(1.0)
    async with websockets.connect(url, origin="http://" + url.split("/")[2]) as c, websockets.connect(url, origin="http://" + url.split("/")[2]) as d:
        r = await subscribe(c, "fresh")
        out["fresh_code"], out["fresh_n"] = r.get("code"), r.get("n")
        await d.send(json.dumps({"__topic": "fresh", "v": 1}))
        got = json.loads(await asyncio.wait_for(c.recv(), 20))
        out["fresh_got"] = got.get("v")
    print(json.dumps(out)); sys.stdout.flush()
asyncio.run(main())
)PY";

TEST(TopicServerBudget, NestedFramesLongNamesAndChannelsOfPeersThatLeft) {
  e2e::FreedMemoryGoesBackAtOnce();
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
                                   {"peers.py", kPeers}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-app-uuid=E2ETOPICS"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(Peer(Peer::DialWhenListening(port)).valid()) << host.Output();
  const std::string out = e2e::RunPythonScript(
      host.File("peers.py"), {"ws://127.0.0.1:" + std::to_string(port) + "/ws", std::to_string(host.Pid())});
  const std::string result = e2e::LastJsonObject(out);
  ASSERT_FALSE(result.empty()) << out << host.Output();
  auto [r, err] = wrapper::NewSVFromBuf(result);
  ASSERT_FALSE(err) << out << host.Output();
  EXPECT_TRUE(r.AsBool("echo_same")) << out;
  // Compact text: no larger than the frame, however deep.
  EXPECT_LE(r.AsInt64("echo_bytes"), r.AsInt64("frame_bytes")) << out;
  EXPECT_LE(r.AsInt64("relayed_bytes"), r.AsInt64("frame_bytes")) << out;
  // Peak memory grows by a bounded multiple of the frame (the parsed tree of half a million
  // numbers, more under the sanitizers), not by the gigabyte the indented text took.
  const int64_t grown_kib = r.AsInt64("hwm_after") - r.AsInt64("hwm_before");
  EXPECT_LT(grown_kib, 300 * 1024) << out;
  EXPECT_EQ(r.ValueByName("long_codes").AsJSONBytes(true), "[-1]") << out;
  EXPECT_EQ(r.AsInt64("junk_code"), -1) << out;
  EXPECT_LT(r.AsInt64("junk_n"), 4200) << out;
  EXPECT_EQ(r.AsInt64("fresh_code"), 0) << out;
  EXPECT_EQ(r.AsInt64("fresh_n"), 1) << out;
  EXPECT_EQ(r.AsInt64("fresh_got"), 1) << out;
}

}  // namespace
