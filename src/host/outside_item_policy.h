// plgbase: the one rule for plug-in items that arrive from outside the configuration files:
// control requests ("/sys/cmd"), topic messages of the command receivers, documents of the
// command fetcher and WebSocket remote commands. Such an item may not create, re-type, configure
// or empty a plug-in when the type it names, or the type of the plug-in its id holds now, is one
// of the restricted types below; the configuration files, read by the host itself, are free.
//
// Restricted types, by what they could do if outside input chose their configuration:
//   run command lines          core.shellrunner, core.shellrunner.v0
//   load items from a source   net.http.cmd.clt, core.http.cmd.clt, core.http.cmd.wsclt,
//   of their own choosing      plg.fileloader
//   write files at a path of   net.http.fileupload, http.cmd.upload, core.sflogger.filelogger,
//   their configuration        core.sflogger.filelogger.v0, core.fatal.log, core.fatal.log.v0,
//                              db.base, db.datasource, db.helper
//   serve or list files below  net.http.filesvr, http.cmd.filesvr, core.shell.filelist.v0
//   a path of their            (the control service has no login: a file server rooted at "/"
//   configuration              would hand out every file the process can read)
// A door may narrow this further (a WebSocket command client's "allow-types"); no setting of a
// door lifts it.
//
// The refusal is "[%s]类型的插件不能由命令消息配置" with the restricted type; items without an
// "id" pass (the load path skips them). The type of an item is its "type", else "conf.type", as
// the load path reads it; an empty type empties the holder, as "NONE" does.
#pragma once

#include <string_view>

#include "foundation/error.h"
#include "wrapper/super_value.h"

namespace plgbase {

// Whether outside items may not touch plug-ins of this type.
bool IsOutsideRestrictedType(std::string_view type);

// The refusal for one item from outside; none when it may be loaded.
utils::Error CheckOutsideItem(const wrapper::SuperValue& item);

// The refusal for the first refused item of a batch (the elements of an array, or the member
// values of an object); none when every item may be loaded.
utils::Error CheckOutsideItems(const wrapper::SuperValue& items);

}  // namespace plgbase
