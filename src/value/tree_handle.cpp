#include "value/tree_handle.h"

#include "value/json_writer.h"

namespace qjsvalue {

std::string NodeHandle::TextForm() const {
  std::string out;
  // The UTF-8 style writes keys and raw strings as stored, so writing changes nothing.
  Value2Json(ref_.get(), EscapeUtf8, false, out);
  return out;
}

utils::TreeRef MakeTreeRef(ValueRef ref) { return std::make_shared<NodeHandle>(std::move(ref)); }

ValueRef NodeOf(const utils::TreeRef& tree) {
  const auto* h = dynamic_cast<const NodeHandle*>(tree.get());
  return h ? h->ref() : ValueRef();
}

}  // namespace qjsvalue
