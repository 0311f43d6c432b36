#include "foundation/text/secret_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace utils {
namespace {

constexpr size_t kNpos = std::string_view::npos;
// Raw bytes of a name, its escapes included.
constexpr size_t kMaxNameBytes = 256;

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '%' || c == '\\';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An escape at t[i] that ends an unquoted value: \" \\ or an escaped line break (\n \r).
bool IsEndingEscape(std::string_view t, size_t i) {
  if (t[i] != '\\' || i + 1 >= t.size()) return false;
  const char e = t[i + 1];
  return e == '"' || e == '\\' || e == 'n' || e == 'r';
}

// Ends of a value in a connection string or URL.
bool EndsValue(char c) {
  return c == ';' || c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
}

// Ends of the part before "@" that may hold user:secret.
bool EndsUserInfo(char c) { return c == '/' || EndsValue(c) || c == '@' || c == ',' || c == '('; }
// What ends the user information of a URL, whose secret may hold quotes and backslashes.
bool EndsUrlUserInfo(char c) { return c == '/' || c == '@' || std::isspace(static_cast<unsigned char>(c)); }
// Ends of the authority after an "@" (a backslash: the escape of a "/" or a quote in a JSON
// text, \u002F of a page).
bool EndsAuthority(char c) { return c == '/' || c == '?' || c == '#' || c == ',' || c == '(' || c == '\\' || EndsValue(c); }

// A name in quotes before a colon that can be a member name: no URL or sentence (a quoted URL
// before ": dial tcp ..." in an error text).
bool CanBeMemberName(std::string_view name) { return name.find_first_of("/?&=@: \t") == std::string_view::npos; }

size_t BackslashesBefore(std::string_view t, size_t at, size_t floor) {
  size_t n = 0;
  while (at > floor + n && t[at - 1 - n] == '\\') ++n;
  return n;
}

// A quote delimiter at t[at]: r backslashes and the quote, where r is 2^d - 1 for a text
// quoted at depth d (0: "x", 1: \"x\", 2: \\\"x\\\"). r, or npos when there is none.
size_t DelimiterAt(std::string_view t, size_t at, char quote) {
  size_t r = 0;
  while (at + r < t.size() && t[at + r] == '\\') ++r;
  if (at + r >= t.size() || t[at + r] != quote || ((r + 1) & r) != 0) return kNpos;
  return r;
}

// Whether a quote with `slashes` backslashes before it is a delimiter of depth r (the others
// are quotes escaped inside the text).
bool IsDelimiterOfDepth(size_t slashes, size_t r) { return slashes % (2 * (r + 1)) == r; }

// The depth of quoting of a quote with `slashes` backslashes before it: the count of the low
// one bits (0: "x", 1: \"x\", 3: \\\"x\\\").
size_t QuoteDepth(size_t slashes) {
  size_t d = 0;
  for (; slashes & 1; slashes >>= 1) ++d;
  return d;
}

// Where a quoted text starting at `content`, at depth r, ends: at the delimiter of depth r that
// closes it (closed), or, for a text quoted inside another, where the text around it closes
// first (a quote of a lower depth: a window of a text cut inside a quoted value); npos when it
// never ends.
struct QuotedEnd {
  size_t at = std::string_view::npos;
  bool closed = false;
};
QuotedEnd EndOfQuoted(std::string_view t, size_t content, char quote, size_t r) {
  const size_t depth = QuoteDepth(r);
  for (size_t i = t.find(quote, content); i != kNpos; i = t.find(quote, i + 1)) {
    const size_t slashes = BackslashesBefore(t, i, content);
    if (IsDelimiterOfDepth(slashes, r)) return {i - r, true};
    if (const size_t d = QuoteDepth(slashes); d < depth) return {i - ((size_t{1} << d) - 1), false};
  }
  return {};
}

// Copies the text, putting masks over ranges given in increasing order.
class Rewriter {
 public:
  // keep_offsets: every masked byte becomes one '*', so that the text keeps its length.
  Rewriter(std::string_view in, bool keep_offsets) : in_(in), keep_offsets_(keep_offsets) {}
  // The end of the last masked range: nothing before it is looked at again.
  size_t done() const { return done_; }
  void Mask(size_t begin, size_t end, std::string_view with = kSecretMask) {
    out_.append(in_.substr(done_, begin - done_));
    if (keep_offsets_) out_.append(end - begin, '*');
    else out_.append(with);
    done_ = end;
  }
  // A quoted text starting at `content`, closed by a delimiter of depth r: masked up to its
  // closing delimiter, or to where it ends unclosed (EndOfQuoted), where the mask then closes
  // it (so that the text, shown inside a longer one, cannot be taken to close at a later quote
  // and hide what follows). The position after the text, or where it ended unclosed.
  size_t MaskQuoted(size_t content, char quote, size_t r) {
    const QuotedEnd end = EndOfQuoted(in_, content, quote, r);
    if (end.closed) {
      if (end.at > content) Mask(content, end.at);
      return end.at + r + 1;
    }
    const size_t stop = end.at == kNpos ? in_.size() : end.at;
    if (content < stop) {
      Mask(content, stop, keep_offsets_ ? kSecretMask : std::string(kSecretMask) + std::string(r, '\\') + quote);
    }
    return stop;
  }
  std::string Finish() {
    out_.append(in_.substr(done_));
    return std::move(out_);
  }

 private:
  std::string_view in_;
  const bool keep_offsets_;
  std::string out_;
  size_t done_ = 0;
};

// A parameter's name may also hold brackets (user[password]=x).
bool IsParamNameChar(char c) { return IsNameChar(c) || c == '[' || c == ']'; }

// The name that ends right before t[end]: its first position, or npos when there is none or
// it is longer than a name may be.
template <class IsChar>
size_t NameBefore(std::string_view t, size_t end, size_t floor, IsChar is_char) {
  size_t begin = end;
  while (begin > floor && end - begin < kMaxNameBytes && is_char(t[begin - 1])) --begin;
  if (begin == end || (begin > floor && is_char(t[begin - 1]))) return kNpos;
  return begin;
}

// user:secret@ -> user:****@, wherever the part before an "@" holds a colon.
std::string MaskUserInfo(std::string_view in, bool keep_offsets) {
  Rewriter w(in, keep_offsets);
  for (size_t at = in.find('@'); at != kNpos; at = in.find('@', at + 1)) {
    // The user information starts after the last character that ends it, or a backslash (of an
    // escaped "/" before it, \u002F on a page)...
    // The colon is looked for before the "@" only: a text of many "@" costs one pass.
    const auto colon_from = [&](size_t from) {
      const size_t c = in.substr(from, at - from).find(':');
      return c == kNpos ? kNpos : from + c;
    };
    size_t begin = at;
    while (begin > w.done() && !EndsUserInfo(in[begin - 1]) && in[begin - 1] != '\\') --begin;
    size_t colon = colon_from(begin);
    if (colon == kNpos) {
      // ... or, for a secret that holds a quote or a backslash, at a URL's "//".
      size_t b = begin;
      while (b > w.done() && !EndsUrlUserInfo(in[b - 1])) --b;
      if (b >= 2 && in.substr(b - 2, 2) == "//") colon = colon_from(begin = b);
    }
    if (colon == kNpos || colon + 1 == at) continue;
    // A secret may hold "@" itself: the user information ends at the authority's last one.
    for (size_t i = at + 1; i < in.size() && !EndsAuthority(in[i]); ++i) {
      if (in[i] == '@') at = i;
    }
    w.Mask(colon + 1, at);
  }
  return w.Finish();
}

// password=secret -> password=****, for every key that IsSecretKey names.
std::string MaskKeyValues(std::string_view in, bool keep_offsets) {
  Rewriter w(in, keep_offsets);
  for (size_t eq = in.find('='); eq != kNpos && eq + 1 < in.size(); eq = in.find('=', eq + 1)) {
    if (eq < w.done()) continue;
    size_t name_end = eq;  // blanks around "=" as an ini file or connection string has them
    while (name_end > w.done() && IsBlank(in[name_end - 1])) --name_end;
    const size_t begin = NameBefore(in, name_end, w.done(), IsParamNameChar);
    if (begin == kNpos || !IsSecretKey(in.substr(begin, name_end - begin))) continue;
    size_t value = eq + 1;
    while (value < in.size() && IsBlank(in[value])) ++value;
    if (value >= in.size()) break;
    if (const size_t r = DelimiterAt(in, value, '"'); r != kNpos) {
      eq = w.MaskQuoted(value + r + 1, '"', r) - 1;
    } else if (in[value] == '\'') {
      eq = w.MaskQuoted(value + 1, '\'', 0) - 1;
    } else {
      size_t end = value;
      while (end < in.size() && !EndsValue(in[end]) && !IsEndingEscape(in, end)) ++end;
      if (end > value) w.Mask(value, end);
      eq = end - 1;
    }
  }
  return w.Finish();
}

// The end of a JSON number, boolean or null starting at t[at] (at itself when none starts).
size_t ScalarEnd(std::string_view t, size_t at) {
  size_t end = at;
  while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '-' || t[end] == '+' || t[end] == '.')) {
    ++end;
  }
  return end;
}

// The position after the blanks (line breaks too) at t[at].
size_t SkipSpace(std::string_view t, size_t at) {
  while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at]))) ++at;
  return at;
}

// Masks the JSON value at t[v] of a member quoted at depth r: a string, a number or boolean
// (which becomes a string), or every value inside an array, whatever arrays and objects it
// holds (the members' names stay): a secret member inside is masked with the rest, and the masks
// stay in the order of the text. Arrays and objects are counted, not recursed into, so that
// deep input costs one pass and no stack. An object as the value itself is left alone: its
// members are masked (or not) by their own names.
void MaskJsonValue(Rewriter& w, std::string_view t, size_t v, size_t r) {
  const std::string quoted_mask = std::string(r, '\\') + '"' + std::string(kSecretMask) + std::string(r, '\\') + '"';
  const auto mask_one = [&](size_t at) -> size_t {  // the position after the value, npos: none
    if (DelimiterAt(t, at, '"') == r) return w.MaskQuoted(at + r + 1, '"', r);
    const size_t end = ScalarEnd(t, at);
    if (end == at) return kNpos;
    if (t.substr(at, end - at) != "null") w.Mask(at, end, quoted_mask);
    return end;
  };
  if (t[v] != '[') {
    mask_one(v);
    return;
  }
  size_t open = 0;  // the arrays and objects open at p
  for (size_t p = v; p < t.size();) {
    while (p < t.size() && (std::isspace(static_cast<unsigned char>(t[p])) || t[p] == ',')) ++p;
    if (p >= t.size()) return;
    const char c = t[p];
    if (c == '[' || c == '{' || c == ']' || c == '}') {
      open += c == '[' || c == '{' ? 1 : -1;
      if (open == 0) return;
      ++p;
      continue;
    }
    if (open > 1 && DelimiterAt(t, p, '"') == r) {  // a member's name, when a colon follows it
      const QuotedEnd end = EndOfQuoted(t, p + r + 1, '"', r);
      const size_t after = end.closed ? SkipSpace(t, end.at + r + 1) : kNpos;
      if (after < t.size() && t[after] == ':') {
        p = after + 1;
        continue;
      }
    }
    p = mask_one(p);
    if (p == kNpos) return;
  }
}

// The secret member name in quotes whose closing quote is t[k - 1], found back to `floor`: its
// opening quote and the depth of quoting r; open is npos when no such name ends there.
struct QuotedName {
  size_t open = kNpos;
  size_t r = 0;
};
QuotedName SecretNameBefore(std::string_view in, size_t k, size_t floor) {
  if (k == floor || in[k - 1] != '"') return {};
  const size_t r = BackslashesBefore(in, k - 1, floor);
  if (((r + 1) & r) != 0) return {};
  const size_t key_end = k - 1 - r;
  size_t open = kNpos;
  for (size_t i = key_end; i > floor && key_end - i < kMaxNameBytes;) {
    if (in[--i] != '"') continue;
    if (IsDelimiterOfDepth(BackslashesBefore(in, i, floor), r)) open = i;
    break;
  }
  if (open == kNpos) return {};
  const std::string_view name = in.substr(open + 1, key_end - open - 1);
  if (!CanBeMemberName(name) || !IsSecretKey(name)) return {};
  return {open, r};
}

// "password":"secret" -> "password":"****" for every member name that IsSecretKey names, at
// every depth of quoting.
std::string MaskJsonMembers(std::string_view in, bool keep_offsets) {
  Rewriter w(in, keep_offsets);
  for (size_t colon = in.find(':'); colon != kNpos; colon = in.find(':', colon + 1)) {
    if (colon < w.done()) continue;
    size_t k = colon;
    // Any JSON blank may stand before the colon, line breaks too (a frame logged as it came).
    while (k > w.done() && std::isspace(static_cast<unsigned char>(in[k - 1]))) --k;
    const QuotedName name = SecretNameBefore(in, k, w.done());
    if (name.open == kNpos) continue;
    const size_t v = SkipSpace(in, colon + 1);  // pretty-printed JSON too
    if (v >= in.size()) break;
    MaskJsonValue(w, in, v, name.r);
  }
  return w.Finish();
}

// A member whose colon is missing or written as something else, in a text that does not read
// as JSON ({"password" "x"}, {"password"=>"x"}, {"password";"x"}): a secret name where a member
// name stands (after "{" or "," or at the text's start), then blanks and at most two of "=>;",
// then a string, a number or an array, masked as a member's value. Whatever parser or log line
// quotes such a text back shows no secret.
std::string MaskLooseMembers(std::string_view in, bool keep_offsets) {
  Rewriter w(in, keep_offsets);
  for (size_t q = in.find('"'); q != kNpos; q = in.find('"', q + 1)) {
    if (q < w.done()) continue;
    const QuotedName name = SecretNameBefore(in, q + 1, w.done());
    if (name.open == kNpos) continue;
    size_t before = name.open - name.r;
    while (before > 0 && std::isspace(static_cast<unsigned char>(in[before - 1]))) --before;
    if (before > 0 && in[before - 1] != '{' && in[before - 1] != ',') continue;
    size_t v = q + 1;
    for (int marks = 0; v < in.size(); ++v) {
      if (std::isspace(static_cast<unsigned char>(in[v]))) continue;
      if (std::string_view("=>;").find(in[v]) == kNpos || ++marks > 2) break;
    }
    if (v >= in.size()) break;
    const bool number = std::isdigit(static_cast<unsigned char>(in[v])) ||
                        (in[v] == '-' && v + 1 < in.size() && std::isdigit(static_cast<unsigned char>(in[v + 1])));
    if (DelimiterAt(in, v, '"') != name.r && in[v] != '[' && !number) continue;
    MaskJsonValue(w, in, v, name.r);
  }
  return w.Finish();
}

// What may stand right before the name of a header or YAML line.
bool OpensLineName(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '{' || c == '[' || c == ',' ||
         c == ';' || c == '(';
}

// Authorization: Basic x -> Authorization: ****, password: x -> password: ****.
std::string MaskNamedLines(std::string_view in, bool keep_offsets) {
  Rewriter w(in, keep_offsets);
  for (size_t colon = in.find(':'); colon != kNpos; colon = in.find(':', colon + 1)) {
    if (colon < w.done() || colon == 0 || !IsNameChar(in[colon - 1])) continue;
    size_t begin = NameBefore(in, colon, w.done(), IsNameChar);
    if (begin == kNpos) continue;
    // A line break escaped in the text (\r\n of a logged request) starts the name's line.
    const std::string_view head = in.substr(begin, colon - begin);
    const size_t lf = head.rfind("\\n"), cr = head.rfind("\\r");
    if (const size_t brk = lf == kNpos ? cr : cr == kNpos ? lf : std::max(lf, cr); brk != kNpos) {
      begin += brk + 2;
    } else if (begin > 0 && !OpensLineName(in[begin - 1])) {
      continue;
    }
    if (begin == colon) continue;
    if (in.substr(colon + 1, 2) == "//") continue;  // a URL's scheme
    if (!IsSecretKey(in.substr(begin, colon - begin))) continue;
    size_t v = colon + 1;
    while (v < in.size() && IsBlank(in[v])) ++v;
    if (v >= in.size()) break;
    if (const size_t r = DelimiterAt(in, v, '"'); r != kNpos) {
      colon = w.MaskQuoted(v + r + 1, '"', r) - 1;
      continue;
    }
    if (in[v] == '\'') {
      colon = w.MaskQuoted(v + 1, '\'', 0) - 1;
      continue;
    }
    size_t before = begin;  // the opener of a flow ({a: 1, pwd: x}), blanks skipped
    while (before > 0 && IsBlank(in[before - 1])) --before;
    const bool flow = before > 0 && (in[before - 1] == '{' || in[before - 1] == '[' || in[before - 1] == ',');
    size_t end = v;
    for (; end < in.size(); ++end) {
      const char c = in[end];
      if (c == '\r' || c == '\n' || c == '"' || c == '\'' || IsEndingEscape(in, end)) break;
      if (flow && (c == ',' || c == '}' || c == ']')) break;
    }
    while (end > v && IsBlank(in[end - 1])) --end;
    if (end > v) w.Mask(v, end);
    colon = end == v ? v : end - 1;
  }
  return w.Finish();
}

// Where a text is cut to at most max bytes (max < text.size()): back to the start of a UTF-8
// character that the cut would split (a lead byte at most three continuation bytes before);
// bytes that are no such text are cut where they stand.
size_t CutPoint(std::string_view text, size_t max) {
  size_t end = max;
  for (size_t back = 0; back <= 3 && back < end; ++back) {
    const auto c = static_cast<unsigned char>(text[end - back]);
    if ((c & 0xC0) == 0x80) continue;
    if (back > 0 && c >= 0xC0) end -= back;
    break;
  }
  return end;
}

// A JSON text may write the characters that the passes above read as structure as escapes
// ("http://u:pw\u0040host/", "?token\u003dx", "\\u0040" one quoting deeper); its reader, and
// the client that dials the URL, see the characters. The text with those escapes decoded, and
// where each of its bytes starts in the text (one more entry: the text's end).
struct StructureDecoded {
  std::string text;
  std::vector<size_t> origin;
};

// The character that an escape of backslashes, "u00" and two hex digits at t[at] stands for
// when the passes read it as structure, and the escape's length; {0, 0} otherwise.
std::pair<char, size_t> StructureEscapeAt(std::string_view t, size_t at) {
  size_t u = at;
  while (u < t.size() && t[u] == '\\') ++u;
  if (u == at || u + 5 > t.size() || t[u] != 'u' || t[u + 1] != '0' || t[u + 2] != '0') return {0, 0};
  const auto hex = [](char x) {
    const int v = std::tolower(static_cast<unsigned char>(x));
    return std::isdigit(v) ? v - '0' : v >= 'a' && v <= 'f' ? v - 'a' + 10 : -1;
  };
  const int hi = hex(t[u + 3]), lo = hex(t[u + 4]);
  if (hi < 0 || lo < 0) return {0, 0};
  const char c = static_cast<char>(hi * 16 + lo);
  if (std::string_view("@:=/?#&;,").find(c) == kNpos) return {0, 0};
  return {c, u + 5 - at};
}

StructureDecoded DecodeStructureEscapes(std::string_view in) {
  StructureDecoded d;
  d.text.reserve(in.size());
  d.origin.reserve(in.size() + 1);
  for (size_t i = 0; i < in.size();) {
    const auto [c, len] = in[i] == '\\' ? StructureEscapeAt(in, i) : std::pair<char, size_t>{0, 0};
    d.origin.push_back(i);
    d.text.push_back(len ? c : in[i]);
    i += len ? len : 1;
  }
  d.origin.push_back(in.size());
  return d;
}

// The masks that the text's escaped structure hides from the passes: each pass that reads URL,
// key=value or header structure runs on the decoded text, and what it masks there is masked
// over the bytes of the text it came from. The passes on the text itself still run after.
std::string MaskEscapedStructure(std::string_view in, bool keep_offsets) {
  const StructureDecoded d = DecodeStructureEscapes(in);
  if (d.text.size() == in.size()) return std::string(in);
  const std::string m = MaskKeyValues(MaskNamedLines(MaskUserInfo(d.text, true), true), true);
  Rewriter w(in, keep_offsets);
  for (size_t i = 0; i < m.size();) {
    if (m[i] == d.text[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < m.size() && m[j] != d.text[j]) ++j;
    w.Mask(d.origin[i], d.origin[j]);
    i = j;
  }
  return w.Finish();
}

std::string Masked(std::string rest, bool keep_offsets) {
  if (rest.find("u00") != std::string::npos) rest = MaskEscapedStructure(rest, keep_offsets);
  if (rest.find('@') != std::string::npos) rest = MaskUserInfo(rest, keep_offsets);
  if (rest.find(':') != std::string::npos) {
    if (rest.find('"') != std::string::npos) rest = MaskJsonMembers(rest, keep_offsets);
    rest = MaskNamedLines(rest, keep_offsets);
  }
  if (rest.find('"') != std::string::npos) rest = MaskLooseMembers(rest, keep_offsets);
  if (rest.find('=') != std::string::npos) rest = MaskKeyValues(rest, keep_offsets);
  return rest;
}

}  // namespace

void MaskSecretsInPlace(std::string& text, size_t from) {
  if (from >= text.size()) return;
  text.replace(from, std::string::npos, Masked(text.substr(from), false));
}

std::string MaskSecretsKeepingOffsets(std::string_view text) { return Masked(std::string(text), true); }

std::string MaskSecretText(std::string_view text) {
  std::string out(text);
  MaskSecretsInPlace(out);
  return out;
}

MaskedHead MaskedHeadOf(std::string_view text, size_t max_bytes) {
  MaskedHead head{MaskSecretText(text), false};
  if (head.text.size() <= max_bytes) return head;
  head.text.resize(CutPoint(head.text, max_bytes));
  head.cut = true;
  return head;
}

std::string MaskedExcerpt(std::string_view text, size_t max_bytes) {
  MaskedHead head = MaskedHeadOf(text, max_bytes);
  if (head.cut) head.text += "...";
  return std::move(head.text);
}

std::string MaskedExcerptWithin(std::string_view text, size_t max_bytes) {
  MaskedHead head = MaskedHeadOf(text, max_bytes);
  if (!head.cut) return std::move(head.text);
  head.text.resize(CutPoint(head.text, max_bytes > 3 ? max_bytes - 3 : 0));
  return head.text + "...";
}

}  // namespace utils
