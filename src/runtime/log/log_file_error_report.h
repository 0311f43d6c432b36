// LogFileErrorReport: what one type-file writer tells standard error about its failing files (a
// full disk, a file-size limit, a folder that cannot be made). Records lost to such errors are
// counted; at most one complaint per kEvery goes out (the first at once), saying the error and
// how many records were lost since the line before:
//   FileLogWriter("log/app"): write log/app.log: no space left on device; records lost: 1234
// The first write that succeeds after a complaint answers it at once, with the records lost
// since the complaint:
//   FileLogWriter("log/app"): writing again; records lost: 56
// (records lost without a complaint, within kEvery of the last line, are told by the first
// success after kEvery). So a file that fails and recovers over and over costs at most two lines
// per kEvery. Lines go through WriteLogDiagnostic. Thread-safe: the writer's types write in
// parallel; Wrote costs one atomic load while nothing fails.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/core/error.h"

namespace utils::internal {

class LogFileErrorReport {
 public:
  static constexpr std::chrono::seconds kEvery{10};

  // records were lost to err in the writer of name pattern filenamefmt; flush_err picks the
  // text of a failed flush, "FileLogWriter(%s) flush err %s".
  void Lost(const std::string& filenamefmt, const Error& err, uint64_t records, bool flush_err = false);
  // Records lost since the start.
  uint64_t LostTotal() const { return lost_total_.load(std::memory_order_relaxed); }
  // Lines were written.
  void Wrote(const std::string& filenamefmt) {
    if (failing_.load(std::memory_order_acquire)) WroteAfterFailure(filenamefmt);
  }

 private:
  void WroteAfterFailure(const std::string& filenamefmt);
  bool Due(std::chrono::steady_clock::time_point now) const;
  void Said(std::chrono::steady_clock::time_point now);

  std::atomic<bool> failing_{false};
  std::atomic<uint64_t> lost_total_{0};
  std::mutex mu_;  // guards the fields below
  bool said_ = false;
  bool complained_ = false;  // a complaint went out that no "writing again" has answered
  std::chrono::steady_clock::time_point last_said_;
  uint64_t lost_ = 0;  // since the last line
};

}  // namespace utils::internal
