#include "runtime/log/log_record.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/variant/sprintf.h"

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

// v in decimal with at least `width` digits, as "%0<width>d" writes it.
void AppendNum(std::string& out, int64_t v, int width) {
  char buf[24];
  if (v < 0) {
    const int n = std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    out.append(buf, static_cast<size_t>(n));
    return;
  }
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const auto digits = static_cast<int>(end - buf);
  if (digits < width) out.append(static_cast<size_t>(width - digits), '0');
  out.append(buf, end);
}

void AppendLongDate(std::string& out, const CivilTime& c) {
  AppendNum(out, c.year, 4);
  out += '-';
  AppendNum(out, c.month, 2);
  out += '-';
  AppendNum(out, c.day, 2);
}

void AppendShortDate(std::string& out, const CivilTime& c) {
  AppendNum(out, c.year % 100, 2);
  out += '-';
  AppendNum(out, c.month, 2);
  out += '-';
  AppendNum(out, c.day, 2);
}

void AppendEDate(std::string& out, const CivilTime& c, int year_width) {
  AppendNum(out, c.year, year_width);
  AppendNum(out, c.month, 2);
  AppendNum(out, c.day, 2);
}

void AppendShortTime(std::string& out, const CivilTime& c) {
  AppendNum(out, c.hour, 2);
  out += ':';
  AppendNum(out, c.minute, 2);
}

void AppendLongTime(std::string& out, const CivilTime& c, std::string_view zone) {
  AppendShortTime(out, c);
  out += ':';
  AppendNum(out, c.second, 2);
  out += ' ';
  out += zone;
}

// The date and time texts of a record's second. Records come in bursts within one second, so
// each thread keeps the last second it converted: the zone lookup (localtime_r, under the C
// library's lock) and the text of each date or time directive are made once per second and zone,
// not once per line.
class SecondTexts {
 public:
  const std::string& Of(Time t, char letter) {
    if (!valid_ || unix_sec_ != t.Unix() || !(zone_ == t.zone())) Reset(t);
    std::string& text = texts_[Slot(letter)];
    if (text.empty()) Make(letter, text);
    return text;
  }

 private:
  static constexpr std::string_view kLetters = "DEdeTt";
  static size_t Slot(char letter) { return kLetters.find(letter); }

  void Reset(Time t) {
    const Time whole = Time::FromUnix(t.Unix(), 0, t.zone());
    civil_ = whole.Civil();
    zone_name_ = ZoneName(whole);
    unix_sec_ = t.Unix();
    zone_ = t.zone();
    valid_ = true;
    for (std::string& text : texts_) text.clear();
  }

  void Make(char letter, std::string& out) const {
    switch (letter) {
      case 'D': AppendLongDate(out, civil_); break;
      case 'E': AppendEDate(out, civil_, 4); break;
      case 'd': AppendShortDate(out, civil_); break;
      case 'e': AppendEDate(out, civil_, 2); break;
      case 'T': AppendLongTime(out, civil_, zone_name_); break;
      default: AppendShortTime(out, civil_); break;
    }
  }

  int64_t unix_sec_ = 0;
  Zone zone_;
  bool valid_ = false;
  CivilTime civil_;
  std::string zone_name_;
  std::string texts_[kLetters.size()];
};

const std::string& SecondText(Time t, char letter) {
  thread_local SecondTexts last;
  return last.Of(t, letter);
}

std::string_view SourceAfterLastSlash(std::string_view source) {
  const void* slash = source.empty() ? nullptr : memrchr(source.data(), '/', source.size());
  if (slash == nullptr) return source;
  return source.substr(static_cast<size_t>(static_cast<const char*>(slash) - source.data()) + 1);
}

// Appends the text of one directive; record texts pass through `field` (a plain append for log
// lines).
template <class Field>
void AppendDirective(std::string& out, char letter, const LogRecord& rec, Field field) {
  switch (letter) {
    case 'D': case 'E': case 'd': case 'e': case 'T': case 't': out += SecondText(rec.Created, letter); break;
    case 'L':
      if (rec.Level >= 0 && rec.Level < 8) out += kLevelNames[rec.Level];
      else out += LogLevelName(rec.Level);
      break;
    case 'M': field(out, rec.Msg); break;
    case 'P': field(out, rec.Typestr); break;
    case 'S': field(out, rec.Source); break;
    case 's': field(out, SourceAfterLastSlash(rec.Source)); break;
    default: break;
  }
}

// A pattern cut into its pieces once: the text before the first "%", then for each later
// non-empty piece its directive letter and the text after it.
class CutPattern {
 public:
  struct Piece {
    char letter;
    std::string_view rest;
  };
  explicit CutPattern(std::string_view pattern) : pattern_(pattern) {
    const std::string_view p = pattern_;
    size_t pct = p.find('%');
    head_ = p.substr(0, pct);
    while (pct != std::string_view::npos) {
      const size_t begin = pct + 1;
      pct = p.find('%', begin);
      const std::string_view piece = p.substr(begin, pct == std::string_view::npos ? pct : pct - begin);
      if (!piece.empty()) pieces_.push_back({piece[0], piece.substr(1)});
    }
  }
  CutPattern(const CutPattern&) = delete;
  CutPattern& operator=(const CutPattern&) = delete;
  std::string_view pattern() const { return pattern_; }
  std::string_view head() const { return head_; }
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  const std::string pattern_;  // the views below point into it
  std::string_view head_;
  std::vector<Piece> pieces_;
};

// The pieces of a pattern, kept per thread for the pattern cut last: a writer expands one
// pattern for line after line.
const CutPattern& CutOf(std::string_view pattern) {
  thread_local std::unique_ptr<CutPattern> last;
  if (!last || last->pattern() != pattern) last = std::make_unique<CutPattern>(pattern);
  return *last;
}

template <class Field>
void Expand(std::string& out, std::string_view pattern, const LogRecord& rec, Field field) {
  const CutPattern& cut = CutOf(pattern);
  out.append(cut.head());
  for (const CutPattern::Piece& piece : cut.pieces()) {
    AppendDirective(out, piece.letter, rec, field);
    out.append(piece.rest);
  }
}

void AppendText(std::string& out, std::string_view text) { out.append(text); }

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

const std::string& CallSiteCache::Text(const SourceLocation& at) {
  const Key key{FunctionOf(at), at.line()};
  if (last_text_ != nullptr && key == last_key_) return *last_text_;
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    if (texts_.size() >= kMaxSites) texts_.clear();
    it = texts_.emplace(key, CallSiteOf(at)).first;
  }
  last_key_ = key;
  last_text_ = &it->second;  // stays valid: unordered_map never moves its elements
  return *last_text_;
}

bool LogLevelAdmits(LogOp op, LogLevel writer, LogLevel record) {
  switch (op) {
    case 1: return record == writer;
    case 2: return record >= writer;
    case 3: return record <= writer;
    default: return true;
  }
}

std::optional<LogLevel> LogLevelOfName(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
      {"FINEST", 0}, {"FINE", 1}, {"DEBUG", 2}, {"TRACE", 3}, {"INFO", 4}, {"WARNING", 5}, {"ERROR", 6},
      {"CRITICAL", 6}, {"LV0", 0}, {"LV1", 1}, {"DEBG", 2}, {"TRAC", 3}, {"WARN", 5}, {"EROR", 6}};
  for (const auto& [text, level] : kNames) {
    if (text == upper) return level;
  }
  return std::nullopt;
}

std::string LogLevelName(LogLevel level) {
  if (level >= 0 && level < 8) return kLevelNames[level];
  return Sprintf("LV%d", level);
}

void AppendLogRecord(std::string& out, std::string_view pattern, const LogRecord& rec) {
  Expand(out, pattern, rec, AppendText);
}

std::string FormatLogRecord(std::string_view pattern, const LogRecord* rec) {
  std::string out;
  if (rec == nullptr || pattern.empty()) return out;
  out.reserve(64);
  AppendLogRecord(out, pattern, *rec);
  return out;
}

std::string FormatLogFileName(std::string_view pattern, const LogRecord& rec) {
  std::string out;
  Expand(out, pattern, rec, [](std::string& to, std::string_view text) { to += SafeFileNamePart(text); });
  return out;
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

namespace {

template <class Append>
std::string TextOf(Time t, Append append) {
  std::string out;
  append(out, t.Civil());
  return out;
}

}  // namespace

std::string FmtLongDate(Time t) { return TextOf(t, AppendLongDate); }
std::string FmtShortDate(Time t) { return TextOf(t, AppendShortDate); }
std::string FmtELongDate(Time t) {
  return TextOf(t, [](std::string& out, const CivilTime& c) { AppendEDate(out, c, 4); });
}
std::string FmtEShortDate(Time t) {
  return TextOf(t, [](std::string& out, const CivilTime& c) { AppendEDate(out, c, 2); });
}
std::string FmtLongTime(Time t) {
  return TextOf(t, [&](std::string& out, const CivilTime& c) { AppendLongTime(out, c, ZoneName(t)); });
}
std::string FmtShortTime(Time t) { return TextOf(t, AppendShortTime); }

}  // namespace utils
