#include "dbservice/res/res_request_rules.h"

#include <cctype>
#include <string>

#include "foundation/text/strings.h"

namespace PrjHttpServ {

namespace {

using dbutils::NameChars;

// Names of databases may also hold "-".
constexpr NameChars kDBNameChars{"-"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllOf(std::string_view text, bool (*ok)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!ok(c)) return false;
  }
  return true;
}

// "a" or "a.b" where each part is a plain name.
bool IsQualified(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return IsPlainName(text);
  return IsPlainName(text.substr(0, dot)) && IsPlainName(text.substr(dot + 1));
}

bool IsOrderItem(std::string_view item) {
  item = utils::Trim(item, " \t");
  const size_t blank = item.find_first_of(" \t");
  if (blank == std::string_view::npos) return IsQualified(item);
  const std::string_view direction = utils::Trim(item.substr(blank), " \t");
  return IsQualified(item.substr(0, blank)) &&
         (utils::CompareIgnoreCase(direction, "asc") == 0 || utils::CompareIgnoreCase(direction, "desc") == 0);
}

}  // namespace

bool IsPlainNumberText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return AllOf(text, IsDigit);
  return AllOf(text.substr(0, dot), IsDigit) && AllOf(text.substr(dot + 1), IsDigit);
}

bool IsAdmittedOrderBy(std::string_view text) {
  if (utils::Trim(text, " \t").empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    if (!IsOrderItem(text.substr(start, comma - start))) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool IsAdmittedTableName(std::string_view text) { return IsQualified(text); }

bool IsAdmittedDBName(std::string_view text) { return IsPlainName(text, kDBNameChars); }

}  // namespace PrjHttpServ
