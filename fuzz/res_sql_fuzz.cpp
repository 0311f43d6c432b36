// Fuzzes the resource statements: a random template is filled with random values through the
// resource engine (ResSql) in either dialect, and the final text is scanned again as the
// database reads it. Every rendered value must stand as one literal (or one escaped text, or one
// plain name) exactly where its marker stood: it starts and ends on a token boundary in its
// marker's context, never opens a comment, and a literal in code closes only at its last
// character. ResSql must give the same text as the template's pieces filled by hand.
//
// Input: the first byte picks the dialect; the rest is the template and the values, separated
// by the byte 0x01 (no values: one tricky value).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_scanner.h"
#include "dbservice/res_sql.h"
#include "dbservice/res_template.h"

namespace {

using dbutils::SqlContext;
using dbutils::SqlDialect;

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s\ntext: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

struct Placed {
  size_t begin, end;
  SqlContext where;
};

bool IsNumberByte(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '(' || c == ')'; }

// The context at the start of every token of text; npos-free: boundary[i] tells whether a token
// starts at i (text.size() counts as one).
void Scan(std::string_view text, SqlDialect dialect, std::vector<int>& context_at, std::vector<bool>& boundary) {
  context_at.assign(text.size() + 1, -1);
  boundary.assign(text.size() + 1, false);
  dbutils::SqlScanner scanner(dialect);
  for (size_t i = 0; i < text.size();) {
    boundary[i] = true;
    context_at[i] = static_cast<int>(scanner.context());
    i = scanner.Step(text, i);
  }
  boundary[text.size()] = true;
  context_at[text.size()] = static_cast<int>(scanner.context());
}

void CheckPlaced(std::string_view text, SqlDialect dialect, const std::vector<Placed>& placed) {
  std::vector<int> context_at;
  std::vector<bool> boundary;
  Scan(text, dialect, context_at, boundary);
  for (const Placed& p : placed) {
    const std::string_view value = text.substr(p.begin, p.end - p.begin);
    if (!boundary[p.begin] || !boundary[p.end]) Fail("a value does not start or end on a token boundary", text);
    if (context_at[p.begin] != static_cast<int>(p.where) || context_at[p.end] != static_cast<int>(p.where))
      Fail("a value changed the context it stands in", text);
    for (size_t i = p.begin; i < p.end; ++i) {
      if (!boundary[i]) continue;
      const auto ctx = static_cast<SqlContext>(context_at[i]);
      if (ctx == SqlContext::LineComment || ctx == SqlContext::BlockComment) Fail("a value opened a comment", text);
      if (p.where != SqlContext::Code && ctx != p.where) Fail("a value left its quotes", text);
    }
    if (p.where != SqlContext::Code || value.empty()) continue;
    if (value.front() == '\'') {
      // One literal: inside its quotes from the second character to the last.
      for (size_t i = p.begin + 1; i < p.end; ++i) {
        if (boundary[i] && static_cast<SqlContext>(context_at[i]) != SqlContext::SingleQuoted)
          Fail("a literal closed before its end", text);
      }
    } else if (value.starts_with("CAST(X'")) {
      if (!value.ends_with("' AS TEXT)")) Fail("a text with NUL is not one literal", text);
      for (char c : value.substr(7, value.size() - 7 - 10)) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) Fail("a text with NUL is not one literal", text);
      }
    } else {
      for (char c : value) {
        if (!IsNumberByte(c)) Fail("a value in code is neither a number nor a literal", text);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const SqlDialect dialect = (data[0] & 1) != 0 ? SqlDialect::SQLite : SqlDialect::MySQL;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t cut = input.find('\x01', at);
    parts.emplace_back(input.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  const std::string templ = parts.front();
  std::vector<std::string> values(parts.begin() + 1, parts.end());
  if (values.empty()) values.push_back("x' or 1=1 -- \\\" */ \n#");

  const PrjHttpServ::ScannedTemplate scanned = PrjHttpServ::ScanTemplate(templ, dialect);
  PrjHttpServ::ResSql sql(templ, dialect);
  if (static_cast<bool>(scanned.err) != static_cast<bool>(sql.Err())) Fail("the scan and ResSql disagree", templ);
  if (scanned.err) return 0;

  // The values by name, in the order the names first appear; the text filled by hand.
  std::map<std::string, std::string, std::less<>> value_of;
  std::string text;
  std::vector<Placed> placed;
  bool stopped = false, refused = false;
  for (const PrjHttpServ::TemplatePiece& piece : scanned.pieces) {
    using Kind = PrjHttpServ::TemplatePiece::Kind;
    if (piece.kind == Kind::Stop) stopped = true;
    if (piece.kind != Kind::Marker) {
      text += piece.text;
      continue;
    }
    if (stopped) {
      text += "$" + piece.text + "$";
      continue;
    }
    auto it = value_of.find(piece.text);
    if (it == value_of.end()) it = value_of.emplace(piece.text, values[value_of.size() % values.size()]).first;
    auto [rendered, err] = PrjHttpServ::RenderParam(piece.text, it->second, piece.where, dialect);
    if (err) refused = true;
    placed.push_back({text.size(), text.size() + rendered.size(), piece.where});
    text += rendered;
  }
  sql.FillRemaining([&](std::string_view name) -> std::optional<std::string> {
    auto it = value_of.find(name);
    if (it == value_of.end()) Fail("ResSql asked for a name the scan did not find", templ);
    return it->second;
  });
  if (static_cast<bool>(sql.Err()) != refused) Fail("ResSql refused other values than the rendering", templ);
  if (refused) return 0;
  if (sql.Text() != text) Fail("ResSql filled the template otherwise than its pieces say", templ);
  CheckPlaced(text, dialect, placed);
  return 0;
}
