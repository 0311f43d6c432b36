// plgbase: the one policy for plug-in items. The load path (plug_items.h) asks it about every
// item it is about to create, re-type, configure or empty, with the origin of the batch the item
// came in; a batch with one refused item loads none of its items.
//
// What each origin may do:
//   kConfigFile        configuration files, flags and the host itself: anything.
//   kSysCmd            the control route "/sys/cmd" (the device's operator): no restricted type.
//   kCmdMessage        "core.cmd" topic messages,
//   kFetchedDocument   documents of the command fetcher and
//   kWsRemoteCommand   WebSocket remote commands (the remote managers): no restricted type, and
//                      no client or forwarder aimed at this machine (item_targets.h).
// A door may narrow this with its own list of allowed types (ItemSource::allowed_types, "*" for
// any type); no setting of a door lifts it.
//
// Restricted types, by what they could do if outside input chose their configuration:
//   run command lines          core.shellrunner, core.shellrunner.v0
//   load items from a source   net.http.cmd.clt, core.http.cmd.clt, core.http.cmd.wsclt,
//   of their own choosing      plg.fileloader
//   write files at a path of   net.http.fileupload, http.cmd.upload, core.sflogger.filelogger,
//   their configuration        core.sflogger.filelogger.v0, core.fatal.log, core.fatal.log.v0,
//                              db.base, db.datasource, db.helper
//   serve or list files below  net.http.filesvr, http.cmd.filesvr, core.shell.filelist.v0
//   a path of their configuration (the control service has no login)
//   open a control service     net.http.plgctrl (the whole control API on an address of theirs)
//   ship logs to a URL         core.sflogger.netlogger
// An outside item may not reach a plug-in by its id either when the plug-in it holds now is of a
// restricted type (or, with a door's list, of a type outside that list): re-typing, emptying or
// configuring it is changing it too.
//
// Refusals: "[%s]类型的插件不能由命令消息配置" (restricted type), "remote commands may not load
// the type [%s]" and "remote commands may not change [%s] of the type [%s]" (a door's list), and
// the target refusals of item_targets.h. Items without an "id" pass: the load path skips them.
//
// The target check of a remote manager's item reads the target's text when the item loads; what
// the plug-in finally dials may differ (a placeholder of the time of day, a name that resolves
// elsewhere later, a redirect). So the load path also marks the items it loads on a thread with
// their origin (LoadOriginScope), and a plug-in that stores a target while it is configured
// stores PeerScopeOfThisLoad() with it: its client then refuses, at every connect, an address of
// this machine when a remote manager chose the target.
// The type of an item is its "type", else "conf.type"; an empty type empties the holder, as
// "NONE" does.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/error.h"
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

// Whether outside items may not touch plug-ins of this type.
bool IsOutsideRestrictedType(std::string_view type);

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

}  // namespace plgbase
