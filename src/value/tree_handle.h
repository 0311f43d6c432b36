// Carrying value-tree nodes in a utils::Variant: NodeHandle adapts a ValueRef to
// utils::TreeHandle (a Variant holds it as a utils::TreeRef), and NodeOf gets the node back.
// The "%v" text of a node is its compact JSON (UTF-8 kept, dates as local date texts).
#pragma once

#include <string>

#include "foundation/variant/variant.h"
#include "value/value_cache.h"

namespace qjsvalue {

class NodeHandle final : public utils::TreeHandle {
 public:
  explicit NodeHandle(ValueRef ref) : ref_(std::move(ref)) {}
  const ValueRef& ref() const { return ref_; }
  std::string TextForm() const override;

 private:
  ValueRef ref_;
};

utils::TreeRef MakeTreeRef(ValueRef ref);
// The node a TreeRef carries; empty when it carries none or another kind of tree handle.
ValueRef NodeOf(const utils::TreeRef& tree);

}  // namespace qjsvalue
