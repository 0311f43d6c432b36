// ScanTemplate: reads the text of one resource template (a statement, a where rule, a field
// list) once, as one text, as the session that runs it reads it (dbutils::SqlScanner), and cuts
// it into SQL text and the markers "$name$". Each marker becomes one bound parameter when it is
// filled (ResSql); no value ever becomes part of the text. Where a marker stands decides its
// place:
//   - in code: a value (TemplatePiece::Place::Value);
//   - inside a quoted string literal ('%$n$%', and "..." where the session reads it as a string
//     or SQLite may): the literal becomes its pieces joined to the parameter in the dialect,
//     CONCAT('%', ?, '%') for MariaDB and ('%' || ? || '%') for SQLite, and the value is bound
//     as a text (Place::Text);
//   - in an ORDER BY, after the item it orders: a direction, which takes only ASC or DESC
//     (Place::Direction);
//   - in a plain comment (# or -- to the line end, /* */): comment text, no marker at all.
// What the scan refuses (the template's error; a resource holding such a template is not
// loaded):
//   - a template that ends inside a literal, a quoted name or a block comment;
//   - a marker inside a versioned comment (/*! */, /*M! */): the server may run that text or
//     skip it, and it ends at the first "*/" even inside quotes;
//   - a marker where a name stands: inside `...`, [...] or a "..." name, next to a ".", right
//     after FROM, JOIN, INTO, UPDATE or TABLE, and glued to a name ("t_$n$", "$n$x");
//   - a marker glued to a quote or to another marker ("'a'$n$", "$u$$v$"), and one in a quoted
//     literal that has a prefix (N'..', _utf8'..', X'..');
//   - a structural marker ("$fields$", "$PAGE$", "$ORDERBY$", "$CONDI$") anywhere but in code.
// A template that ends inside a line comment gets a line break, so that whatever the engine
// appends stands in code. A "$" that follows a name character and does not open a marker is
// part of that name (both databases read "a$b" as one name). Two adjacent "$" in code are a
// stop: the filling of the remaining markers ends there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sql_scanner.h"
#include "foundation/core/error.h"

namespace PrjHttpServ {

struct TemplatePiece {
  enum class Kind { Text, Marker, Stop };
  enum class Place { Value, Text, Direction };
  Kind kind = Kind::Text;
  std::string text;  // Text: SQL text; Marker: the name; Stop: "$"
  Place place = Place::Value;  // a marker's place
};

struct ScannedTemplate {
  std::vector<TemplatePiece> pieces;
  utils::Error err;
};

ScannedTemplate ScanTemplate(std::string_view text, const dbutils::SqlReading& reading);

// Whether c is a character of a name as both databases read names: an ASCII letter or digit,
// "_", or a byte of a non-ASCII character.
bool IsSqlNameByte(char c);

// Whether name is that of a marker the engines fill themselves.
bool IsStructuralMarker(std::string_view name);

}  // namespace PrjHttpServ
