#include "host/plg_base.h"

namespace plgbase {

void PlgBase::SetPlugID(const std::string& id) {
  {
    std::lock_guard lock(mu_);
    PlugId = id;
  }
  CheckDNA();
}

std::string PlgBase::GetPlugID() const {
  std::lock_guard lock(mu_);
  return PlugId;
}

uint32_t PlgBase::CheckDNA() {
  uint32_t dna = PlugDNA.load();
  if (dna != 0) return dna;
  const uint32_t drawn = utils::NextObjectDNA();
  // The first number stored wins; a number drawn by a thread that lost the race stays unused.
  return PlugDNA.compare_exchange_strong(dna, drawn) ? drawn : dna;
}

void PlgBase::Release() { ReleaseFlag.store(kReleased); }

utils::Error PlgBase::Close() {
  Release();
  return {};
}

}  // namespace plgbase
