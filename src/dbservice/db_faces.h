// The control-service faces that both database plug-ins share: the settings page and the "do"
// action, which runs a resource's "$sql" block on a named data source in one transaction.
#pragma once

#include <string>

#include "http/http_faces.h"

namespace PrjHttpServ {

// The key/value page of {"allow-cross","default-datasource","api-prefix"}.
void WriteDBSettingsPage(plgnet::PlgHttpRec& rec, bool allow_cross, const std::string& default_datasource,
                         const std::string& api_prefix);

// "datasource" (503 "请指定datasource" when empty), "exec_resid" ({"code":-1,"msg":"nothing to
// do..."} when empty), the arguments "args" with the URL's "args.<name>"; the filled "$sql" of the
// resource (503 "%s对应的$sql没有进行配置" when empty) runs in one transaction. The reply is
// {"code":0,"upcnt":n} or {"code":-1,"errsql":statement,"msg":error}.
plgnet::HttpFaceResult HttpDoExecSQL(plgnet::PlgHttpRec& rec, bool allow_cross);

}  // namespace PrjHttpServ
