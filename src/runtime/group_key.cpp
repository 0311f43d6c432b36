#include "runtime/group_key.h"

#include <functional>
#include <string_view>
#include <type_traits>

#include "foundation/utf8.h"

namespace utils {
namespace {

size_t Mix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

size_t HashBytes(const void* data, size_t n) {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), n));
}

}  // namespace

size_t GroupKeyHash::operator()(const Variant& key) const {
  const size_t kind = static_cast<size_t>(key.kind());
  const size_t value = std::visit(
      [this](const auto& v) -> size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_arithmetic_v<T>) {
          return std::hash<T>{}(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return HashBytes(v.data(), v.size());
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return HashBytes(v.data(), v.size());
        } else if constexpr (std::is_same_v<T, Time>) {
          return Mix(std::hash<int64_t>{}(v.Unix()), std::hash<int32_t>{}(v.Nanosecond()));
        } else if constexpr (std::is_same_v<T, RecordRef>) {
          return std::hash<const void*>{}(v.ptr.get());
        } else if constexpr (std::is_same_v<T, Error>) {
          return v.Ok() ? 0 : HashBytes(v.Text().data(), v.Text().size());  // equal errors share a text
        } else if constexpr (std::is_same_v<T, VariantList>) {
          size_t h = v.size();
          for (const Variant& e : v) h = Mix(h, (*this)(e));
          return h;
        } else if constexpr (std::is_same_v<T, VariantMap>) {
          size_t h = v.size();
          for (const auto& [k, e] : v) h = Mix(Mix(h, HashBytes(k.data(), k.size())), (*this)(e));
          return h;
        } else {
          return std::hash<const void*>{}(v.get());  // references: identity
        }
      },
      key.storage());
  return Mix(kind, value);
}

std::string GroupKeyText(const Variant& key, size_t max_chars) {
  const std::string text = key.String();
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) pos += DecodeRune(text, pos).size;
  return text.substr(0, pos);
}

}  // namespace utils
