#include "dbservice/res_sql.h"

#include <algorithm>
#include <map>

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
      // SQLite reads double quotes as an identifier first: what stands there is a name.
      if (dialect == dbutils::SqlDialect::SQLite) return RenderParam(name, text, SqlContext::BackQuoted, dialect);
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

}  // namespace

void ResSql::Rebuild(const MarkerFn& fn, bool stop_at_lone_dollar, bool scan_context) {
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
