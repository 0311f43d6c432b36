// The reader of the host's JSON dialect.
//
// The dialect: only blank, tab, CR and LF separate tokens; strings and keys are kept as written
// (KindRawString, escapes resolved on first use); a string "Date(N)" or "/Date(N)/" becomes a
// date-time node; a number with a point, an exponent or too many digits for 64 bits becomes a
// double, any other number an integer; true, false, null, nan and inf (any case, optional sign,
// except that a word beginning with a lower-case n must be null or nan) are the shared nodes,
// except -inf: the Inf node has no sign, so a negative infinity is a double node holding it.
// Literal words are recognised by their letters alone; what follows is the grammar's next step.
//
// Errors carry the texts the system shows: "解析在数据%s处发生错误：%s" with up to 32 bytes of
// the input where the error was found and the text of one of nine error types, or the plain
// "无效的Json格式" for a value that starts with no valid byte, a misspelled literal or a number
// token that is no number. Containers nested deeper than 512 levels are refused with
// "Json嵌套层数超过512" instead of exhausting the stack; the reader does not recurse.
//
// Every document lives in an arena of its own, taken from the pool; the returned handle keeps
// it alive. A tree never refers into the caller's bytes: each text is copied into the arena,
// share or not (only the texts: a document of numbers its doubles keep holds no copy of its
// input), or refers into a buffer handed over, which the arena then keeps. A decimal number that
// its double does not keep (QjCommonLib::DoubleKeepsNumber) keeps its text (QjValue::NumberText);
// at the first such number the rest of the input is copied into the arena once, and the texts
// from there on refer into that copy, so a document of many such numbers costs one copy of its
// input, not one per number. From there on (and in a buffer handed over) every number of more
// than 15 significant digits refers to its text, and NumberText decides whether the double keeps
// it when it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "value/value_cache.h"

namespace qjsvalue {

using JsonErrType = uint8_t;

// The text of an error type: "缺少对象的结束返回符}" ... ; 8 and unknown types "未知的错误".
std::string_view JsonErrTypeText(JsonErrType type);

// A reader error with the input it was found at.
struct ErrorParseJson {
  JsonErrType Type = 0;
  int64_t InvalidIndex = 0;  // position in the input where the window starts
  std::string parseB;        // the window: up to 32 bytes of the recorded input from there

  std::string Error() const;
};

inline constexpr int kMaxJsonDepth = 512;

// Whether the JSON text may hold more than limit values, told from its bytes without reading it:
// every value after the first of a container follows a comma, so commas and containers outside
// strings bound the count. A tree costs some 100 bytes a value, so a reply of a few megabytes of
// "0," would otherwise take hundreds of megabytes to read.
bool JsonMayHoldMoreValuesThan(std::string_view json, size_t limit);

struct JsonResult {
  ValueRef value;
  utils::Error err;
  int64_t err_offset = -1;  // with err from the reader: the byte offset where reading stopped
};

// use_arena and share are kept for the callers' sake: every document gets a pooled arena of its
// own, and the texts are copied into it.
JsonResult NewValueFromJson(std::string_view json, bool use_arena, bool share);
// Reads a buffer the arena keeps alive; the texts refer into it without copying.
JsonResult NewValueFromJson(std::shared_ptr<const std::string> json, bool use_arena);
// Reads a whole file (a leading UTF-8 byte-order mark is skipped); file errors are returned.
JsonResult NewValueFromJsonFile(const std::string& path, bool use_arena);

}  // namespace qjsvalue
