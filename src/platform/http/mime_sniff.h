// Content sniffing by the WHATWG MIME Sniffing Standard: the type of a resource decided from
// its first bytes, for a file whose name says nothing. Checked in the
// standard's order: HTML tags and XML (after leading white space), PDF and PostScript, UTF
// byte-order marks, images, audio and video (MP4 by its "ftyp" box), fonts, archives and
// WebAssembly; then text when no binary byte occurs, else "application/octet-stream".
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::http {

// The bytes looked at; more are ignored.
inline constexpr size_t kSniffLen = 512;

std::string_view DetectContentType(std::string_view data);

}  // namespace platform::http
