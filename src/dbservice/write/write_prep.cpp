#include "dbservice/write/write_prep.h"

#include <string>
#include <vector>

#include "db/column_names.h"
#include "db/decimal_text.h"

#include "dbservice/res/res_param_fill.h"

namespace PrjHttpServ {

namespace {

template <class Fn>
void ForEachListed(std::string_view list, Fn&& fn) {
  for (const std::string& name : dbutils::SplitKeyFields(list)) {
    if (!name.empty()) fn(name);
  }
}

bool EmptyValue(const utils::Variant* v) { return v == nullptr || v->IsNone() || ParamText(*v).empty(); }

// Whether the record's member has no value or an empty text (read compact: a key member may
// be a deeply nested array from the request).
bool EmptyMember(const wrapper::SuperValue& rec, std::string_view name) {
  return ParamText(rec.ValueByName(name)).empty();
}

}  // namespace

utils::Variant DefaultValue(const wrapper::SuperValue& def, const ParamValueGetter& get) {
  if (def.IsString()) return checkProcessVarText(def.String(), get);
  return def;
}

namespace {

// Removes the members of obj that the list names, in any spelling of the column.
void RemoveListedMembers(wrapper::SuperValue obj, std::string_view list) {
  if (!obj.IsObject()) return;
  std::vector<std::string> listed;
  obj.Range([&](std::string_view name, const wrapper::SuperValue&) {
    if (dbutils::NameListHolds(list, name)) listed.emplace_back(name);
    return true;
  });
  for (const std::string& name : listed) obj.RemoveKey(name);
}

}  // namespace

void RemoveListedFields(wrapper::SuperValue& rec, std::string_view list) {
  RemoveListedMembers(rec, list);
  RemoveListedMembers(rec.ValueByName("__insert"), list);
  RemoveListedMembers(rec.ValueByName("__update"), list);
}

void ApplyDefaults(wrapper::SuperValue& rec, const wrapper::SuperValue& defaults, bool replace,
                   const ParamValueGetter& get) {
  defaults.Range([&](std::string_view name, const wrapper::SuperValue& def) {
    if (replace || !rec.Exists(name)) rec.SetKeyValue(name, DefaultValue(def, get));
    return true;
  });
}

bool MissingKeyValue(const wrapper::SuperValue& rec, std::string_view keyfields) {
  for (const std::string& name : dbutils::SplitKeyFields(keyfields)) {
    if (EmptyMember(rec, name)) return true;
  }
  return false;
}

bool LacksNamedKeyValue(const wrapper::SuperValue& rec, std::string_view keyfields) {
  bool lacks = false;
  ForEachListed(keyfields, [&](const std::string& name) { lacks = lacks || EmptyMember(rec, name); });
  return lacks;
}

void RemoveListedFields(dbutils::RecUpdateUpbuilder& b, std::string_view list) {
  ForEachListed(list, [&](const std::string& name) { b.Remove(name); });
}

void ApplyDefaults(dbutils::RecUpdateUpbuilder& b, const wrapper::SuperValue& defaults,
                   const ParamValueGetter& get) {
  defaults.Range([&](std::string_view name, const wrapper::SuperValue& def) {
    // Other defaults as the record pipeline converts members (objects as their JSON text).
    if (b.Find(name) == nullptr)
      b.SetValue(std::string(name), def.IsString() ? DefaultValue(def, get) : dbutils::ColumnValueOf(def));
    return true;
  });
}

bool MissingKeyValue(const dbutils::RecUpdateUpbuilder& b, std::string_view keyfields) {
  for (const std::string& name : dbutils::SplitKeyFields(keyfields)) {
    if (EmptyValue(b.Find(name))) return true;
  }
  return false;
}

}  // namespace PrjHttpServ
