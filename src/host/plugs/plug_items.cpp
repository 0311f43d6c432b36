#include "host/plugs/plug_items.h"

#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/conf_check.h"
#include "host/plugs/outside_budget.h"
#include "value/json_writer.h"

namespace plgbase {
namespace {

// The elements of an array, or the member values of an object, in order.
std::vector<wrapper::SuperValue> ItemsOf(const wrapper::SuperValue& items) {
  std::vector<wrapper::SuperValue> out;
  items.Range([&](std::string_view, const wrapper::SuperValue& item) {
    out.push_back(item);
    return true;
  });
  return out;
}

// The items in order, up to the first that fails; its code and error are kept.
PlugListResult ReloadItems(const std::vector<wrapper::SuperValue>& items, const ItemSource& source) {
  return LoadItems(
      items, source,
      [](const utils::ObjectRef&, const wrapper::SuperValue& item, int, const utils::Error& err) {
        if (err) utils::AppLog()->DebugTypef("plugs", "创建插件异常:%s, 配置:%s", err.Text(), ItemText(item));
        return !err;
      });
}

// Every item of a refused batch hears of it, so that no silence is read as a load: the item the
// refusal names (refused, when there is one) with the batch's error, each other one with
// "[<id>] not loaded: " before it.
void TellBatchRefused(const std::vector<wrapper::SuperValue>& items, size_t refused, const utils::Error& batch,
                      const PlugItemFunc& fn) {
  for (size_t i = 0; fn && i < items.size(); ++i) {
    const utils::Error err =
        i == refused
            ? batch
            : utils::Error::New(utils::Sprintf("[%s] not loaded: %s", items[i].AsString("id"), batch.Text()));
    if (!fn(nullptr, items[i], kCodeConfigFailed, err)) break;
  }
}

}  // namespace

// Compact: an indented text grows with the nesting of every line, so a small deeply nested item
// from outside would become a log line hundreds of times its size.
std::string ItemText(const wrapper::SuperValue& item) {
  std::string text;
  qjsvalue::Value2Json(item.val(), qjsvalue::EscapeUtf8, true, text);
  return text;
}

std::string ItemType(const wrapper::SuperValue& item) {
  std::string type = item.AsString("type");
  return type.empty() ? item.StringByPath("conf.type") : type;
}

PlugLoadResult PlgCheckReloadFromJSON(const wrapper::SuperValue& item) {
  const std::string id = item.AsString("id");
  if (id.empty()) {
    utils::AppLog()->WarnTypef("STATE", "配置[%s]忽略,没有指定id", ItemText(item));
    return {};
  }
  return innerPlgCheckReloadConf(id, ItemType(item), item.ValueByName("conf"));
}

PlugLoadResult PlgCheckReloadFromJSONStr(std::string_view text) {
  auto [item, err] = wrapper::NewSVFromBuf(text);
  if (err) return {nullptr, kCodeConfigFailed, err};
  return PlgCheckReloadFromJSON(item);
}

PlugLoadResult ReloadPlgFromJSON(const wrapper::SuperValue& value, const ItemSource& source) {
  if (value.IsArray()) {
    const PlugListResult r = ReloadItems(ItemsOf(value), source);
    return {nullptr, r.code, r.err};
  }
  PlugLoadResult one;
  LoadItems({value}, source,
            [&](const utils::ObjectRef& obj, const wrapper::SuperValue&, int code, const utils::Error& err) {
              one = {obj, code, err};
              return true;
            });
  return one;
}

PlugListResult ReloadPlgFromJSONList(const wrapper::SuperValue& value, const ItemSource& source) {
  const wrapper::SuperValue items = value.IsArray() ? value : value.ValueByName("list");
  if (!items) return {0, kCodeNoList, utils::Error::New("无法找到列表")};
  return ReloadItems(ItemsOf(items), source);
}

PlugListResult LoadItems(const std::vector<wrapper::SuperValue>& items, const ItemSource& source,
                         const PlugItemFunc& fn) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (const utils::Error refused = CheckItem(source, items[i])) {
      const utils::Error batch =
          utils::Error::New(utils::Sprintf("nothing of the batch was loaded: [%s] was refused: %s",
                                           items[i].AsString("id"), refused.Text()));
      TellBatchRefused(items, i, batch, fn);
      return {0, kCodeConfigFailed, batch};
    }
  }
  OutsidePlugClaim claim;
  if (source.origin != ItemOrigin::kConfigFile) {
    if (const utils::Error over = ClaimOutsidePlugs(items, claim)) {
      TellBatchRefused(items, items.size(), over, fn);
      return {0, kCodeConfigFailed, over};
    }
  }
  PlugListResult out;
  const LoadOriginScope origin(source.origin);
  // The targets the items name are looked up once the batch (or the round it is part of) is in.
  const ConfCheckRound checks;
  for (const wrapper::SuperValue& item : items) {
    const PlugLoadResult r = PlgCheckReloadFromJSON(item);
    out.code = r.code;
    out.err = r.err;
    if (!r.err) ++out.count;
    if (fn && !fn(r.obj, item, r.code, r.err)) break;
  }
  return out;
}

PlugListResult CheckReloadPlgFromJSON(const wrapper::SuperValue& value, const PlugItemFunc& fn) {
  PlugListResult out;
  if (!value) return out;
  std::vector<wrapper::SuperValue> items;
  if (value.IsArray()) {
    items = ItemsOf(value);
  } else if (!(value.Exists("type") && value.Exists("id")) && value.ValueByName("list").IsArray()) {
    items = ItemsOf(value.ValueByName("list"));
  } else {
    items.push_back(value);
  }
  LoadItems(
      items, ItemSource{ItemOrigin::kConfigFile, nullptr},
      [&](const utils::ObjectRef& obj, const wrapper::SuperValue& item, int code, const utils::Error& err) {
        if (obj) ++out.count;
        return fn ? fn(obj, item, code, err) : true;
      });
  return out;
}

}  // namespace plgbase
