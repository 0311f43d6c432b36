#include "db/data_source.h"

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "db/kept_databases.h"
#include "foundation/core/no_destructor.h"
#include "foundation/files/write_gate.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace PrjDBUtils {
namespace {

constexpr std::string_view kDbNameMark = "$dbname$";

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, configrec> entries;  // guarded by mu
};

Registry& TheRegistry() {
  static utils::NoDestructor<Registry> registry;
  return *registry;
}

std::optional<configrec> Lookup(const std::string& id) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  const auto it = r.entries.find(id);
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

void LoadEntry(const wrapper::SuperValue& item, int& count) {
  configrec entry;
  entry.id = item.StringByName("id", "");
  entry.connectString = item.StringByName("connstring", "");
  entry.driverName = item.StringByName("drivername", "mysql");
  if (entry.id.empty()) {
    wrapper::SuperValue shown = item.Clone();
    shown.RemoveKey("connstring");  // the connection string holds the password
    utils::AppLog()->Warnf("加载失败%s", shown.AsJSONBytes(true));
    return;
  }
  entry.dbtype = item.StringByName("dbtype", entry.driverName);
  entry.field_prefix = item.StringByName("field-prefix", "");
  entry.field_suffix = item.StringByName("field-suffix", "");
  const std::string id = entry.id, driver = entry.driverName;
  ConfigDatasourceAll(std::move(entry));
  utils::AppLog()->Debugf("加载数据源配置[%s:%s]", id, driver);
  ++count;
}

}  // namespace

int LoadDataSourceConfig(const wrapper::SuperValue& conf) {
  if (!conf) return 0;
  int count = 0;
  conf.Range([&](std::string_view, const wrapper::SuperValue& item) {
    LoadEntry(item, count);
    return true;
  });
  return count;
}

bool ConfigDatasourceAll(configrec entry) {
  if (entry.connectString.empty()) {
    RemoveDatasource(entry.id);
    return false;
  }
  if (entry.dbtype.empty()) entry.dbtype = entry.driverName;
  KeepDatabaseFile(entry.id, entry.driverName, entry.connectString);
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  const auto it = r.entries.find(entry.id);
  if (it == r.entries.end()) {
    r.entries.emplace(entry.id, std::move(entry));
    return true;
  }
  configrec& known = it->second;
  if (known.connectString == entry.connectString && known.driverName == entry.driverName &&
      known.dbtype == entry.dbtype) {
    return false;
  }
  known = std::move(entry);
  return true;
}

bool RemoveDatasource(const std::string& id) {
  ForgetDatabaseFile(id);
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  return r.entries.erase(id) > 0;
}

utils::Result<platform::sqldb::DBRef> GetDB(const std::string& id) {
  const std::optional<configrec> entry = Lookup(id);
  if (!entry) return {nullptr, utils::Error::New(utils::Sprintf("%s对应的配置不完整, 连接字符串为空", id))};
  platform::sqldb::DBRef db;
  if (utils::Error err = platform::sqldb::DB::Open(entry->driverName, entry->connectString, db, id)) {
    return {nullptr, err};
  }
  return {db, {}};
}

std::string GetDBNameFromConnString(std::string_view connString) {
  const size_t slash = connString.find('/');
  const size_t q = connString.find('?');
  if (slash == std::string_view::npos || q == std::string_view::npos || q < slash) return "";
  return std::string(connString.substr(slash + 1, q - slash - 1));
}

std::string ReplaceDBName(std::string_view connString, std::string_view dbName) {
  if (connString.find(kDbNameMark) != std::string_view::npos) {
    return utils::ReplaceAll(std::string(connString), kDbNameMark, dbName);
  }
  if (GetDBNameFromConnString(connString).empty()) return std::string(connString);
  const size_t slash = connString.find('/');
  const size_t q = connString.find('?');
  std::string out(connString.substr(0, slash + 1));
  out.append(dbName);
  out.append(connString.substr(q));
  return out;
}

utils::Result<dbutils::DBConnRef> GetDBConnVarDBName(const std::string& id, std::string_view dbName) {
  const std::optional<configrec> entry = Lookup(id);
  if (!entry) return {nullptr, utils::Error::New(utils::Sprintf("[%s]对应的配置不完整, 连接字符串为空", id))};
  const std::string dsn = dbName.empty() ? entry->connectString : ReplaceDBName(entry->connectString, dbName);
  // A database a request names is a file SQLite may create: it passes the write gate.
  if (const std::string file = entry->driverName == "sqlite3" && dsn != entry->connectString ? SqliteFileOf(dsn) : "";
      !file.empty()) {
    if (utils::Error err = utils::CheckRequestWrite(file)) return {nullptr, err};
  }
  platform::sqldb::DBRef db;
  if (utils::Error err = platform::sqldb::DB::Open(entry->driverName, dsn, db, id)) return {nullptr, err};
  return dbutils::DBConn::NewDBConnWithDriverName(db, entry->driverName, entry->dbtype, id);
}

std::pair<std::string, std::string> GetDBConfigFieldPrefixAndSuffix(const std::string& id) {
  const std::optional<configrec> entry = Lookup(id);
  if (!entry) return {};
  return {entry->field_prefix, entry->field_suffix};
}

dbutils::SqlDialect GetDBConfigDialect(const std::string& id) {
  return FindDBConfigDialect(id).value_or(dbutils::SqlDialect::MySQL);
}

std::optional<dbutils::SqlDialect> FindDBConfigDialect(const std::string& id) {
  const std::optional<configrec> entry = Lookup(id);
  if (!entry) return std::nullopt;
  return dbutils::DialectOfDriver(entry->driverName);
}

}  // namespace PrjDBUtils
