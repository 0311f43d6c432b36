#include "platform/net/listen_scope.h"

#include "platform/net/port.h"

namespace platform::net {
namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

os::Error ParseRange(std::string_view item, std::pair<uint16_t, uint16_t>& out) {
  const size_t dash = item.find('-');
  if (os::Error error = ParsePort(Trimmed(item.substr(0, dash)), true, out.first)) return error;
  out.second = out.first;
  if (dash == std::string_view::npos) return {};
  if (os::Error error = ParsePort(Trimmed(item.substr(dash + 1)), true, out.second)) return error;
  if (out.second < out.first) {
    return os::Error::New(os::ErrorKind::kInvalidInput,
                          "port range \"" + std::string(item) + "\" ends below its start");
  }
  return {};
}

}  // namespace

os::Error PortList::Parse(std::string_view text, PortList& out) {
  out.ranges_.clear();
  while (!text.empty()) {
    const size_t sep = text.find_first_of(",;");
    const std::string_view item = Trimmed(text.substr(0, sep));
    text = sep == std::string_view::npos ? std::string_view() : text.substr(sep + 1);
    if (item.empty()) continue;
    std::pair<uint16_t, uint16_t> range;
    if (os::Error error = ParseRange(item, range)) {
      out.ranges_.clear();
      return error;
    }
    out.ranges_.push_back(range);
  }
  return {};
}

bool PortList::Contains(uint16_t port) const {
  for (const auto& [first, last] : ranges_) {
    if (port >= first && port <= last) return true;
  }
  return false;
}

std::string PortList::Text() const {
  if (ranges_.empty()) return "none";
  std::string out;
  for (const auto& [first, last] : ranges_) {
    if (!out.empty()) out += ",";
    out += std::to_string(first);
    if (last != first) out += "-" + std::to_string(last);
  }
  return out;
}

os::Error ListenScope::Refusal(uint16_t port) const {
  if (allowed == nullptr || allowed->Contains(port)) return {};
  return os::Error::New(
      os::ErrorKind::kRefused,
      "refused: port " + std::to_string(port) + " is not among the allowed ports (" + allowed->Text() + ")");
}

}  // namespace platform::net
