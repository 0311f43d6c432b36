// ResSql: a resource statement while its markers are being filled.
//
// A statement is a sequence of pieces: SQL text, markers "$name$" with the context each stands
// in, and stops ("$$"). Template text is scanned once, as one text, when it enters
// (ScanTemplate); inserted text (rendered values, built conditions, windows) is never searched
// for markers. So a value that holds "$x$" stays that text and can never pull another parameter
// in, and the context of every marker is the one the database reads it in, whatever values go
// in before it.
//
// Every parameter value enters as SQL text rendered by RenderParam for its context:
//   code               a plain number as it is (a negative one in parentheses, so that it can
//                      never form "--" with a "-" before it); anything else one quoted literal
//   '...'              the text escaped for the quote, without quotes of its own
//   "..."              (MySQL only; see ScanTemplate) the text escaped for the double quote
//   `...`, [...]       a plain name (letters, digits, "_") as it is; any other value is refused
// A refused value, or a template the scan refused, leaves the statement with an error (Err),
// which the caller reports instead of running the statement.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_literal.h"
#include "db/sql_scanner.h"
#include "dbservice/res_template.h"
#include "foundation/core/error.h"

namespace PrjHttpServ {

// The SQL text a parameter value's text becomes where the marker stands (see above); the error
// for a value that cannot stand there.
utils::Result<std::string> RenderParam(std::string_view name, std::string_view text, dbutils::SqlContext where,
                                       dbutils::SqlDialect dialect);

class ResSql {
 public:
  explicit ResSql(dbutils::SqlDialect dialect = dbutils::SqlDialect::MySQL) : dialect_(dialect) {}
  explicit ResSql(std::string_view templ, dbutils::SqlDialect dialect = dbutils::SqlDialect::MySQL)
      : dialect_(dialect) {
    AppendTemplate(templ);
  }
  static ResSql Inserted(std::string_view text) { return ResSql().AppendInserted(text); }

  // Scans text as a template of its own (it starts in code) and appends its pieces.
  ResSql& AppendTemplate(std::string_view text);
  ResSql& AppendInserted(std::string_view text);
  // The other's pieces, and its error when this has none.
  ResSql& Append(const ResSql& other);

  // Fills every marker "$name$" with the rendered value text.
  void FillParam(std::string_view name, std::string_view value_text);
  // Replaces every marker (the whole text, "$PAGE$" say) by the pieces of replacement.
  void ReplaceMarker(std::string_view marker, const ResSql& replacement);
  // One pass over the markers from the start: each is filled with the rendered
  // value_of(name), or removed when it gives nothing; each name is asked once. A stop ("$$")
  // ends the pass and leaves the rest as it is. Returns the names that had no value, in order.
  std::vector<std::string> FillRemaining(
      const std::function<std::optional<std::string>(std::string_view name)>& value_of);

  bool Empty() const;
  std::string Text() const;
  // The template's error, or the first value that could not be rendered where its marker stands.
  const utils::Error& Err() const { return err_; }
  dbutils::SqlDialect dialect() const { return dialect_; }

 private:
  void Refuse(utils::Error err);
  // The rendered value in place of the marker at index i; a refusal leaves it out.
  void Render(size_t i, std::string_view value_text);
  // Removes the marker at index i; in code a blank stays when the text on both sides would
  // otherwise join into one token ("-" and "-", a name and a name).
  void Remove(size_t i);

  dbutils::SqlDialect dialect_;
  std::vector<TemplatePiece> pieces_;
  utils::Error err_;
};

}  // namespace PrjHttpServ
