#include "http/http_conditions.h"

#include <optional>
#include <string_view>

#include "platform/http/http_date.h"
#include "platform/text/trim.h"

namespace httpfs {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

bool IsZeroTime(utils::Time t) { return t.IsZero() || t.Unix() == 0; }

using platform::text::kHeaderBlanks;
using platform::text::Trim;

// The entity tag at the front of s (W/"x" or "x") and what follows it; empty when there is
// none.
std::string_view ScanETag(std::string_view s, std::string_view& rest) {
  s = Trim(s, kHeaderBlanks);
  size_t start = 0;
  if (s.substr(0, 2) == "W/") start = 2;
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      rest = s.substr(i + 1);
      return s.substr(0, i + 1);
    }
    // Characters allowed in an opaque tag: "!", 0x23-0x7E and anything from 0x80 on.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
  }
  return {};
}

bool StrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a.front() == '"'; }

bool WeakMatch(std::string_view a, std::string_view b) {
  if (a.substr(0, 2) == "W/") a.remove_prefix(2);
  if (b.substr(0, 2) == "W/") b.remove_prefix(2);
  return a == b;
}

// Walks a list of tags ("*" or tags separated by commas): kTrue at "*" or a tag that matches
// etag, kFalse at the end or at a malformed tag.
Cond MatchTagList(std::string_view list, std::string_view etag, bool (*match)(std::string_view, std::string_view)) {
  for (;;) {
    list = Trim(list, kHeaderBlanks);
    if (list.empty()) return Cond::kFalse;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') return Cond::kTrue;
    std::string_view rest;
    const std::string_view tag = ScanETag(list, rest);
    if (tag.empty()) return Cond::kFalse;
    if (match(tag, etag)) return Cond::kTrue;
    list = rest;
  }
}

bool IsGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// The modification time in whole seconds compared with a header date: -1, 0 or 1; nothing when
// the condition is absent.
std::optional<int> CompareWithDate(const Request& r, std::string_view header, utils::Time modtime) {
  const std::string& value = r.headers.Get(header);
  if (value.empty() || IsZeroTime(modtime)) return std::nullopt;
  const std::optional<int64_t> t = platform::http::ParseHttpDate(value);
  if (!t) return std::nullopt;
  const int64_t m = modtime.Unix();
  return m < *t ? -1 : (m == *t ? 0 : 1);
}

Cond CheckIfMatch(ResponseWriter& w, const Request& r) {
  const std::string& im = r.headers.Get("If-Match");
  if (im.empty()) return Cond::kNone;
  return MatchTagList(im, w.Header().Get("Etag"), StrongMatch);
}

Cond CheckIfUnmodifiedSince(const Request& r, utils::Time modtime) {
  const std::optional<int> cmp = CompareWithDate(r, "If-Unmodified-Since", modtime);
  if (!cmp) return Cond::kNone;
  return *cmp <= 0 ? Cond::kTrue : Cond::kFalse;
}

// kFalse when a listed tag matches, that is, when the precondition fails.
Cond CheckIfNoneMatch(ResponseWriter& w, const Request& r) {
  const std::string& inm = r.headers.Get("If-None-Match");
  if (inm.empty()) return Cond::kNone;
  return MatchTagList(inm, w.Header().Get("Etag"), WeakMatch) == Cond::kTrue ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(ResponseWriter& w, const Request& r, utils::Time modtime) {
  if (!IsGetOrHead(r)) return Cond::kNone;
  const std::string& ir = r.headers.Get("If-Range");
  if (ir.empty()) return Cond::kNone;
  std::string_view rest;
  const std::string_view tag = ScanETag(ir, rest);
  if (!tag.empty()) return StrongMatch(tag, w.Header().Get("Etag")) ? Cond::kTrue : Cond::kFalse;
  if (modtime.IsZero()) return Cond::kFalse;
  const std::optional<int64_t> t = platform::http::ParseHttpDate(ir);
  return t && *t == modtime.Unix() ? Cond::kTrue : Cond::kFalse;
}

}  // namespace

Cond CheckIfModifiedSince(const Request& r, utils::Time modtime) {
  if (!IsGetOrHead(r)) return Cond::kNone;
  const std::optional<int> cmp = CompareWithDate(r, "If-Modified-Since", modtime);
  if (!cmp) return Cond::kNone;
  return *cmp <= 0 ? Cond::kFalse : Cond::kTrue;
}

void WriteNotModified(ResponseWriter& w) {
  platform::http::Headers& h = w.Header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  if (!h.Get("Etag").empty()) h.Del("Last-Modified");
  w.WriteHeader(304);
}

void SetLastModified(ResponseWriter& w, utils::Time modtime) {
  if (IsZeroTime(modtime)) return;
  w.Header().Set("Last-Modified", platform::http::FormatHttpDate(modtime.Unix()));
}

Preconditions CheckPreconditions(ResponseWriter& w, const Request& r, utils::Time modtime) {
  Cond ch = CheckIfMatch(w, r);
  if (ch == Cond::kNone) ch = CheckIfUnmodifiedSince(r, modtime);
  if (ch == Cond::kFalse) {
    w.WriteHeader(412);
    return {true, {}};
  }
  switch (CheckIfNoneMatch(w, r)) {
    case Cond::kFalse:
      if (IsGetOrHead(r)) {
        WriteNotModified(w);
      } else {
        w.WriteHeader(412);
      }
      return {true, {}};
    case Cond::kNone:
      if (CheckIfModifiedSince(r, modtime) == Cond::kFalse) {
        WriteNotModified(w);
        return {true, {}};
      }
      break;
    case Cond::kTrue:
      break;
  }
  std::string range = r.headers.Get("Range");
  if (!range.empty() && CheckIfRange(w, r, modtime) == Cond::kFalse) range.clear();
  return {false, std::move(range)};
}

}  // namespace httpfs
