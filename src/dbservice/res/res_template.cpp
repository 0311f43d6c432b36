#include "dbservice/res/res_template.h"

#include <optional>
#include <set>

#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

using dbutils::SqlContext;
using dbutils::SqlDialect;
using dbutils::SqlScanner;

namespace {

using Place = TemplatePiece::Place;

bool IsPlainMarkerName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsSqlNameByte(c)) return false;
  }
  return true;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The index of the "$" that closes a marker opened at text[open] in the scanner's context: every
// character of the name is one token of that context (no quote, escape or comment opener).
std::optional<size_t> MarkerClose(const SqlScanner& at_open, std::string_view text, size_t open) {
  SqlScanner probe = at_open;
  for (size_t i = open + 1; i < text.size();) {
    if (text[i] == '$') return i == open + 1 ? std::nullopt : std::optional<size_t>(i);
    const size_t next = probe.Step(text, i);
    if (next != i + 1 || probe.context() != at_open.context()) return std::nullopt;
    i = next;
  }
  return std::nullopt;
}

// The name of a marker that opens at text[open] in the scanner's context; empty when none does.
std::string_view MarkerAt(const SqlScanner& at, std::string_view text, size_t open, size_t& close) {
  const std::optional<size_t> c = MarkerClose(at, text, open);
  if (!c) return {};
  const std::string_view name = text.substr(open + 1, *c - open - 1);
  if (!IsPlainMarkerName(name)) return {};
  close = *c;
  return name;
}

// Words after which a marker stands where a table name does.
bool IsTableKeyword(std::string_view word) {
  return word == "FROM" || word == "JOIN" || word == "INTO" || word == "UPDATE" || word == "TABLE";
}

// Words after which a marker in an ORDER BY is a value, not the direction of an item.
bool IntroducesValue(std::string_view word) {
  static const std::set<std::string_view> kWords = {
      "BY",      "THEN", "ELSE",     "WHEN",   "AND",    "OR",    "NOT",   "LIKE",   "IN",
      "IS",      "ON",   "CASE",     "SELECT", "WHERE",  "LIMIT", "OFFSET", "BETWEEN", "DIV",
      "MOD",     "XOR",  "INTERVAL", "ESCAPE", "REGEXP", "RLIKE", "GLOB",  "DISTINCT",
      "RETURN",  "SET",  "VALUES",   "HAVING", "ASC",    "DESC"};
  return kWords.contains(word);
}

// Words that end an ORDER BY clause.
bool EndsOrderBy(std::string_view word) {
  return word == "LIMIT" || word == "OFFSET" || word == "UNION" || word == "FOR" || word == "SELECT" ||
         word == "FROM" || word == "WHERE" || word == "HAVING" || word == "INTO" || word == "LOCK";
}

class TemplateScan {
 public:
  TemplateScan(std::string_view text, const dbutils::SqlReading& reading) : text_(text), scanner_(reading) {}

  ScannedTemplate Run() {
    for (size_t i = 0; i < text_.size() && !out_.err;) {
      if (scanner_.context() == SqlContext::Code && OpensString(text_[i])) {
        i = Literal(i);
      } else if (text_[i] == '$') {
        i = AtDollar(i);
      } else {
        i = Plain(i);
      }
    }
    if (out_.err) return std::move(out_);
    if (scanner_.context() == SqlContext::LineComment) {
      pending_ += '\n';
    } else if (scanner_.context() != SqlContext::Code) {
      out_.err = utils::Error::New("SQL模板在引号或注释中结束");
      return std::move(out_);
    }
    EndWord();
    Flush();
    return std::move(out_);
  }

 private:
  bool OpensString(char c) const {
    return c == '\'' || (c == '"' && (scanner_.DoubleQuotedIsString() || Sqlite()));
  }
  bool Sqlite() const { return scanner_.dialect() == SqlDialect::SQLite; }

  size_t Plain(size_t i) {
    const bool in_code = scanner_.context() == SqlContext::Code;
    const size_t next = scanner_.Step(text_, i);
    pending_.append(text_.substr(i, next - i));
    after_name_ = in_code && next == i + 1 && IsSqlNameByte(text_[i]);
    if (after_name_) {
      word_.push_back(text_[i]);
    } else {
      EndWord();
      if (in_code && text_[i] == ')') in_order_by_ = false;
    }
    return next;
  }

  void EndWord() {
    if (word_.empty()) return;
    const std::string word = AsciiUpper(word_);
    word_.clear();
    if (word == "BY" && last_word_ == "ORDER") in_order_by_ = true;
    if (EndsOrderBy(word)) in_order_by_ = false;
    last_word_ = word;
  }

  // A quoted string literal that opens at text[open] in code: copied as it is, or, when it holds
  // markers, its pieces joined to the parameters.
  size_t Literal(size_t open) {
    EndWord();
    SqlScanner probe = scanner_;
    size_t i = probe.Step(text_, open);
    const SqlContext inside = probe.context();
    struct Part {
      bool marker;
      std::string text;
    };
    std::vector<Part> parts;
    size_t seg = i;
    while (i < text_.size() && probe.context() == inside) {
      size_t close = 0;
      const std::string_view name = text_[i] == '$' ? MarkerAt(probe, text_, i, close) : std::string_view();
      if (name.empty()) {
        i = probe.Step(text_, i);
        continue;
      }
      if (i > seg) parts.push_back({false, std::string(text_.substr(seg, i - seg))});
      parts.push_back({true, std::string(name)});
      for (; i <= close;) i = probe.Step(text_, i);  // every character of a marker is one token
      seg = i;
    }
    if (probe.context() == inside) return Plain(open);  // ends inside: Run refuses the template
    const size_t end = i;  // after the closing quote
    if (end - 1 > seg) parts.push_back({false, std::string(text_.substr(seg, end - 1 - seg))});
    bool marked = false;
    for (const Part& p : parts) marked = marked || p.marker;
    if (!marked) {
      while (open < end) open = Plain(open);
      after_name_ = false;
      return end;
    }
    for (const Part& p : parts) {
      if (p.marker && IsStructuralMarker(p.text)) return Refuse(utils::Sprintf("标记[$%s$]只能写在SQL代码中", p.text));
    }
    if (open > 0 && IsSqlNameByte(text_[open - 1])) {
      for (const Part& p : parts) {
        if (p.marker) return Refuse(utils::Sprintf("参数[%s]写在带前缀的字符串中, 值不能写在这里", p.text));
      }
    }
    const char quote = text_[open];
    Flush();
    const std::string_view sep = Sqlite() ? " || " : ", ";
    if (parts.size() > 1) Emit(Sqlite() ? "(" : "CONCAT(");
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) Emit(sep);
      if (parts[k].marker) {
        out_.pieces.push_back({TemplatePiece::Kind::Marker, parts[k].text, Place::Text});
      } else {
        Emit(Piece(parts[k].text, quote));
      }
    }
    if (parts.size() > 1) Emit(")");
    while (open < end) open = scanner_.Step(text_, open);
    after_name_ = false;
    return end;
  }

  // One piece of a literal's body as a literal of its own: MariaDB keeps the quote it was
  // written in; SQLite reads only '...' as a string, so a "..." body is written in single quotes.
  std::string Piece(const std::string& body, char quote) const {
    if (!Sqlite() || quote == '\'') return std::string(1, quote) + body + std::string(1, quote);
    std::string out = "'";
    for (size_t k = 0; k < body.size(); ++k) {
      if (body[k] == '"' && k + 1 < body.size() && body[k + 1] == '"') ++k;
      out.push_back(body[k]);
      if (body[k] == '\'') out.push_back('\'');
    }
    return out + "'";
  }

  void Emit(std::string_view text) { out_.pieces.push_back({TemplatePiece::Kind::Text, std::string(text), Place::Value}); }

  size_t AtDollar(size_t i) {
    const SqlContext where = scanner_.context();
    size_t close = 0;
    const std::string_view name = MarkerAt(scanner_, text_, i, close);
    if (where == SqlContext::VersionedComment) {
      if (!name.empty()) return Refuse(utils::Sprintf("参数[%s]写在版本注释(/*! */)中, 值不能写在这里", name));
      return Plain(i);
    }
    if (where != SqlContext::Code) {
      // A comment's text is no code; a marker in a quoted name cannot stand for a value.
      const bool in_name = where == SqlContext::BackQuoted || where == SqlContext::Bracketed || where == SqlContext::DoubleQuoted;
      if (in_name && !name.empty()) {
        if (IsStructuralMarker(name)) return Refuse(utils::Sprintf("标记[$%s$]只能写在SQL代码中", name));
        return Refuse(utils::Sprintf("参数[%s]写在名称中, 值不能写在这里", name));
      }
      return Plain(i);
    }
    if (after_name_) {
      // "t_$n$": a marker inside a name; "a$b": the "$" is part of the name.
      if (!name.empty()) return Refuse(utils::Sprintf("参数[%s]紧挨着名称, 值不能写在这里", name));
      return Plain(i);
    }
    EndWord();
    if (i + 1 < text_.size() && text_[i + 1] == '$') {
      Flush();
      out_.pieces.push_back({TemplatePiece::Kind::Stop, "$", Place::Value});
      scanner_.Step(text_, i);
      return i + 1;
    }
    if (name.empty()) return Plain(i);
    const size_t after = close + 1;
    if (after < text_.size() && IsSqlNameByte(text_[after]))
      return Refuse(utils::Sprintf("参数[%s]紧挨着名称, 值不能写在这里", name));
    // A parameter next to a quote or another parameter would read as part of that token.
    if ((i > 0 && text_[i - 1] == '\'') || (after < text_.size() && (text_[after] == '\'' || text_[after] == '$')))
      return Refuse(utils::Sprintf("参数[%s]紧挨着引号或参数, 值不能写在这里", name));
    const Place place = PlaceOf(i, after);
    if (!out_.err) {
      Flush();
      out_.pieces.push_back({TemplatePiece::Kind::Marker, std::string(name), place});
    }
    for (size_t k = i; k < after;) k = scanner_.Step(text_, k);
    after_name_ = false;
    last_word_.clear();
    return after;
  }

  // Where a marker in code from text[i] to before text[after] stands; refuses the places where
  // only a name can stand.
  Place PlaceOf(size_t i, size_t after) {
    const std::string name(text_.substr(i + 1, after - i - 2));
    size_t b = i;
    while (b > 0 && IsBlank(text_[b - 1])) --b;
    size_t f = after;
    while (f < text_.size() && IsBlank(text_[f])) ++f;
    if ((b > 0 && text_[b - 1] == '.') || (f < text_.size() && text_[f] == '.')) {
      Refuse(utils::Sprintf("参数[%s]写在名称的位置, 值不能写在这里", name));
      return Place::Value;
    }
    size_t w = b;
    while (w > 0 && IsSqlNameByte(text_[w - 1])) --w;
    const std::string before = AsciiUpper(text_.substr(w, b - w));
    if (IsTableKeyword(before)) {
      Refuse(utils::Sprintf("参数[%s]写在表名的位置, 值不能写在这里", name));
      return Place::Value;
    }
    // After AS stands an alias or a type, never a value.
    if (before == "AS") {
      Refuse(utils::Sprintf("参数[%s]写在名称的位置, 值不能写在这里", name));
      return Place::Value;
    }
    if (!in_order_by_ || b == 0) return Place::Value;
    const char prev = text_[b - 1];
    const bool after_item = (IsSqlNameByte(prev) && !IntroducesValue(before)) || prev == '`' || prev == ']' ||
                            prev == '"' || prev == ')';
    return after_item ? Place::Direction : Place::Value;
  }

  void Flush() {
    if (pending_.empty()) return;
    out_.pieces.push_back({TemplatePiece::Kind::Text, std::move(pending_), Place::Value});
    pending_.clear();
  }

  size_t Refuse(std::string text) {
    if (!out_.err) out_.err = utils::Error::New(std::move(text));
    return text_.size();
  }

  std::string_view text_;
  SqlScanner scanner_;
  ScannedTemplate out_;
  std::string pending_;      // SQL text not yet in a piece
  bool after_name_ = false;  // in code, the last character read belongs to a name
  std::string word_;         // the name being read in code
  std::string last_word_;    // the last whole name read in code, upper case
  bool in_order_by_ = false;
};

}  // namespace

bool IsSqlNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsStructuralMarker(std::string_view name) {
  return name == "fields" || name == "PAGE" || name == "ORDERBY" || name == "CONDI";
}

ScannedTemplate ScanTemplate(std::string_view text, const dbutils::SqlReading& reading) {
  return TemplateScan(text, reading).Run();
}

}  // namespace PrjHttpServ
