#include "runtime/log/log_generations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/core/unique_fd.h"
#include "foundation/files/file_rotate.h"

namespace utils {
namespace {

// The file clock is coarse (it may lag the clock a start reads by a tick): a second of margin.
constexpr Duration kFileClockMargin = Second;

struct RunRecord {
  std::mutex mu;
  std::optional<PreviousRun> previous;  // nullopt until the host tells
  std::chrono::steady_clock::time_point started;
  Time started_wall;
};

RunRecord& Record() {
  static RunRecord record;
  return record;
}

// Cuts the file to its first keep bytes, at the end of the last whole line among them.
void CutToHead(const std::string& path, int64_t keep) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= keep) return;
  std::vector<char> head(static_cast<size_t>(keep));
  const ssize_t got = ::pread(fd.Get(), head.data(), head.size(), 0);
  if (got <= 0) return;
  off_t cut = static_cast<off_t>(got);
  for (ssize_t i = got - 1; i >= 0; --i) {
    if (head[static_cast<size_t>(i)] == '\n') {
      cut = static_cast<off_t>(i + 1);
      break;
    }
  }
  if (::ftruncate(fd.Get(), cut) != 0) return;  // kept whole: the short generation is only larger
}

// Whether the run that wrote path did not live.
bool WrittenByShortRun(const std::string& path, bool this_run) {
  RunRecord& r = Record();
  std::lock_guard lock(r.mu);
  if (!r.previous) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const Time modified = Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, Zone::UTC());
  // Written after this run started (another writer of this run may have had it open before).
  if (this_run || modified.After(r.started_wall.Add(kFileClockMargin))) {
    return std::chrono::steady_clock::now() - r.started < kRunLivedFor;
  }
  if (!r.previous->known || r.previous->lived) return false;
  return !modified.Before(r.previous->started.Add(-kFileClockMargin));
}

}  // namespace

void SetPreviousRun(const PreviousRun& previous) {
  RunRecord& r = Record();
  std::lock_guard lock(r.mu);
  r.previous = previous;
  r.started = std::chrono::steady_clock::now();
  r.started_wall = Time::Now();
}

Error RotateLogFile(const std::string& path, bool this_run) {
  if (!WrittenByShortRun(path, this_run)) return CheckRotateFile(path);
  CutToHead(path, kShortKeepBytes);
  return CheckRotateFileSet(path, kShortGenerationSet, kShortGenerations);
}

}  // namespace utils
