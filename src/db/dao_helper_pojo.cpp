// DAOHelper: the refresh of a keyed map of records from a query.
#include <unordered_set>
#include <vector>

#include "db/assign_record.h"
#include "db/dao_helper.h"
#include "foundation/text/variant_convert.h"
#include "foundation/variant/field_table.h"
#include "foundation/variant/variant_hash.h"

namespace PrjDBUtils {

namespace {

// A new record of the map's type holding the fields of old.
utils::RecordRef CopyRecord(const utils::RecordRef& old, const std::function<utils::RecordRef()>& maker) {
  utils::RecordRef fresh = maker();
  if (!old.ptr || !fresh.ptr || old.type != fresh.type) return fresh;
  for (const utils::FieldInfo& f : fresh.type->fields) f.set(fresh.ptr.get(), f.get(old.ptr.get()));
  return fresh;
}

}  // namespace

utils::Error DAOHelper::ReloadPojoListMap(const std::string& sql,
                                          const std::function<utils::RecordRef()>& maker,
                                          const std::function<utils::Variant(const SqlRow&)>& key,
                                          utils::GSyncMapGroup& map) {
  if (utils::Error err = PrepareDBConn()) return err;
  const std::string mark = utils::GetObjectFieldNameByTag(utils::Variant(maker()), "type", {"loadflag"});

  // Other threads may read the map's records meanwhile, so a record is never changed in place:
  // each row fills a copy that then replaces the record under its key.
  std::unordered_set<utils::Variant> seen;
  auto [n, err] = DBConn->RangeRowsEx(
      [&](int64_t, const SqlRow& row, const Columns& columns, const utils::Error&) {
        const utils::Variant k = key(row);
        const utils::Variant old = map.Get(k, {});
        const utils::RecordRef* oldRef = old.Get<utils::RecordRef>();
        utils::RecordRef fresh = oldRef ? CopyRecord(*oldRef, maker) : maker();
        dbutils::AssignObjFromRec(utils::Variant(fresh), row, columns);
        if (!mark.empty()) utils::SetObjectVal(utils::Variant(fresh), mark, int64_t{0});
        map.Store(k, utils::Variant(std::move(fresh)));
        seen.insert(k);
        return true;
      },
      sql);
  if (err) return err;
  if (mark.empty()) return {};
  // Records the query no longer returns leave the map.
  std::vector<utils::Variant> stale;
  map.Range([&](const utils::Variant& k, const utils::Variant&) {
    if (!seen.contains(k)) stale.push_back(k);
    return true;
  });
  for (const auto& k : stale) map.Remove(k);
  return {};
}

}  // namespace PrjDBUtils
