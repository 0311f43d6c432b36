// The status pages in a real browser: the table and the record built from the data, with
// hostile values shown as text and nothing of them run.
#include <gtest/gtest.h>

#include <string>

#include "platform/http/response_recorder.h"
#include "support/temp_dir.h"
#include "support/headless_browser.h"
#include "http/table_page.h"

namespace {

using platform::http::ResponseRecorder;

// An attacker's value: it would retitle the page if it ever ran as markup or script.
constexpr char kHostile[] = "</script><script>document.title='owned'</script><img src=x onerror=\"document.title='owned'\">";
constexpr char kHostileAsText[] =
    "&lt;/script&gt;&lt;script&gt;document.title='owned'&lt;/script&gt;&lt;img src=x "
    "onerror=\"document.title='owned'\"&gt;";

// The body of the element "data" after the page's scripts ran.
std::string DataElement(const std::string& page) {
  testsupport::TempDir dir;
  const std::string file = dir.File("page.html");
  testsupport::WriteText(file, page);
  const plgtest::DomDump dump = plgtest::DumpDom("file://" + file);
  EXPECT_EQ(dump.exit_code, 0);
  EXPECT_NE(dump.dom.find("<title></title>"), std::string::npos) << dump.dom;
  const size_t open = dump.dom.find("<div id=\"data\">");
  const size_t close = dump.dom.find("</div>", open);
  if (open == std::string::npos || close == std::string::npos) return "<no data element>";
  return dump.dom.substr(open + 15, close - open - 15);
}

std::string Escaped(const std::string& json_value) {
  // The JSON text of the hostile value as a member value: quotes escaped for JSON.
  std::string out;
  for (char c : json_value) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

TEST(TablePageInBrowser, RowsBecomeCellsAndHostileTextStaysText) {
  const std::string rows = std::string(R"([{"a":1,"b":")") + Escaped(kHostile) + R"("},{"a":{"n":2},"c":3}])";
  ResponseRecorder w;
  PrjHttpUtils::JSON2Table(w, "", rows);
  // The header comes from the first row's keys; the second row lacks b (empty cell), and its
  // key c, which the first row lacks, is not shown.
  EXPECT_EQ(DataElement(w.body()),
            "<table><tbody>"
            "<tr><td class=\"title\">a</td><td class=\"title\">b</td></tr>"
            "<tr><td>1</td><td>" + std::string(kHostileAsText) + "</td></tr>"
            "<tr><td>{\"n\":2}</td><td></td></tr>"
            "</tbody></table>");

  ResponseRecorder captioned;
  PrjHttpUtils::JSON2TableEx(captioned, R"({"b":"Bee","a":"Ay"})", R"([{"a":1,"b":2}])",
                             wrapper::NewSVFromBuf(R"([{"id":"b","width":"80px"}])").value);
  EXPECT_EQ(DataElement(captioned.body()),
            "<table><tbody>"
            "<tr><td class=\"title title-b\">Bee</td><td class=\"title title-a\">Ay</td></tr>"
            "<tr><td>2</td><td>1</td></tr>"
            "</tbody></table>");
}

TEST(TablePageInBrowser, RecordLinesUseNonEmptyCaptions) {
  const std::string record = std::string(R"({"id":"p1","note":")") + Escaped(kHostile) + R"(","n":3})";
  ResponseRecorder w;
  PrjHttpUtils::JSON2TableRec(w, R"({"id":"编号","n":""})", record);
  EXPECT_EQ(DataElement(w.body()),
            "<table><tbody>"
            "<tr><td class=\"title\">编号</td><td>p1</td></tr>"
            "<tr><td class=\"title\">note</td><td>" + std::string(kHostileAsText) + "</td></tr>"
            "<tr><td class=\"title\">n</td><td>3</td></tr>"
            "</tbody></table>");
  ResponseRecorder broken;
  PrjHttpUtils::JSON2TableRec(broken, "", "{not json");
  EXPECT_EQ(DataElement(broken.body()), "");
}

}  // namespace
