#include "dbservice/plg_datasource_mgr.h"

#include "dbservice/res/res_reload.h"
#include "plugins/common/plugin_support.h"

namespace plgdb {

utils::Error PlgDataSourceMgr::ReloadConf(const wrapper::SuperValue& conf) {
  PrjHttpServ::LoadDataSourceKey(conf);
  return {};
}

utils::Result<utils::ObjectRef> CreatePlgDBDataSourceFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgDataSourceMgr>(args);
}

}  // namespace plgdb
