// The YAML subset reader of the value tree (QjValue::LoadFromYaml; there is no writer).
//
// The subset, line by line: block mappings ("key: value") and block sequences ("- item") nested
// by indentation with spaces (a tab is text, not indentation); comments from # to the end of the
// line (a # anywhere cuts the line, even inside quotes); plain scalars typed as true, false,
// 64-bit floats (every number, integers too) or text kept as written (quotes included); flow
// collections in brackets or braces read as empty texts; anchors (&name), aliases (*name) and the
// merge key ("<<: *name"). An alias copies the anchored node as it is when the alias is read.
// Keys are plain text. Everything else of YAML is read by the same line rules.
//
// A text that is empty or blank leaves the node cleared with its kind; otherwise the node becomes
// an array when the text begins with a dash, else an object. Errors read "无效的Yaml格式：%s" with
// the offending text; the node keeps what was read before the failing line.
//
// Limits that keep hostile texts from exhausting the process: nodes nested deeper than 512 are
// refused with "Yaml嵌套层数超过512"; aliases and merges together may copy at most 100000 nodes
// per text, beyond that "Yaml别名展开超过100000个节点" (a few lines of aliases of aliases would
// otherwise grow the tree exponentially).
#pragma once

#include <cstddef>

namespace qjsvalue {

inline constexpr int kMaxYamlDepth = 512;
inline constexpr size_t kMaxYamlAliasNodes = 100000;

}  // namespace qjsvalue
