// What the two older WebSocket client plug-ins (the command receiver and the topic client)
// share: how they make and run a client, and their status record. Both replace their client by
// a new one when the URL changes, instead of retuning it; their subscribe frames carry
// "request-attach" 0.
#pragma once

#include <memory>
#include <string>

#include "platform/net/local_address.h"
#include "plugins/net/ws_client_run.h"
#include "plugins/net/ws_monitors.h"
#include "wrapper/super_value.h"
#include "ws/ws_http_clt.h"

namespace net {

// A new client on url (origin from the URL, peers: whom it may reach) logging under log_type, counting on
// monitors, handing what it receives to recv and remembering the topic list topics, with its loop started (so
// its first connect subscribes them all in one frame).
std::unique_ptr<plugins::WsClientRun> StartOlderWsClient(
    const std::string& url, platform::net::PeerScope peers, const std::string& log_type,
    zuknet::WsRecvTopicFunc recv, const plugins::WsMonitors& monitors, const std::string& topics);

// "send-size", "recv-size", "conn-n", "connected", "lastdis" of a client (none: 0, false, "").
wrapper::SuperValue OlderWsClientStatus(const zuknet::WsHttpClt* clt, const plugins::WsMonitors& monitors);

}  // namespace net
