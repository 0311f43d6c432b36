// platform::net: the ports a listener may bind.
//
// PortList holds ports and ranges, written "2101, 9000-9010" (items separated by "," or ";",
// blanks around them dropped; "" is no port at all). A ListenScope with a list lets a listener
// bind only those ports, whatever its host ("127.0.0.1:P", ":P", "[::]:P", "localhost:P" are
// all port P); without one, any port. A listener that a remote manager set up carries the
// operator's list, and Listen (socket.h) checks it at every bind, retries and moves included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/error.h"

namespace platform::net {

class PortList {
 public:
  // No error on success; else the item that does not read (`invalid port "x" (0-65535)` as
  // ParsePort, port.h, tells it and of its kind; a range whose end is below its start, of kind
  // kInvalidInput).
  static os::Error Parse(std::string_view text, PortList& out);

  bool Contains(uint16_t port) const;
  // "2101,9000-9010", or "none".
  std::string Text() const;

 private:
  std::vector<std::pair<uint16_t, uint16_t>> ranges_;
};

struct ListenScope {
  std::shared_ptr<const PortList> allowed;  // null: every port

  // No error when port may be bound; else "refused: port P is not among the allowed ports
  // (LIST)", of kind kRefused.
  os::Error Refusal(uint16_t port) const;
};

}  // namespace platform::net
