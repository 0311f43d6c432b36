#include "db/kept_databases.h"

#include <map>
#include <mutex>

#include "foundation/core/no_destructor.h"
#include "foundation/files/write_gate.h"

namespace PrjDBUtils {
namespace {

struct Kept {
  std::mutex mu;
  std::map<std::string, utils::KeptFileHandle> by_id;  // guarded by mu
};

Kept& TheKept() {
  static utils::NoDestructor<Kept> kept;
  return *kept;
}

}  // namespace

std::string SqliteFileOf(const std::string& connstring) {
  if (connstring.empty() || connstring == ":memory:") return {};
  if (!connstring.starts_with("file:")) return connstring;
  if (connstring.find("mode=memory") != std::string::npos) return {};
  std::string path = connstring.substr(5, connstring.find_first_of("?#") - 5);
  if (path.starts_with("//")) {
    // "file://host/path": the host is empty or "localhost".
    const size_t slash = path.find('/', 2);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  return path == ":memory:" ? std::string() : path;
}

void KeepDatabaseFile(const std::string& id, const std::string& driver, const std::string& connstring) {
  utils::KeptFileHandle kept;
  if (driver == "sqlite3") kept = utils::KeepHostFile(utils::KeptKind::kFile, SqliteFileOf(connstring), "database");
  Kept& all = TheKept();
  std::lock_guard lock(all.mu);
  if (kept) {
    all.by_id[id] = std::move(kept);
  } else {
    all.by_id.erase(id);
  }
}

void ForgetDatabaseFile(const std::string& id) {
  Kept& all = TheKept();
  std::lock_guard lock(all.mu);
  all.by_id.erase(id);
}

}  // namespace PrjDBUtils
