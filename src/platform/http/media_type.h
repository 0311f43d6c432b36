// Media types and dispositions with parameters, as header fields such as Content-Type
// ("multipart/form-data; boundary=x") and Content-Disposition ("form-data; name="a"") carry them
// (RFC 2045, RFC 2183, with the extended values and continuations of RFC 2231).
//
// The type is lower-cased and must be a token, optionally "/" and a second token. Parameter
// names are lower-cased; a value is a token or a quoted string, in which a backslash escapes a
// special character and is kept as it is before any other (some clients send Windows paths
// unescaped). "name*=utf-8''%e4%b8%ad" and numbered continuations ("name*0", "name*1*") are
// decoded for the charsets UTF-8 and US-ASCII and then stand for "name"; others are dropped.
// A repeated parameter with a different value, or a parameter that does not parse, is an
// error; a trailing ";" is not.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/os/error.h"

namespace platform::http {

struct MediaType {
  std::string type;
  std::map<std::string, std::string> params;
};

// Fills out, or fails with kInvalidInput ("mime: invalid media parameter").
os::Error ParseMediaType(std::string_view value, MediaType& out);

// Whether a Content-Type value says the body is JSON: its essence (type/subtype, parameters and
// surrounding blanks left out, lower-cased, as a browser reads it) holds "json" ("text/json",
// "application/x-json", "application/ld+json; charset=utf-8"), unless the essence is one that a
// browser sends cross-site without a preflight (text/plain, multipart/form-data,
// application/x-www-form-urlencoded), whatever its parameters say ("text/plain; a=json"). The
// one test of every door that reads a JSON body.
bool IsJSONMediaType(std::string_view content_type);

}  // namespace platform::http
