// WriteLogDiagnostic: a line about the logging itself (a full queue, a log file that cannot be
// written) for standard error, written only if standard error takes it at once. A console that
// has stalled must not hold up the threads that log or write files; such a line is worth less
// than the logging it is about, and is dropped then. Returns whether the whole text was written.
#pragma once

#include <string_view>

namespace utils {

bool WriteLogDiagnostic(std::string_view text);

}  // namespace utils
