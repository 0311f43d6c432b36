// python3-websockets as the real WebSocket peer of the tests, driven line by line.
//
// PyWsPeer runs one of the scripts below under /usr/bin/python3 (Debian's, where the package
// is installed). The script reports events on its standard output, one JSON object a line, and
// takes commands on its standard input, one JSON object a line; closing its input ends it.
// Every wait gives up after a hang guard. The destructor ends and reaps the child.
//
// kWsServerScript: a server on 127.0.0.1 (port 0 picks one); events {"ev":"port","port":N},
// {"ev":"open","origin":O,"path":P}, {"ev":"recv","text":T} or {"ev":"recv","bin":HEX},
// {"ev":"closed"}; commands {"cmd":"send","text":T}, {"cmd":"close"} (every connection).
// kWsClientScript URL ORIGIN: a client (ORIGIN "": none sent; OwnOrigin(URL): what a page of
// the server itself sends); events {"ev":"open"}, {"ev":"recv","text":T},
// {"ev":"closed","code":C} or {"ev":"error","text":E}; commands {"cmd":"send","text":T},
// {"cmd":"ping"} (answered by {"ev":"pong"}), {"cmd":"close"}.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/process/spawn_settings.h"
#include "wrapper/super_value.h"

namespace testsupport {

// "http://" and the host[:port] of a "ws://" URL.
inline std::string OwnOrigin(const std::string& ws_url) {
  const std::string rest = ws_url.substr(ws_url.find("//") + 2);
  return "http://" + rest.substr(0, rest.find('/'));
}

inline constexpr const char* kWsServerScript = R"PY(
import asyncio, json, sys, websockets
conns = set()
def out(**kw):
    sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
async def handler(ws, path):
    conns.add(ws)
    out(ev="open", origin=ws.request_headers.get("Origin", ""), path=path)
    try:
        async for m in ws:
            if isinstance(m, bytes): out(ev="recv", bin=m.hex())
            else: out(ev="recv", text=m)
    except websockets.ConnectionClosed:
        pass
    finally:
        conns.discard(ws)
        out(ev="closed")
async def main():
    loop = asyncio.get_running_loop()
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=None) as server:
        out(ev="port", port=server.sockets[0].getsockname()[1])
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line: return
            c = json.loads(line)
            for ws in list(conns):
                if c["cmd"] == "send": await ws.send(c["text"])
                elif c["cmd"] == "close": await ws.close()
asyncio.run(main())
)PY";

inline constexpr const char* kWsClientScript = R"PY(
import asyncio, json, sys, websockets
def out(**kw):
    sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
async def reader(ws):
    try:
        async for m in ws: out(ev="recv", text=m if isinstance(m, str) else m.hex())
        out(ev="closed", code=ws.close_code)
    except websockets.ConnectionClosed as e:
        out(ev="closed", code=e.code)
async def main():
    loop = asyncio.get_running_loop()
    try:
        ws = await websockets.connect(sys.argv[1], origin=sys.argv[2] or None, max_size=None)
    except Exception as e:
        out(ev="error", text=str(e)); return
    out(ev="open")
    task = asyncio.ensure_future(reader(ws))
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line: break
        c = json.loads(line)
        try:
            if c["cmd"] == "send": await ws.send(c["text"])
            elif c["cmd"] == "ping":
                await (await ws.ping()); out(ev="pong")
            elif c["cmd"] == "close": await ws.close()
        except websockets.ConnectionClosed:
            pass
    await ws.close()
    await task
asyncio.run(main())
)PY";

class PyWsPeer {
 public:
  static constexpr int kHangGuardMs = 30000;

  // Spawned rather than forked: a fork of the many-threaded test process that allocated before
  // its exec could hang on an allocator lock another thread held at the fork.
  PyWsPeer(const char* script, const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<std::string> argv = {"/usr/bin/python3", "-u", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    utils::SpawnSettings setup;
    setup.Dup(in[0], 0).Dup(out[1], 1);
    if (setup.Failure() != 0 ||
        posix_spawn(&pid_, cargv[0], setup.actions(), setup.attr(), cargv.data(), environ) != 0) {
      pid_ = -1;
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~PyWsPeer() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(20000);
      if (kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  PyWsPeer(const PyWsPeer&) = delete;
  PyWsPeer& operator=(const PyWsPeer&) = delete;

  bool Command(const std::string& cmd, const std::string& text = {}) {
    wrapper::SuperValue c = wrapper::SuperValue::NewObject();
    c.SetKeyString("cmd", cmd);
    c.SetKeyString("text", text);
    const std::string line = c.AsJSONBytes(true) + "\n";
    return write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // The next event, or nothing after wait_ms (the hang guard) or when the script ended.
  std::optional<wrapper::SuperValue> Next(int wait_ms = kHangGuardMs) {
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        const std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        auto [v, err] = wrapper::NewSVFromBuf(line);
        if (!err) return v;
        continue;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, wait_ms) != 1) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The next event named ev (others before it are skipped).
  std::optional<wrapper::SuperValue> Expect(const std::string& ev) {
    for (;;) {
      auto e = Next();
      if (!e || e->AsString("ev") == ev) return e;
    }
  }

  // For the server script: its port.
  int Port() {
    auto e = Expect("port");
    return e ? static_cast<int>(e->AsInt64("port")) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buf_;
};

}  // namespace testsupport
