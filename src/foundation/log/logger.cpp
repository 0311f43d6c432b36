#include "foundation/log/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "foundation/core/locked_field.h"
#include "foundation/log/log_message.h"
#include "foundation/variant/arg_text_hook.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// One write of the whole line, serialised with every other line of this logger.
void WriteStderr(const std::string& line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t w = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    done += static_cast<size_t>(w);
  }
}

// Values escaped and secrets masked, as in every log line.
std::string Message(std::string_view format, std::span<const Variant> values) {
  std::string message;
  AppendLogMessage(message, format, values);
  return message;
}

void Emit(const SourceLocation& at, std::string_view tag, const std::string& message) {
  WriteStderr(DefaultLogger::FormatLine(at, tag, message));
}

// The process-wide logger behind a short lock: a reader copies the reference (one reference-count
// increment), a writer swaps it; neither ever sees a half-written reference. (GCC 12's
// std::atomic<std::shared_ptr> is avoided: ThreadSanitizer cannot follow its internal lock.)
struct Slot {
  std::mutex mu;
  std::shared_ptr<ILogger> logger = std::make_shared<DefaultLogger>();
};

Slot& AppLogSlot() {
  static Slot* slot = new Slot();  // never destroyed: logging may outlive static destruction
  return *slot;
}

}  // namespace

std::string SprintValues(std::span<const Variant> values) {
  std::string out;
  SprintValuesAppend(out, values);
  return out;
}

void SprintValuesAppend(std::string& out, std::span<const Variant> values) {
  SprintValuesAppendHooked(out, values, nullptr);
}

void SprintValuesAppendHooked(std::string& out, std::span<const Variant> values, ArgTextHook hook) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && values[i - 1].kind() != Variant::Kind::String && values[i].kind() != Variant::Kind::String) {
      out += ' ';
    }
    const size_t from = out.size();
    out += values[i].String();
    if (hook != nullptr) hook(out, from);
  }
}

std::string SourcePosition(std::string_view file, unsigned line) {
  if (file.empty() && line == 0) return {};  // no position known
  char num[16];
  std::snprintf(num, sizeof num, "%.4u", line);
  return "[" + BaseName(file) + ":" + num + "]";
}

std::string SourcePosition(const SourceLocation& at) {
  const char* file = at.file_name();
  return SourcePosition(file != nullptr ? std::string_view(file) : std::string_view(),
                        static_cast<unsigned>(at.line()));
}

std::string DefaultLogger::FormatLine(const SourceLocation& at, std::string_view tag,
                                      std::string_view message) {
  const CivilTime c = Time::Now().Civil();
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  std::string line = stamp;
  line += SourcePosition(at);
  line += tag;
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void DefaultLogger::DebugV(const SourceLocation& at, std::span<const Variant> values) {
  Emit(at, "[debug]", Message({}, values));
}
void DefaultLogger::DebugTypefV(const SourceLocation& at, std::string_view, std::string_view format,
                                std::span<const Variant> values) {
  Emit(at, "[debug]", Message(format, values));
}
void DefaultLogger::DebugfV(const SourceLocation& at, std::string_view format,
                            std::span<const Variant> values) {
  Emit(at, "[debug]", Message(format, values));
}
void DefaultLogger::ErrV(const SourceLocation& at, std::span<const Variant> values) {
  Emit(at, "[err]", Message({}, values));
}
void DefaultLogger::ErrTypefV(const SourceLocation& at, std::string_view, std::string_view format,
                              std::span<const Variant> values) {
  Emit(at, "[err]", Message(format, values));
}
void DefaultLogger::ErrfV(const SourceLocation& at, std::string_view format,
                          std::span<const Variant> values) {
  Emit(at, "[err]", Message(format, values));
}
void DefaultLogger::InfoV(const SourceLocation& at, std::span<const Variant> values) {
  Emit(at, "[info]", Message({}, values));
}
void DefaultLogger::InfoTypefV(const SourceLocation& at, std::string_view, std::string_view format,
                               std::span<const Variant> values) {
  Emit(at, "[info]", Message(format, values));
}
void DefaultLogger::InfofV(const SourceLocation& at, std::string_view format,
                           std::span<const Variant> values) {
  Emit(at, "[info]", Message(format, values));
}
void DefaultLogger::WarnV(const SourceLocation& at, std::span<const Variant> values) {
  Emit(at, "[Warn]", Message({}, values));
}
void DefaultLogger::WarnTypefV(const SourceLocation& at, std::string_view, std::string_view format,
                               std::span<const Variant> values) {
  Emit(at, "[warn]", Message(format, values));
}
void DefaultLogger::WarnfV(const SourceLocation& at, std::string_view format,
                           std::span<const Variant> values) {
  Emit(at, "[warn]", Message(format, values));
}

std::shared_ptr<ILogger> AppLog() {
  Slot& slot = AppLogSlot();
  return ReadLocked(slot.mu, slot.logger);
}

std::shared_ptr<ILogger> SetAppLog(std::shared_ptr<ILogger> logger) {
  if (!logger) logger = std::make_shared<DefaultLogger>();
  Slot& slot = AppLogSlot();
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    slot.logger.swap(logger);
  }
  return logger;  // the old one, released outside the lock
}

}  // namespace utils
