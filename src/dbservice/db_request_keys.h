// Reading the keys of a database request that both plug-ins share: the resource path, the
// single-row key and the arguments and record given in the URL ("args.<name>", "data.<name>").
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "http/http_rec.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

// The path below base cut into (resource id, operation): base and one leading "/" removed, the
// rest split at its first "/" (the operation keeps it). No "/" gives an empty resource id.
std::pair<std::string, std::string> CutResourcePath(std::string_view path, std::string_view base);

// "__single": "true", "1" or "是" in any case ask for "data"; any other text names the key.
std::string SingleKeyName(std::string_view single);
// A single-row key names nested objects of the reply, one per "."; with the row's fields below
// them, the reply must stay within the value tree's nesting limit, or writing it would exhaust
// a thread's stack. The error for a deeper key ("__single路径嵌套层数超过%d").
utils::Error CheckSingleKeyDepth(std::string_view single);

// Every URL parameter named prefix "." name sets target's member name (the text after the first
// ".") to the parameter's first value.
void CopyURLParams(const PrjHttpUtils::HttpRec& rec, std::string_view prefix, wrapper::SuperValue target);

// When the request names no "__datasource" (body or URL) and def is not empty, the body gets it.
void DefaultDataSource(PrjHttpUtils::HttpRec& rec, const std::string& def);

}  // namespace PrjHttpServ
