// Texts of driver values: the text form of a value, a kind name for error texts, and the
// reading of SQL date-time texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/sqldb/value.h"

namespace platform::sqldb::internal {

// Texts and byte strings as they are, numbers in decimal (doubles in their shortest form),
// booleans "true" / "false", date-times "2006-01-02 15:04:05" with a fraction when not zero,
// NULL the empty text.
std::string ValueText(const Value& v);
std::string ValueTypeName(const Value& v);
std::string DateTimeText(const DateTime& t);
// YYYY-MM-DD, optionally followed by " " or "T" and hh:mm:ss and a fraction of up to nine digits.
bool ParseDateTime(std::string_view s, DateTime& out);

}  // namespace platform::sqldb::internal
