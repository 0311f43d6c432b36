#include "host/plugs/item_policy.h"

#include "foundation/registry/create_factory.h"
#include "foundation/registry/obj_pojo.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/item_listeners.h"
#include "host/plugs/item_targets.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/plug_registry.h"

namespace plgbase {

namespace {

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

// A type that declares nothing is the operator's alone.
bool OutsideDoorsMay(const std::shared_ptr<const utils::CreatorDeclaration>& declaration) {
  return declaration != nullptr && declaration->outside_doors;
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

platform::net::ListenScope ListenScopeOfThisLoad() {
  if (!FromRemoteManager(this_load_origin)) return {};
  return {RemoteListenPorts()};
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

utils::Error CheckItem(const ItemSource& source, const wrapper::SuperValue& item) {
  if (source.origin == ItemOrigin::kConfigFile) return {};
  const std::string id = item.AsString("id");
  if (id.empty()) return {};
  const utils::CreateFactory& registry = utils::DefaultCreateFactory();
  const std::string type = ItemType(item);
  // An unregistered name creates nothing: the load reports it ("is not registed!"); "NONE" and
  // the empty type only empty the holder, which the check of the held type below decides.
  const std::shared_ptr<const utils::CreatorDeclaration> declared = registry.Declaration(type);
  if (TypeName(type) != "NONE" && registry.Registered(type) && !OutsideDoorsMay(declared)) {
    return Refusal(type);
  }
  if (!DoorAllows(source, type)) {
    return utils::Error::New(utils::Sprintf("remote commands may not load the type [%s]", TypeName(type)));
  }
  if (const std::string held = HeldType(id); !held.empty()) {
    if (!OutsideDoorsMay(registry.Declaration(held))) return Refusal(held);
    if (!DoorAllows(source, held)) {
      return utils::Error::New(
          utils::Sprintf("remote commands may not change [%s] of the type [%s]", id, held));
    }
  }
  if (FromRemoteManager(source.origin) && declared != nullptr) {
    const wrapper::SuperValue conf = item.ValueByName("conf");
    if (utils::Error refused = CheckRemoteListeners(type, declared->listens, conf)) return refused;
    return CheckRemoteTargets(type, declared->peers, conf);
  }
  return {};
}

}  // namespace plgbase
