#include "dbservice/write/write_block.h"

namespace PrjHttpServ {

void UpdateBlockFields::Read(const wrapper::SuperValue& block) {
  table = block.StringByName("table");
  keyfields = block.StringByName("keyfields");
  ignoreupdatefields = block.StringByName("ignoreupdatefields");
  ignoreinsertfields = block.StringByName("ignoreinsertfields");
  tracesql = static_cast<int>(block.AsInt64("__tracesql"));
  trans = block.BoolByName("trans");
}

}  // namespace PrjHttpServ
