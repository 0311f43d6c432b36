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

  // Reads "table", "keyfields", "ignoreupdatefields", "ignoreinsertfields", "__tracesql" and
  // "trans". Both engines honour both ignore lists: a listed column is never written.
  void Read(const wrapper::SuperValue& block);
};

}  // namespace PrjHttpServ
