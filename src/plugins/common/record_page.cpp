#include "plugins/common/record_page.h"

#include "host/plugs/secret_mask.h"
#include "http/table_page.h"

namespace plugins {

void WriteRecordPage(plgnet::PlgHttpRec& rec, const wrapper::SuperValue& record) {
  // Masked as a tree: the page carries the record's JSON inside a script string, where quotes
  // are escaped and a text rule would no longer see member names.
  if (rec.RespW != nullptr) PrjHttpUtils::JSON2TableRec(*rec.RespW, "{}", plgbase::MaskSecrets(record).AsJSONBytes(true));
}

}  // namespace plugins
