#include "db/decimal_text.h"

#include <cmath>
#include <memory>

namespace dbutils {

const DecimalText* DecimalOf(const utils::Variant& v) {
  const auto* obj = v.Get<utils::ObjectRef>();
  return obj == nullptr ? nullptr : utils::As<DecimalText>(*obj);
}

utils::Variant ColumnValueOf(const wrapper::SuperValue& v) {
  const qjsvalue::QjValue* node = v.val();
  const std::string_view text = node != nullptr ? node->NumberText() : std::string_view();
  // Beyond a double's range a number has no literal: it stays the infinite double that
  // CheckWritable refuses.
  if (!text.empty() && std::isfinite(node->DoubleV())) return utils::Variant(std::make_shared<DecimalText>(std::string(text)));
  return v.Variant();
}

}  // namespace dbutils
