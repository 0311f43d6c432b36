#include "runtime/log/log_diagnostic.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace utils {

bool WriteLogDiagnostic(std::string_view text) {
  while (!text.empty()) {
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return false;
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace utils
