#include "foundation/log/log_message.h"

#include <algorithm>
#include <cstddef>

#include "foundation/text/secret_text.h"
#include "foundation/variant/arg_text_hook.h"

namespace utils {
namespace {

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

void AppendEscaped(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      const auto u = static_cast<unsigned char>(c);
      const char esc[] = {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
      out.append(esc, sizeof esc);
    }
  }
}

// A value's text in a log line: masked on its own (a secret whose quote never closes then
// cannot reach into the rest of the line; its line breaks are still line breaks), escaped, and
// cut to an excerpt when longer than kMaxLogValueBytes, masked before the cut (a cut could
// leave a secret unrecognisable).
void EscapeValueText(std::string& out, size_t from) {
  MaskSecretsInPlace(out, from);
  EscapeControlsInPlace(out, from);
  const std::string excerpt = MaskedExcerpt(std::string_view(out).substr(from), kMaxLogValueBytes);
  out.replace(from, std::string::npos, excerpt);
}

}  // namespace

bool HasControls(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

void EscapeControlsInPlace(std::string& text, size_t from) {
  if (from >= text.size()) return;
  const auto first = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), IsControl);
  if (first == text.end()) return;
  const size_t at = static_cast<size_t>(first - text.begin());
  const std::string rest = text.substr(at);
  text.resize(at);
  for (const char c : rest) {
    if (IsControl(c)) AppendEscaped(text, c);
    else text += c;
  }
}

void AppendLogMessage(std::string& out, std::string_view format, std::span<const Variant> values) {
  const size_t begin = out.size();
  if (format.empty()) SprintValuesAppendHooked(out, values, EscapeValueText);
  else SprintfAppendHooked(out, format, values, EscapeValueText);
  MaskSecretsInPlace(out, begin);
}

}  // namespace utils
