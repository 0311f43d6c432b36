#include "dbservice/db_faces.h"

#include "db/data_source.h"
#include "db/data_source_batch.h"
#include "dbservice/db_request_keys.h"
#include "dbservice/db_res_registry.h"
#include "dbservice/res/res_param_fill.h"
#include "foundation/variant/sprintf.h"
#include "http/http_reply.h"
#include "http/table_page.h"

namespace PrjHttpServ {

void WriteDBSettingsPage(plgnet::PlgHttpRec& rec, bool allow_cross, const std::string& default_datasource,
                         const std::string& api_prefix) {
  if (rec.RespW == nullptr) return;
  auto record = wrapper::SuperValue::NewObject();
  record.SetKeyBool("allow-cross", allow_cross);
  record.SetKeyString("default-datasource", default_datasource);
  record.SetKeyString("api-prefix", api_prefix);
  PrjHttpUtils::JSON2TableRec(*rec.RespW, "{}", record.AsJSONBytes(true));
}

plgnet::HttpFaceResult HttpDoExecSQL(plgnet::PlgHttpRec& rec, bool allow_cross) {
  if (allow_cross) PrjHttpUtils::AllowCrossAccessSet(rec.RespW);
  if (utils::Error err = rec.CheckDecodeBody()) return {{}, 400, std::move(err)};
  const std::string datasource = rec.QryAsString("datasource");
  if (datasource.empty()) return {{}, 503, utils::Error::New("请指定datasource")};
  const std::string resid = rec.QryAsString("exec_resid");
  if (resid.empty()) {
    rec.ResponseJSONValues("code", -1, "msg", "nothing to do...");
    return {};
  }
  wrapper::SuperValue args = rec.Req.ForceByPath("args");
  CopyURLParams(rec, "args", args);
  const wrapper::SuperValue block = GetDBRes(resid).ValueByName("$sql");
  if (!block || BlockStatement(block).empty())
    return {{}, 503, utils::Error::New(utils::Sprintf("%s对应的$sql没有进行配置", resid))};
  // The statement is complete before anything runs: a parameter that nothing fills refuses it.
  const dbutils::SqlOutcome out = PrjDBUtils::ExecuteBoundSQL(
      datasource, [&](const dbutils::SqlReading& reading) { return ExecStatement(block, args, reading, false, nullptr); });
  if (out.refused) return {{}, 20000, out.err};
  if (out.err) {
    rec.ResponseJSONValues("code", -1, "errsql", out.sql, "msg", out.err.Text());
  } else {
    rec.ResponseJSONValues("code", 0, "upcnt", out.count);
  }
  return {};
}

}  // namespace PrjHttpServ
