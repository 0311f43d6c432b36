#include "dbservice/res_sql.h"

#include <algorithm>
#include <map>

#include "db/sql_literal.h"
#include "dbservice/res_request_rules.h"

namespace PrjHttpServ {

namespace {

size_t CountQuotes(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\''));
}

}  // namespace

std::string RenderParam(std::string_view text, bool inside_quotes) {
  if (inside_quotes) return dbutils::EscapeSQLText(text);
  if (IsPlainNumberText(text)) return std::string(text);
  return dbutils::ToSQLVal(utils::Variant(text));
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
  return *this;
}

bool ResSql::Empty() const { return pieces_.empty(); }

std::string ResSql::Text() const {
  std::string text;
  for (const auto& piece : pieces_) text += piece.text;
  return text;
}

void ResSql::Rebuild(const Splitter& split) {
  ResSql out;
  size_t quotes = 0;
  bool splitting = true;
  for (const auto& piece : pieces_) {
    if (piece.templ && splitting) {
      splitting = split(piece.text, quotes, out);
    } else {
      piece.templ ? out.AppendTemplate(piece.text) : out.AppendInserted(piece.text);
    }
    quotes += CountQuotes(piece.text);
  }
  pieces_ = std::move(out.pieces_);
}

void ResSql::ReplaceMarker(std::string_view marker, const ResSql& replacement) {
  if (marker.empty()) return;
  Rebuild([&](const std::string& text, size_t, ResSql& out) {
    size_t from = 0;
    for (size_t at; (at = text.find(marker, from)) != std::string::npos; from = at + marker.size()) {
      out.AppendTemplate(std::string_view(text).substr(from, at - from));
      out.Append(replacement);
    }
    out.AppendTemplate(std::string_view(text).substr(from));
    return true;
  });
}

void ResSql::FillParam(std::string_view name, std::string_view value_text) {
  const std::string marker = "$" + std::string(name) + "$";
  Rebuild([&](const std::string& text, size_t quotes_before, ResSql& out) {
    size_t from = 0;
    for (size_t at; (at = text.find(marker, from)) != std::string::npos; from = at + marker.size()) {
      const std::string_view head = std::string_view(text).substr(from, at - from);
      quotes_before += CountQuotes(head);
      out.AppendTemplate(head);
      out.AppendInserted(RenderParam(value_text, quotes_before % 2 == 1));
    }
    out.AppendTemplate(std::string_view(text).substr(from));
    return true;
  });
}

void ResSql::FillRemaining(const std::function<std::optional<std::string>(std::string_view name)>& value_of,
                           bool render) {
  std::map<std::string, std::optional<std::string>, std::less<>> asked;
  Rebuild([&](const std::string& text, size_t quotes_before, ResSql& out) {
    size_t from = 0;
    while (true) {
      const size_t open = text.find('$', from);
      const size_t close = open == std::string::npos ? open : text.find('$', open + 1);
      if (close == std::string::npos || close == open + 1) {
        out.AppendTemplate(std::string_view(text).substr(from));
        return open == std::string::npos;
      }
      const std::string_view head = std::string_view(text).substr(from, open - from);
      quotes_before += CountQuotes(head);
      out.AppendTemplate(head);
      const std::string name = text.substr(open + 1, close - open - 1);
      auto it = asked.find(name);
      if (it == asked.end()) it = asked.emplace(name, value_of(name)).first;
      if (it->second)
        out.AppendInserted(render ? RenderParam(*it->second, quotes_before % 2 == 1) : *it->second);
      from = close + 1;
    }
  });
}

}  // namespace PrjHttpServ
