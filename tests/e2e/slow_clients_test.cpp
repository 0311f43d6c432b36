// Clients of the real host's control service that read slowly or send wide requests, played by
// bench/http/slow_clients_bench.py against this build's plghost: connections pipelining
// requests for the change log's page and never reading (256 of them, from eight addresses,
// held every slot until the 120 s write time-out), 256 heads of 10 500 header fields each (63 KB; about
// 450 KiB held per connection), and 20 clients listing a directory of 50 000 entries at once
// (43 MB per listing). The script reads the host's VmRSS, VmHWM, threads and descriptors from
// /proc.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "e2e/support/host_process.h"
#include "e2e/support/memory_figures.h"
#include "e2e/support/py_script.h"
#include "wrapper/super_value.h"

namespace {

// Runs one phase of the script against this build's host alone; its figures, or a value that
// fails every check.
wrapper::SuperValue RunPhase(const std::vector<std::string>& args, std::string& out) {
  e2e::FreedMemoryGoesBackAtOnce();
  ::setenv("PLGHOST", e2e::HostProcess::DefaultExecutable().c_str(), 1);
  ::setenv("BENCH_REFERENCE", "none", 1);
  out = e2e::RunPythonScript(PLGHOST_BENCH_DIR "/http/slow_clients_bench.py", args);
  auto [figures, err] = wrapper::NewSVFromBuf(e2e::LastJsonObject(out));
  return err ? wrapper::SuperValue() : figures.ValueByName("plghost");
}

TEST(SlowClients, PipelinersThatNeverReadAreCutAndTheirSlotsComeBack) {
  std::string out;
  // Two addresses' shares: every connection fills its socket buffers with the replies.
  const auto r = RunPhase({"pipeline", "64", "5000"}, out);
  ASSERT_EQ(r.AsInt64("cut"), 64) << out;
  // Two rate windows of 10 s once the buffers are full (25-30 s on an idle machine, for 256
  // such connections too); the write time-out alone held them for 120 s.
  EXPECT_LT(r.AsDouble("cut_last_s"), 100.0) << out;
  // The server answers one request at a time: what waits is in the socket buffers, not in the
  // host (5000 replies of 3 KB would be 15 MB a connection; each connection's thread and
  // buffers take about 1.2 MiB under the sanitizers, 50 KiB in a release build).
  EXPECT_LT(r.ValueByName("peak").AsInt64("VmRSS") - r.AsInt64("rss_before"), 64 * 4096) << out;
  EXPECT_EQ(r.AsString("operator_after"), "HTTP/1.1 404 Not Found") << out;
  EXPECT_LE(r.ValueByName("end").AsInt64("Threads"), 12) << out;
  EXPECT_LE(r.ValueByName("end").AsInt64("fds"), 8) << out;
  EXPECT_TRUE(r.AsBool("running")) << out;
}

TEST(SlowClients, HeadsOfThousandsOfFieldsAreRefusedBeforeTheyAreStored) {
  std::string out;
  const auto r = RunPhase({"fields", "256", "10500"}, out);
  EXPECT_EQ(r.ValueByName("answers").AsInt64("HTTP/1.1 431 Request Header Fields Too Large"), 256) << out;
  EXPECT_EQ(r.ValueByName("one_field_answers").AsInt64("HTTP/1.1 404 Not Found"), 256) << out;
  // No more than a head of the same size in one field, which is served: the head itself and
  // the connection's thread. The stored fields held some 470 KiB more.
  EXPECT_LT(r.AsDouble("hwm_per_connection_kib") - r.AsDouble("one_field_hwm_per_connection_kib"), 64.0)
      << out;
  EXPECT_TRUE(r.AsBool("running")) << out;
}

TEST(SlowClients, ListingsOfALargeDirectoryToManyClientsHoldTheirEntriesOnly) {
  std::string out;
  const auto r = RunPhase({"listing", "20", "50000", "1"}, out);
  const auto sizes = r.ValueByName("sizes");
  ASSERT_EQ(sizes.Length(), 1) << out;  // every client got the same, whole listing
  EXPECT_GT(sizes.AsInt64ByIndex(0), 50000 * 200) << out;
  // About 5 MiB of entries per listing; the whole page held 43 MB more.
  const int64_t held = r.ValueByName("peak").AsInt64("VmRSS") - r.AsInt64("rss_before");
  EXPECT_LT(held, 20 * 16 * 1024) << out;
  EXPECT_TRUE(r.AsBool("running")) << out;
}

}  // namespace
