// dbutils::DecimalText: a number that reaches SQL as the exact decimal text it arrived in. A
// JSON number with more significant digits than a double keeps, or beyond a double's range
// (an integer of more than 64 bits, a DECIMAL(65,30) value), is kept by the value tree as its
// text (QjValue::NumberText); a record member of that kind becomes a DecimalText instead of a
// rounded double, and SqlLiteral writes its digits as they are. The text is always a number in
// the reader's syntax (sign, digits, point, exponent), never anything else.
//
// ColumnValueOf is the one conversion of a record member into the value of its column, for
// every write (record members, fixed members, defaults, restored rows) and every key.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/object.h"
#include "foundation/text/stringer.h"
#include "foundation/variant/variant.h"
#include "wrapper/super_value.h"

namespace dbutils {

class DecimalText final : public utils::Object, public utils::IStringer {
 public:
  explicit DecimalText(std::string text) : text_(std::move(text)) {}
  std::string String() const override { return text_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The decimal text a value holds, or null when it is no DecimalText.
const DecimalText* DecimalOf(const utils::Variant& v);

// The value of a member for its column: a finite number the value tree keeps as its text becomes
// a DecimalText, any other member its plain value (SuperValue::Variant).
utils::Variant ColumnValueOf(const wrapper::SuperValue& v);

}  // namespace dbutils
