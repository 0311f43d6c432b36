#include "plugins/net/ws_publish.h"

#include "wrapper/super_value.h"

namespace plugins {

utils::Error PublishKVs(zuknet::WsHttpClt* clt, const std::string& topic, const utils::VariantList& values) {
  if (clt == nullptr) return utils::Error::New("WS连接尚未进行创建");
  if (values.size() == 1) return clt->innerPublishMessage(topic, values.front());
  wrapper::SuperValue obj = wrapper::SuperValue::NewObject();
  obj.SetKeyValues(values);
  return clt->innerPublishMessage(topic, utils::Variant(obj));
}

}  // namespace plugins
