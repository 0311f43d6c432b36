// Handlers and the process-wide wrapper around every handler call.
//
// A Handler answers one request; servers call handlers concurrently, one call per connection
// thread. SetHandlerWrapper installs a function that every server calls in place of each
// handler call, with the request and the call itself, so the host can add its panic dump
// around handlers (it may catch, or let an exception go on to the server, which answers 500
// when nothing has been sent yet).
#pragma once

#include <functional>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

using Handler = std::function<void(ResponseWriter&, Request&)>;
using HandlerWrapper = std::function<void(Request&, const std::function<void()>& call)>;

// Installs wrapper for every later handler call of every server; an empty one removes it.
void SetHandlerWrapper(HandlerWrapper wrapper);

// Calls handler with w and r through the installed wrapper, if any.
void CallHandler(const Handler& handler, ResponseWriter& w, Request& r);

}  // namespace platform::http
