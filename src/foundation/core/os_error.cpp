#include "foundation/core/os_error.h"

#include <cctype>
#include <cstring>

namespace utils {

std::string ErrnoText(int errnum) {
  char buf[256];
  // GNU strerror_r: returns a pointer to the text, which may or may not be buf.
  std::string text = strerror_r(errnum, buf, sizeof buf);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text.append(" ").append(path).append(": ").append(ErrnoText(errnum));
  return Error::New(std::move(text));
}

Error LinkError(std::string_view op, std::string_view from, std::string_view to, int errnum) {
  std::string text(op);
  text.append(" ").append(from).append(" ").append(to).append(": ").append(ErrnoText(errnum));
  return Error::New(std::move(text));
}

}  // namespace utils
