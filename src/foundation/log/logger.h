// The logging interface of the whole system, ILogger, and the process-wide logger AppLog().
//
// Until the application logger is installed, AppLog() holds a DefaultLogger: it writes each
// message at once as one line on standard error:
//   2021/03/04 05:06:07 [plug.cpp:0042][info]x=5
// local date and time, the base name of the calling source file and its line (at least four
// digits), the level tag, the message, and a line feed unless the message ends with one.
//
// Callers log through the templates, which take the call site from their caller:
//   utils::AppLog()->Infof("x=%d", 5);
//   utils::AppLog()->WarnTypef("plugs", "load %s failed", name);
//   utils::AppLog()->Debug("a", 1, 2);   // message "a1 2"
// The messages of the f operations are Sprintf(format, values...). The others concatenate the
// values' default text forms, with a blank between two adjacent values only when neither is a
// text. An implementation overrides the virtual ...V operations, which receive the call site and
// the values as a list.
//
// SetAppLog replaces the process-wide logger atomically: a thread that logs meanwhile uses the
// old logger or the new one, and the old one lives until its last user is done.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <version>

#include "foundation/variant/variant.h"

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace utils {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// For standard libraries whose std::source_location needs a compiler builtin this compiler lacks.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    SourceLocation l;
    l.file_ = file;
    l.line_ = line;
    return l;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

// A format text together with the call site of the logging call it is passed to.
struct LogFormat {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> LogFormat(
      const S& s, SourceLocation at = SourceLocation::current())
      : text(s), where(at) {}
  std::string_view text;
  SourceLocation where;
};

// The first value of a message together with the call site.
struct LogValue {
  template <class T>
  requires std::is_constructible_v<Variant, const T&> LogValue(const T& v,
                                                               SourceLocation at = SourceLocation::current())
      : value(v), where(at) {}
  Variant value;
  SourceLocation where;
};

// The message text of Debug, Info, Err and Warn: values concatenated, a blank between two
// adjacent values when neither is a text.
std::string SprintValues(std::span<const Variant> values);
void SprintValuesAppend(std::string& out, std::span<const Variant> values);

class ILogger {
 public:
  virtual ~ILogger() = default;

  virtual void Close() = 0;
  virtual void DebugV(const SourceLocation& at, std::span<const Variant> values) = 0;
  virtual void DebugTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                           std::span<const Variant> values) = 0;
  virtual void DebugfV(const SourceLocation& at, std::string_view format,
                       std::span<const Variant> values) = 0;
  virtual void ErrV(const SourceLocation& at, std::span<const Variant> values) = 0;
  virtual void ErrTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                         std::span<const Variant> values) = 0;
  virtual void ErrfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) = 0;
  virtual void InfoV(const SourceLocation& at, std::span<const Variant> values) = 0;
  virtual void InfoTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                          std::span<const Variant> values) = 0;
  virtual void InfofV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) = 0;
  virtual void WarnV(const SourceLocation& at, std::span<const Variant> values) = 0;
  virtual void WarnTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                          std::span<const Variant> values) = 0;
  virtual void WarnfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) = 0;

  // ---- What callers use ----
  void Debug(SourceLocation at = SourceLocation::current()) { DebugV(at, {}); }
  template <class... A>
  void Debug(const LogValue& first, const A&... rest) {
    const Variant v[] = {first.value, Variant(rest)...};
    DebugV(first.where, v);
  }
  template <class... A>
  void DebugTypef(std::string_view log_type, const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    DebugTypefV(f.where, log_type, f.text, std::span<const Variant>(v).subspan(1));
  }
  template <class... A>
  void Debugf(const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    DebugfV(f.where, f.text, std::span<const Variant>(v).subspan(1));
  }
  void Err(SourceLocation at = SourceLocation::current()) { ErrV(at, {}); }
  template <class... A>
  void Err(const LogValue& first, const A&... rest) {
    const Variant v[] = {first.value, Variant(rest)...};
    ErrV(first.where, v);
  }
  template <class... A>
  void ErrTypef(std::string_view log_type, const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    ErrTypefV(f.where, log_type, f.text, std::span<const Variant>(v).subspan(1));
  }
  template <class... A>
  void Errf(const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    ErrfV(f.where, f.text, std::span<const Variant>(v).subspan(1));
  }
  void Info(SourceLocation at = SourceLocation::current()) { InfoV(at, {}); }
  template <class... A>
  void Info(const LogValue& first, const A&... rest) {
    const Variant v[] = {first.value, Variant(rest)...};
    InfoV(first.where, v);
  }
  template <class... A>
  void InfoTypef(std::string_view log_type, const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    InfoTypefV(f.where, log_type, f.text, std::span<const Variant>(v).subspan(1));
  }
  template <class... A>
  void Infof(const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    InfofV(f.where, f.text, std::span<const Variant>(v).subspan(1));
  }
  void Warn(SourceLocation at = SourceLocation::current()) { WarnV(at, {}); }
  template <class... A>
  void Warn(const LogValue& first, const A&... rest) {
    const Variant v[] = {first.value, Variant(rest)...};
    WarnV(first.where, v);
  }
  template <class... A>
  void WarnTypef(std::string_view log_type, const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    WarnTypefV(f.where, log_type, f.text, std::span<const Variant>(v).subspan(1));
  }
  template <class... A>
  void Warnf(const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    WarnfV(f.where, f.text, std::span<const Variant>(v).subspan(1));
  }
};

// An ILogger whose twelve operations all come down to one call: LogV with the level (2 debug,
// 4 info, 5 warning, 6 error), the call site, the log type (empty for the untyped operations)
// and the format (empty for Debug, Info, Warn and Err, whose values are the message).
class LevelLogger : public ILogger {
 public:
  virtual void LogV(int level, const SourceLocation& at, std::string_view log_type, std::string_view format,
                    std::span<const Variant> values) = 0;

  void DebugV(const SourceLocation& at, std::span<const Variant> values) override { LogV(2, at, {}, {}, values); }
  void DebugTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                   std::span<const Variant> values) override {
    LogV(2, at, log_type, format, values);
  }
  void DebugfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override {
    LogV(2, at, {}, format, values);
  }
  void InfoV(const SourceLocation& at, std::span<const Variant> values) override { LogV(4, at, {}, {}, values); }
  void InfoTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                  std::span<const Variant> values) override {
    LogV(4, at, log_type, format, values);
  }
  void InfofV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override {
    LogV(4, at, {}, format, values);
  }
  void WarnV(const SourceLocation& at, std::span<const Variant> values) override { LogV(5, at, {}, {}, values); }
  void WarnTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                  std::span<const Variant> values) override {
    LogV(5, at, log_type, format, values);
  }
  void WarnfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override {
    LogV(5, at, {}, format, values);
  }
  void ErrV(const SourceLocation& at, std::span<const Variant> values) override { LogV(6, at, {}, {}, values); }
  void ErrTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                 std::span<const Variant> values) override {
    LogV(6, at, log_type, format, values);
  }
  void ErrfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override {
    LogV(6, at, {}, format, values);
  }
};

// The stateless console logger (see the header comment). The log type is ignored; Close does
// nothing. Lines of parallel threads never interleave: each is one locked write.
class DefaultLogger final : public ILogger {
 public:
  void Close() override {}
  void DebugV(const SourceLocation& at, std::span<const Variant> values) override;
  void DebugTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                   std::span<const Variant> values) override;
  void DebugfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override;
  void ErrV(const SourceLocation& at, std::span<const Variant> values) override;
  void ErrTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                 std::span<const Variant> values) override;
  void ErrfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override;
  void InfoV(const SourceLocation& at, std::span<const Variant> values) override;
  void InfoTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                  std::span<const Variant> values) override;
  void InfofV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override;
  void WarnV(const SourceLocation& at, std::span<const Variant> values) override;
  void WarnTypefV(const SourceLocation& at, std::string_view log_type, std::string_view format,
                  std::span<const Variant> values) override;
  void WarnfV(const SourceLocation& at, std::string_view format, std::span<const Variant> values) override;

  // The whole line for a message, as written (exposed for loggers that mimic it and for tests).
  static std::string FormatLine(const SourceLocation& at, std::string_view tag, std::string_view message);
};

// "[%s:%.4d]": base name of the file (after the last '/'; trailing '/' ignored; a name of only
// '/' gives "/", an empty one ".") and the line with at least four digits; "" without a line.
std::string SourcePosition(const SourceLocation& at);
std::string SourcePosition(std::string_view file, unsigned line);

// The process-wide logger; never null.
std::shared_ptr<ILogger> AppLog();
// Installs logger as the process-wide logger (null installs a fresh DefaultLogger); returns the
// one it replaces.
std::shared_ptr<ILogger> SetAppLog(std::shared_ptr<ILogger> logger);

}  // namespace utils
