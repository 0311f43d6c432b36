// plgbase: the one policy for plug-in items. The load path (plug_items.h) asks it about every
// item it is about to create, re-type, configure or empty, with the origin of the batch the item
// came in; a batch with one refused item loads none of its items.
//
// Each type declares, where its creator is registered, whether the outside doors may create or
// configure it and which of its settings name a peer (foundation/registry/creator_declaration.h). What
// each origin may do:
//   kConfigFile        configuration files, flags and the host itself: anything.
//   kSysCmd            the control route "/sys/cmd" (the device's operator): the types declared
//                      for the outside doors; clients and forwarders may be aimed anywhere.
//   kCmdMessage        "core.cmd" topic messages,
//   kFetchedDocument   documents of the command fetcher and
//   kWsRemoteCommand   WebSocket remote commands (the remote managers): the types declared for
//                      the outside doors, and no peer setting aimed at this machine, a missing
//                      one judged by its declared fallback (item_targets.h).
// Remote managers open listeners only on the ports of -remote-listen-ports (item_listeners.h);
// "/sys/cmd" may open them anywhere, as it may aim clients at this machine.
// A type that declares nothing is the operator's alone. A door may narrow this with its own list
// of allowed types (ItemSource::allowed_types, "*" for any type); no setting of a door lifts it.
//
// An outside item may not reach a plug-in by its id either when the plug-in it holds now is of a
// type that is the operator's (or, with a door's list, of a type outside that list): re-typing,
// emptying or configuring it is changing it too. A type name that no module registered passes:
// it creates nothing, and its load fails with the registry's error.
//
// Refusals: "[%s]类型的插件不能由命令消息配置" (a type that is the operator's), "remote commands
// may not load the type [%s]" and "remote commands may not change [%s] of the type [%s]" (a
// door's list), and the target refusals of item_targets.h. Items without an "id" pass: the load
// path skips them.
//
// The target check of a remote manager's item reads the target's text when the item loads; what
// the plug-in finally dials may differ (a placeholder of the time of day, a name that resolves
// elsewhere later, a redirect). So the load path also marks the items it loads on a thread with
// their origin (LoadOriginScope), and a plug-in that stores a target while it is made or
// configured, its fallback included, stores PeerScopeOfThisLoad() with it: its client then
// refuses, at every connect, an address of this machine when a remote manager chose the target.
// A listen address is stored with ListenScopeOfThisLoad() alike, checked at every bind.
// The type of an item is its "type", else "conf.type"; an empty type empties the holder, as
// "NONE" does.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "platform/net/listen_scope.h"
#include "platform/net/local_address.h"
#include "wrapper/super_value.h"

namespace plgbase {

enum class ItemOrigin { kConfigFile, kSysCmd, kCmdMessage, kFetchedDocument, kWsRemoteCommand };

// Where a batch of items came from, and the narrowing its door adds.
struct ItemSource {
  ItemOrigin origin = ItemOrigin::kConfigFile;
  // The only types the door allows ("*": any); null: the policy alone decides.
  std::shared_ptr<const std::set<std::string>> allowed_types;
};

// The types of a list separated by "," or ";" (blanks around a type dropped).
std::shared_ptr<const std::set<std::string>> ParseTypeList(std::string_view list);

// The refusal for one item of source; none when it may be loaded.
utils::Error CheckItem(const ItemSource& source, const wrapper::SuperValue& item);

// While it lives, the items loaded on this thread come from origin (scopes nest).
class LoadOriginScope {
 public:
  explicit LoadOriginScope(ItemOrigin origin);
  ~LoadOriginScope();
  LoadOriginScope(const LoadOriginScope&) = delete;
  LoadOriginScope& operator=(const LoadOriginScope&) = delete;

 private:
  ItemOrigin previous_;
};

// The peers that a target configured now, on this thread, may reach: other hosts only while an
// item of a remote manager loads; any peer otherwise.
platform::net::PeerScope PeerScopeOfThisLoad();

// The ports that a listen address configured now, on this thread, may bind: those of
// -remote-listen-ports while an item of a remote manager loads; any port otherwise.
platform::net::ListenScope ListenScopeOfThisLoad();

}  // namespace plgbase
