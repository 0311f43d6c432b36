// dbutils::AssignObjFromRec: copies a query row into the fields of a record (a utils::RecordRef
// of a type declared with PLG_RECORD). A field's column is its tag "field", else its tag "id",
// else its own name, matched exactly against the column names; a field without a column keeps
// its value, and so do hidden fields.
//
// By the field's kind: signed integers (8 to 64 bits; C++ int is the 32-bit kind) take AsInt64
// cut to their width, 32-bit unsigned ones AsInt64 cut to 32 bits, floats AsFloat64, texts
// AsString, times AsDateTime (the zero time by default). A field of any other kind keeps its
// value and "unkown type:<type>" is written to standard error (no line end).
#pragma once

#include <string>
#include <vector>

#include "db/sql_value.h"
#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace dbutils {

// Fails with "obj必须为结构体指针" when obj is not a record reference.
utils::Error AssignObjFromRec(const utils::Variant& obj, const SqlRow& row, const std::vector<std::string>& columns);

}  // namespace dbutils
