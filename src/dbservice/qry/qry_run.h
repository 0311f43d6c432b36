// Running the statements of a select block through a record mapper into a reply object.
#pragma once

#include <string>

#include "db/dao_helper.h"
#include "dbservice/qry/qry_statements.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

// The mapper's parameter hook (OnGetParamFunc) as a value getter; empty without one.
ParamValueGetter MapperGetter(const PrjDBUtils::DAOHelper* dao);

// Runs st on dao: the count (when st has one) sets "allcount" and "allpage" in resp; the rows go
// to the array "data" of resp, or with single_name to the object at that dotted key (the first
// row only). Cells of the fields listed in the block's "jsonfields" that come as bytes are
// parsed as JSON (null when they do not parse).
PrjDBUtils::SqlOutcome RunQryStatements(PrjDBUtils::DAOHelper& dao, const wrapper::SuperValue& block,
                                        const QryStatements& st, const QryWindow& window,
                                        const std::string& single_name, wrapper::SuperValue resp);

}  // namespace PrjHttpServ
