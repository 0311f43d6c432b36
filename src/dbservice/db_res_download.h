// Downloading a resource file. The file is data: the plug-ins only ever read it as JSON.
#pragma once

#include <string>

#include "foundation/core/error.h"
#include "foundation/files/write_gate.h"

namespace PrjHttpServ {

// GET of url (plain http, the client's default limits). The file at path is replaced only by a
// good resource document: a transport error, a reply that is not 2xx (its status line, "500
// Internal Server Error"), a body that is not JSON or holds no resource definition
// (CountDBResDefinitions), or a failed write is returned and leaves the file as it was. The body is written to a temporary file in the same folder, checked and
// renamed over path (0666 before the mask), so a reader never sees half a file either. The
// write passes the write gate with own, the plug-in's registration of path: a path that leads
// to another of the host's files (through a link too) or has a second hard link is refused
// before anything is fetched.
utils::Error DownResFromServ(const std::string& url, const std::string& path, const utils::KeptFile* own);

}  // namespace PrjHttpServ
