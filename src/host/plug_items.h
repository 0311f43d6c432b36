// plgbase: the readers of plug-in items. An item is a JSON object {"id", "type", "conf"}: "id"
// is required (an item without one is skipped with the warning "配置[%s]忽略,没有指定id");
// "type" falls back to "conf.type"; "conf" may be absent (the plug-in is then configured with
// no value). Each item goes through innerPlgCheckReloadConf.
//
// Containers: one item object, an array of items, or {"list": [items]}:
//   PlgCheckReloadFromJSON     one item
//   PlgCheckReloadFromJSONStr  one item as JSON text; a parse error gives (none, 503, error)
//   ReloadPlgFromJSON          an array: the items in order up to the first that fails (logged
//                              "创建插件异常:%s, 配置:%s" at debug level, category "plugs"),
//                              whose code and error are the result; anything else: one item
//   ReloadPlgFromJSONList      an array, else the member "list" (missing: 20000, "无法找到列表");
//                              items as ReloadPlgFromJSON; the count of items without error
//   CheckReloadPlgFromJSON     every item of an array, of an object with both "type" and "id"
//                              (itself), of "list" when it is an array, else the object itself;
//                              the callback sees each result and answers whether to go on; the
//                              count of items that gave an object
// Items processed before a failure stay loaded; nothing is rolled back.
#pragma once

#include <functional>
#include <string_view>

#include "foundation/error.h"
#include "host/plug_registry.h"
#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr int kCodeNoList = 20000;

struct PlugListResult {
  int count = 0;
  int code = 0;
  utils::Error err;
};

// (object or none, item, code, error) -> whether to load the remaining items.
using PlugItemFunc = std::function<bool(const utils::ObjectRef& obj, const wrapper::SuperValue& item, int code,
                                        const utils::Error& err)>;

PlugLoadResult PlgCheckReloadFromJSON(const wrapper::SuperValue& item);
PlugLoadResult PlgCheckReloadFromJSONStr(std::string_view text);
PlugLoadResult ReloadPlgFromJSON(const wrapper::SuperValue& value);
PlugListResult ReloadPlgFromJSONList(const wrapper::SuperValue& value);
// The error is always success; fn may be empty.
PlugListResult CheckReloadPlgFromJSON(const wrapper::SuperValue& value, const PlugItemFunc& fn);

// The JSON text of an item as the load messages show it.
std::string ItemText(const wrapper::SuperValue& item);
// The type an item loads: its "type", else "conf.type".
std::string ItemType(const wrapper::SuperValue& item);

}  // namespace plgbase
