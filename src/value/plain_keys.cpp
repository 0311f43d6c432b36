#include "value/plain_keys.h"

#include <cstdint>

#include "value/number_parse.h"

namespace qjsvalue {

void MarkPlainKeys(QjValue* n) {
  if (n != nullptr && n->Type() == KindObject) n->fobject().UnEscapestrs();
}

void ObjectForPlainKey(QjValue* n, std::string_view key) {
  if (n->Type() == KindObject || n->IsShared()) return;
  int64_t index = 0;
  if (n->Type() == KindArray && QjCommonLib::TryParseInt64(key, index) && index != -1) return;
  n->Reset(KindObject);
  MarkPlainKeys(n);
}

}  // namespace qjsvalue
