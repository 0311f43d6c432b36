#include "runtime/log/console_output.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

constexpr int kPollMs = 100;
// The write buffer kept between writes: what a burst of lines made it grow to goes back after
// the burst's last write, instead of staying with the host (180 KiB after 256 WebSocket clients
// logged their leaving).
constexpr size_t kKeptBytes = 16 * 1024;

uint64_t LinesIn(std::string_view text) {
  if (text.empty()) return 0;
  const auto breaks = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? breaks : breaks + 1;
}

// The next piece to write: at most PIPE_BUF bytes (a pipe with room takes that much without
// blocking), cut after the last line break in it, so that lines stay whole.
size_t PieceOf(std::string_view rest) {
  if (rest.size() <= PIPE_BUF) return rest.size();
  const size_t cut = rest.substr(0, PIPE_BUF).rfind('\n');
  return cut == std::string_view::npos ? PIPE_BUF : cut + 1;
}

bool MeansGone(int err) { return err == EPIPE || err == EBADF || err == EINVAL; }

}  // namespace

void ConsoleOutput::Write(std::string_view line) {
  if (line.empty()) return;
  std::lock_guard lock(mu_);
  if (gone_ || closing_) return;
  if (pending_.size() + line.size() > kMaxPendingBytes) {
    lost_since_notice_ += LinesIn(line);
    lost_total_ += LinesIn(line);
    return;
  }
  if (!thread_.Joinable()) {
    // Without its thread the console takes nothing: the line is lost.
    if (thread_.Start("log-console", [this] { RunWithPanicHandler([this] { Run(); }); })) {
      ++lost_since_notice_;
      ++lost_total_;
      return;
    }
  }
  const bool was_empty = pending_.empty();
  pending_.append(line);
  if (was_empty) cv_.notify_one();
}

void ConsoleOutput::Run() {
  std::string out;
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return !pending_.empty() || closing_ || gone_; });
    if (gone_ || pending_.empty()) break;  // gone, or closing with nothing left
    out.swap(pending_);
    lock.unlock();
    const Outcome outcome = WriteOut(out);
    out.clear();
    if (out.capacity() > kKeptBytes) std::string().swap(out);
    lock.lock();
    if (outcome == Outcome::Stopped) break;
    // The console took the backlog: it takes lines again, so the loss is told once, here, after
    // the lines queued before it.
    if (outcome == Outcome::Written && lost_since_notice_ > 0) {
      pending_ += Sprintf("[%s]控制台未接收日志, 丢失[%d]行\n", NowString(), lost_since_notice_);
      lost_since_notice_ = 0;
    }
  }
}

ConsoleOutput::Outcome ConsoleOutput::WriteOut(std::string_view out) {
  bool hung_up = false;
  for (size_t at = 0; at < out.size();) {
    const int ready = WaitWritable(&hung_up);
    if (ready < 0) return Outcome::Stopped;
    if (ready == 0) {
      if (!PastCloseDeadline()) continue;
      Lose(out.substr(at));
      return Outcome::Stopped;
    }
    const std::string_view piece = out.substr(at, PieceOf(out.substr(at)));
    const ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    const int err = n < 0 ? errno : EIO;
    if (err == EINTR || err == EAGAIN) continue;
    // A terminal that hung up fails with EIO.
    if (MeansGone(err) || (hung_up && err == EIO)) {
      std::lock_guard lock(mu_);
      gone_ = true;
      return Outcome::Stopped;
    }
    // Any other failure (a full disk under a redirected console) costs this batch only.
    Lose(out.substr(at));
    return Outcome::Failed;
  }
  return Outcome::Written;
}

int ConsoleOutput::WaitWritable(bool* hung_up) {
  pollfd p{fd_, POLLOUT, 0};
  const int r = ::poll(&p, 1, kPollMs);
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  // A pipe whose reader has gone reports POLLERR: the write that follows fails with EPIPE.
  *hung_up = (p.revents & POLLHUP) != 0;
  if ((p.revents & POLLNVAL) != 0) {
    std::lock_guard lock(mu_);
    gone_ = true;
    return -1;
  }
  return 1;
}

bool ConsoleOutput::PastCloseDeadline() {
  std::lock_guard lock(mu_);
  return closing_ && std::chrono::steady_clock::now() >= close_deadline_;
}

void ConsoleOutput::Lose(std::string_view unwritten) {
  std::lock_guard lock(mu_);
  lost_since_notice_ += LinesIn(unwritten);
  lost_total_ += LinesIn(unwritten);
}

void ConsoleOutput::Close() {
  Thread thread;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    closing_ = true;
    close_deadline_ = std::chrono::steady_clock::now() + kCloseWait;
    thread = std::move(thread_);
    cv_.notify_one();
  }
  thread.Join();
}

uint64_t ConsoleOutput::LostLines() const { return ReadLocked(mu_, lost_total_); }

bool ConsoleOutput::Gone() const { return ReadLocked(mu_, gone_); }

}  // namespace utils
