// Codes and shared steps of the database engines.
#pragma once

#include "dbservice/plg_db/plg_db_base.h"

namespace plgdb {

inline constexpr int kCodeConfig = 503;          // configuration or resource error
inline constexpr int kCodeDatabase = 504;        // a statement or the connection failed
inline constexpr int kCodeMissingValue = 20000;  // a request value is missing

// The resource's "check" rules with the record's value getter; the failing rule's "errcode"
// (20000 when it has none) and "msg".
PlgDBBase::CodeErr CheckParamVars(const PlgDBParamBase& p);

}  // namespace plgdb
