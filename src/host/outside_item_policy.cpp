#include "host/outside_item_policy.h"

#include <array>
#include <memory>
#include <string>

#include "foundation/obj_pojo.h"
#include "foundation/sprintf.h"
#include "host/plug_items.h"
#include "host/plug_registry.h"

namespace plgbase {

namespace {

constexpr std::array<std::string_view, 18> kRestrictedTypes = {
    // run command lines
    "core.shellrunner", "core.shellrunner.v0",
    // load items from a source of their own choosing
    "net.http.cmd.clt", "core.http.cmd.clt", "core.http.cmd.wsclt", "plg.fileloader",
    // write files at a path of their configuration
    "net.http.fileupload", "http.cmd.upload", "core.sflogger.filelogger", "core.sflogger.filelogger.v0",
    "core.fatal.log", "core.fatal.log.v0", "db.base", "db.datasource", "db.helper",
    // serve or list files below a path of their configuration
    "net.http.filesvr", "http.cmd.filesvr", "core.shell.filelist.v0"};

utils::Error Refusal(const std::string& type) {
  return utils::Error::New(utils::Sprintf("[%s]类型的插件不能由命令消息配置", type));
}

}  // namespace

bool IsOutsideRestrictedType(std::string_view type) {
  for (const std::string_view restricted : kRestrictedTypes) {
    if (type == restricted) return true;
  }
  return false;
}

utils::Error CheckOutsideItem(const wrapper::SuperValue& item) {
  const std::string id = item.AsString("id");
  if (id.empty()) return {};
  if (const std::string type = ItemType(item); IsOutsideRestrictedType(type)) return Refusal(type);
  // Re-typing, emptying or configuring a plug-in that the files made of a restricted type is
  // changing it too: the outside item may not reach it by its id.
  const std::shared_ptr<utils::ObjPojo> holder = utils::FindObjPojoByGroup(Plugs(), id);
  if (holder != nullptr && holder->GetObject() != nullptr) {
    if (const std::string current = holder->ObjType(); IsOutsideRestrictedType(current)) return Refusal(current);
  }
  return {};
}

utils::Error CheckOutsideItems(const wrapper::SuperValue& items) {
  utils::Error refused;
  items.Range([&](std::string_view, const wrapper::SuperValue& item) {
    refused = CheckOutsideItem(item);
    return !refused;
  });
  return refused;
}

}  // namespace plgbase
