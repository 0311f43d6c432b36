#include "runtime/core/monitor_speed_rec.h"

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

int64_t Rate(int64_t growth, double seconds) { return static_cast<int64_t>(static_cast<double>(growth) / seconds); }

std::string Human(const std::atomic<int64_t>& n) {
  return HumanFilesizeU(static_cast<uint64_t>(n.load(std::memory_order_relaxed)));
}

}  // namespace

std::shared_ptr<MonitorSpeedNTimeRec> NewMonitorSpeedNTimeRec() { return std::make_shared<MonitorSpeedNTimeRec>(); }
std::shared_ptr<MonitorSpeedSizeRec> NewMonitorSpeedSizeRec() { return std::make_shared<MonitorSpeedSizeRec>(); }

// ---- MonitorSpeedNTimeRec ----

void MonitorSpeedNTimeRec::Calcu(double seconds) {
  const int64_t curr = CurrN.load(std::memory_order_relaxed);
  const int64_t last = LastN.load(std::memory_order_relaxed);
  if (seconds != 0) LastSpeed.store(curr == last ? 0 : Rate(curr - last, seconds), std::memory_order_relaxed);
  LastN.store(curr, std::memory_order_relaxed);
}

void MonitorSpeedNTimeRec::GetInfo(const GetInfoCbFunc& cb) { cb(Variant(shared_from_this()), Id, "io", SpeedIO()); }

void MonitorSpeedNTimeRec::Reset() {
  CurrN = 0;
  LastN = 0;
  LastSpeed = 0;
}

std::string MonitorSpeedNTimeRec::SpeedIO() const { return Sprintf("%d(s) %d", LastSpeed.load(), CurrN.load()); }

// ---- MonitorSpeedSizeRec ----

void MonitorSpeedSizeRec::Calcu(double seconds) {
  const int64_t curr_n = CurrN.load(std::memory_order_relaxed);
  const int64_t curr_size = CurrSize.load(std::memory_order_relaxed);
  const int64_t grow_n = curr_n - LastN.load(std::memory_order_relaxed);
  const int64_t grow_size = curr_size - LastSize.load(std::memory_order_relaxed);
  if (seconds != 0) {
    if (grow_n == 0) {
      LastSpeedN = 0;
      LastSpeedSize = 0;
    } else {
      {
        std::lock_guard lock(mu_);
        last_speed_calcu_info_ = Sprintf("n %d, size:%d sec: %.2f", grow_n, grow_size, seconds);
      }
      LastSpeedN = Rate(grow_n, seconds);
      LastSpeedSize = Rate(grow_size, seconds);
    }
  }
  LastN = curr_n;
  LastSize = curr_size;
}

void MonitorSpeedSizeRec::GetInfo(const GetInfoCbFunc& cb) {
  const Variant self(shared_from_this());
  cb(self, Id, "io", SpeedIO());
  cb(self, Id, "size", SpeedSize());
}

void MonitorSpeedSizeRec::Reset() {
  CurrSize = 0;
  LastSize = 0;
  LastSpeedSize = 0;
  CurrN = 0;
  LastN = 0;
  LastSpeedN = 0;
}

std::string MonitorSpeedSizeRec::SpeedIO() const { return Sprintf("%d(s) %d", LastSpeedN.load(), CurrN.load()); }

std::string MonitorSpeedSizeRec::Info() const {
  return Sprintf("size: %s(s) %s, io:%d(s) %d", Human(LastSpeedSize), Human(CurrSize), LastSpeedN.load(), CurrN.load());
}

std::string MonitorSpeedSizeRec::SpeedInfo() const {
  return Sprintf("size: %s /s %s, io:%d(s) %d", Human(LastSpeedSize), Human(CurrSize), LastSpeedN.load(),
                 CurrN.load());
}

std::string MonitorSpeedSizeRec::SizeInfo() const { return Sprintf("%d(n) %s", CurrN.load(), Human(CurrSize)); }

std::string MonitorSpeedSizeRec::SpeedSize() const {
  return Sprintf("%s(s) %s", Human(LastSpeedSize), Human(CurrSize));
}

std::string MonitorSpeedSizeRec::LastSpeedCalcuInfo() const {
  return ReadLocked(mu_, last_speed_calcu_info_);
}

}  // namespace utils
