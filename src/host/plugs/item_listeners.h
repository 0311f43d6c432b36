// plgbase: the listeners that an item of a remote manager may open, for the item policy
// (item_policy.h).
//
// Each type declares the settings that give its listen addresses where its creator is registered
// (foundation/registry/creator_declaration.h). The operator names the ports remote managers may
// listen on with the flag -remote-listen-ports ("2101,9000-9010"; none by default): an item of a
// remote manager whose listen address (its fallback when the setting is absent or empty) names
// another port, on whatever host ("127.0.0.1:P", ":P", "0.0.0.0:P", "[::]:P", "localhost:P"),
// or whose port does not read, is refused:
// "remote commands may not listen on [%s] for the type [%s]: port %d is not in -remote-listen-ports (%s)"
// with the address, the type, the port and the allowed list ("none" when empty), or
// "remote commands may not listen on [%s] for the type [%s]: %s" with the reader's error. The
// plug-in stores ListenScopeOfThisLoad() (item_policy.h) with the address, so its listener checks
// the same list at every bind. A flag value that does not read is logged once (type "STATE") and
// allows no port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "platform/net/listen_scope.h"
#include "wrapper/super_value.h"

namespace plgbase {

// The ports of -remote-listen-ports, read once.
std::shared_ptr<const platform::net::PortList> RemoteListenPorts();

// The refusal for the first listen setting of type in conf that names a port remote managers may
// not listen on; none when every one is allowed.
utils::Error CheckRemoteListeners(const std::string& type, const std::vector<utils::ListenSetting>& listens,
                                  const wrapper::SuperValue& conf);

}  // namespace plgbase
