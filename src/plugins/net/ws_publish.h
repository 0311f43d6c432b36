// plugins::PublishKVs: how the WebSocket client plug-ins take a topic with values (ISendKVs):
// without a client "WS连接尚未进行创建"; exactly one value is published as it comes (the topic
// protocol's publish rules); any other number of values is taken as key/value pairs of a new
// object, which is published. The result is the client's queuing result ("尚未建立连接..."
// while disconnected; the message is then lost).
#pragma once

#include <string>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "ws/ws_http_clt.h"

namespace plugins {

utils::Error PublishKVs(zuknet::WsHttpClt* clt, const std::string& topic, const utils::VariantList& values);

}  // namespace plugins
