#include "dbservice/db_res_registry.h"

#include <mutex>
#include <vector>

#include "dbservice/res/res_template_check.h"
#include "foundation/containers/sync_map.h"
#include "foundation/core/no_destructor.h"
#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"
#include "value/json_reader.h"

namespace PrjHttpServ {

struct dbresRec::Guarded {
  std::mutex mu;
  wrapper::SuperValue conf;
};

dbresRec::dbresRec(int restype, std::string groupid, const wrapper::SuperValue& conf)
    : restype_(restype), groupid_(std::move(groupid)), conf_(std::make_shared<Guarded>()) {
  // The caller keeps using its own tree (a plug-in's configuration, say); the registry's copy is
  // read only under its lock.
  if (conf) conf_->conf = conf.Clone();
}

wrapper::SuperValue dbresRec::Conf() const {
  std::lock_guard lock(conf_->mu);
  return conf_->conf ? conf_->conf.Clone() : wrapper::SuperValue();
}

namespace {

using Registry = utils::TypedSyncMap<std::string, std::shared_ptr<const dbresRec>>;

Registry& registry() {
  static utils::NoDestructor<Registry> map;
  return *map;
}

// Writers take this lock so that a clean (a walk, then removals) never removes an entry that
// another plug-in stored under the same id meanwhile; readers go to the map without it.
std::mutex& writers() {
  static utils::NoDestructor<std::mutex> mu;
  return *mu;
}

template <class Pred>
void RemoveWhere(Pred&& match) {
  std::lock_guard lock(writers());
  std::vector<std::string> ids;
  registry().Range([&](const std::string& id, const std::shared_ptr<const dbresRec>& rec) {
    if (match(*rec)) ids.push_back(id);
    return true;
  });
  for (const auto& id : ids) registry().Delete(id);
}

}  // namespace

void RegisterDBResEx(const std::string& id, const wrapper::SuperValue& conf, int restype,
                     const std::string& groupid) {
  auto rec = std::make_shared<const dbresRec>(restype, groupid, conf);
  std::lock_guard lock(writers());
  registry().Store(id, std::move(rec));
}

int RegisterDBResListEx(std::string_view prefix, const wrapper::SuperValue& list, int restype,
                        const std::string& groupid) {
  if (!list) return 0;
  const bool object_list = list.IsObject();
  int count = 0;
  auto add = [&](const std::string& id, const wrapper::SuperValue& conf) {
    if (utils::Error err = CheckResourceTemplates(conf)) {
      // A resource whose SQL cannot run as written is not there at all, not an older version.
      utils::AppLog()->WarnTypef(groupid, "资源[%s]不能加载:%s", id, err.Text());
      std::lock_guard lock(writers());
      registry().Delete(id);
      return;
    }
    RegisterDBResEx(id, conf, restype, groupid);
    ++count;
  };
  list.Range([&](std::string_view key, const wrapper::SuperValue& item) {
    if (std::string id = item.StringByName("id"); !id.empty()) {
      add(std::string(prefix) + id, item.ValueByName("conf"));
    } else if (object_list) {
      add(std::string(prefix) + std::string(key), item);
    }
    return true;
  });
  return count;
}

namespace {

wrapper::SuperValue ResourceListOf(const wrapper::SuperValue& top) {
  if (top && !top.IsArray()) {
    if (auto found = top.ValueByName("list")) return found;
    if (auto plugins = top.ValueByName("plugins")) return plugins;
  }
  return top;
}

}  // namespace

utils::Result<int> RegisterDBResFromJson(std::string_view prefix, const wrapper::SuperValue& top, int restype,
                                         const std::string& groupid) {
  return {RegisterDBResListEx(prefix, ResourceListOf(top), restype, groupid), {}};
}

namespace {

// Whether a resource object holds something a request can run: a select or write block, or an
// exec block (any other member that is not a setting: a statement text, or an object with one).
bool HoldsStatement(const wrapper::SuperValue& conf) {
  if (!conf.IsObject()) return false;
  bool found = false;
  conf.Range([&](std::string_view key, const wrapper::SuperValue& block) {
    if (key == "$sel" || key == "$update") {
      found = block.IsObject();
    } else if (key != "check" && !key.starts_with("__")) {
      found = block.IsObject() ? !block.StringByName("sql").empty() : block.IsString() && !block.String().empty();
    }
    return !found;
  });
  return found;
}

}  // namespace

int CountDBResDefinitions(const wrapper::SuperValue& top) {
  const wrapper::SuperValue list = ResourceListOf(top);
  if (!list.IsArray() && !list.IsObject()) return 0;
  const bool object_list = list.IsObject();
  int count = 0;
  list.Range([&](std::string_view, const wrapper::SuperValue& item) {
    if (!item.StringByName("id").empty()) {
      count += HoldsStatement(item.ValueByName("conf")) ? 1 : 0;
    } else if (object_list) {
      count += HoldsStatement(item) ? 1 : 0;
    }
    return true;
  });
  return count;
}

utils::Result<int> RegisterDBResFromFile(std::string_view prefix, const std::string& path, int restype,
                                         const std::string& groupid) {
  qjsvalue::JsonResult read = qjsvalue::NewValueFromJsonFile(path, true);
  if (read.err && read.err_offset >= 0) {
    // Where reading stopped, so that the operator finds the fault in a large file.
    return {0, utils::Error::New(utils::Sprintf("%s (offset %d)", read.err.Text(), read.err_offset))};
  }
  if (read.err) return {0, read.err};
  if (!read.value) return {0, utils::Error::New(utils::Sprintf("JSON解析异常, 文件:%s", path))};
  return RegisterDBResFromJson(prefix, wrapper::SuperValue(std::move(read.value)), restype, groupid);
}

void DBResClean(const std::string& groupid) {
  RemoveWhere([&](const dbresRec& rec) { return rec.groupid() == groupid; });
}

void DBResCleanEx(int restype, const std::string& groupid) {
  RemoveWhere([&](const dbresRec& rec) { return rec.restype() == restype && rec.groupid() == groupid; });
}

bool DBResExists(const std::string& id) { return registry().Load(id).second; }

wrapper::SuperValue GetDBRes(const std::string& id) {
  auto [rec, found] = registry().Load(id);
  return found ? rec->Conf() : wrapper::SuperValue();
}

}  // namespace PrjHttpServ
