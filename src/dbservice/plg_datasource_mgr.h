// plgdb::PlgDataSourceMgr ("db.datasource"): registers the data sources of its configuration's
// "datasource" member, so that a configuration declares them once for every database plug-in.
// Loading again changes entries of the same id and removes one whose connection string is
// empty; sources a later configuration leaves out stay, and releasing the plug-in removes none.
#pragma once

#include "host/bases/plg_base.h"
#include "wrapper/super_value.h"

namespace plgdb {

class PlgDataSourceMgr : public plgbase::PlgBase, public wrapper::IReloadConf {
 public:
  // Always succeeds; without a configuration or without "datasource" nothing happens.
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
};

utils::Result<utils::ObjectRef> CreatePlgDBDataSourceFunc(const utils::VariantList& args);

}  // namespace plgdb
