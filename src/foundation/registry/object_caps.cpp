#include "foundation/registry/object_caps.h"

namespace utils {

std::pair<bool, Error> TrySetConfig(const ObjectRef& obj, const Variant& conf) {
  IConfigSet* cs = As<IConfigSet>(obj);
  if (cs == nullptr) return {false, Error()};
  return {true, cs->SetConfig(conf)};
}

NotifyResult TryObjectNotify(const ObjectRef& obj, const Variant& sender, int code, const Variant& data) {
  IObjectNotify* n = As<IObjectNotify>(obj);
  if (n == nullptr) return {};
  auto [value, err] = n->OnObjectNotify(sender, code, data);
  return {true, std::move(value), std::move(err)};
}

}  // namespace utils
