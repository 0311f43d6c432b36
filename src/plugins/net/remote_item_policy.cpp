#include "plugins/net/remote_item_policy.h"

#include "foundation/obj_pojo.h"
#include "foundation/sprintf.h"
#include "foundation/strings.h"
#include "host/outside_item_policy.h"
#include "host/plug_items.h"
#include "host/plug_registry.h"

namespace net {

namespace {

constexpr const char* kDefaultAllowTypes =
    "NONE;core.iochannel;core.iochannel.v0;core.subscriber;core.subscriber.v0;net.tcpsvr;comm.tcpsvr;"
    "comm.tcpclt;comm.proxy.tcp;net.wsclt.ex;core.http.wsclt;http.wsclt;http.cmd.wssvr;http.def.wssvr";
constexpr char kAnyType[] = "*";

// An empty type empties the holder, as "NONE" does.
std::string TypeName(std::string type) { return type.empty() ? "NONE" : type; }

}  // namespace

RemoteItemPolicy::RemoteItemPolicy() { SetAllowTypes(kDefaultAllowTypes); }

void RemoteItemPolicy::SetAllowTypes(std::string_view list) {
  std::set<std::string> types;
  std::string piece;
  const auto flush = [&] {
    if (std::string t(utils::Trim(piece, " \t\r\n")); !t.empty()) types.insert(std::move(t));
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
  std::lock_guard lock(mu_);
  allowed_ = std::move(types);
}

bool RemoteItemPolicy::Allows(const std::string& type) const {
  std::lock_guard lock(mu_);
  return allowed_.count(kAnyType) != 0 || allowed_.count(type) != 0;
}

utils::Error RemoteItemPolicy::Check(const wrapper::SuperValue& item) const {
  const std::string id = item.AsString("id");
  if (id.empty()) return {};
  const std::string type = TypeName(plgbase::ItemType(item));
  if (!Allows(type)) return utils::Error::New(utils::Sprintf("remote commands may not load the type [%s]", type));
  const auto holder = utils::FindObjPojoByGroup(plgbase::Plugs(), id);
  if (holder != nullptr && holder->GetObject() != nullptr) {
    const std::string current = TypeName(holder->ObjType());
    if (!Allows(current)) {
      return utils::Error::New(utils::Sprintf("remote commands may not change [%s] of the type [%s]", id, current));
    }
  }
  return plgbase::CheckOutsideItem(item);
}

}  // namespace net
