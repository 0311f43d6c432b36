#include "host/plug_items.h"

#include "foundation/logger.h"

namespace plgbase {
namespace {

// The items of an array in order, up to the first that fails; its code and error are kept.
PlugListResult ReloadItems(const wrapper::SuperValue& items) {
  PlugListResult out;
  items.Range([&](std::string_view, const wrapper::SuperValue& item) {
    const PlugLoadResult r = PlgCheckReloadFromJSON(item);
    out.code = r.code;
    out.err = r.err;
    if (r.err) {
      utils::AppLog()->DebugTypef("plugs", "创建插件异常:%s, 配置:%s", r.err.Text(), ItemText(item));
      return false;
    }
    ++out.count;
    return true;
  });
  return out;
}

}  // namespace

std::string ItemText(const wrapper::SuperValue& item) { return item.AsJSONBytes(false); }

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

PlugLoadResult ReloadPlgFromJSON(const wrapper::SuperValue& value) {
  if (!value.IsArray()) return PlgCheckReloadFromJSON(value);
  const PlugListResult r = ReloadItems(value);
  return {nullptr, r.code, r.err};
}

PlugListResult ReloadPlgFromJSONList(const wrapper::SuperValue& value) {
  const wrapper::SuperValue items = value.IsArray() ? value : value.ValueByName("list");
  if (!items) return {0, kCodeNoList, utils::Error::New("无法找到列表")};
  return ReloadItems(items);
}

PlugListResult CheckReloadPlgFromJSON(const wrapper::SuperValue& value, const PlugItemFunc& fn) {
  PlugListResult out;
  if (!value) return out;
  const auto load = [&](const wrapper::SuperValue& item) {
    const PlugLoadResult r = PlgCheckReloadFromJSON(item);
    if (r.obj) ++out.count;
    return fn ? fn(r.obj, item, r.code, r.err) : true;
  };
  wrapper::SuperValue items;
  if (value.IsArray()) {
    items = value;
  } else if (!(value.Exists("type") && value.Exists("id")) && value.ValueByName("list").IsArray()) {
    items = value.ValueByName("list");
  } else {
    load(value);
    return out;
  }
  items.Range([&](std::string_view, const wrapper::SuperValue& item) { return load(item); });
  return out;
}

}  // namespace plgbase
