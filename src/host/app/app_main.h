// app: the host's main routine, called by main after module initialisation. It reads the debug
// mode (logging the command line in mode 1), turns panic catching on, makes the application
// logger, parses the flags "plgs", "uuidfile" and "app-uuid", starts the statistics task and
// the uptime ticker, sets the identity, logs the STATE lines (appname, approot, appuuid,
// build-time, debug-mod), makes the default hub and subscribes "/plug/reload" on it (reloading
// the "plugs" directory), loads the start-up items, the "plugs" directory, logs "workdir:%s"
// and then idles for ever.
//
// It returns only when it fails ("DefaultSubscribeCenter创建失败!!!", or a failure that escapes a
// load); every plug-in has then been released and the logger closed (DeferPlugs, DeferProj).
// SIGTERM and SIGINT (blocked in every thread by main) end the process after the queued log
// lines are written; plug-ins are not released then.
#pragma once

#include "foundation/core/error.h"

namespace app {

inline constexpr char kTopicPlugReload[] = "/plug/reload";
inline constexpr char kReloadSubscriberId[] = "plgs/app";

utils::Error Main();

}  // namespace app
