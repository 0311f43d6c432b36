#include "host/plugs/item_listeners.h"

#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"
#include "platform/net/port.h"
#include "platform/net/socket.h"

namespace plgbase {

std::shared_ptr<const platform::net::PortList> RemoteListenPorts() {
  static const std::shared_ptr<const platform::net::PortList> ports = [] {
    std::shared_ptr<std::string> text;
    utils::TryFlagParse([&](utils::FlagSet& set) {
      text = set.String("remote-listen-ports", "", "the ports remote managers may listen on");
    });
    auto list = std::make_shared<platform::net::PortList>();
    if (const utils::Error error = platform::net::PortList::Parse(text ? *text : "", *list)) {
      utils::AppLog()->WarnTypef("STATE", "-remote-listen-ports: %s; remote managers may listen on no port",
                                 error.Text());
    }
    return list;
  }();
  return ports;
}

utils::Error CheckRemoteListeners(const std::string& type, const std::vector<utils::ListenSetting>& listens,
                                  const wrapper::SuperValue& conf) {
  for (const utils::ListenSetting& listen : listens) {
    std::string addr = conf.StringByPath(listen.path);
    if (addr.empty()) addr = listen.fallback;  // the plug-in listens there then
    if (addr.empty()) continue;
    std::string host, port;
    uint16_t number = 0;
    utils::Error error = platform::net::SplitHostPort(addr, host, port);
    if (!error) error = platform::net::ParsePort(port, true, number);
    if (error) {
      return error.Prefixed(
          utils::Sprintf("remote commands may not listen on [%s] for the type [%s]: ", addr, type));
    }
    const auto allowed = RemoteListenPorts();
    if (!allowed->Contains(number)) {
      return utils::Error::New(utils::Sprintf(
          "remote commands may not listen on [%s] for the type [%s]: port %d is not in -remote-listen-ports (%s)",
          addr, type, static_cast<int>(number), allowed->Text()));
    }
  }
  return {};
}

}  // namespace plgbase
