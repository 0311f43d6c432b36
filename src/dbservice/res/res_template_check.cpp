#include "dbservice/res/res_template_check.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/data_source.h"
#include "dbservice/res/res_param_fill.h"
#include "dbservice/res/res_template.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

namespace {

using Visit = std::function<void(const std::string& where, const std::string& text)>;

std::string RuleText(const wrapper::SuperValue& rule) {
  return rule.IsObject() ? rule.StringByName("value") : rule.String();
}

void VisitSelect(const wrapper::SuperValue& sel, const Visit& visit) {
  for (const char* key : {"sql", "countsql", "fields"}) visit(std::string("$sel.") + key, sel.StringByName(key));
  const wrapper::SuperValue args = sel.ValueByName("args");
  if (!args.IsObject()) return;
  args.ValueByName("__fixed").Range([&](std::string_view, const wrapper::SuperValue& fixed) {
    visit("$sel.args.__fixed", fixed.String());
    return true;
  });
  const wrapper::SuperValue where = args.Exists("where") ? args.ValueByName("where") : args;
  where.Range([&](std::string_view name, const wrapper::SuperValue& rule) {
    if (name != "__fixed") visit("$sel.args." + std::string(name), RuleText(rule));
    return true;
  });
}

// Calls visit with every template of the resource and the place it stands.
void VisitTemplates(const wrapper::SuperValue& res, const Visit& visit) {
  res.Range([&](std::string_view key, const wrapper::SuperValue& block) {
    if (key == "$sel") {
      if (block.IsObject()) VisitSelect(block, visit);
    } else if (key != "check" && key != "__datasource" && key != "$update") {
      visit(std::string(key), BlockStatement(block));
    }
    return true;
  });
}

}  // namespace

utils::Error CheckResourceTemplates(const wrapper::SuperValue& res) {
  if (!res.IsObject()) return {};
  // A MariaDB session may read text in either mode (the server's configuration says which), so
  // a template is refused only when it is refused in every way its session may read it.
  const std::vector<dbutils::SqlReading> mysql = {
      {dbutils::SqlDialect::MySQL, false, false}, {dbutils::SqlDialect::MySQL, true, false},
      {dbutils::SqlDialect::MySQL, false, true}, {dbutils::SqlDialect::MySQL, true, true}};
  std::vector<dbutils::SqlReading> readings = mysql;
  readings.push_back(dbutils::SqlDialect::SQLite);
  if (std::optional<dbutils::SqlDialect> known = PrjDBUtils::FindDBConfigDialect(res.StringByName("__datasource"))) {
    readings = *known == dbutils::SqlDialect::MySQL ? mysql : std::vector<dbutils::SqlReading>{*known};
  }
  utils::Error first;
  VisitTemplates(res, [&](const std::string& where, const std::string& text) {
    if (first || text.empty()) return;
    utils::Error err;
    for (const dbutils::SqlReading& reading : readings) {
      err = ScanTemplate(text, reading).err;
      if (!err) return;
    }
    first = utils::Error::New(utils::Sprintf("[%s] %s", where, err.Text()));
  });
  return first;
}

}  // namespace PrjHttpServ
