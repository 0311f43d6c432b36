// plgbase: the readers of plug-in items. An item is a JSON object {"id", "type", "conf"}: "id"
// is required (an item without one is skipped with the warning "配置[%s]忽略,没有指定id");
// "type" falls back to "conf.type"; "conf" may be absent (the plug-in is then configured with
// no value). Each item goes through innerPlgCheckReloadConf.
//
// Every batch carries its origin (item_policy.h): before the first item of a batch is loaded,
// each of its items passes the item policy, and one refused item loads none of them. The result
// is then (none, 503, "nothing of the batch was loaded: [<id>] was refused: <refusal>") with the
// first refused item's id, and every item of the batch is reported with code 503: the refused
// one with that text, each other one with "[<id>] not loaded: " before it. The policy sees
// exactly the items that are loaded next, read once from the shape below. A batch of an outside
// door that passes must also fit the budget of plug-ins those doors create (outside_budget.h);
// one that does not is refused alike, every item "[<id>] not loaded: " and the budget's text.
//
// Containers: one item object, an array of items, or {"list": [items]}:
//   PlgCheckReloadFromJSON     one item of the configuration files or the host itself
//   PlgCheckReloadFromJSONStr  the same as JSON text; a parse error gives (none, 503, error)
//   ReloadPlgFromJSON          an array: the items in order up to the first that fails (logged
//                              "创建插件异常:%s, 配置:%s" at debug level, category "plugs"),
//                              whose code and error are the result; anything else: one item
//   ReloadPlgFromJSONList      an array, else the member "list" (missing: 20000, "无法找到列表");
//                              its elements (or member values) as ReloadPlgFromJSON; the count
//                              of items without error
//   LoadItems                  the given items; fn sees each result (a refusal: every item's, as
//                              above) and answers whether to go on
//   CheckReloadPlgFromJSON     configuration files: every item of an array, of an object with
//                              both "type" and "id" (itself), of "list" when it is an array,
//                              else the object itself; the callback sees each result and answers
//                              whether to go on; the count of items that gave an object
// Items processed before a failure stay loaded; nothing is rolled back.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "foundation/core/error.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/plug_registry.h"
#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr int kCodeNoList = 20000;

struct PlugListResult {
  int count = 0;
  int code = 0;
  utils::Error err;
};

// (object or none, item, code, error) -> whether to load the remaining items.
using PlugItemFunc = std::function<bool(const utils::ObjectRef& obj, const wrapper::SuperValue& item,
                                        int code, const utils::Error& err)>;

PlugLoadResult PlgCheckReloadFromJSON(const wrapper::SuperValue& item);
PlugLoadResult PlgCheckReloadFromJSONStr(std::string_view text);
PlugLoadResult ReloadPlgFromJSON(const wrapper::SuperValue& value, const ItemSource& source);
PlugListResult ReloadPlgFromJSONList(const wrapper::SuperValue& value, const ItemSource& source);
// fn may be empty (every item is loaded then).
PlugListResult LoadItems(const std::vector<wrapper::SuperValue>& items, const ItemSource& source,
                         const PlugItemFunc& fn);
// The error is always success; fn may be empty.
PlugListResult CheckReloadPlgFromJSON(const wrapper::SuperValue& value, const PlugItemFunc& fn);

// The JSON text of an item as the load messages show it: compact, UTF-8 kept.
std::string ItemText(const wrapper::SuperValue& item);
// The type an item loads: its "type", else "conf.type".
std::string ItemType(const wrapper::SuperValue& item);

}  // namespace plgbase
