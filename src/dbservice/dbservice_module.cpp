#include "dbservice/dbservice_module.h"

#include "db/db_conn.h"
#include "dbservice/plg_datasource_mgr.h"
#include "dbservice/plg_db_base.h"
#include "dbservice/proj_db_helper_plug.h"
#include "foundation/registry/create_factory.h"

namespace plgdb {

inline constexpr int32_t kDefaultDBConnBlock = 32;

void RegisterModule() {
  dbutils::SetDBConnBlockMax(kDefaultDBConnBlock);
  utils::RegisterCreate("db.base", CreatePlgDBBaseFunc, utils::OperatorOnly());
  utils::RegisterCreate("db.datasource", CreatePlgDBDataSourceFunc, utils::OperatorOnly());
  utils::RegisterCreate("db.helper", db::CreateProjDBHelperPlugFunc, utils::OperatorOnly());
}

}  // namespace plgdb
