// utils::Variant: the one dynamic value of the system, a value whose kind is known only at run
// time (creator arguments, hub messages, tags, formatter arguments, SuperValue setters ...).
// It is empty or holds one of: bool; signed and unsigned integers of 8 to 64 bits; float; double;
// text; bytes; Time; a value-tree handle; an object reference; a record reference; an error;
// a list of Variants; a map from text to Variant.
//
// Integers keep their exact width (Variant(int16_t{3}) is Kind::Int16); a C string is text.
// == compares kind and value (lists and maps element by element, references by identity).
// TypeName() names the held kind; String() is the "%v" text form.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/date_time.h"

namespace utils {

using Bytes = std::vector<uint8_t>;

// The value tree's handles implement this so that a Variant can carry them without this library
// knowing the tree.
class TreeHandle {
 public:
  virtual ~TreeHandle() = default;
  virtual std::string TextForm() const = 0;  // the handle's "%v" text
};
using TreeRef = std::shared_ptr<TreeHandle>;

struct RecordType;  // field_table.h
// A reference to a record described by a static field table; null ptr is a null reference.
struct RecordRef {
  std::shared_ptr<void> ptr;
  const RecordType* type = nullptr;
  friend bool operator==(const RecordRef& a, const RecordRef& b) { return a.ptr == b.ptr && a.type == b.type; }
};

class Variant;
using VariantList = std::vector<Variant>;
using VariantMap = std::map<std::string, Variant>;

class Variant {
 public:
  using Storage = std::variant<std::monostate, bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t,
                               uint32_t, uint64_t, float, double, std::string, Bytes, Time, TreeRef,
                               ObjectRef, RecordRef, Error, VariantList, VariantMap>;
  enum class Kind : uint8_t {
    None, Bool, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Float32, Float64,
    String, Bytes, Time, Tree, Object, Record, Error, List, Map
  };

  Variant() = default;
  Variant(bool v) : v_(v) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Variant(T v) : v_(ExactInt(v)) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(const char* v) : v_(std::string(v ? v : "")) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(Bytes v) : v_(std::move(v)) {}
  Variant(Time v) : v_(v) {}
  Variant(TreeRef v) : v_(std::move(v)) {}
  template <class T>
    requires std::is_base_of_v<Object, T>
  Variant(std::shared_ptr<T> v) : v_(ObjectRef(std::move(v))) {}
  Variant(RecordRef v) : v_(std::move(v)) {}
  Variant(Error v) : v_(std::move(v)) {}
  Variant(VariantList v) : v_(std::move(v)) {}
  Variant(VariantMap v) : v_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNone() const { return kind() == Kind::None; }
  bool IsSignedInt() const { return kind() >= Kind::Int8 && kind() <= Kind::Int64; }
  bool IsUnsignedInt() const { return kind() >= Kind::UInt8 && kind() <= Kind::UInt64; }
  bool IsFloat() const { return kind() == Kind::Float32 || kind() == Kind::Float64; }

  template <class T>
  const T* Get() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* Get() {
    return std::get_if<T>(&v_);
  }
  const Storage& storage() const { return v_; }

  // Signed integers widened to 64 bits (unsigned ones reinterpreted); only when IsSignedInt()
  // or IsUnsignedInt().
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;  // only when IsFloat()

  std::string TypeName() const;
  std::string String() const;  // "%v"

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  template <class T>
  static auto ExactInt(T v) {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) return static_cast<int8_t>(v);
      else if constexpr (sizeof(T) == 2) return static_cast<int16_t>(v);
      else if constexpr (sizeof(T) == 4) return static_cast<int32_t>(v);
      else return static_cast<int64_t>(v);
    } else {
      if constexpr (sizeof(T) == 1) return static_cast<uint8_t>(v);
      else if constexpr (sizeof(T) == 2) return static_cast<uint16_t>(v);
      else if constexpr (sizeof(T) == 4) return static_cast<uint32_t>(v);
      else return static_cast<uint64_t>(v);
    }
  }
  Storage v_;
};

}  // namespace utils
