#include "db/assign_record.h"

#include <cstdio>

#include "foundation/variant/field_table.h"

namespace dbutils {
namespace {

std::string_view ColumnOf(const utils::FieldInfo& f) {
  for (const std::string_view key : {"field", "id"}) {
    if (const auto tag = utils::TagLookup(f.tag, key); tag && !tag->empty()) return *tag;
  }
  return f.name;
}

// The cell converted to the kind of the field's current value; none for kinds not filled.
utils::Variant Converted(const utils::Variant& current, const SqlValue& cell) {
  using K = utils::Variant::Kind;
  switch (current.kind()) {
    case K::Int8: return static_cast<int8_t>(cell.AsInt64(0));
    case K::Int16: return static_cast<int16_t>(cell.AsInt64(0));
    case K::Int32: return static_cast<int32_t>(cell.AsInt64(0));
    case K::Int64: return cell.AsInt64(0);
    case K::UInt32: return static_cast<uint32_t>(cell.AsInt64(0));
    case K::Float32: return static_cast<float>(cell.AsFloat64(0));
    case K::Float64: return cell.AsFloat64(0);
    case K::String: return cell.AsString("");
    case K::Time: return cell.AsDateTime(utils::Time{});
    default: return {};
  }
}

}  // namespace

utils::Error AssignObjFromRec(const utils::Variant& obj, const SqlRow& row, const std::vector<std::string>& columns) {
  const auto* ref = obj.Get<utils::RecordRef>();
  if (!ref || !ref->ptr || !ref->type) return utils::Error::New("obj必须为结构体指针");
  for (const utils::FieldInfo& f : ref->type->fields) {
    if (!f.exported) continue;
    const std::string_view column = ColumnOf(f);
    size_t i = 0;
    while (i < columns.size() && columns[i] != column) ++i;
    if (i == columns.size() || i >= row.size()) continue;
    const utils::Variant current = f.get(ref->ptr.get());
    const utils::Variant value = Converted(current, row[i]);
    if (value.IsNone()) {
      std::fprintf(stderr, "unkown type:%s", current.TypeName().c_str());
      continue;
    }
    f.set(ref->ptr.get(), value);
  }
  return {};
}

}  // namespace dbutils
