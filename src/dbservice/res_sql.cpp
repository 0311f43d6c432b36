#include "dbservice/res_sql.h"

#include <map>

#include "dbservice/res_request_rules.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

using dbutils::SqlContext;

utils::Result<std::string> RenderParam(std::string_view name, std::string_view text, SqlContext where,
                                       dbutils::SqlDialect dialect) {
  switch (where) {
    case SqlContext::SingleQuoted:
      return {dbutils::EscapeSQLText(text, dialect, '\''), {}};
    case SqlContext::DoubleQuoted:
      // Double-quoted texts with markers become single-quoted literals when the template is
      // scanned; a marker still in one is a string only for MySQL, whose sessions never run
      // with ANSI_QUOTES.
      if (dialect == dbutils::SqlDialect::SQLite)
        return {std::string(), utils::Error::New(utils::Sprintf("参数[%s]不能写在双引号中", name))};
      return {dbutils::EscapeSQLText(text, dialect, '"'), {}};
    case SqlContext::BackQuoted:
    case SqlContext::Bracketed:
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

ResSql& ResSql::AppendTemplate(std::string_view text) {
  if (text.empty()) return *this;
  ScannedTemplate scanned = ScanTemplate(text, dialect_);
  if (scanned.err) Refuse(scanned.err);
  for (auto& piece : scanned.pieces) pieces_.push_back(std::move(piece));
  return *this;
}

ResSql& ResSql::AppendInserted(std::string_view text) {
  if (!text.empty()) pieces_.push_back({TemplatePiece::Kind::Text, std::string(text), SqlContext::Code});
  return *this;
}

ResSql& ResSql::Append(const ResSql& other) {
  pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
  if (other.err_) Refuse(other.err_);
  return *this;
}

void ResSql::Refuse(utils::Error err) {
  if (!err_) err_ = std::move(err);
}

bool ResSql::Empty() const { return pieces_.empty(); }

std::string ResSql::Text() const {
  std::string text;
  for (const auto& piece : pieces_) {
    if (piece.kind == TemplatePiece::Kind::Marker) {
      text += "$" + piece.text + "$";
    } else {
      text += piece.text;
    }
  }
  return text;
}

void ResSql::Render(size_t i, std::string_view value_text) {
  TemplatePiece& piece = pieces_[i];
  auto [text, err] = RenderParam(piece.text, value_text, piece.where, dialect_);
  if (err) Refuse(err);
  piece = {TemplatePiece::Kind::Text, std::move(text), SqlContext::Code};
}

namespace {

// Whether two characters side by side would read as one token: a comment opener or one name.
bool WouldJoin(char before, char after) {
  return (before == '-' && after == '-') || (before == '/' && after == '*') ||
         (IsSqlNameByte(before) && IsSqlNameByte(after));
}

}  // namespace

void ResSql::Remove(size_t i) {
  const bool in_code = pieces_[i].where == SqlContext::Code;
  pieces_[i] = {TemplatePiece::Kind::Text, std::string(), SqlContext::Code};
  if (!in_code) return;
  char before = 0, after = 0;
  for (size_t k = i; k-- > 0 && !before;) {
    if (!pieces_[k].text.empty()) before = pieces_[k].kind == TemplatePiece::Kind::Text ? pieces_[k].text.back() : '$';
  }
  for (size_t k = i + 1; k < pieces_.size() && !after; ++k) {
    if (!pieces_[k].text.empty()) after = pieces_[k].kind == TemplatePiece::Kind::Text ? pieces_[k].text.front() : '$';
  }
  if (before && after && WouldJoin(before, after)) pieces_[i].text = " ";
}

void ResSql::ReplaceMarker(std::string_view marker, const ResSql& replacement) {
  if (marker.size() < 2) return;
  const std::string_view wanted = marker.substr(1, marker.size() - 2);
  std::vector<TemplatePiece> out;
  for (auto& piece : pieces_) {
    if (piece.kind != TemplatePiece::Kind::Marker || piece.text != wanted) {
      out.push_back(std::move(piece));
      continue;
    }
    out.insert(out.end(), replacement.pieces_.begin(), replacement.pieces_.end());
  }
  pieces_ = std::move(out);
  if (replacement.err_) Refuse(replacement.err_);
}

void ResSql::FillParam(std::string_view name, std::string_view value_text) {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (pieces_[i].kind == TemplatePiece::Kind::Marker && pieces_[i].text == name) Render(i, value_text);
  }
}

std::vector<std::string> ResSql::FillRemaining(
    const std::function<std::optional<std::string>(std::string_view name)>& value_of) {
  std::map<std::string, std::optional<std::string>, std::less<>> asked;
  std::vector<std::string> missing;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (pieces_[i].kind == TemplatePiece::Kind::Stop) break;
    if (pieces_[i].kind != TemplatePiece::Kind::Marker) continue;
    const std::string name = pieces_[i].text;
    auto it = asked.find(name);
    if (it == asked.end()) {
      it = asked.emplace(name, value_of(name)).first;
      if (!it->second) missing.push_back(name);
    }
    if (it->second) {
      Render(i, *it->second);
    } else {
      Remove(i);
    }
  }
  return missing;
}

}  // namespace PrjHttpServ
