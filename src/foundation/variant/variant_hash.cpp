#include "foundation/variant/variant_hash.h"

#include <string_view>
#include <type_traits>

namespace {

size_t Mix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b9u + (seed << 6) + (seed >> 2)); }

template <class F>
size_t HashFloat(F f) {
  return std::hash<F>{}(f == F(0) ? F(0) : f);  // 0.0 == -0.0
}

struct ValueHash {
  size_t operator()(std::monostate) const { return 0; }
  size_t operator()(const std::string& s) const { return std::hash<std::string>{}(s); }
  size_t operator()(const utils::Bytes& b) const {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  size_t operator()(const utils::Time& t) const {
    return Mix(std::hash<int64_t>{}(t.Unix()), std::hash<int32_t>{}(t.Nanosecond()));
  }
  size_t operator()(const utils::TreeRef& r) const { return std::hash<const void*>{}(r.get()); }
  size_t operator()(const utils::ObjectRef& r) const { return std::hash<const void*>{}(r.get()); }
  size_t operator()(const utils::RecordRef& r) const { return std::hash<const void*>{}(r.ptr.get()); }
  size_t operator()(const utils::Error& e) const { return std::hash<std::string>{}(e.Text()); }
  size_t operator()(const utils::VariantList& l) const {
    size_t h = l.size();
    for (const auto& v : l) h = Mix(h, std::hash<utils::Variant>{}(v));
    return h;
  }
  size_t operator()(const utils::VariantMap& m) const {
    size_t h = m.size();
    for (const auto& [k, v] : m) h = Mix(Mix(h, std::hash<std::string>{}(k)), std::hash<utils::Variant>{}(v));
    return h;
  }
  template <class T>
  requires std::is_arithmetic_v<T> size_t operator()(T x) const {
    if constexpr (std::is_floating_point_v<T>)
      return HashFloat(x);
    else
      return std::hash<T>{}(x);
  }
};

}  // namespace

size_t std::hash<utils::Variant>::operator()(const utils::Variant& v) const noexcept {
  return Mix(static_cast<size_t>(v.kind()), std::visit(ValueHash{}, v.storage()));
}
