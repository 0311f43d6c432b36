#include "foundation/variant/variant.h"

#include <cxxabi.h>

#include <typeinfo>

#include "foundation/variant/field_table.h"
#include "foundation/variant/sprintf.h"

namespace utils {

int64_t Variant::AsInt64() const {
  return std::visit(
      [](const auto& v) -> int64_t {
        if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>) return static_cast<int64_t>(v);
        else return 0;
      },
      v_);
}

uint64_t Variant::AsUInt64() const { return static_cast<uint64_t>(AsInt64()); }

double Variant::AsDouble() const {
  if (auto* f = Get<float>()) return *f;
  if (auto* d = Get<double>()) return *d;
  return 0;
}

std::string Variant::TypeName() const {
  static constexpr const char* kNames[] = {"<nil>",   "bool",   "int8",    "int16",  "int32",  "int64",  "uint8",
                                           "uint16",  "uint32", "uint64",  "float32", "float64", "string", "[]uint8",
                                           "time.Time", "tree", "", "", "error", "[]interface {}",
                                           "map[string]interface {}"};
  switch (kind()) {
    case Kind::Object: {
      const ObjectRef& o = *Get<ObjectRef>();
      if (!o) return "<nil>";
      int status = 0;
      const Object& obj = *o;
      std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(obj).name(), nullptr, nullptr, &status),
                                                  std::free);
      return "*" + std::string(status == 0 && name ? name.get() : typeid(obj).name());
    }
    case Kind::Record: {
      const RecordRef& r = *Get<RecordRef>();
      return r.type ? "*" + std::string(r.type->name) : "<nil>";
    }
    default:
      return kNames[static_cast<size_t>(kind())];
  }
}

std::string Variant::String() const { return Sprintf("%v", *this); }

bool operator==(const Variant& a, const Variant& b) {
  return a.v_ == b.v_;
}

}  // namespace utils
