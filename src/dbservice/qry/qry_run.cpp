#include "dbservice/qry/qry_run.h"

#include <set>

#include "foundation/core/utf8.h"

namespace PrjHttpServ {

namespace {

// Replaces text cells of the listed fields by the JSON value of their text (null when it does
// not parse). Drivers deliver text as bytes or as a text, so both count.
PrjDBUtils::DAOHelper::CellCallback JsonFieldsCallback(const std::string& list) {
  if (list.empty()) return nullptr;
  std::set<std::string, std::less<>> names;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    names.insert(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return [names](wrapper::SuperValue& rec, std::string& name, dbutils::SqlValue& value,
                 const dbutils::SqlRow&, bool& skip) {
    std::string_view text;
    if (const auto* bytes = value.Value().Get<utils::Bytes>()) {
      text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    } else if (const auto* str = value.Value().Get<std::string>()) {
      text = *str;
    } else {
      return;
    }
    if (!names.contains(utils::ToLower(name))) return;
    auto [parsed, err] = wrapper::NewSVFromBuf(text);
    if (err) parsed = wrapper::NewSVFromBuf("null").value;
    rec.SetKeyValue(name, parsed);
    skip = true;
  };
}

}  // namespace

ParamValueGetter MapperGetter(const PrjDBUtils::DAOHelper* dao) {
  return dao == nullptr ? nullptr : GetterOf(dao->OnGetParamFunc);
}

PrjDBUtils::SqlOutcome RunQryStatements(PrjDBUtils::DAOHelper& dao, const wrapper::SuperValue& block,
                                        const QryStatements& st, const QryWindow& window,
                                        const std::string& single_name, wrapper::SuperValue resp) {
  return dao.QueryCustomEx(
      [&] { return st.count_sql; }, [&] { return st.rows_sql; },
      JsonFieldsCallback(block.StringByName("jsonfields")), nullptr,
      [&] { return single_name.empty() ? resp.ForceArrayByPath("data") : resp.ForceByPath(single_name); },
      [&](int64_t count) {
        resp.SetKeyInt("allcount", count);
        resp.SetKeyDouble("allpage", window.AllPage(count));
      });
}

}  // namespace PrjHttpServ
