// The plain-text error reply and status texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/response_writer.h"

namespace platform::http {

// Answers with status code and the body text + "\n", as "text/plain; charset=utf-8" with
// "X-Content-Type-Options: nosniff"; a Content-Length the handler set before is dropped.
void Error(ResponseWriter& w, std::string_view text, int code);

// Error(w, "404 page not found", 404).
void NotFound(ResponseWriter& w);

// The reason phrase of a status code ("Not Found"); "" for a code it does not know.
std::string_view StatusText(int code);

// "<code> <reason>", the body of the replies the server writes by itself ("413 Request Entity
// Too Large").
std::string StatusLine(int code);

}  // namespace platform::http
