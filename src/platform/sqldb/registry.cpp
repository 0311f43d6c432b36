#include <map>
#include <mutex>

#include "platform/sqldb/driver.h"
#include "platform/sqldb/internal/builtin_drivers.h"

namespace platform::sqldb {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const Driver>> drivers;  // guarded by mu
};

// Made on first use with the built-in drivers in it.
Registry& TheRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry;
    r->drivers.emplace("sqlite3", internal::NewSqliteDriver());
    r->drivers.emplace("mysql", internal::NewMysqlDriver());
    return r;
  }();
  return *registry;
}

}  // namespace

bool RegisterDriver(const std::string& name, std::shared_ptr<const Driver> driver) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  return driver && r.drivers.emplace(name, std::move(driver)).second;
}

std::shared_ptr<const Driver> FindDriver(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  const auto it = r.drivers.find(name);
  return it == r.drivers.end() ? nullptr : it->second;
}

std::vector<std::string> DriverNames() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  std::vector<std::string> names;
  for (const auto& [name, driver] : r.drivers) names.push_back(name);
  return names;
}

}  // namespace platform::sqldb
