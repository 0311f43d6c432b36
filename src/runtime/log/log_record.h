// LogRecord: one entry of the asynchronous logger, and the pattern language that turns a record
// into a log line or a file name.
//
// Levels 0..7 are named "LV0", "LV1", "DEBG", "TRAC", "INFO", "WARN", "EROR", "LogLV7"; the
// logging calls use 2 (debug), 4 (info), 5 (warning) and 6 (error). A level outside 0..7 is
// named "LV" and its number. A writer admits a record by its level filter (LogLevelAdmits).
//
// FormatLogRecord(pattern, record) cuts the pattern at every "%": the first piece is copied,
// every later non-empty piece starts with a directive letter whose text is written (an unknown
// letter writes nothing) followed by the rest of the piece; an empty piece writes nothing (so
// "%%" and a trailing "%" vanish). Directives, dates and times in the record's own zone:
//   %D 2021-05-06   %E 20210506   %d 21-05-06   %e 20210506 (full year, as %E)
//   %T 07:08:09 CST (zone abbreviation, or +hhmm for a zone without one)   %t 07:08
//   %L level name   %M message   %P log type   %S source   %s source after its last "/"
// Source names the call site as "<function>:<line>", the calling function's qualified name
// without return type and parameters, so %s gives "web::TcpServer::Start:88".
//
// FormatLogFileName expands a file-name pattern the same way, with every text taken from the
// record (%M %P %S %s) reduced by SafeFileNamePart, so that a log type like "../x" cannot lead
// the file out of its folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/core/object.h"
#include "foundation/log/logger.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"

namespace utils {

using LogLevel = int;
using LogOp = uint8_t;

inline constexpr LogLevel kLogDebug = 2;
inline constexpr LogLevel kLogInfo = 4;
inline constexpr LogLevel kLogWarn = 5;
inline constexpr LogLevel kLogError = 6;

// The admission test of a writer of level `writer` with operator op: 1 equal, 2 at least,
// 3 at most, any other value every record.
bool LogLevelAdmits(LogOp op, LogLevel writer, LogLevel record);
std::string LogLevelName(LogLevel level);
// The level a configuration names: FINEST 0, FINE 1, DEBUG 2, TRACE 3, INFO 4, WARNING 5, ERROR
// and CRITICAL 6, or the name a line prints (LV0, LV1, DEBG, TRAC, INFO, WARN, EROR), in any case
// and with blanks around it; nothing for any other text.
std::optional<LogLevel> LogLevelOfName(std::string_view name);
inline constexpr char kLogLevelNames[] = "FINEST, FINE, DEBUG, TRACE, INFO, WARNING (WARN), ERROR, CRITICAL";

// A record is made once by the logging call and then only read, by any number of writers.
class LogRecord : public Object {
 public:
  LogLevel Level = 0;
  Time Created;
  std::string Source;   // "<function>:<line>"; empty when unknown
  std::string Typestr;  // the log type; empty for the plain logging calls
  std::string Msg;
  Bytes Buf;  // raw data of LogMsgRaw; not printed by the writers
};
using LogRecordRef = std::shared_ptr<LogRecord>;

// The qualified name in a compiler's full function name: "void web::TcpServer::Start(int) const"
// gives "web::TcpServer::Start" (a lambda gives the function it is in).
std::string FunctionNameOf(std::string_view pretty);
// The Source text of a call site; empty when the site names no function.
std::string CallSiteOf(const SourceLocation& at);

// CallSiteOf with the texts kept per call site, for the one thread that owns the cache: a call
// site is named once, not at every record. Holds at most kMaxSites texts (then starts afresh).
class CallSiteCache {
 public:
  static constexpr size_t kMaxSites = 4096;
  const std::string& Text(const SourceLocation& at);

 private:
  struct Key {
    const void* function;
    unsigned line;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<const void*>()(k.function) * 31 + k.line; }
  };
  std::unordered_map<Key, std::string, KeyHash> texts_;
  // The site named last: records come in runs from one site.
  Key last_key_{nullptr, 0};
  const std::string* last_text_ = nullptr;
};

std::string FormatLogRecord(std::string_view pattern, const LogRecord* rec);
// FormatLogRecord appended to out, for writers that reuse one buffer.
void AppendLogRecord(std::string& out, std::string_view pattern, const LogRecord& rec);
std::string FormatLogFileName(std::string_view pattern, const LogRecord& rec);

// The text with "/", "\" and control characters replaced by "_", and a text of dots only (".",
// "..") replaced by as many "_", so that it is one harmless element of a file name.
std::string SafeFileNamePart(std::string_view text);

std::string FmtLongDate(Time t);    // YYYY-MM-DD
std::string FmtShortDate(Time t);   // YY-MM-DD
std::string FmtELongDate(Time t);   // YYYYMMDD
std::string FmtEShortDate(Time t);  // "%02d%02d%02d" of the full year: YYYYMMDD from year 1000 on
std::string FmtLongTime(Time t);    // hh:mi:ss ZONE
std::string FmtShortTime(Time t);   // hh:mi

}  // namespace utils
