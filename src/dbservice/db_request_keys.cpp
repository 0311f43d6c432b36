#include "dbservice/db_request_keys.h"

#include "foundation/strings.h"
#include "foundation/utf8.h"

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
