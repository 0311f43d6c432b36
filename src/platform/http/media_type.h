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

namespace platform::http {

struct MediaType {
  std::string type;
  std::map<std::string, std::string> params;
};

// "" and fills out, or the error ("mime: invalid media parameter").
std::string ParseMediaType(std::string_view value, MediaType& out);

// Whether a Content-Type value says the body is JSON: it parses, and its type is
// "application/json" or has a subtype ending in "+json" ("application/ld+json"), in any case and
// with any parameters ("application/json; charset=utf-8"). The one test of every door that reads
// a JSON body: a value that merely holds "json" somewhere ("text/plain; a=json") is no JSON, so
// that a page on another site, which can send text/plain but not application/json without the
// host's consent, cannot get a body read as JSON.
bool IsJSONMediaType(std::string_view content_type);

}  // namespace platform::http
