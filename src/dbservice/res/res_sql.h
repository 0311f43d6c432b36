// ResSql: a resource statement while its markers are being filled.
//
// A statement is a sequence of pieces: SQL text, markers "$name$" with the place each stands
// in (ScanTemplate), values bound in place of filled markers, and stops ("$$"). Template text is
// scanned once, as one text, when it enters (AppendTemplate); inserted text (built conditions,
// windows) is never searched for markers, and a value never becomes text at all: a filled marker
// is one bound parameter of the statement (Bound). So no value can change what the statement
// says, and a value that holds "$x$" stays that text.
//
// What a marker's value is bound as (ParamValue):
//   a value in code       an integer text (an optional "-" and digits) that fits 64 bits as that
//                         integer, a decimal text ("-", digits, "." and digits) of at most 15
//                         digits as that double (so "LIMIT $n$" and "id > $n$" compare numbers,
//                         as the text always has); anything else as its text
//   a part of a literal   its text
//   a direction           only ASC or DESC (any case), written as that word; any other value is
//                         refused
// A refused value, or a template the scan refused, leaves the statement with an error (Err),
// which the caller reports instead of running the statement.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/bound_sql.h"
#include "db/sql_scanner.h"
#include "dbservice/res/res_template.h"
#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace PrjHttpServ {

// The bound form of a value's text for a marker in code (see above).
utils::Variant ParamValue(std::string_view text);

class ResSql {
 public:
  explicit ResSql(dbutils::SqlReading reading = {}) : reading_(reading) {}
  explicit ResSql(std::string_view templ, dbutils::SqlReading reading = {}) : reading_(reading) {
    AppendTemplate(templ);
  }
  static ResSql Inserted(std::string_view text) { return ResSql().AppendInserted(text); }
  static ResSql InsertedBound(const dbutils::BoundSql& stmt) { return ResSql().AppendBound(stmt); }

  // Scans text as a template of its own (it starts in code) and appends its pieces.
  ResSql& AppendTemplate(std::string_view text);
  ResSql& AppendInserted(std::string_view text);
  // Text of the engine's own with its bound values (a window, say).
  ResSql& AppendBound(const dbutils::BoundSql& stmt);
  // The other's pieces, and its error when this has none.
  ResSql& Append(const ResSql& other);

  // Binds the value text to every marker "$name$".
  void FillParam(std::string_view name, std::string_view value_text);
  // Replaces every marker (the whole text, "$PAGE$" say) by the pieces of replacement.
  void ReplaceMarker(std::string_view marker, const ResSql& replacement);
  // One pass over the markers from the start: each is bound to value_of(name), or removed when
  // it gives nothing; each name is asked once. A stop ("$$") ends the pass and leaves the rest
  // as it is. Returns the names that had no value, in order.
  std::vector<std::string> FillRemaining(
      const std::function<std::optional<std::string>(std::string_view name)>& value_of);

  bool Empty() const;
  // The statement as it runs: placeholders and their values (a marker still unfilled stays
  // "$name$" in the text).
  dbutils::BoundSql Bound() const;
  // Bound() as a trace shows it (BoundSql::Display).
  std::string Display() const { return Bound().Display(reading_.dialect); }
  // The error of the template, or of the first value that cannot stand where its marker stands.
  const utils::Error& Err() const { return err_; }
  const dbutils::SqlReading& reading() const { return reading_; }

 private:
  struct Piece {
    Piece(TemplatePiece::Kind k, std::string t, TemplatePiece::Place p = TemplatePiece::Place::Value)
        : kind(k), text(std::move(t)), place(p) {}
    explicit Piece(utils::Variant v) : bound(true), value(std::move(v)) {}
    TemplatePiece::Kind kind = TemplatePiece::Kind::Text;
    std::string text;  // SQL text, a marker's name, or "$" of a stop
    TemplatePiece::Place place = TemplatePiece::Place::Value;
    bool bound = false;  // a filled marker: value is its parameter
    utils::Variant value;
  };

  void Refuse(utils::Error err);
  // The value in place of the marker at index i; a refusal leaves it out.
  void Render(size_t i, std::string_view value_text);
  // Removes the marker at index i; in code a blank stays when the text on both sides would
  // otherwise join into one token ("-" and "-", a name and a name).
  void Remove(size_t i);

  dbutils::SqlReading reading_;
  std::vector<Piece> pieces_;
  utils::Error err_;
};

}  // namespace PrjHttpServ
