#include "dbservice/res_template.h"

#include <optional>

#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

using dbutils::SqlContext;
using dbutils::SqlDialect;
using dbutils::SqlScanner;

namespace {

bool IsPlainMarkerName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsSqlNameByte(c)) return false;
  }
  return true;
}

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

// When the double-quoted text that opens at text[open] holds a marker, the same string as a
// single-quoted literal: a doubled " becomes one, a ' is doubled, MySQL's escape pairs stay as
// they are (they mean the same in both quotes). end is the index after it.
std::optional<std::string> SingleQuotedForm(std::string_view text, size_t open, SqlDialect dialect, size_t& end) {
  std::string body;
  size_t dollars = 0;
  for (size_t j = open + 1; j < text.size();) {
    const char c = text[j];
    if (c == '\\' && dialect == SqlDialect::MySQL) {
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
      if (dollars < 2) return std::nullopt;
      end = j + 1;
      return "'" + body + "'";
    }
    if (c == '$') ++dollars;
    body.push_back(c);
    if (c == '\'') body.push_back(c);
    ++j;
  }
  return std::nullopt;
}

// The template with each double-quoted text in code that holds a marker rewritten as a
// single-quoted literal of the same string.
std::string SingleQuoteMarkedStrings(std::string_view text, SqlDialect dialect) {
  SqlScanner scanner(dialect);
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    size_t end = 0;
    std::optional<std::string> literal;
    if (text[i] == '"' && scanner.context() == SqlContext::Code) literal = SingleQuotedForm(text, i, dialect, end);
    if (!literal) {
      i = scanner.Step(text, i);
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out += *literal;
    while (i < end) i = scanner.Step(text, i);  // the original text leaves the scanner where the literal does
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

class TemplateScan {
 public:
  TemplateScan(std::string_view text, SqlDialect dialect) : text_(text), scanner_(dialect) {}

  ScannedTemplate Run() {
    for (size_t i = 0; i < text_.size() && !out_.err;) i = text_[i] == '$' ? AtDollar(i) : Plain(i);
    if (out_.err) return std::move(out_);
    if (scanner_.context() == SqlContext::LineComment) {
      pending_ += '\n';
    } else if (scanner_.context() != SqlContext::Code) {
      out_.err = utils::Error::New("SQL模板在引号或注释中结束");
      return std::move(out_);
    }
    Flush();
    return std::move(out_);
  }

 private:
  size_t Plain(size_t i) {
    const bool in_code = scanner_.context() == SqlContext::Code;
    const size_t next = scanner_.Step(text_, i);
    pending_.append(text_.substr(i, next - i));
    after_name_ = in_code && next == i + 1 && IsSqlNameByte(text_[i]);
    return next;
  }

  size_t AtDollar(size_t i) {
    const SqlContext where = scanner_.context();
    const std::optional<size_t> close = MarkerClose(scanner_, text_, i);
    const std::string_view name = close ? text_.substr(i + 1, *close - i - 1) : std::string_view();
    if (scanner_.InComment()) {
      if (IsStructuralMarker(name)) {
        Refuse(utils::Sprintf("标记[$%s$]只能写在SQL代码中", name));
      } else if (IsPlainMarkerName(name)) {
        Refuse(utils::Sprintf("参数[%s]写在注释中", name));
      }
      return Plain(i);
    }
    if (where == SqlContext::Code && after_name_) {
      // "t_$n$": a marker inside a name; "a$b": the "$" is part of the name.
      if (IsPlainMarkerName(name)) Refuse(utils::Sprintf("参数[%s]紧挨着名称, 值不能写在这里", name));
      pending_.push_back('$');
      return i + 1;
    }
    if (i + 1 < text_.size() && text_[i + 1] == '$') {
      Flush();
      out_.pieces.push_back({TemplatePiece::Kind::Stop, "$", where});
      return i + 1;
    }
    if (!close) {
      pending_.push_back('$');
      return i + 1;
    }
    if (IsStructuralMarker(name) && where != SqlContext::Code) {
      Refuse(utils::Sprintf("标记[$%s$]只能写在SQL代码中", name));
      return i + 1;
    }
    const size_t after = *close + 1;
    if (where == SqlContext::Code && after < text_.size() && IsSqlNameByte(text_[after])) {
      Refuse(utils::Sprintf("参数[%s]紧挨着名称, 值不能写在这里", name));
      return i + 1;
    }
    // A literal next to a quote or another value would join it: 'a'$v$ or $u$$v$ with the
    // value 'x' reads as 'a''x'.
    if (where == SqlContext::Code && ((i > 0 && text_[i - 1] == '\'') ||
                                      (after < text_.size() && (text_[after] == '\'' || text_[after] == '$')))) {
      Refuse(utils::Sprintf("参数[%s]紧挨着引号或参数, 值不能写在这里", name));
      return i + 1;
    }
    Flush();
    out_.pieces.push_back({TemplatePiece::Kind::Marker, std::string(name), where});
    after_name_ = false;
    return after;
  }

  void Flush() {
    if (pending_.empty()) return;
    out_.pieces.push_back({TemplatePiece::Kind::Text, std::move(pending_), SqlContext::Code});
    pending_.clear();
  }

  void Refuse(std::string text) {
    if (!out_.err) out_.err = utils::Error::New(std::move(text));
  }

  std::string_view text_;
  SqlScanner scanner_;
  ScannedTemplate out_;
  std::string pending_;     // SQL text not yet in a piece
  bool after_name_ = false;  // in code, the last character read belongs to a name
};

}  // namespace

bool IsSqlNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsStructuralMarker(std::string_view name) {
  return name == "fields" || name == "PAGE" || name == "ORDERBY" || name == "CONDI";
}

ScannedTemplate ScanTemplate(std::string_view text, SqlDialect dialect) {
  const std::string rewritten = SingleQuoteMarkedStrings(text, dialect);
  return TemplateScan(rewritten, dialect).Run();
}

}  // namespace PrjHttpServ
