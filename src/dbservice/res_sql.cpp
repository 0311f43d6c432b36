#include "dbservice/res_sql.h"

#include <algorithm>
#include <map>
#include <optional>

#include "dbservice/res_request_rules.h"
#include "foundation/sprintf.h"

namespace PrjHttpServ {

using dbutils::SqlContext;

utils::Result<std::string> RenderParam(std::string_view name, std::string_view text, SqlContext where,
                                       dbutils::SqlDialect dialect) {
  switch (where) {
    case SqlContext::SingleQuoted:
      return {dbutils::EscapeSQLText(text, dialect, '\''), {}};
    case SqlContext::DoubleQuoted:
      // Double-quoted texts with markers become single-quoted literals before any marker is
      // filled (ResSql::SingleQuoteMarkedStrings); one that could not be (it spans inserted
      // text) is a string only for MySQL, whose sessions never run with ANSI_QUOTES.
      if (dialect == dbutils::SqlDialect::SQLite)
        return {std::string(), utils::Error::New(utils::Sprintf("参数[%s]不能写在双引号中", name))};
      return {dbutils::EscapeSQLText(text, dialect, '"'), {}};
    case SqlContext::BackQuoted:
      // An identifier cannot be escaped into a value: only a plain name may stand there.
      if (IsPlainName(text)) return {std::string(text), {}};
      return {std::string(), utils::Error::New(utils::Sprintf("参数[%s]的值不是合法的名称", name))};
    default:
      if (IsPlainNumberText(text)) {
        // "11-$n$" with n = -1 must not become "11--1", a comment.
        if (text.front() == '-') return {"(" + std::string(text) + ")", {}};
        return {std::string(text), {}};
      }
      return {dbutils::ToSQLVal(utils::Variant(text), dialect), {}};
  }
}

// Template text that follows template text joins it, so a marker never straddles two pieces.
ResSql& ResSql::AppendTemplate(std::string_view text) {
  if (text.empty()) return *this;
  if (!pieces_.empty() && pieces_.back().templ) {
    pieces_.back().text += text;
  } else {
    pieces_.push_back({std::string(text), true});
  }
  return *this;
}

ResSql& ResSql::AppendInserted(std::string_view text) {
  if (!text.empty()) pieces_.push_back({std::string(text), false});
  return *this;
}

ResSql& ResSql::Append(const ResSql& other) {
  for (const auto& piece : other.pieces_) {
    piece.templ ? AppendTemplate(piece.text) : AppendInserted(piece.text);
  }
  if (other.err_) Refuse(other.err_);
  return *this;
}

void ResSql::Refuse(utils::Error err) {
  if (!err_) err_ = std::move(err);
}

bool ResSql::Empty() const { return pieces_.empty(); }

std::string ResSql::Text() const {
  std::string text;
  for (const auto& piece : pieces_) text += piece.text;
  return text;
}

namespace {

// Whether the name between the "$" at open and the one at close stays in one context: the
// characters of a marker never open or close a quote or comment.
bool StaysInContext(const dbutils::SqlScanner& at_open, std::string_view text, size_t open, size_t close) {
  dbutils::SqlScanner probe = at_open;
  for (size_t i = open; i < close;) {
    i = probe.Step(text, i);
    if (probe.context() != at_open.context() || probe.Escaping()) return false;
  }
  return true;
}

// When the double-quoted text that opens at text[open] ends in text and holds a "$", the same
// string as a single-quoted literal: a doubled " becomes one, a ' is doubled, MySQL's escape
// pairs stay as they are (they mean the same in both quotes). end is the index after it.
std::optional<std::string> SingleQuotedForm(std::string_view text, size_t open, dbutils::SqlDialect dialect,
                                            size_t& end) {
  std::string body;
  bool marked = false;
  for (size_t j = open + 1; j < text.size();) {
    const char c = text[j];
    if (c == '\\' && dialect == dbutils::SqlDialect::MySQL) {
      if (j + 1 >= text.size()) return std::nullopt;
      body.append(text.substr(j, 2));
      j += 2;
      continue;
    }
    if (c == '"') {
      if (j + 1 < text.size() && text[j + 1] == '"') {
        body.push_back('"');
        j += 2;
        continue;
      }
      if (!marked) return std::nullopt;
      end = j + 1;
      return "'" + body + "'";
    }
    if (c == '$') marked = true;
    body.push_back(c);
    if (c == '\'') body.push_back(c);
    ++j;
  }
  return std::nullopt;
}

}  // namespace

void ResSql::SingleQuoteMarkedStrings() {
  dbutils::SqlScanner scanner(dialect_);
  for (Piece& piece : pieces_) {
    const std::string_view text = piece.text;
    if (!piece.templ) {
      scanner.Feed(text);
      continue;
    }
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < text.size();) {
      size_t end = 0;
      std::optional<std::string> literal;
      if (text[i] == '"' && scanner.context() == SqlContext::Code) literal = SingleQuotedForm(text, i, dialect_, end);
      if (!literal) {
        i = scanner.Step(text, i);
        continue;
      }
      out.append(text.substr(copied, i - copied));
      out += *literal;
      while (i < end) i = scanner.Step(text, i);  // the original text leaves the scanner where the literal does
      copied = end;
    }
    if (copied == 0) continue;
    out.append(text.substr(copied));
    piece.text = std::move(out);
  }
}

void ResSql::Rebuild(const MarkerFn& fn, bool stop_at_lone_dollar, bool scan_context) {
  if (scan_context) SingleQuoteMarkedStrings();
  ResSql out(dialect_);
  out.err_ = err_;
  dbutils::SqlScanner scanner(dialect_);
  bool stopped = false;
  for (const auto& piece : pieces_) {
    const std::string_view text = piece.text;
    if (!piece.templ || stopped) {
      piece.templ ? out.AppendTemplate(text) : out.AppendInserted(text);
      if (!stopped) scanner.Feed(text);
      continue;
    }
    size_t copied = 0;  // text before this index is in out
    for (size_t i = 0; i < text.size() && !stopped;) {
      const bool at_marker = text[i] == '$' && (!scan_context || (!scanner.InComment() && !scanner.Escaping()));
      if (!at_marker) {
        i = scanner.Step(text, i);
        continue;
      }
      const size_t close = text.find('$', i + 1);
      if (close == std::string_view::npos || close == i + 1) {
        if (stop_at_lone_dollar) {
          stopped = true;
          break;
        }
        i = scanner.Step(text, i);
        continue;
      }
      if (scan_context && !StaysInContext(scanner, text, i, close)) {
        i = scanner.Step(text, i);
        continue;
      }
      const SqlContext where = scan_context ? scanner.context() : SqlContext::Code;
      out.AppendTemplate(text.substr(copied, i - copied));
      const size_t before = out.pieces_.size();
      const std::string_view name = text.substr(i + 1, close - i - 1);
      const MarkerAction action = fn(name, where, out);
      if (action == MarkerAction::Keep) {
        copied = i;  // the marker stays template text
        for (size_t at = i; at <= close;) at = scanner.Step(text, at);
      } else {
        for (size_t k = before; k < out.pieces_.size(); ++k) scanner.Feed(out.pieces_[k].text);
        copied = close + 1;
      }
      if (action == MarkerAction::Stop) stopped = true;
      i = close + 1;
    }
    out.AppendTemplate(text.substr(copied));
  }
  pieces_ = std::move(out.pieces_);
  err_ = std::move(out.err_);
}

void ResSql::ReplaceMarker(std::string_view marker, const ResSql& replacement) {
  if (marker.size() < 2) return;
  const std::string_view wanted = marker.substr(1, marker.size() - 2);
  Rebuild(
      [&](std::string_view name, SqlContext, ResSql& out) {
        if (name != wanted) return MarkerAction::Keep;
        out.Append(replacement);
        return MarkerAction::Replaced;
      },
      false);
}

void ResSql::FillParam(std::string_view name, std::string_view value_text) {
  Rebuild(
      [&](std::string_view found, SqlContext where, ResSql& out) {
        if (found != name) return MarkerAction::Keep;
        auto [text, err] = RenderParam(name, value_text, where, dialect_);
        if (err) out.Refuse(err);
        out.AppendInserted(text);
        return MarkerAction::Replaced;
      },
      false);
}

std::vector<std::string> ResSql::FillRemaining(
    const std::function<std::optional<std::string>(std::string_view name)>& value_of, bool render) {
  std::map<std::string, std::optional<std::string>, std::less<>> asked;
  std::vector<std::string> missing;
  Rebuild(
      [&](std::string_view name, SqlContext where, ResSql& out) {
        auto it = asked.find(name);
        if (it == asked.end()) {
          it = asked.emplace(std::string(name), value_of(name)).first;
          if (!it->second) missing.emplace_back(name);
        }
        if (!it->second) return MarkerAction::Replaced;  // removed
        if (!render) {
          out.AppendInserted(*it->second);
          return MarkerAction::Replaced;
        }
        auto [text, err] = RenderParam(name, *it->second, where, dialect_);
        if (err) out.Refuse(err);
        out.AppendInserted(text);
        return MarkerAction::Replaced;
      },
      true, render);
  return missing;
}

}  // namespace PrjHttpServ
