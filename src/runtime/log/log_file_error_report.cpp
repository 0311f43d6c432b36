#include "runtime/log/log_file_error_report.h"

#include "foundation/variant/sprintf.h"
#include "runtime/log/log_diagnostic.h"

namespace utils::internal {

bool LogFileErrorReport::Due(std::chrono::steady_clock::time_point now) const {
  return !said_ || now - last_said_ >= kEvery;
}

void LogFileErrorReport::Lost(const std::string& filenamefmt, const Error& err, uint64_t records, bool flush_err) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    lost_ += records;
    lost_total_.fetch_add(records, std::memory_order_relaxed);
    failing_.store(true, std::memory_order_release);
    const auto now = std::chrono::steady_clock::now();
    if (!Due(now)) return;
    line = flush_err ? Sprintf("FileLogWriter(%s) flush err %s; records lost: %d\n", filenamefmt, err.Text(), lost_)
                     : Sprintf("FileLogWriter(%q): %s; records lost: %d\n", filenamefmt, err.Text(), lost_);
    Said(now);
    complained_ = true;
  }
  WriteLogDiagnostic(line);
}

void LogFileErrorReport::WroteAfterFailure(const std::string& filenamefmt) {
  std::string line;
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (!failing_.load(std::memory_order_relaxed)) return;
    // The answer to a complaint comes at once; records lost after an answer wait for their turn.
    if (!complained_ && !Due(now)) return;
    line = Sprintf("FileLogWriter(%q): writing again; records lost: %d\n", filenamefmt, lost_);
    Said(now);
    complained_ = false;
    failing_.store(false, std::memory_order_release);
  }
  WriteLogDiagnostic(line);
}

void LogFileErrorReport::Said(std::chrono::steady_clock::time_point now) {
  said_ = true;
  last_said_ = now;
  lost_ = 0;
}

}  // namespace utils::internal
