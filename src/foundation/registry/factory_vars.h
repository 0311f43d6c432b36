// Factory variables: process-wide named values that configuration texts refer to with
// placeholders ("$$startup.config-file$$"). FactoryVarMap() holds them; a value stored as a
// FactoryVarFunc (made with MakeFactoryVarFunc) is a provider, called on every lookup in the
// caller's thread without any lock; any other value is given as stored.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/containers/sync_map.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"

namespace utils {

class FactoryVarFunc : public Object {
 public:
  using Fn = std::function<Variant(const Variant& sender, const VariantList& args)>;
  explicit FactoryVarFunc(Fn fn) : fn_(std::move(fn)) {}
  Variant operator()(const Variant& sender, const VariantList& args) const { return fn_(sender, args); }

 private:
  Fn fn_;
};

// A provider value for FactoryVarMap().Store.
Variant MakeFactoryVarFunc(FactoryVarFunc::Fn fn);

SyncMap& FactoryVarMap();
// The same map under the name the host's modules use.
inline SyncMap& FactoryVars() { return FactoryVarMap(); }

// (false, none) when the key is absent; (true, the provider's result) for a provider; else
// (true, the stored value).
std::pair<bool, Variant> InvokeFactoryVarFunc(const Variant& key, const Variant& sender,
                                              const VariantList& args);

// text with each placeholder open + name + close of a factory variable replaced (all occurrences
// at once) by the variable's value as text (GetStrValue, "" by default); placeholders of unknown
// names stay. Names are taken in order of appearance; an empty name ends the scan. A value may
// bring in placeholders of further variables, which are filled in turn; a variable's own
// placeholder brought in again by a value stays as it is, so the scan always ends.
std::string ReplacePlaceholder(std::string text, std::string_view open, std::string_view close);

}  // namespace utils
