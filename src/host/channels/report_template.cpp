#include "host/channels/report_template.h"

#include <functional>
#include <initializer_list>

#include "foundation/registry/factory_vars.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/escape.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plug_caps.h"

namespace plgbase {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

bool IsName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// text with every token mark + name + mark that expand turns into another text replaced by that
// text, escaped for a JSON string. The closing mark of a token that stays may open the next one.
std::string FillTokens(std::string_view text, std::initializer_list<std::string_view> marks,
                       const std::function<std::string(std::string_view token)>& expand) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t next = std::string_view::npos;
    for (std::string_view mark : marks) {
      if (text.substr(i, mark.size()) != mark) continue;
      const size_t close = text.find(mark, i + mark.size());
      if (close == std::string_view::npos || !IsName(text.substr(i + mark.size(), close - i - mark.size()))) continue;
      const std::string_view token = text.substr(i, close + mark.size() - i);
      if (std::string value = expand(token); value != token) {
        out += utils::EscapeJsonStrSimple(value);
        next = i + token.size();
      } else {
        out.append(text.substr(i, close - i));
        next = close;
      }
      break;
    }
    if (next == std::string_view::npos) {
      out += text[i];
      next = i + 1;
    }
    i = next;
  }
  return out;
}

std::string OwnerPlugID(const utils::ObjectRef& owner) {
  auto* named = utils::As<IPlugin_GetPlugID>(owner);
  return named != nullptr ? named->GetPlugID() : std::string();
}

}  // namespace

std::string ExpandReportTemplate(std::string_view templ, const utils::ObjectRef& owner) {
  return FillTokens(templ, {"$", "#"}, [&](std::string_view token) {
    if (token == "$plugid$") return OwnerPlugID(owner);
    if (token == "$now$") return utils::NowString();
    return ReplacePlaceholderForFileName(token);
  });
}

wrapper::SuperValue CreateReportJSON(std::string_view templ, const utils::ObjectRef& owner) {
  if (!templ.empty()) {
    auto [value, err] = wrapper::NewSVFromBuf(ExpandReportTemplate(templ, owner));
    if (!err && value) return value;
  }
  return wrapper::SuperValue::NewObject();
}

std::string ExpandTemplateFactoryVars(std::string_view templ) {
  return FillTokens(templ, {"$$"}, [](std::string_view token) {
    return utils::ReplacePlaceholder(std::string(token), "$$", "$$");
  });
}

}  // namespace plgbase
