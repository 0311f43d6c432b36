#include "host/app/prj_defer.h"

#include <mutex>

#include "foundation/core/no_destructor.h"
#include "foundation/process/fatal_rec.h"

namespace PrjConf {
namespace {

struct Kept {
  std::mutex mu;
  std::shared_ptr<utils::ILogger> logger;
};

Kept& K() {
  static utils::NoDestructor<Kept> kept;
  return *kept;
}

}  // namespace

void KeepAppLogger(std::shared_ptr<utils::ILogger> logger) {
  std::lock_guard lock(K().mu);
  K().logger = std::move(logger);
}

void DeferProj() {
  utils::DeferFatalRec();
  std::shared_ptr<utils::ILogger> logger;
  {
    std::lock_guard lock(K().mu);
    logger = K().logger;
  }
  if (logger) logger->Close();
}

}  // namespace PrjConf
