#include "platform/sqldb/internal/mysql_dsn.h"

#include <array>
#include <charconv>
#include <string_view>

namespace platform::sqldb::internal {
namespace {

os::Error Invalid(const std::string& why) { return os::Error::New("invalid DSN: " + why); }

// A duration as 1h, 1m, 5s, 500ms: digits and one unit, repeated.
bool ParseDuration(std::string_view s, std::chrono::milliseconds& out) {
  if (s.empty()) return false;
  double total = 0;
  while (!s.empty()) {
    double n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || n < 0) return false;
    s.remove_prefix(static_cast<size_t>(p - s.data()));
    double unit_ms = 0;
    if (s.starts_with("ms")) unit_ms = 1, s.remove_prefix(2);
    else if (s.starts_with("s")) unit_ms = 1000, s.remove_prefix(1);
    else if (s.starts_with("m")) unit_ms = 60'000, s.remove_prefix(1);
    else if (s.starts_with("h")) unit_ms = 3'600'000, s.remove_prefix(1);
    else return false;
    total += n * unit_ms;
  }
  out = std::chrono::milliseconds(static_cast<int64_t>(total));
  return true;
}

os::Error ParseAddress(std::string_view net, std::string_view addr, MysqlDsn& out) {
  if (net.empty() || net == "tcp") {
    if (addr.empty()) return {};
    std::string_view host = addr, port;
    if (addr.front() == '[') {  // [IPv6]:port
      const size_t close = addr.find(']');
      if (close == std::string_view::npos) return Invalid("address without closing bracket");
      host = addr.substr(1, close - 1);
      const std::string_view rest = addr.substr(close + 1);
      if (!rest.empty() && rest.front() != ':') return Invalid("bad address");
      if (!rest.empty()) port = rest.substr(1);
    } else if (const size_t colon = addr.rfind(':'); colon != std::string_view::npos) {
      host = addr.substr(0, colon);
      port = addr.substr(colon + 1);
    }
    if (!host.empty()) out.host = std::string(host);
    if (!port.empty()) {
      unsigned p = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
      if (ec != std::errc() || end != port.data() + port.size() || p == 0 || p > 65535) {
        return Invalid("bad port \"" + std::string(port) + "\"");
      }
      out.port = p;
    }
    return {};
  }
  if (net == "unix") {
    out.socket = addr.empty() ? "/tmp/mysql.sock" : std::string(addr);
    return {};
  }
  return Invalid("unknown network \"" + std::string(net) + "\"");
}

os::Error ParseParam(std::string_view key, std::string_view value, MysqlDsn& out) {
  static constexpr std::array<std::string_view, 7> kWithoutEffect = {
      "charset", "collation", "parseTime", "loc", "allowNativePasswords", "interpolateParams", "clientFoundRows"};
  for (const auto k : kWithoutEffect) {
    if (key == k) return {};
  }
  std::chrono::milliseconds* target = key == "timeout"        ? &out.connect_timeout
                                      : key == "readTimeout"  ? &out.read_timeout
                                      : key == "writeTimeout" ? &out.write_timeout
                                                              : nullptr;
  if (!target) return Invalid("unknown parameter \"" + std::string(key) + "\"");
  if (!ParseDuration(value, *target)) return Invalid("bad duration for " + std::string(key));
  return {};
}

}  // namespace

os::Error ParseMysqlDsn(const std::string& dsn, MysqlDsn& out) {
  MysqlDsn d;
  const size_t slash = dsn.rfind('/', dsn.find('?') == std::string::npos ? std::string::npos : dsn.find('?'));
  if (slash == std::string::npos) return Invalid("missing the slash before the database name");
  std::string_view head = std::string_view(dsn).substr(0, slash);
  std::string_view tail = std::string_view(dsn).substr(slash + 1);

  if (const size_t at = head.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = head.substr(0, at);
    const size_t colon = userinfo.find(':');
    d.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) d.password = std::string(userinfo.substr(colon + 1));
    head = head.substr(at + 1);
  }
  std::string_view net = head, addr;
  if (const size_t open = head.find('('); open != std::string_view::npos) {
    if (head.back() != ')') return Invalid("address without closing bracket");
    net = head.substr(0, open);
    addr = head.substr(open + 1, head.size() - open - 2);
  }
  if (os::Error err = ParseAddress(net, addr, d)) return err;

  const size_t q = tail.find('?');
  d.dbname = std::string(tail.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view params = tail.substr(q + 1);
    while (!params.empty()) {
      const size_t amp = params.find('&');
      const std::string_view kv = params.substr(0, amp);
      params = amp == std::string_view::npos ? std::string_view{} : params.substr(amp + 1);
      if (kv.empty()) continue;
      const size_t eq = kv.find('=');
      if (eq == std::string_view::npos) return Invalid("parameter without value \"" + std::string(kv) + "\"");
      if (os::Error err = ParseParam(kv.substr(0, eq), kv.substr(eq + 1), d)) return err;
    }
  }
  out = std::move(d);
  return {};
}

}  // namespace platform::sqldb::internal
