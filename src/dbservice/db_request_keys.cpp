#include "dbservice/db_request_keys.h"

#include <algorithm>

#include "foundation/core/utf8.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "value/json_reader.h"

namespace PrjHttpServ {

std::pair<std::string, std::string> CutResourcePath(std::string_view path, std::string_view base) {
  if (path.substr(0, base.size()) == base) path.remove_prefix(base.size());
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash))};
}

std::string SingleKeyName(std::string_view single) {
  const std::string lower = utils::ToLower(single);
  if (lower == "true" || lower == "1" || lower == "是") return "data";
  return std::string(single);
}

utils::Error CheckSingleKeyDepth(std::string_view single) {
  const auto levels = static_cast<int>(std::count(single.begin(), single.end(), '.')) + 1;
  // The reply object itself and the row's fields are one level each.
  if (levels + 2 <= qjsvalue::kMaxJsonDepth) return {};
  return utils::Error::New(utils::Sprintf("__single路径嵌套层数超过%d", qjsvalue::kMaxJsonDepth - 2));
}

void CopyURLParams(const PrjHttpUtils::HttpRec& rec, std::string_view prefix, wrapper::SuperValue target) {
  rec.RangeURLParam([&](const std::string& name, const std::string& value) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos && std::string_view(name).substr(0, dot) == prefix) {
      target.SetKeyString(std::string_view(name).substr(dot + 1), value);
    }
    return true;
  });
}

void DefaultDataSource(PrjHttpUtils::HttpRec& rec, const std::string& def) {
  if (def.empty() || !rec.QryAsString("__datasource").empty()) return;
  rec.Req.SetKeyString("__datasource", def);
}

}  // namespace PrjHttpServ
