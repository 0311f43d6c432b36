#include "plugins/common/record_page.h"

#include "http/table_page.h"

namespace plugins {

void WriteRecordPage(plgnet::PlgHttpRec& rec, const wrapper::SuperValue& record) {
  if (rec.RespW != nullptr) PrjHttpUtils::JSON2TableRec(*rec.RespW, "{}", record.AsJSONBytes(true));
}

}  // namespace plugins
