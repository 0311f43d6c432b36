// What one WebSocket peer of the real host's topic server can make it hold: a frame of 1 MiB
// nested 500 deep costs about its own size (it was re-rendered indented, 2 blanks a level on
// every line: peak memory from 6.7 MB to 1.1 GB); subscriptions of topics of 1 MiB are refused
// and hold nothing; the channels of a peer that subscribed more topics than the budget go
// back when it leaves, so a second peer's new topic is subscribed (not answered code 0, n 0)
// and delivered. One address holds its share of the places, one connection its share of the
// channels; WebSocket connections draw on the descriptor budget with every other peer, so the
// control service answers under a low descriptor limit. python3-websockets scripts play the
// peers and read the host's /proc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/memory_figures.h"
#include "e2e/support/py_script.h"
#include "support/tcp_peers.h"
#include "wrapper/super_value.h"

namespace {

using tcptest::Peer;
using wrapper::SuperValue;

constexpr char kTopicServer[] = R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})";

std::string WsUrl(uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }

// The object a peers script printed last; null, and a failure showing what the script and the
// host wrote, when there is none.
SuperValue ResultOf(const std::string& out, const e2e::HostProcess& host) {
  auto [r, err] = wrapper::NewSVFromBuf(e2e::LastJsonObject(out));
  if (err || !r.IsObject()) {
    ADD_FAILURE() << out << host.Output();
    return SuperValue();
  }
  return r;
}

// A host whose topic server is at /ws, and what script (given the URL and the host's pid)
// printed as its last object.
struct ScriptRun {
  std::string out;
  SuperValue result;
};
ScriptRun RunOnTopicServer(const char* script, const std::string& uuid) {
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/ws.json", kTopicServer}, {"peers.py", script}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-app-uuid=" + uuid}});
  if (!host.Start().Ok() || !Peer(Peer::DialWhenListening(port)).valid()) {
    ADD_FAILURE() << host.Output();
    return {};
  }
  std::string out = e2e::RunPythonScript(host.File("peers.py"), {WsUrl(port), std::to_string(host.Pid())});
  SuperValue result = ResultOf(out, host);
  return {std::move(out), result};
}

constexpr const char* kPeers = R"PY(
import asyncio, json, sys, websockets
url, pid = sys.argv[1], sys.argv[2]
origin = "http://" + url.split("/")[2]  # a page of the host itself
def status(key):
    for line in open("/proc/%s/status" % pid):
        if line.startswith(key + ":"): return int(line.split()[1])
out = {}
async def subscribe(ws, channels):
    await ws.send(json.dumps({"__topic": "/cmd", "cmd": "subscribe", "channels": channels}))
    return json.loads(await ws.recv())
async def main():
    async with websockets.connect(url, max_size=None, origin=origin) as a:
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
    async with websockets.connect(url, max_size=None, origin=origin) as b:
        r = await subscribe(b, ",".join("junk%d" % i for i in range(4200)))
        out["junk_code"], out["junk_n"] = r.get("code"), r.get("n")
    await asyncio.sleep(1.0)
    async with websockets.connect(url, origin=origin) as c, websockets.connect(url, origin=origin) as d:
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
  const auto [out, r] = RunOnTopicServer(kPeers, "E2ETOPICS");
  ASSERT_TRUE(r);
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

// Places and channels shared out: one address that opens 256 connections (websockets answers
// pings) holds its share, and a peer on another address is still served; one connection that
// subscribes 4200 topics holds its share of the channels, and another peer's new topic is
// subscribed and delivered; places given back are taken again.
constexpr const char* kSharers = R"PY(
import asyncio, json, socket, sys, websockets
url = sys.argv[1]
host, port = url.split("/")[2].split(":")
origin = "http://%s:%s" % (host, port)
out = {}
async def subscribe(ws, channels):
    await ws.send(json.dumps({"__topic": "/cmd", "cmd": "subscribe", "channels": channels}))
    return json.loads(await ws.recv())
async def dial(addr):
    try:
        return await websockets.connect(url, origin=origin, local_addr=(addr, 0), max_size=None)
    except websockets.InvalidStatusCode as e:
        return e.status_code
def raw_handshake(addr):
    s = socket.create_connection((host, int(port)), timeout=20, source_address=(addr, 0))
    s.sendall(("GET /ws HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "Origin: %s\r\n\r\n" % (host, port, origin)).encode())
    reply = b""
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        reply += chunk
    s.close()
    return reply.decode(errors="replace")
async def main():
    held, refused = [], {}
    for i in range(256):
        r = await dial("127.0.0.2")
        if isinstance(r, int): refused[str(r)] = refused.get(str(r), 0) + 1
        else: held.append(r)
    out["held"], out["refused"] = len(held), refused
    reply = await asyncio.get_running_loop().run_in_executor(None, raw_handshake, "127.0.0.2")
    out["refusal_status"], out["refusal_body"] = reply.split("\r\n")[0], reply.split("\r\n\r\n", 1)[-1].strip()
    other = await dial("127.0.0.9")
    out["other_open"] = not isinstance(other, int)
    if not out["other_open"]:
        print(json.dumps(out)); return
    out["junk"] = await subscribe(held[0], ",".join("junk%d" % i for i in range(4200)))
    out["fresh"] = await subscribe(other, "fresh")
    await held[1].send(json.dumps({"__topic": "fresh", "v": 1}))
    out["fresh_got"] = json.loads(await asyncio.wait_for(other.recv(), 20)).get("v")
    # The operator's address is held to no share: the host's own load tester opens 100.
    own = [await dial("127.0.0.1") for i in range(100)]
    out["own_held"] = sum(1 for ws in own if not isinstance(ws, int))
    for ws in own:
        if not isinstance(ws, int): await ws.close()
    for ws in held: await ws.close()
    again = None
    for attempt in range(100):  # until the server has seen them go
        again = await dial("127.0.0.2")
        if not isinstance(again, int): break
        await asyncio.sleep(0.1)
    out["again_open"] = not isinstance(again, int)
    print(json.dumps(out)); sys.stdout.flush()
asyncio.run(main())
)PY";

TEST(TopicServerBudget, OneAddressHoldsAShareOfThePlacesAndOneConnectionAShareOfTheChannels) {
  const auto [out, r] = RunOnTopicServer(kSharers, "E2ESHARES");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.AsInt64("held"), 32) << out;  // an eighth of 256
  EXPECT_EQ(r.ValueByName("refused").AsJSONBytes(true), R"({"503":224})") << out;
  EXPECT_EQ(r.AsString("refusal_status"), "HTTP/1.1 503 Service Unavailable") << out;
  EXPECT_EQ(r.AsString("refusal_body"), "503 too many WebSocket connections from one address (32)") << out;
  ASSERT_TRUE(r.AsBool("other_open")) << out;
  const SuperValue junk = r.ValueByName("junk");
  EXPECT_EQ(junk.AsInt64("code"), -1) << out;
  EXPECT_EQ(junk.AsInt64("n"), 512) << out;
  EXPECT_EQ(junk.AsString("msg"), "单个连接订阅通道数已达上限[512], 3688个通道未订阅") << out;
  EXPECT_EQ(r.ValueByName("fresh").AsInt64("code", -1), 0) << out;
  EXPECT_EQ(r.ValueByName("fresh").AsInt64("n"), 1) << out;
  EXPECT_EQ(r.AsInt64("fresh_got"), 1) << out;
  EXPECT_EQ(r.AsInt64("own_held"), 100) << out;
  EXPECT_TRUE(r.AsBool("again_open")) << out;
}

// Under a descriptor limit of 160, WebSocket connections (153 tried from eight addresses), held
// HTTP headers and TCP receivers together take no more than the peers' budget: the control
// service answers the operator every time, the reserve stays free, and a place given back is
// taken again.
constexpr const char* kHolders = R"PY(
import asyncio, json, os, socket, sys, time, websockets
url, pid, receivers = sys.argv[1], sys.argv[2], int(sys.argv[3])
host, port = url.split("/")[2].split(":")
origin = "http://%s:%s" % (host, port)
out = {}
def fds(): return len(os.listdir("/proc/%s/fd" % pid))
async def dial(addr):
    try:
        return await websockets.connect(url, origin=origin, local_addr=(addr, 0), open_timeout=20)
    except websockets.InvalidStatusCode as e:
        return e.status_code
    except Exception as e:  # the host reset or timed out the handshake
        return repr(e)
def probe():
    start = time.monotonic()
    try:
        s = socket.create_connection((host, int(port)), timeout=3)
        s.sendall(("GET /plug/status HTTP/1.1\r\nHost: %s:%s\r\nConnection: close\r\n\r\n" % (host, port)).encode())
        first = s.recv(64)
        s.close()
        return first.startswith(b"HTTP/1.1 200") and time.monotonic() - start < 3
    except OSError:
        return False
async def probes():
    loop = asyncio.get_running_loop()
    return sum([await loop.run_in_executor(None, probe) for _ in range(3)])
async def main():
    out["fds_idle"] = fds()
    others = []
    for i in range(24):  # held headers
        s = socket.create_connection((host, int(port)), source_address=("127.0.0.60", 0))
        s.sendall(("GET /plug/status HTTP/1.1\r\nHost: %s:%s\r\n" % (host, port)).encode())
        others.append(s)
    for i in range(30):  # TCP receivers
        others.append(socket.create_connection((host, receivers), source_address=("127.0.0.%d" % (70 + i // 10), 0)))
    held, refused = [], 0
    for i in range(153):
        r = await dial("127.0.0.%d" % (2 + i // 20))
        if isinstance(r, int) and r == 503: refused += 1
        elif isinstance(r, (int, str)): out.setdefault("failures", []).append(r)
        else: held.append(r)
    out["held"], out["refused"], out["fds_held"] = len(held), refused, fds()
    out["answered"] = await probes()
    for ws in held: await ws.close()
    for s in others: s.close()
    again = None
    for attempt in range(100):  # until the server has seen them go
        again = await dial("127.0.0.2")
        if not isinstance(again, (int, str)): break
        await asyncio.sleep(0.1)
    out["again_open"] = not isinstance(again, (int, str))
    out["answered_after"] = await probes()
    print(json.dumps(out)); sys.stdout.flush()
asyncio.run(main())
)PY";

TEST(TopicServerBudget, WebSocketConnectionsCountInTheDescriptorBudget) {
  const uint16_t port = e2e::FreeLoopbackPort(), receivers = e2e::FreeLoopbackPort();
  e2e::HostProcess host(
      {.files = {{"plugs/ws.json",
                  R"([{"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}},{"id":"rx","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" +
                      std::to_string(receivers) + R"("}}])"},
                 {"holders.py", kHolders}},
       .args = {"--nofile=160:160", e2e::HostProcess::DefaultExecutable(), "-cmd-addr=127.0.0.1:" + std::to_string(port),
                "-app-uuid=E2EWSFDS"},
       .executable = "/usr/bin/prlimit"});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true) && e2e::WaitListening(receivers, true)) << host.Output();
  const std::string out = e2e::RunPythonScript(
      host.File("holders.py"),
      {WsUrl(port), std::to_string(host.Pid()), std::to_string(receivers)});
  const SuperValue r = ResultOf(out, host);
  ASSERT_TRUE(r);
  std::printf("153 WebSocket peers, 24 held headers, 30 receivers under 160 descriptors: %lld held, %lld fds\n",
              static_cast<long long>(r.AsInt64("held")), static_cast<long long>(r.AsInt64("fds_held")));
  EXPECT_EQ(r.AsInt64("answered"), 3) << out;
  EXPECT_GT(r.AsInt64("held"), 0) << out;
  EXPECT_GT(r.AsInt64("refused"), 0) << out;
  EXPECT_FALSE(r.Exists("failures")) << out;
  // Peers hold at most the descriptors beyond the reserve (a quarter, at least 64).
  EXPECT_LE(r.AsInt64("fds_held") - r.AsInt64("fds_idle"), 160 - 64) << out;
  EXPECT_TRUE(r.AsBool("again_open")) << out;
  EXPECT_EQ(r.AsInt64("answered_after"), 3) << out;
  EXPECT_EQ(host.Output().find("Too many open files"), std::string::npos) << host.Output();
}
