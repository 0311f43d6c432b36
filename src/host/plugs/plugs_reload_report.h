// plgbase::PlugsReloadReport: the failures of one reload of the plugs/ directory, handed back to
// the request that asked for it. The request makes one, sends it as the tag of its
// "/plug/reload" dispatch, and the host's reload callback adds what failed (ReportOf finds it
// in the tag). Add and Take may run on different threads.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_config_file.h"

namespace plgbase {

class PlugsReloadReport final : public utils::Object {
 public:
  void Add(std::vector<LoadFailure> failures);
  std::vector<LoadFailure> Take();

 private:
  std::mutex mu_;
  std::vector<LoadFailure> failures_;  // guarded by mu_
};

// The report a dispatch's tag carries; null when it carries none.
std::shared_ptr<PlugsReloadReport> ReportOf(const utils::Variant& tag);

}  // namespace plgbase
