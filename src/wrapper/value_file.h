// Writing a node to a JSON file. The text goes to a new file beside the target, which then
// replaces the target in one rename: a failed write, flush or close is reported and leaves the
// old file as it was, never a half-written one.
#pragma once

#include <string>

#include "foundation/core/error.h"
#include "value/qj_value.h"

namespace wrapper {

// bom: the UTF-8 byte-order mark first; escape: non-ASCII as \u escapes (else UTF-8 kept);
// indent: the indented form (else compact). Dates as /Date(ms)/. A new file gets permission
// 0666 less the process's mask; a replaced file keeps its permission bits.
utils::Error Value2File(qjsvalue::QjValue* node, const std::string& path, bool bom, bool escape, bool indent);

}  // namespace wrapper
