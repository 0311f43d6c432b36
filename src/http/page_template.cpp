#include "http/page_template.h"

#include <cstdio>

#include "foundation/core/utf8.h"
#include "foundation/threads/panic.h"

namespace PrjHttpUtils {
namespace {

void AppendUnicodeEscape(std::string& out, char32_t r) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(r));
  out += esc;
}

bool NeedsEscape(char32_t r) {
  switch (r) {
    case '"': case '\'': case '`': case '<': case '>': case '&': case '/': case '+': case '=':
    case 0x7F: case 0x2028: case 0x2029:
      return true;
    default:
      return r < 0x20;
  }
}

}  // namespace

std::string ScriptStringLiteral(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const utils::DecodedRune d = utils::DecodeRune(text, i);
    i += d.size;
    if (d.rune == '\\') {
      out += "\\\\";
    } else if (NeedsEscape(d.rune)) {
      AppendUnicodeEscape(out, d.rune);
    } else {
      utils::AppendRune(out, d.rune);
    }
  }
  out.push_back('"');
  return out;
}

std::string FillTemplate(std::string_view templ, std::span<const TemplateItem> items) {
  std::string out;
  out.reserve(templ.size());
  size_t at = 0;
  for (;;) {
    const size_t open = templ.find("{{", at);
    out.append(templ.substr(at, open - at));
    if (open == std::string_view::npos) return out;
    const size_t close = templ.find("}}", open + 2);
    if (close == std::string_view::npos) throw utils::Panic("template escape: unclosed marker");
    const std::string_view name = templ.substr(open + 2, close - open - 2);
    const TemplateItem* item = nullptr;
    for (const TemplateItem& it : items) {
      if (it.first == name) item = &it;
    }
    if (item == nullptr) throw utils::Panic("template escape: no data item " + std::string(name));
    out += ScriptStringLiteral(item->second);
    at = close + 2;
  }
}

}  // namespace PrjHttpUtils
