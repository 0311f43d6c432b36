// The YAML subset reader of the value tree (QjValue::LoadFromYaml; there is no writer).
//
// The subset is block YAML as writers such as PyYAML put it out by default, read as YAML reads it:
// - block mappings ("key: value") and block sequences ("- item") nested by indentation with
//   spaces; a sequence may stand at the column of the key it belongs to ("key:" then "- a" lines
//   below it at the same column); an item may open a mapping or a sequence on its own line
//   ("- name: x", "- - a");
// - plain scalars, resolved as YAML 1.1 does: null (~, null), booleans (true/false, yes/no,
//   on/off in their three casings), integers (decimal, 0x, 0o-style leading 0, 0b, base 60) and
//   floats (1.5, 1.0e+20, .inf, -.inf, .nan) as 64-bit floats (an integer from 2^53 up that fits
//   64 bits as a 64-bit integer, which keeps it exactly), everything else text; a plain
//   scalar may go on over deeper lines, joined by a space;
// - single- and double-quoted scalars on one line (with their escapes), always text;
// - the empty flow collections [] and {};
// - comments from a # at the start of a line or after a blank to the end of the line;
// - anchors (&name), aliases (*name, a copy of the anchored node as it is when the alias is read)
//   and the merge key ("<<: *name", the members of an anchored mapping appended);
// - a "---" line before the document and a "..." line after it.
// Keys are text, never resolved; a key that repeats gives the earlier member the later value in
// its place (found through an index of the keys, so that maps are read in linear time). A key or
// item without a value on its line holds null unless deeper lines give it a collection.
//
// Anything else is refused, never read as another tree: flow collections with content, block
// scalars (| and >), tags, complex keys, quoted scalars over several lines, tabs as indentation,
// a value with a mapping indicator in it, an entry whose indentation belongs to no open
// collection, an alias of an unknown anchor or of a collection still being read, a second
// document, a document that is a bare scalar. Errors read "无效的Yaml格式：%s" with the offending
// line from its first non-blank character; the node keeps what was read before that line.
//
// A text that is empty or blank leaves the node cleared with its kind; otherwise the node becomes
// an array when its document is a sequence, else an object.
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
