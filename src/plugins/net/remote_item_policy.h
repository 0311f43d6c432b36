// net::RemoteItemPolicy: which plug-in items that arrive from a remote peer may go to the host's
// load path. A remote item may create, configure, re-type or empty ("NONE") a plug-in only when
// its type is allowed and the id is free or holds a plug-in of an allowed type, so that locally
// configured plug-ins of other types are out of the peer's reach; and then only when the
// host's outside item policy (host/outside_item_policy.h) lets it, whatever is allowed here.
//
// The allowed types default to those that only move data between plug-ins and network peers
// (relays, hubs, TCP and WebSocket plug-ins) and "NONE"; the setting "allow-types" of the
// receiving plug-in replaces them with its own list (types separated by "," or ";"; "*" allows
// every type the host's policy does not restrict). Items without an "id" pass: the load path
// skips them anyway.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "wrapper/super_value.h"

namespace net {

class RemoteItemPolicy {
 public:
  RemoteItemPolicy();

  // Replaces the allowed types with those of list.
  void SetAllowTypes(std::string_view list);
  // Success when the item may be loaded; otherwise the reason.
  utils::Error Check(const wrapper::SuperValue& item) const;

 private:
  bool Allows(const std::string& type) const;

  mutable std::mutex mu_;
  std::set<std::string> allowed_;  // guarded by mu_
};

}  // namespace net
