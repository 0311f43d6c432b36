// The two fixed page templates of the status pages (filled by FillTemplate).
//
// Table page: the marker "$css$" in its style sheet takes per-column rules; the script items
// "conf_rows" (JSON array of row objects) and "conf_title" (JSON object of column captions,
// used when longer than two characters) build the table into the element "data" on load.
// Record page: the items "conf_json" (one JSON object) and "conf_title" build a two-column
// table of the object's members. Every value is shown as text.
#pragma once

#include <string_view>

namespace PrjHttpUtils::internal {

std::string_view TablePageTemplate();
std::string_view RecordPageTemplate();

}  // namespace PrjHttpUtils::internal
