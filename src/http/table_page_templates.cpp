#include "http/table_page_templates.h"

#include <string>

namespace PrjHttpUtils::internal {
namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
<title></title>
<style type="text/css">
table{padding:0;margin:0;border-collapse:collapse;}
)";

constexpr std::string_view kTableStyle = R"(td{border:1px solid #009999;padding:6px 6px 6px 12px;color:#4f6b72;text-align:left;}
td.title{text-align:center;background:#f0f0f0;}
$css$
)";

constexpr std::string_view kRecordStyle = R"(td{border-bottom:1px solid #f0f0f0;padding:6px 6px 6px 12px;color:#4f6b72;text-align:left;}
td.title{text-align:right;background:#f0f0f0;border-bottom:none;}
)";

// Cells get their content as text nodes only.
constexpr std::string_view kHelpers = R"(</style>
<script type="text/javascript">
function hasKey(obj, key) { return Object.prototype.hasOwnProperty.call(obj, key); }
function showText(v) {
  if (v === undefined || v === null) return "";
  if (typeof v === "object") return JSON.stringify(v);
  return String(v);
}
function addCell(tr, text, cls) {
  var td = tr.insertCell(-1);
  if (cls) td.className = cls;
  td.appendChild(document.createTextNode(text));
}
// Builds into "data" once the page has loaded; captions count only above two characters.
function buildOnLoad(build, dataText, titleText) {
  window.onload = function () {
    try { build("data", titleText.length > 2 ? JSON.parse(titleText) : null, JSON.parse(dataText)); } catch (e) {}
  };
}
)";

constexpr std::string_view kTableScript = R"(function buildTable(target, titles, rows) {
  var table = document.createElement("table");
  var cols = [];
  var k, i, j, tr, row;
  if (titles) {
    tr = table.insertRow(-1);
    for (k in titles) {
      if (!hasKey(titles, k)) continue;
      addCell(tr, showText(titles[k]), "title title-" + k);
      cols.push(k);
    }
  }
  for (i = 0; i < rows.length; i++) {
    row = rows[i] || {};
    if (i === 0 && !titles) {
      tr = table.insertRow(-1);
      for (k in row) {
        if (!hasKey(row, k)) continue;
        addCell(tr, k, "title");
        cols.push(k);
      }
    }
    tr = table.insertRow(-1);
    for (j = 0; j < cols.length; j++) addCell(tr, hasKey(row, cols[j]) ? showText(row[cols[j]]) : "", "");
  }
  document.getElementById(target).appendChild(table);
}
</script>
<script type="text/javascript">
var conf_rows = {{conf_rows}};
var conf_title = {{conf_title}};
buildOnLoad(buildTable, conf_rows, conf_title);
</script>
)";

constexpr std::string_view kRecordScript = R"(function buildRecord(target, titles, rec) {
  var table = document.createElement("table");
  var k, tr, caption;
  for (k in rec) {
    if (!hasKey(rec, k)) continue;
    caption = titles && hasKey(titles, k) && typeof titles[k] === "string" && titles[k] !== "" ? titles[k] : k;
    tr = table.insertRow(-1);
    addCell(tr, caption, "title");
    addCell(tr, showText(rec[k]), "");
  }
  document.getElementById(target).appendChild(table);
}
</script>
<script type="text/javascript">
var conf_json = {{conf_json}};
var conf_title = {{conf_title}};
buildOnLoad(buildRecord, conf_json, conf_title);
</script>
)";

constexpr std::string_view kBody = R"(</head>
<body>
<div id="data"></div>
</body>
</html>
)";

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

std::string_view TablePageTemplate() {
  static const std::string page = Join({kHead, kTableStyle, kHelpers, kTableScript, kBody});
  return page;
}

std::string_view RecordPageTemplate() {
  static const std::string page = Join({kHead, kRecordStyle, kHelpers, kRecordScript, kBody});
  return page;
}

}  // namespace PrjHttpUtils::internal
