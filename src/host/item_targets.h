// plgbase: the connection targets of the client and forwarder types, for the item policy
// (item_policy.h): an item from a remote manager may not aim one of them at this machine.
//
// Each type reads its targets from these paths of its configuration:
//   "remoteaddr" (host:port)  comm.tcpclt
//   "backend"    (host:port)  comm.proxy.tcp
//   "snmp-addr"  (host:port)  gnss.tarq.snmp
//   "url"        (a URL)      net.wsclt.ex, net.wsclt.test, core.http.wsclt, http.wsclt,
//                             net.http.cache.clt, core.http.cache.clt, net.http.clt.notify
//   "do.url"     (a URL)      net.wsclt.test (the run its configuration starts)
// A path that is absent or empty sets no target. The host of the target (user information and
// brackets dropped; a missing host is every local address) is resolved, for at most 2 s, as
// written and after each round of placeholder expansion a client may apply (factory variables,
// file-name placeholders and dates), and refused when one of them stands for this machine
// (platform/net/local_address.h):
// "[%s]类型的插件不能由远程命令指向本机地址:%s" with the type and the target; a name that does
// not resolve in time, or at all, once fully expanded is refused too:
// "[%s]类型的插件的目标地址无法确认:%s" with the type and the lookup's error. What the text
// expands to later (a time of day) or resolves to later is kept off this machine where the
// plug-in connects (item_policy.h, PeerScopeOfThisLoad).
#pragma once

#include <string>

#include "foundation/error.h"
#include "wrapper/super_value.h"

namespace plgbase {

// The refusal for the target that conf gives a plug-in of type; none for other types.
utils::Error CheckRemoteTarget(const std::string& type, const wrapper::SuperValue& conf);

// The host of a target: "host:port", "host", "[v6]:port" or a URL "scheme://user@host:port/...".
std::string TargetHost(std::string_view target);

}  // namespace plgbase
