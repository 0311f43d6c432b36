// ScanTemplate: reads the text of one resource template (a statement, a where rule, a field
// list) once, as one text, in the data source's dialect (dbutils::SqlScanner), and cuts it into
// SQL text and the markers "$name$" with the context each stands in. Values filled in later are
// never scanned again: each is rendered as one literal (or one escaped text, or one plain name)
// for its marker's context, so the text after it reads as the template says.
//
// What the scan refuses (the template's error; a resource holding such a template is not
// loaded):
//   - a template that ends inside a literal, a quoted name or a block comment;
//   - a marker in a comment (a value there is no value, and the text around it would run
//     without it);
//   - a marker in code glued to a name ("t_$n$", "$n$x"), where a value cannot stand, or to a
//     single quote ("'a'$n$"), where its literal would join the other;
//   - a structural marker ("$fields$", "$PAGE$", "$ORDERBY$", "$CONDI$") anywhere but in code.
// A template that ends inside a line comment gets a line break, so that whatever the engine
// appends stands in code. A "$" that follows a name character and does not open a marker is
// part of that name (both databases read "a$b" as one name). Two adjacent "$" are a stop: the
// filling of the remaining markers ends there.
//
// A double-quoted text that holds a marker becomes the same string in single quotes before the
// scan, so its values go in as in '...' on every driver (SQLite reads "..." as a name when one
// matches).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sql_literal.h"
#include "db/sql_scanner.h"
#include "foundation/core/error.h"

namespace PrjHttpServ {

struct TemplatePiece {
  enum class Kind { Text, Marker, Stop };
  Kind kind = Kind::Text;
  std::string text;  // Text: SQL text; Marker: the name; Stop: "$"
  dbutils::SqlContext where = dbutils::SqlContext::Code;  // a marker's context
};

struct ScannedTemplate {
  std::vector<TemplatePiece> pieces;
  utils::Error err;
};

ScannedTemplate ScanTemplate(std::string_view text, dbutils::SqlDialect dialect);

// Whether c is a character of a name as both databases read names: an ASCII letter or digit,
// "_", or a byte of a non-ASCII character.
bool IsSqlNameByte(char c);

// Whether name is that of a marker the engines fill themselves.
bool IsStructuralMarker(std::string_view name);

}  // namespace PrjHttpServ
