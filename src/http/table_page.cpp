#include "http/table_page.h"

#include <algorithm>

#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "http/page_template.h"
#include "http/table_page_templates.h"

namespace PrjHttpUtils {
namespace {

// Captions of JSON2TableEx count only above this many bytes.
constexpr size_t kMinCaptionBytes = 10;

bool OnlyOf(std::string_view text, std::string_view extra) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || extra.find(c) != std::string_view::npos;
  });
}

// The per-column rules. The ids and widths come from callers' data and enter a style sheet, so
// they are held to characters that cannot end a rule or the style element.
std::string ColumnRules(const wrapper::SuperValue& columns) {
  std::string css;
  columns.Range([&](std::string_view, const wrapper::SuperValue& col) {
    const std::string id = col.AsString("id");
    if (!OnlyOf(id, "-_")) return true;
    css += utils::Sprintf("td.title-%s{", id);
    if (col.Exists("width")) {
      const std::string width = col.AsString("width");
      if (OnlyOf(width, ".%-")) css += utils::Sprintf("max-width:%s;min-width:%s;", width, width);
    }
    css += "}\n";
    return true;
  });
  return css;
}

void WritePage(platform::http::ResponseWriter& w, const std::string& page) {
  if (!w.Header().Has("Content-Type")) w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.Write(page);  // a failed write means the client has gone; there is no one to tell
}

std::string TablePage(std::string_view css, std::string_view caption_map, std::string_view rows) {
  const std::string templ = utils::ReplaceAll(std::string(internal::TablePageTemplate()), "$css$", css);
  const TemplateItem items[] = {{"conf_title", caption_map}, {"conf_rows", rows}};
  return FillTemplate(templ, items);
}

}  // namespace

void JSON2Table(platform::http::ResponseWriter& w, std::string_view caption_map, std::string_view rows) {
  WritePage(w, TablePage("", caption_map, rows));
}

void JSON2TableEx(platform::http::ResponseWriter& w, std::string_view caption_map, std::string_view rows,
                  const wrapper::SuperValue& columns) {
  WritePage(w, TablePage(ColumnRules(columns), caption_map.size() > kMinCaptionBytes ? caption_map : "", rows));
}

void JSON2TableRec(platform::http::ResponseWriter& w, std::string_view caption_map, std::string_view record) {
  const TemplateItem items[] = {{"conf_title", caption_map}, {"conf_json", record}};
  WritePage(w, FillTemplate(internal::RecordPageTemplate(), items));
}

}  // namespace PrjHttpUtils
