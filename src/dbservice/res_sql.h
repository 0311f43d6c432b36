// ResSql: a resource statement while its markers are being filled.
//
// A statement is a sequence of pieces: template text (from the resource's configuration), in
// which markers "$name$" are found, and inserted text (rendered values, built conditions,
// windows), which no later step searches again. So a value that holds "$x$" stays that text and
// can never pull another parameter in.
//
// Where a marker stands is decided by one pass of dbutils::SqlScanner over the whole statement
// in the data source's dialect, so quotes, escapes and comments are read as the database reads
// them. A marker's name never crosses a context boundary; a marker in a comment is no marker.
// Every parameter value enters as SQL text rendered by RenderParam for its context:
//   code               a plain number as it is (a negative one in parentheses, so that it can
//                      never form "--" with a "-" before it); anything else one quoted literal
//   '...'              the text escaped for the quote, without quotes of its own
//   "..."              a double-quoted text that holds a marker is first rewritten as the same
//                      string in single quotes, so its values go in as in '...': no driver and
//                      no sql_mode can read them as a name (SQLite, ANSI_QUOTES)
//   `...`              a plain name (letters, digits, "_") as it is; any other value is refused
// A refused value leaves the marker out and records the error (Err), which the caller reports
// instead of running the statement.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_literal.h"
#include "db/sql_scanner.h"
#include "foundation/error.h"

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

  ResSql& AppendTemplate(std::string_view text);
  ResSql& AppendInserted(std::string_view text);
  // The other's pieces, and its error when this has none.
  ResSql& Append(const ResSql& other);

  // Fills every marker "$name$" of the template text with the rendered value text.
  void FillParam(std::string_view name, std::string_view value_text);
  // Replaces every marker (the whole text, "$PAGE$" say) of the template text by the pieces of
  // replacement.
  void ReplaceMarker(std::string_view marker, const ResSql& replacement);
  // One pass over the template text from its start: each "$name$" is filled with the rendered
  // value_of(name), or removed when it gives nothing; each name is asked once. A "$" without a
  // second one, or two adjacent "$", ends the pass and leaves the rest as it is. With render
  // false the text is no SQL but one value (a default of a written record): every marker counts
  // and values go in as plain text. Returns the names that had no value, in order.
  std::vector<std::string> FillRemaining(
      const std::function<std::optional<std::string>(std::string_view name)>& value_of, bool render = true);

  bool Empty() const;
  std::string Text() const;
  // The first value that could not be rendered where its marker stands.
  const utils::Error& Err() const { return err_; }
  dbutils::SqlDialect dialect() const { return dialect_; }

 private:
  struct Piece {
    std::string text;
    bool templ;
  };
  // What a marker became: kept as template text, replaced by what the callback appended to the
  // new statement, or the end of the pass (the rest of the statement is copied as it is).
  enum class MarkerAction { Keep, Replaced, Stop };
  using MarkerFn = std::function<MarkerAction(std::string_view name, dbutils::SqlContext where, ResSql& out)>;
  // Rebuilds the pieces in one scan: each marker of the template text goes to fn. With
  // stop_at_lone_dollar, a "$" without a partner, or "$$", ends the pass (FillRemaining).
  // Without scan_context every "$name$" is a marker and the context is always code.
  void Rebuild(const MarkerFn& fn, bool stop_at_lone_dollar, bool scan_context = true);
  void Refuse(utils::Error err);
  // Rewrites each double-quoted text of the template pieces that holds a "$" as a single-quoted
  // literal of the same string (see the header comment).
  void SingleQuoteMarkedStrings();

  dbutils::SqlDialect dialect_;
  std::vector<Piece> pieces_;
  utils::Error err_;
};

}  // namespace PrjHttpServ
