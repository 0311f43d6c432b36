#include "dbservice/write_block.h"

namespace PrjHttpServ {

void UpdateBlockFields::Read(const wrapper::SuperValue& block, bool insert_ignore) {
  table = block.StringByName("table");
  keyfields = block.StringByName("keyfields");
  ignoreupdatefields = block.StringByName("ignoreupdatefields");
  if (insert_ignore) ignoreinsertfields = block.StringByName("ignoreinsertfields");
  tracesql = static_cast<int>(block.AsInt64("__tracesql"));
  trans = block.BoolByName("trans");
}

}  // namespace PrjHttpServ
