// The content type registered for a file extension. The table is built in (a device has no
// system MIME database to rely on): the web's own types, text, images, audio and video, fonts
// and archives. Text types carry "; charset=utf-8".
#pragma once

#include <string_view>

namespace platform::http {

// ext with its dot (".html"), compared without regard to ASCII case; "" for an extension the
// table does not hold.
std::string_view TypeByExtension(std::string_view ext);

// The extension of a file name: from the last "." of its last "/" element on; "" without one.
std::string_view FileExtension(std::string_view name);

}  // namespace platform::http
