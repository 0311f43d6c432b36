// The settings of a write block ("$update") that both write engines read for one request.
#pragma once

#include <string>

#include "wrapper/super_value.h"

namespace PrjHttpServ {

struct UpdateBlockFields {
  bool trans = false;   // "trans": every statement in one transaction
  std::string err_sql;  // the statement that failed
  int tracesql = 0;     // "__tracesql"
  std::string table;
  std::string keyfields;
  std::string ignoreupdatefields;
  std::string ignoreinsertfields;

  // Reads "table", "keyfields", "ignoreupdatefields", "__tracesql" and "trans" (and, with
  // insert_ignore, "ignoreinsertfields").
  void Read(const wrapper::SuperValue& block, bool insert_ignore);
};

}  // namespace PrjHttpServ
