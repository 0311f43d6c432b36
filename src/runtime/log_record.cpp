#include "runtime/log_record.h"

#include "foundation/sprintf.h"

namespace utils {
namespace {

constexpr const char* kLevelNames[] = {"LV0", "LV1", "DEBG", "TRAC", "INFO", "WARN", "EROR", "LogLV7"};

std::string ZoneName(Time t) {
  std::string abbrev;
  const int32_t off = t.zone().OffsetAt(t.Unix(), &abbrev);
  if (!abbrev.empty()) return abbrev;
  const int32_t a = off < 0 ? -off : off;
  return Sprintf("%s%02d%02d", off < 0 ? "-" : "+", a / 3600, a / 60 % 60);
}

std::string SourceAfterLastSlash(const std::string& source) {
  const size_t slash = source.rfind('/');
  return slash == std::string::npos ? source : source.substr(slash + 1);
}

// The text of one directive; record texts pass through `field` (identity for log lines).
template <class Field>
void AppendDirective(std::string& out, char letter, const LogRecord& rec, Field field) {
  switch (letter) {
    case 'D': out += FmtLongDate(rec.Created); break;
    case 'E': out += FmtELongDate(rec.Created); break;
    case 'd': out += FmtShortDate(rec.Created); break;
    case 'e': out += FmtEShortDate(rec.Created); break;
    case 'T': out += FmtLongTime(rec.Created); break;
    case 't': out += FmtShortTime(rec.Created); break;
    case 'L': out += LogLevelName(rec.Level); break;
    case 'M': out += field(rec.Msg); break;
    case 'P': out += field(rec.Typestr); break;
    case 'S': out += field(rec.Source); break;
    case 's': out += field(SourceAfterLastSlash(rec.Source)); break;
    default: break;
  }
}

template <class Field>
std::string Expand(std::string_view pattern, const LogRecord& rec, Field field) {
  std::string out;
  out.reserve(64);
  size_t pct = pattern.find('%');
  out.append(pattern.substr(0, pct));
  while (pct != std::string_view::npos) {
    const size_t begin = pct + 1;
    pct = pattern.find('%', begin);
    const std::string_view piece = pattern.substr(begin, pct == std::string_view::npos ? pct : pct - begin);
    if (piece.empty()) continue;
    AppendDirective(out, piece[0], rec, field);
    out.append(piece.substr(1));
  }
  return out;
}

}  // namespace

std::string FunctionNameOf(std::string_view pretty) {
  // The parameter list opens at the first "(" outside template brackets ("operator()" aside).
  int depth = 0;
  size_t end = pretty.size();
  for (size_t i = 0; i < pretty.size() && end == pretty.size(); ++i) {
    const char c = pretty[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == '(' && depth == 0) {
      const bool call_operator = pretty.substr(0, i).ends_with("operator") && pretty.substr(i, 2) == "()";
      if (call_operator) ++i;
      else end = i;
    }
  }
  // The return type ends at the last blank outside template brackets before it.
  depth = 0;
  size_t begin = 0;
  for (size_t i = 0; i < end; ++i) {
    const char c = pretty[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == ' ' && depth == 0) begin = i + 1;
  }
  return std::string(pretty.substr(begin, end - begin));
}

namespace {

// The stand-in location type of compilers without std::source_location names no function.
template <class Location>
const char* FunctionOf(const Location& at) {
  if constexpr (requires { at.function_name(); }) return at.function_name();
  else return "";
}

}  // namespace

std::string CallSiteOf(const SourceLocation& at) {
  const char* function = FunctionOf(at);
  if (function == nullptr || *function == '\0') return {};
  return FunctionNameOf(function) + ":" + std::to_string(at.line());
}

bool LogLevelAdmits(LogOp op, LogLevel writer, LogLevel record) {
  switch (op) {
    case 1: return record == writer;
    case 2: return record >= writer;
    case 3: return record <= writer;
    default: return true;
  }
}

std::string LogLevelName(LogLevel level) {
  if (level >= 0 && level < 8) return kLevelNames[level];
  return Sprintf("LV%d", level);
}

std::string FormatLogRecord(std::string_view pattern, const LogRecord* rec) {
  if (rec == nullptr || pattern.empty()) return {};
  return Expand(pattern, *rec, [](const std::string& s) -> const std::string& { return s; });
}

std::string FormatLogFileName(std::string_view pattern, const LogRecord& rec) {
  if (pattern.empty()) return {};
  return Expand(pattern, rec, [](const std::string& s) { return SafeFileNamePart(s); });
}

std::string SafeFileNamePart(std::string_view text) {
  std::string out(text);
  bool dots_only = !out.empty();
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
    if (c != '.') dots_only = false;
  }
  if (dots_only) out.assign(out.size(), '_');
  return out;
}

std::string FmtLongDate(Time t) {
  const CivilTime c = t.Civil();
  return Sprintf("%04d-%02d-%02d", c.year, c.month, c.day);
}

std::string FmtShortDate(Time t) {
  const CivilTime c = t.Civil();
  return Sprintf("%02d-%02d-%02d", c.year % 100, c.month, c.day);
}

std::string FmtELongDate(Time t) {
  const CivilTime c = t.Civil();
  return Sprintf("%04d%02d%02d", c.year, c.month, c.day);
}

std::string FmtEShortDate(Time t) {
  const CivilTime c = t.Civil();
  return Sprintf("%02d%02d%02d", c.year, c.month, c.day);
}

std::string FmtLongTime(Time t) {
  const CivilTime c = t.Civil();
  return Sprintf("%02d:%02d:%02d %s", c.hour, c.minute, c.second, ZoneName(t));
}

std::string FmtShortTime(Time t) {
  const CivilTime c = t.Civil();
  return Sprintf("%02d:%02d", c.hour, c.minute);
}

}  // namespace utils
