// PrjHttpServ: the older engine of the database resource service, driven by the older database
// plug-in. Each entry point takes the request record, reads the request keys itself and asks
// its caller questions through the record's action callback (OnActionEx):
//   4097 (resource id)          answered with a resource object, or none: "not found"
//   4098 (mapper)               the caller may set the mapper's hooks
//   4100 (variable name)        answered with the variable's value for the checks
//   2 / 3 (mapper)              answered with false: the insert / delete is cancelled
//   4099 (mapper, URL, kind)    after a write with rows affected; answered 1: caller replied
// The mapper travels as a DAOHelperObject. A code 0 result means the reply has been written (or
// withheld by a callback or the BeforeResponse hook); a non-zero code with an error means that
// nothing has been written except "errsql" in the reply object, and the caller writes the error
// envelope.
#pragma once

#include <memory>
#include <string>

#include "db/dao_helper.h"
#include "dbservice/write/write_block.h"
#include "foundation/core/object.h"
#include "http/plugin_request.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

inline constexpr int kActWriteInsert = 2;
inline constexpr int kActWriteDelete = 3;
inline constexpr int kActResource = 4097;
inline constexpr int kActMapper = 4098;
inline constexpr int kActAfterWrite = 4099;
inline constexpr int kActVariable = 4100;

// The record mapper as it is handed to the action callback.
class DAOHelperObject : public utils::Object {
 public:
  explicit DAOHelperObject(std::shared_ptr<PrjDBUtils::DAOHelper> d) : dao(std::move(d)) {}
  std::shared_ptr<PrjDBUtils::DAOHelper> dao;
};

struct OlderResult {
  int code = 0;
  utils::Error err;
};

// The data source of requests that name none: "main".
std::string DefaultDataSourceID();

OlderResult OnHttpDBCommQry(plgnet::PlgHttpRec& rec);
OlderResult OnHttpDBCommQryEx(std::string datasourceid, const std::string& dbname, const std::string& resid,
                              const std::string& single, const wrapper::SuperValue& args,
                              plgnet::PlgHttpRec& rec);
OlderResult OnHttpDBCommExec(plgnet::PlgHttpRec& rec);
// batch 1: the body's "list"; 0: one record of the kind "__type" names.
OlderResult innerInvokeDBCommUpdateRes(plgnet::PlgHttpRec& rec, int batch);

// One older write.
struct DBCommUpdateConf : UpdateBlockFields {
  std::string datasourceid;
  std::string dbname;
  int uptype = 0;  // 0 insert-or-update, 1 update, 2 insert, 3 delete
  int batchupflag = 0;
  wrapper::SuperValue data;
  plgnet::PlgHttpRec* req = nullptr;
  PrjDBUtils::DAOHelper::Builder::ConvertHook OnConvertSQLValueFunc;
};
OlderResult OnHttpDBCommUpdateEx(DBCommUpdateConf& conf);

// Writes {"code":-1} with the rule's "errcode" (when not 0) and "msg" (when not empty).
void responseErr(const wrapper::SuperValue& rule, plgnet::PlgHttpRec& rec);
// The checks with code 4100; the first failure is replied. Whether all passed.
bool checkVarByResConf(const wrapper::SuperValue& check, plgnet::PlgHttpRec& rec);

}  // namespace PrjHttpServ
