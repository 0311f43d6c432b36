// The formatting of message texts with a hook on the arguments' texts, for the one place that
// builds log messages (foundation/log/log_message.h): the hook is called after each argument's text
// was appended to out, with the offset where that text begins, so that the caller can treat the
// arguments' texts apart from the format's own. Without a hook these are SprintfAppend and
// SprintValuesAppend.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/variant/variant.h"

namespace utils {

using ArgTextHook = void (*)(std::string& out, size_t from);

void SprintfAppendHooked(std::string& out, std::string_view format, std::span<const Variant> args, ArgTextHook hook);
void SprintValuesAppendHooked(std::string& out, std::span<const Variant> values, ArgTextHook hook);

}  // namespace utils
