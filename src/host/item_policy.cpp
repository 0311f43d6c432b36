#include "host/item_policy.h"

#include <array>

#include "foundation/obj_pojo.h"
#include "foundation/sprintf.h"
#include "foundation/strings.h"
#include "host/item_targets.h"
#include "host/plug_items.h"
#include "host/plug_registry.h"

namespace plgbase {

namespace {

constexpr std::array<std::string_view, 20> kRestrictedTypes = {
    // run command lines
    "core.shellrunner", "core.shellrunner.v0",
    // load items from a source of their own choosing
    "net.http.cmd.clt", "core.http.cmd.clt", "core.http.cmd.wsclt", "plg.fileloader",
    // write files at a path of their configuration
    "net.http.fileupload", "http.cmd.upload", "core.sflogger.filelogger", "core.sflogger.filelogger.v0",
    "core.fatal.log", "core.fatal.log.v0", "db.base", "db.datasource", "db.helper",
    // serve or list files below a path of their configuration
    "net.http.filesvr", "http.cmd.filesvr", "core.shell.filelist.v0",
    // open the control API on an address of their configuration
    "net.http.plgctrl",
    // ship the log to a URL of their configuration
    "core.sflogger.netlogger"};
constexpr char kAnyType[] = "*";

utils::Error Refusal(const std::string& type) {
  return utils::Error::New(utils::Sprintf("[%s]类型的插件不能由命令消息配置", type));
}

bool FromRemoteManager(ItemOrigin origin) {
  return origin == ItemOrigin::kCmdMessage || origin == ItemOrigin::kFetchedDocument ||
         origin == ItemOrigin::kWsRemoteCommand;
}

// "NONE" for the empty type, as the load path reads it.
std::string TypeName(std::string type) { return type.empty() ? "NONE" : type; }

bool DoorAllows(const ItemSource& source, const std::string& type) {
  const auto& allowed = source.allowed_types;
  return allowed == nullptr || allowed->count(kAnyType) != 0 || allowed->count(TypeName(type)) != 0;
}

// The type of the plug-in that id holds now; "" when it holds none.
std::string HeldType(const std::string& id) {
  const std::shared_ptr<utils::ObjPojo> holder = utils::FindObjPojoByGroup(Plugs(), id);
  return holder != nullptr && holder->GetObject() != nullptr ? holder->ObjType() : std::string();
}

thread_local ItemOrigin this_load_origin = ItemOrigin::kConfigFile;

}  // namespace

LoadOriginScope::LoadOriginScope(ItemOrigin origin) : previous_(this_load_origin) {
  this_load_origin = origin;
}

LoadOriginScope::~LoadOriginScope() { this_load_origin = previous_; }

platform::net::PeerScope PeerScopeOfThisLoad() {
  return FromRemoteManager(this_load_origin) ? platform::net::PeerScope::kOtherHostsOnly
                                             : platform::net::PeerScope::kAny;
}

std::shared_ptr<const std::set<std::string>> ParseTypeList(std::string_view list) {
  auto types = std::make_shared<std::set<std::string>>();
  std::string piece;
  const auto flush = [&] {
    if (std::string t(utils::Trim(piece, " \t\r\n")); !t.empty()) types->insert(std::move(t));
    piece.clear();
  };
  for (const char c : list) {
    if (c == ',' || c == ';') {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  return types;
}

bool IsOutsideRestrictedType(std::string_view type) {
  for (const std::string_view restricted : kRestrictedTypes) {
    if (type == restricted) return true;
  }
  return false;
}

utils::Error CheckItem(const ItemSource& source, const wrapper::SuperValue& item) {
  if (source.origin == ItemOrigin::kConfigFile) return {};
  const std::string id = item.AsString("id");
  if (id.empty()) return {};
  const std::string type = ItemType(item);
  if (IsOutsideRestrictedType(type)) return Refusal(type);
  if (!DoorAllows(source, type)) {
    return utils::Error::New(utils::Sprintf("remote commands may not load the type [%s]", TypeName(type)));
  }
  if (const std::string held = HeldType(id); !held.empty()) {
    if (IsOutsideRestrictedType(held)) return Refusal(held);
    if (!DoorAllows(source, held)) {
      return utils::Error::New(
          utils::Sprintf("remote commands may not change [%s] of the type [%s]", id, held));
    }
  }
  if (FromRemoteManager(source.origin)) return CheckRemoteTarget(type, item.ValueByName("conf"));
  return {};
}

}  // namespace plgbase
