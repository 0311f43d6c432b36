// What TLS costs the WebSocket client: the dial (TCP connect, TLS handshake with the peer's
// chain and name verified, WebSocket handshake) and the relay of messages (written by the
// client, echoed by the server, read back), each over TLS against the same run without TLS.
//
// The server is our own WebSocket echo on 127.0.0.1 behind a relay in the test process: a TLS
// front (ECDSA P-256 certificate of a throw-away authority) for the TLS runs, the same relay
// without TLS for the reference, so both paths have the same hops. Printed at the end: the
// ratios TLS / plain of the time per dial and of the bytes per second per message size.
//
//   ws_tls_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/http/server.h"
#include "platform/ws/handshake.h"
#include "support/tls_peers.h"

namespace {

namespace ws = platform::ws;
using testsupport::TlsFront;

struct Peers {
  Peers() {
    const auto& pki = testsupport::TestPki::Get();  // first: the client context trusts its authority
    platform::http::ServerOptions o;
    o.addr = "127.0.0.1:0";
    o.handler = [](platform::http::ResponseWriter& w, platform::http::Request& r) {
      std::shared_ptr<ws::Conn> conn;
      if (ws::Accept(w, r, {.max_message_bytes = 1 << 20}, conn)) return;
      int type = 0;
      std::string data;
      while (conn->ReadMessage(type, data).Ok() && conn->WriteMessage(type, data).Ok()) {
      }
      conn->Retire();
    };
    server = std::make_unique<platform::http::Server>(std::move(o));
    if (const platform::os::Error err = server->Start()) std::fprintf(stderr, "server: %s\n", err.Text().c_str());
    tls = std::make_unique<TlsFront>(pki.good, server->Port(), TlsFront::Mode::kRelay);
    plain = std::make_unique<TlsFront>(pki.good, server->Port(), TlsFront::Mode::kPlainRelay);
  }
  std::string Url(bool secure) const {
    return secure ? tls->Url("wss", "/ws", "localhost") : plain->Url("ws", "/ws", "localhost");
  }

  std::unique_ptr<platform::http::Server> server;
  std::unique_ptr<TlsFront> tls, plain;
};

Peers& TheirPeers() {
  static Peers peers;
  return peers;
}

std::shared_ptr<ws::Conn> Dial(bool secure, benchmark::State& state) {
  std::shared_ptr<ws::Conn> conn;
  if (const platform::os::Error err = ws::Dial(TheirPeers().Url(secure), "https://localhost", {}, nullptr, conn)) {
    state.SkipWithError(err.Text().c_str());
  }
  return conn;
}

void BM_Dial(benchmark::State& state, bool secure) {
  for (auto _ : state) {
    auto conn = Dial(secure, state);
    if (!conn) break;
  }
}

// Messages of state.range(0) bytes, a window of them written before they are read back.
void BM_Relay(benchmark::State& state, bool secure) {
  const size_t size = static_cast<size_t>(state.range(0));
  const int window = size >= 64 * 1024 ? 4 : 32;
  auto conn = Dial(secure, state);
  if (!conn) return;
  const std::string message(size, 'm');
  std::string back;
  int type = 0;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) conn->WriteMessage(ws::kBinary, message);
    for (int i = 0; i < window; ++i) {
      if (const platform::os::Error err = conn->ReadMessage(type, back)) {
        state.SkipWithError(err.Text().c_str());
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * window * static_cast<int64_t>(size));
}

// Keeps each run's time per iteration, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred && r.iterations > 0) seconds_per_iter_[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nTLS / plain (time per operation; above 1 is what TLS costs):\n");
    for (const auto& [name, secs] : seconds_per_iter_) {
      const size_t at = name.find("/tls");
      if (at == std::string::npos) continue;
      std::string reference = name;
      reference.replace(at, 4, "/plain");
      const auto it = seconds_per_iter_.find(reference);
      if (it == seconds_per_iter_.end()) continue;
      std::printf("  %-28s %6.2f  (%.1f us vs %.1f us)\n", name.c_str(), secs / it->second, secs * 1e6, it->second * 1e6);
    }
  }

 private:
  std::map<std::string, double> seconds_per_iter_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const bool secure : {false, true}) {
    const char* mode = secure ? "tls" : "plain";
    benchmark::RegisterBenchmark((std::string("Dial/") + mode).c_str(), BM_Dial, secure)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Relay/") + mode).c_str(), BM_Relay, secure)
        ->Arg(128)
        ->Arg(4 * 1024)
        ->Arg(64 * 1024)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  TheirPeers();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
