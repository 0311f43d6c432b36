#include "plugins/core/plg_ctrl_module.h"

#include "foundation/create_factory.h"
#include "plugins/core/net_http_plg_ctrl.h"

namespace plgnet {

void RegisterPlgCtrlModule() { utils::RegisterCreate(kPlgCtrlType, CreateNetHttpPlgCtrlFunc); }

}  // namespace plgnet
