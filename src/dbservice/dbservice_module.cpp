#include "dbservice/dbservice_module.h"

#include <utility>
#include <vector>

#include "db/db_conn.h"
#include "dbservice/plg_datasource_mgr.h"
#include "dbservice/plg_db/plg_db_base.h"
#include "dbservice/proj_db_helper_plug.h"
#include "foundation/registry/create_factory.h"

namespace plgdb {

inline constexpr int32_t kDefaultDBConnBlock = 32;

// The resource file and the SQLite databases of the data-source entries are the host's own:
// kept out of reach of every write a request asks for. The resource file's download URL is a peer.
utils::CreatorDeclaration DbPlugin(std::vector<utils::KeySetting> keys) {
  utils::CreatorDeclaration declared = utils::OperatorOnlyWithPaths(
      {{"db-res-file", utils::PathClass::kKept}, {"datasource[].connstring", utils::PathClass::kKept}});
  declared.peers = {{"db-res-url", utils::PeerForm::kUrl, ""}};
  return utils::Reads(std::move(declared), std::move(keys));
}

void RegisterModule() {
  dbutils::SetDBConnBlockMax(kDefaultDBConnBlock);
  utils::RegisterCreate("db.base", CreatePlgDBBaseFunc, DbPlugin(PlgDBBase::Keys()));
  utils::RegisterCreate("db.datasource", CreatePlgDBDataSourceFunc,
                        utils::Reads(utils::OperatorOnlyWithPaths({{"datasource[].connstring", utils::PathClass::kKept}}),
                                     PrjHttpServ::DataSourceKeys()));
  utils::RegisterCreate("db.helper", db::CreateProjDBHelperPlugFunc, DbPlugin(db::ProjDBHelperPlug::Keys()));
}

}  // namespace plgdb
