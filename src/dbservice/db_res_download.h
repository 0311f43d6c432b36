// Downloading a resource file. The file is data: the plug-ins only ever read it as JSON.
#pragma once

#include <string>

#include "foundation/error.h"

namespace PrjHttpServ {

// GET of url (plain http, the client's default limits). A transport error is returned; a reply
// of 404 or 503 gives its status line ("404 Not Found") and leaves the file alone; any other
// reply's body is written to path (created or truncated, 0666 before the mask).
utils::Error DownResFromServ(const std::string& url, const std::string& path);

}  // namespace PrjHttpServ
