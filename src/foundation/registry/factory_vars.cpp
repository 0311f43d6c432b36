#include "foundation/registry/factory_vars.h"

#include <memory>
#include <set>

#include "foundation/core/no_destructor.h"
#include "foundation/text/strings.h"
#include "foundation/text/variant_convert.h"

namespace utils {

Variant MakeFactoryVarFunc(FactoryVarFunc::Fn fn) {
  return Variant(std::make_shared<FactoryVarFunc>(std::move(fn)));
}

SyncMap& FactoryVarMap() {
  static NoDestructor<SyncMap> vars;
  return *vars;
}

std::pair<bool, Variant> InvokeFactoryVarFunc(const Variant& key, const Variant& sender,
                                              const VariantList& args) {
  auto [value, found] = FactoryVarMap().Load(key);
  if (!found) return {false, Variant()};
  const ObjectRef* obj = value.Get<ObjectRef>();
  if (const auto* provider = obj ? As<const FactoryVarFunc>(obj->get()) : nullptr) {
    return {true, (*provider)(sender, args)};
  }
  return {true, std::move(value)};
}

std::string ReplacePlaceholder(std::string text, std::string_view open, std::string_view close) {
  // Each name is filled once: a value holding its own placeholder would otherwise be replaced
  // forever.
  std::set<std::string> filled;
  for (int i = 0;;) {
    const std::string name = GetBetween(text, open, close, i);
    if (name.empty()) break;
    if (filled.count(name) == 0) {
      auto [found, value] = InvokeFactoryVarFunc(Variant(name), Variant(), {});
      if (found) {
        const std::string placeholder = std::string(open) + name + std::string(close);
        text = ReplaceAll(std::move(text), placeholder, GetStrValue(value, ""));
        filled.insert(name);
        continue;  // the next placeholder has moved into position i
      }
    }
    ++i;
  }
  return text;
}

}  // namespace utils
