// Fuzzes the YAML subset reader. Every text must load without a crash into a tree no deeper than
// the reader's limit, the same way twice (the parser pool must leave nothing behind), and any
// refusal must come with a message; the tree must be writable as JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "value/json_writer.h"
#include "value/value_cache.h"
#include "value/yaml_reader.h"

namespace {

using namespace qjsvalue;

[[noreturn]] void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

int Depth(QjValue* root) {
  int deepest = 0;
  std::vector<std::pair<QjValue*, int>> todo{{root, 0}};
  while (!todo.empty()) {
    auto [n, d] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, d);
    if (n->Type() == KindObject)
      for (const strkv& m : n->Members())
        if (m.V) todo.emplace_back(m.V, d + 1);
    if (n->Type() == KindArray)
      for (QjValue* e : n->Elements())
        if (e) todo.emplace_back(e, d + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ValueRef first = NodeFrom(nullptr, KindObject);
  const utils::Error err = first->LoadFromYaml(text);
  if (err && err.Text().empty()) Fail("an error without a message", text);
  if (Depth(first.get()) > kMaxYamlDepth) Fail("a tree deeper than the limit", text);
  ValueRef second = NodeFrom(nullptr, KindObject);
  const utils::Error again = second->LoadFromYaml(text);
  if (again.Ok() != err.Ok() || (err && err.Text() != again.Text())) Fail("two loads end differently", text);
  std::string a, b;
  Value2Json(first.get(), EscapeUtf8, true, a);
  Value2Json(second.get(), EscapeUtf8, true, b);
  if (a != b) Fail("two loads give different trees", text);
  return 0;
}
