#include "dbservice/dbservice_module.h"

#include "db/db_conn.h"
#include "dbservice/plg_datasource_mgr.h"
#include "foundation/create_factory.h"
#include "runtime/block_counter.h"

namespace plgdb {

inline constexpr int32_t kDefaultDBConnBlock = 32;

void RegisterModule() {
  dbutils::SetDBConnBlock(utils::NewBlockCounter(kDefaultDBConnBlock));
  utils::RegisterCreate("db.datasource", CreatePlgDBDataSourceFunc);
}

}  // namespace plgdb
