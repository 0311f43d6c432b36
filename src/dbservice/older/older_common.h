// Steps the entry points of the older engine share.
#pragma once

#include <memory>
#include <string>

#include "dbservice/older/older_engine.h"

namespace PrjHttpServ {

// The action callback's answer to code with one argument.
std::pair<bool, utils::Variant> AskAction(plgnet::PlgHttpRec& rec, int code,
                                          std::initializer_list<utils::Variant> args);

// The resource: the answer to 4097 when there is one, else the registry entry; a missing one
// gives 503 "无法找到对应的数据资源[%s]".
utils::Result<wrapper::SuperValue> FindOlderResource(plgnet::PlgHttpRec& rec, const std::string& resid);

// A mapper on the data source (and a plain database name, when given), handed to the caller
// with code 4098.
std::shared_ptr<PrjDBUtils::DAOHelper> NewOlderDAO(plgnet::PlgHttpRec& rec, const std::string& datasourceid,
                                                   const std::string& dbname);

// Closes the mapper when the call ends, whatever happens.
struct DAOCloser {
  PrjDBUtils::DAOHelper& dao;
  ~DAOCloser() { dao.Close(); }
};

// The arguments: the body's "args" object, else the whole body, with the URL's "args.<name>".
wrapper::SuperValue OlderArgs(plgnet::PlgHttpRec& rec);

// The reply object, unless the BeforeResponse hook answers false or a reply was written.
void WriteOlderReply(plgnet::PlgHttpRec& rec);

// "__resid", else "id" (both removed from the body).
std::string OlderResID(plgnet::PlgHttpRec& rec);
// "__datasource", else "datasourceid" (both removed from the body).
std::string OlderDataSourceID(plgnet::PlgHttpRec& rec);

}  // namespace PrjHttpServ
