// DAOHelper: backup and restore of tables in the backup text format, on the mapper's handle.
#include "db/dao_helper.h"
#include "db/table_backup.h"

namespace PrjDBUtils {

utils::Error DAOHelper::BackupTable(std::ostream& out, std::string_view table, std::string_view keyFields) {
  if (utils::Error err = PrepareDBConn()) return err;
  return dbutils::BackupTable(*DBConn, out, table, keyFields);
}

utils::Result<int64_t> DAOHelper::RestoreTable(utils::Reader& in, const RestoreCheck& check,
                                               const dbutils::RestoreErrorCallback& onError) {
  if (utils::Error err = PrepareDBConn()) return {-1, err};
  dbutils::RestoreTarget target{Updatetable, Keyfields};
  // The check sees the mapper naming the block's table and keys.
  const auto adopt = [this, &target] {
    Updatetable = target.Updatetable;
    Keyfields = target.Keyfields;
  };
  dbutils::RestoreTableCheck blockCheck;
  if (check) {
    blockCheck = [&](const std::vector<std::string>& columns) {
      adopt();
      return check(*this, columns);
    };
  }
  utils::Result<int64_t> r = dbutils::RestoreTable(*DBConn, in, target, blockCheck, onError);
  adopt();
  return r;
}

}  // namespace PrjDBUtils
