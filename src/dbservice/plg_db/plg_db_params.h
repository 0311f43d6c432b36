// plgdb: the request record and the parameter records with which the database resource plug-in
// calls its engines. A route handler makes one parameter record per request, fills it and hands
// it to one engine operation; the engine puts its record mapper into Dao, and the record closes
// that mapper (returning its handle and its token of the handle limit) in Close, at the latest
// when it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "db/dao_helper.h"
#include "dbservice/res/res_param_value.h"
#include "dbservice/write/write_block.h"
#include "foundation/variant/variant.h"
#include "http/plugin_request.h"
#include "wrapper/super_value.h"

namespace plgdb {

// The request record of the database routes.
class PlgDBRequest : public plgnet::PlgHttpRec {
 public:
  using PlgHttpRec::PlgHttpRec;
};

// Answers a request variable by name: (found, value).
using GetParamValFn = PrjHttpServ::ParamPairFn;

struct PlgDBParamBase {
  PlgDBParamBase() = default;
  PlgDBParamBase(const PlgDBParamBase&) = delete;
  PlgDBParamBase& operator=(const PlgDBParamBase&) = delete;
  ~PlgDBParamBase() { Close(); }

  PlgDBRequest* HttpReq = nullptr;  // the request being served; outlives the record
  std::string ResID;
  std::string DataSourceid;
  std::string DBName;
  std::string SingleName;
  wrapper::SuperValue Req;
  wrapper::SuperValue Resp;
  wrapper::SuperValue DBResConf;
  wrapper::SuperValue Args;
  std::unique_ptr<PrjDBUtils::DAOHelper> Dao;
  GetParamValFn GetParamValFunc;

  // Closes the mapper, when there is one, and forgets it; always succeeds.
  utils::Error Close();
  // The hook's answer; not found without a hook.
  std::pair<bool, utils::Variant> GetParamVal(std::string_view name) const;
  // GetParamVal as the engines' value getter.
  PrjHttpServ::ParamValueGetter Getter() const;
  // The text of the request value at the path (ParamText: compact for arrays and objects), def
  // when there is none.
  std::string ReqStringByName(std::string_view name, std::string_view def) const;
  int64_t ReqIntByName(std::string_view name, int64_t def) const;
};

struct PlgDBQryParam : PlgDBParamBase {
  std::string TraceSQL;  // the last statement of the query
};

struct PlgDBExecParam : PlgDBParamBase {
  bool trans = false;
  int tracesql = 0;
};

struct PlgDBUpdateParam : PlgDBParamBase, PrjHttpServ::UpdateBlockFields {
  wrapper::SuperValue Data;     // the record, or the object that holds "list"
  wrapper::SuperValue UpConf;   // the "$update" block
  std::string tracesqlBuilder;  // executed statements, each followed by ";\r\n\r\n"
};

}  // namespace plgdb
