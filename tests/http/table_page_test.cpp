// The status pages: data enters only as script string literals that give back the exact text,
// the per-column style rules, the caption threshold and the content type.
#include "http/table_page.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/utf8.h"
#include "foundation/threads/panic.h"
#include "http/page_template.h"
#include "platform/http/response_recorder.h"

namespace {

using platform::http::ResponseRecorder;
using wrapper::SuperValue;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads the JavaScript string literal that starts at text[at] (a double quote) back into UTF-8,
// the way a browser would; "<bad literal>" when it holds anything a literal may not.
std::string DecodeLiteral(const std::string& text, size_t at) {
  if (at >= text.size() || text[at] != '"') return "<bad literal>";
  std::string out;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return out;
    if (c == '\n' || c == '\r' || c == '<' || c == '\'') return "<bad literal>";
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const char e = text[++i];
    if (e == '\\' || e == '/') {
      out.push_back(e);
    } else if (e == 'u' && i + 4 < text.size()) {
      utils::AppendRune(out, static_cast<char32_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16)));
      i += 4;
    } else {
      return "<bad literal>";
    }
  }
  return "<bad literal>";
}

// The decoded value of "var <name> = ...;" in page.
std::string Item(const std::string& page, const std::string& name) {
  const std::string decl = "var " + name + " = ";
  const size_t at = page.find(decl);
  return at == std::string::npos ? "<missing>" : DecodeLiteral(page, at + decl.size());
}

std::string RecordPage(const std::string& captions, const std::string& record) {
  ResponseRecorder w;
  PrjHttpUtils::JSON2TableRec(w, captions, record);
  return w.body();
}

std::string TablePageEx(const std::string& captions, const std::string& rows, const SuperValue& cols) {
  ResponseRecorder w;
  PrjHttpUtils::JSON2TableEx(w, captions, rows, cols);
  return w.body();
}

TEST(TablePage, DataTravelsAsExactScriptLiterals) {
  const std::string hostile[] = {
      R"({"v":"</script><script>alert(1)</script>"})",
      "{\"v\":\"<!-- ]]> ' \\\" ` & = + / \\\\ \\n\"}",
      "line\nbreak\r\ttab\x01\x7f",
      "sep\xe2\x80\xa8para\xe2\x80\xa9中文",
  };
  const std::string clean = RecordPage("", "{}");
  for (const std::string& text : hostile) {
    const std::string page = RecordPage(text, text);
    EXPECT_EQ(Item(page, "conf_json"), text);
    EXPECT_EQ(Item(page, "conf_title"), text);
    // No data text adds or ends a script element, a comment or a CDATA section.
    for (const char* mark : {"<script", "</script", "<!--", "]]>"}) {
      EXPECT_EQ(Count(page, mark), Count(clean, mark)) << mark << " in " << text;
    }
    const std::string table = TablePageEx(text, text, SuperValue());
    EXPECT_EQ(Item(table, "conf_rows"), text);
    EXPECT_EQ(Count(table, "<script"), Count(TablePageEx("", "[]", SuperValue()), "<script"));
  }
  // Bytes that are not UTF-8 reach the page as U+FFFD.
  EXPECT_EQ(Item(RecordPage("", "a\xff" "b"), "conf_json"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(PrjHttpUtils::ScriptStringLiteral("a</b>"), R"("a\u003C\u002Fb\u003E")");
}

TEST(TablePage, ColumnRulesOnlyFromSafeIdsAndWidths) {
  const auto cols = wrapper::NewSVFromBuf(R"([
      {"id":"x","width":"80px"},
      {"id":"t_2","width":""},
      {"id":"plain"},
      {"id":"x}</style><script>alert(1)//","width":"9px"},
      {"id":"w","width":"1px;}body{display:none"},
      {"id":"p","width":"12.5%"}])");
  ASSERT_TRUE(cols.err.Ok());
  const std::string page = TablePageEx("", "[]", cols.value);
  const std::string want =
      "td.title{text-align:center;background:#f0f0f0;}\n"
      "td.title-x{max-width:80px;min-width:80px;}\n"
      "td.title-t_2{max-width:;min-width:;}\n"
      "td.title-plain{}\n"
      "td.title-w{}\n"
      "td.title-p{max-width:12.5%;min-width:12.5%;}\n"
      "\n</style>";
  EXPECT_NE(page.find(want), std::string::npos) << page;
  EXPECT_EQ(Count(page, "</style>"), 1u);
  EXPECT_EQ(page.find("$css$"), std::string::npos);

  ResponseRecorder plain;
  PrjHttpUtils::JSON2Table(plain, "", "[]");
  EXPECT_NE(plain.body().find("td.title{text-align:center;background:#f0f0f0;}\n\n</style>"), std::string::npos);
}

TEST(TablePage, CaptionMapsOfTenBytesOrFewerAreDroppedByTheExForm) {
  const std::string nine = R"({"a":"A"})";
  const std::string eleven = R"({"a":"AAA"})";
  const std::string rows = R"([{"a":1,"b":2}])";
  EXPECT_EQ(Item(TablePageEx(nine, rows, SuperValue()), "conf_title"), "");
  EXPECT_EQ(Item(TablePageEx(eleven, rows, SuperValue()), "conf_title"), eleven);
  ResponseRecorder w;
  PrjHttpUtils::JSON2Table(w, nine, rows);
  EXPECT_EQ(Item(w.body(), "conf_title"), nine);
  EXPECT_EQ(Item(w.body(), "conf_rows"), rows);
}

TEST(TablePage, PagesAreHtmlUnlessTheCallerChoseAType) {
  ResponseRecorder w;
  PrjHttpUtils::JSON2TableRec(w, "", "{}");
  EXPECT_EQ(w.headers().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body().rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", 0), 0u);
  EXPECT_NE(w.body().find("<div id=\"data\"></div>"), std::string::npos);
  ResponseRecorder typed;
  typed.Header().Set("Content-Type", "text/plain");
  PrjHttpUtils::JSON2Table(typed, "", "[]");
  EXPECT_EQ(typed.headers().Get("Content-Type"), "text/plain");
}

TEST(PageTemplate, MarkersWithoutDataAreProgrammingErrors) {
  const PrjHttpUtils::TemplateItem items[] = {{"a", "{{b}}"}};
  EXPECT_EQ(PrjHttpUtils::FillTemplate("x={{a}};", items), R"(x="{{b}}";)");
  EXPECT_THROW(PrjHttpUtils::FillTemplate("{{c}}", items), utils::Panic);
  EXPECT_THROW(PrjHttpUtils::FillTemplate("{{a", items), utils::Panic);
}

}  // namespace
