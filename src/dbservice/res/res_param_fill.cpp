#include "dbservice/res/res_param_fill.h"

#include <map>

#include "dbservice/db_res_registry.h"
#include "foundation/core/utf8.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/random.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

std::string BlockStatement(const wrapper::SuperValue& block) {
  if (block.IsObject()) return block.StringByName("sql");
  return ParamText(block);
}

void FillArgs(ResSql& sql, const wrapper::SuperValue& args) {
  args.Range([&](std::string_view name, const wrapper::SuperValue& value) {
    if (!name.empty()) sql.FillParam(name, ParamText(value));
    return true;
  });
}

ResSql FillBlockSQL(const wrapper::SuperValue& block, const wrapper::SuperValue& args,
                    const dbutils::SqlReading& reading) {
  ResSql sql(BlockStatement(block), reading);
  args.Range([&](std::string_view name, const wrapper::SuperValue& value) {
    if (!name.empty()) {
      sql.FillParam(name, ParamText(value.IsObject() ? value.ValueByName("val") : value));
    } else if (std::string id = value.StringByName("id"); !id.empty()) {
      sql.FillParam(id, ParamText(value.ValueByName("val")));
    }
    return true;
  });
  return sql;
}

dbutils::BoundSql GetDBResSQLEx(const wrapper::SuperValue& res, std::string_view block_name,
                                const wrapper::SuperValue& args) {
  if (!res) return {};
  const wrapper::SuperValue block = res.ValueByName(block_name);
  if (!block) return {};
  return FillBlockSQL(block, args, dbutils::SqlDialect::MySQL).Bound();
}

dbutils::BoundSql GetDBResSQL(const std::string& resid, std::string_view block_name,
                        const wrapper::SuperValue& args) {
  return GetDBResSQLEx(GetDBRes(resid), block_name, args);
}

std::optional<std::string> BuiltinParam(std::string_view name) {
  const std::string lower = utils::ToLower(name);
  if (lower == "now") return utils::NowString();
  if (lower == "date") return utils::NowString().substr(0, 10);
  if (lower == "newid") return utils::RandKeyString(24);
  if (lower == "rand_8_key") return utils::RandKeyString(8);
  if (lower == "randnum_4") return utils::RandNumStringWithout4(4);
  return std::nullopt;
}

namespace {

std::optional<std::string> GetterOrBuiltin(const ParamValueGetter& get, std::string_view name) {
  if (get) {
    if (auto value = get(name)) return ParamText(*value);
  }
  return BuiltinParam(name);
}

}  // namespace

std::vector<std::string> checkProcessVar(ResSql& sql, const ParamValueGetter& get) {
  return sql.FillRemaining([&](std::string_view name) { return GetterOrBuiltin(get, name); });
}

utils::Result<dbutils::BoundSql> ExecStatement(const wrapper::SuperValue& block, const wrapper::SuperValue& args,
                                               const dbutils::SqlReading& reading, bool fill_rest,
                                               const ParamValueGetter& get) {
  ResSql sql = FillBlockSQL(block, args, reading);
  const std::vector<std::string> missing =
      fill_rest ? checkProcessVar(sql, get)
                : sql.FillRemaining([](std::string_view) { return std::optional<std::string>(); });
  if (!missing.empty()) return {{}, utils::Error::New(utils::Sprintf("[%s] 必须指定一个值", missing.front()))};
  if (sql.Err()) return {{}, sql.Err()};
  return {sql.Bound(), {}};
}

std::string checkProcessVarText(std::string_view text, const ParamValueGetter& get) {
  std::map<std::string, std::optional<std::string>, std::less<>> asked;
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find('$', at);
    const size_t close = open == std::string_view::npos ? open : text.find('$', open + 1);
    if (close == std::string_view::npos || close == open + 1) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    auto it = asked.find(name);
    if (it == asked.end()) it = asked.emplace(std::string(name), GetterOrBuiltin(get, name)).first;
    out.append(text.substr(at, open - at));
    if (it->second) out += *it->second;
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace PrjHttpServ
