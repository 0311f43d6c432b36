#include "dbservice/res/res_sql.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "dbservice/res/res_request_rules.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

using Kind = TemplatePiece::Kind;
using Place = TemplatePiece::Place;

utils::Variant ParamValue(std::string_view text) {
  if (!IsPlainNumberText(text)) return std::string(text);
  if (text.find('.') == std::string_view::npos) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) return n;
    return std::string(text);
  }
  size_t digits = 0;
  for (char c : text) digits += c >= '0' && c <= '9' ? 1 : 0;
  if (digits > 15) return std::string(text);
  return std::strtod(std::string(text).c_str(), nullptr);
}

ResSql& ResSql::AppendTemplate(std::string_view text) {
  if (text.empty()) return *this;
  ScannedTemplate scanned = ScanTemplate(text, reading_);
  if (scanned.err) Refuse(scanned.err);
  for (auto& piece : scanned.pieces) pieces_.emplace_back(piece.kind, std::move(piece.text), piece.place);
  return *this;
}

ResSql& ResSql::AppendInserted(std::string_view text) {
  if (!text.empty()) pieces_.emplace_back(Kind::Text, std::string(text));
  return *this;
}

ResSql& ResSql::AppendBound(const dbutils::BoundSql& stmt) {
  size_t at = 0;
  for (size_t k = 0; k < stmt.marks.size() && k < stmt.args.size(); ++k) {
    AppendInserted(std::string_view(stmt.sql).substr(at, stmt.marks[k] - at));
    pieces_.push_back(Piece(stmt.args[k]));
    at = stmt.marks[k] + 1;
  }
  return AppendInserted(std::string_view(stmt.sql).substr(at));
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

dbutils::BoundSql ResSql::Bound() const {
  dbutils::BoundSql out;
  for (const auto& piece : pieces_) {
    if (piece.bound) {
      out.Bind(piece.value);
    } else if (piece.kind == Kind::Marker && piece.place == Place::Text) {
      // An unfilled part of a literal stays the text it was written as.
      out.Add("'$").Add(piece.text).Add("$'");
    } else if (piece.kind == Kind::Marker) {
      out.Add("$").Add(piece.text).Add("$");
    } else {
      out.Add(piece.text);
    }
  }
  return out;
}

void ResSql::Render(size_t i, std::string_view value_text) {
  Piece& piece = pieces_[i];
  switch (piece.place) {
    case Place::Direction: {
      // Only a direction may stand after an item of an ORDER BY: it is one of two words.
      const std::string word = utils::CompareIgnoreCase(value_text, "asc") == 0    ? "ASC"
                               : utils::CompareIgnoreCase(value_text, "desc") == 0 ? "DESC"
                                                                                   : "";
      if (word.empty()) Refuse(utils::Error::New(utils::Sprintf("参数[%s]的值只能是ASC或DESC", piece.text)));
      piece = Piece(Kind::Text, word);
      return;
    }
    case Place::Text:
      piece = Piece(utils::Variant(std::string(value_text)));
      return;
    case Place::Value:
      piece = Piece(ParamValue(value_text));
      return;
  }
}

namespace {

// Whether two characters side by side would read as one token: a comment opener or one name.
bool WouldJoin(char before, char after) {
  return (before == '-' && after == '-') || (before == '/' && after == '*') ||
         (IsSqlNameByte(before) && IsSqlNameByte(after));
}

}  // namespace

void ResSql::Remove(size_t i) {
  const Place place = pieces_[i].place;
  // A part of a literal without a value is the empty text, so that the literal's other parts
  // stay joined as written.
  pieces_[i] = Piece(Kind::Text, place == Place::Text ? "''" : "");
  if (place == Place::Text) return;
  auto edge = [&](size_t k, bool last) -> char {
    const Piece& p = pieces_[k];
    if (p.bound) return '?';
    if (p.text.empty()) return 0;
    if (p.kind != Kind::Text) return '$';
    return last ? p.text.back() : p.text.front();
  };
  char before = 0, after = 0;
  for (size_t k = i; k-- > 0 && !before;) before = edge(k, true);
  for (size_t k = i + 1; k < pieces_.size() && !after; ++k) after = edge(k, false);
  if (before && after && WouldJoin(before, after)) pieces_[i].text.assign(1, ' ');
}

void ResSql::ReplaceMarker(std::string_view marker, const ResSql& replacement) {
  if (marker.size() < 2) return;
  const std::string_view wanted = marker.substr(1, marker.size() - 2);
  std::vector<Piece> out;
  for (auto& piece : pieces_) {
    if (piece.kind != Kind::Marker || piece.text != wanted) {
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
    if (pieces_[i].kind == Kind::Marker && pieces_[i].text == name) Render(i, value_text);
  }
}

std::vector<std::string> ResSql::FillRemaining(
    const std::function<std::optional<std::string>(std::string_view name)>& value_of) {
  std::map<std::string, std::optional<std::string>, std::less<>> asked;
  std::vector<std::string> missing;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (pieces_[i].kind == Kind::Stop) break;
    if (pieces_[i].kind != Kind::Marker) continue;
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
