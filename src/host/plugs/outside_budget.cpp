#include "host/plugs/outside_budget.h"

#include <memory>
#include <mutex>
#include <utility>

#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/plug_registry.h"

namespace plgbase {
namespace {

// The ids that outside doors filled, and the room that batches loading now reserved.
struct Ledger {
  std::mutex mu;
  std::set<std::string> held;
  size_t reserved = 0;
};

Ledger& TheLedger() {
  static Ledger ledger;
  return ledger;
}

bool HoldsPlugin(const std::string& id) { return FindPluginByID(id) != nullptr; }

}  // namespace

size_t OutsidePlugsMax() {
  static const size_t max = [] {
    std::shared_ptr<int64_t> value;
    utils::TryFlagParse([&](utils::FlagSet& set) {
      value = set.Int64("outside-plugs-max", kDefaultOutsidePlugsMax, "plug-ins the outside doors may create");
    });
    const int64_t n = value ? *value : kDefaultOutsidePlugsMax;
    if (n >= 0) return static_cast<size_t>(n);
    utils::AppLog()->WarnTypef("STATE", "-outside-plugs-max %d is below 0; %d is used", n, kDefaultOutsidePlugsMax);
    return static_cast<size_t>(kDefaultOutsidePlugsMax);
  }();
  return max;
}

OutsidePlugClaim::OutsidePlugClaim(OutsidePlugClaim&& other) noexcept : ids_(std::move(other.ids_)) {
  other.ids_.clear();
}

OutsidePlugClaim::~OutsidePlugClaim() {
  if (ids_.empty()) return;
  std::set<std::string> made;
  for (const std::string& id : ids_) {
    if (HoldsPlugin(id)) made.insert(id);
  }
  Ledger& ledger = TheLedger();
  std::lock_guard lock(ledger.mu);
  ledger.reserved -= ids_.size();
  ledger.held.merge(made);
}

utils::Error ClaimOutsidePlugs(const std::vector<wrapper::SuperValue>& items, OutsidePlugClaim& claim) {
  std::set<std::string> fresh;
  for (const wrapper::SuperValue& item : items) {
    const std::string id = item.AsString("id");
    const std::string type = ItemType(item);
    if (id.empty() || type.empty() || type == "NONE" || HoldsPlugin(id)) continue;
    fresh.insert(id);
  }
  if (fresh.empty()) return {};
  Ledger& ledger = TheLedger();
  std::set<std::string> held;
  {
    std::lock_guard lock(ledger.mu);
    held = ledger.held;
  }
  // The lookups run outside the ledger's lock; an id emptied meanwhile is dropped below.
  std::set<std::string> gone;
  for (const std::string& id : held) {
    if (!HoldsPlugin(id)) gone.insert(id);
  }
  const size_t max = OutsidePlugsMax();
  std::lock_guard lock(ledger.mu);
  for (const std::string& id : gone) ledger.held.erase(id);
  const size_t holding = ledger.held.size() + ledger.reserved;
  if (holding + fresh.size() > max) {
    return utils::Error::New(utils::Sprintf(
        "nothing of the batch was loaded: it would create %d plug-ins, and the outside doors hold %d of the %d they may (-outside-plugs-max)",
        static_cast<int64_t>(fresh.size()), static_cast<int64_t>(holding), static_cast<int64_t>(max)));
  }
  ledger.reserved += fresh.size();
  claim.ids_ = std::move(fresh);
  return {};
}

}  // namespace plgbase
