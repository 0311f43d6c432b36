// The status and "do" faces of the database resource plug-in.
#include "db/db_conn.h"
#include "dbservice/db_faces.h"
#include "dbservice/plg_db/plg_db_base.h"
#include "foundation/variant/sprintf.h"
#include "http/http_reply.h"

namespace plgdb {

plgnet::HttpFaceResult PlgDBBase::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const Settings s = GetSettings();
  const int32_t type = rec.QryAsInt("type", 0);
  if (type == 99) {
    PrjHttpServ::WriteDBSettingsPage(rec, s.res.allow_cross, s.Default_datasourceid, s.api_dbhandler);
  } else if (type == 1) {
    rec.ResponseText(dbutils::DBConnBlockReport());
  } else {
    PrjHttpUtils::ResponseBodyHtml(
        rec.RespW, PrjHttpUtils::StatusPageLinks(GetPlugID(), {{"type=99", "status"}, {"type=1", "dbblock-status"}}));
  }
  return {};
}

plgnet::HttpFaceResult PlgDBBase::OnHttpDo(plgnet::PlgHttpRec& rec) {
  return PrjHttpServ::HttpDoExecSQL(rec, GetSettings().res.allow_cross);
}

}  // namespace plgdb
