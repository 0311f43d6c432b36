#include "host/plugs/plugs_reload_report.h"

#include <iterator>
#include <utility>

namespace plgbase {

void PlugsReloadReport::Add(std::vector<LoadFailure> failures) {
  std::lock_guard lock(mu_);
  failures_.insert(failures_.end(), std::make_move_iterator(failures.begin()), std::make_move_iterator(failures.end()));
}

std::vector<LoadFailure> PlugsReloadReport::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(failures_, {});
}

std::shared_ptr<PlugsReloadReport> ReportOf(const utils::Variant& tag) {
  const utils::ObjectRef* obj = tag.Get<utils::ObjectRef>();
  return obj != nullptr ? std::dynamic_pointer_cast<PlugsReloadReport>(*obj) : nullptr;
}

}  // namespace plgbase
