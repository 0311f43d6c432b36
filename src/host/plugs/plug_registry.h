// plgbase: the plug-in registry "plugs" and the one path through which every plug-in is created,
// re-typed, configured and emptied, whatever the source of the load.
//
// The registry is the group "plugs" of the process-wide group map: one holder (utils::ObjPojo)
// per id, made on the first load of that id and kept for the life of the process, except the
// holders that failed creations left empty (see below). The registry
// owns the plug-ins (std::shared_ptr); everything else keeps std::weak_ptr or looks them up again.
//
// innerPlgCheckReloadConf(id, type, conf):
//  0. an address setting the type declares that does not read is refused before anything is
//     made (CheckConfiguredAddresses, item_targets.h): (none, 503, error), the holder untouched;
//  1. the holder of id is found or made (two concurrent first loads share one holder);
//  2. an object of that type stays; an object of another type is released (IObjectNotify code
//     1 with the holder as sender, else IClose::Close) and "/plug/release" is dispatched on the
//     event centre (sender the old object, data the id); "NONE" or "" leaves the holder empty;
//     any other type gets a new object from the creator registry, then SetPlugID (when offered)
//     and OnCreate (when offered). Two concurrent loads of one id never create two objects;
//  3. the object is configured: IReloadConf, else IConfigSet, else IObjectNotify code 2 (first
//     that applies); UnChangedErr() counts as success;
//  4. success dispatches "plug/changed" (sender the holder's object, possibly none; data the id).
// Result: (object, 0, none) on success; (none, 0, error) when creation failed (nothing
// dispatched; the holder keeps the new type with no object, as one of at most
// kMaxFailedHolders such holders: past that the oldest of them leaves the registry, unless it
// has an object again or a load of its id is under way); (none, 503, error)
// when configuration failed (the object stays). Every load writes one change-log record on
// every way out.
//
// A plug-in that throws while it is created, configured or released does not end the load
// path or the process: the failure goes to the dump file (PanicHandler) and becomes the load's
// error (the release's failure is dropped, as a release's result is).
//
// No lock is held while a plug-in is called; loads of one id from several threads may
// interleave between the steps (a kept object may be configured by two loads at once).
#pragma once

#include <cstddef>
#include <string>

#include "foundation/containers/sync_map_group.h"
#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "runtime/hub/subscribe_center.h"
#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr char kPlugsGroup[] = "plugs";
inline constexpr char kTopicPlugRelease[] = "/plug/release";
inline constexpr char kTopicPlugChanged[] = "plug/changed";
inline constexpr int kCodeConfigFailed = 503;
inline constexpr size_t kMaxFailedHolders = 1024;

struct PlugLoadResult {
  utils::ObjectRef obj;
  int code = 0;
  utils::Error err;
};

// The registry (made by RegisterModule, or on first use).
utils::GSyncMapGroup& Plugs();
// The plug-in event centre: a synchronous hub without the busy guard (dispatch mode 1).
const utils::SubscribeCenterRef& PlugEventCenter();

PlugLoadResult innerPlgCheckReloadConf(const std::string& id, const std::string& type, const wrapper::SuperValue& conf);
// Step 3 above on obj (none: success).
utils::Error innerReloadConf(const utils::ObjectRef& obj, const wrapper::SuperValue& conf);

// The object of id's holder; null when the id is unknown or its holder is empty.
utils::ObjectRef FindPluginByID(const std::string& id);
// 1 for none; GetReleaseFlag() of an IPlugUtils; -1 otherwise.
int PlugIsReleased(const utils::Variant& value);

// Releases every holder's object (IObjectNotify code 1 only) and empties the registry; nothing
// is dispatched. Runs only when the main routine fails.
void DeferPlugs();

}  // namespace plgbase
