// Speed records: counters that any thread bumps (one or two atomic adds, no allocation) and
// that the monitor centre's calculation task turns into rates per second. Calcu(0) only takes
// the baseline; otherwise the growth since the last calculation is divided by the seconds and
// cut toward zero. The text forms are those of the status pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/object.h"
#include "foundation/variant/variant.h"

namespace utils {

// Receives (the record, its Id, a key such as "io" or "size", the text for that key).
using GetInfoCbFunc =
    std::function<void(const Variant& rec, const std::string& id, const std::string& key, const Variant& value)>;

// What the monitor centre calls on every registered record.
class IMonitorRec {
 public:
  virtual ~IMonitorRec() = default;
  virtual void Calcu(double seconds) = 0;
  virtual void GetInfo(const GetInfoCbFunc& cb) = 0;
  virtual void Reset() = 0;
};

// Counts events.
class MonitorSpeedNTimeRec : public Object, public IMonitorRec {
 public:
  std::string Id;  // set by the owner before sharing the record

  void Delta(int64_t n) { CurrN.fetch_add(n, std::memory_order_relaxed); }
  void Calcu(double seconds) override;
  void GetInfo(const GetInfoCbFunc& cb) override;
  void Reset() override;
  std::string Info() const { return SpeedIO(); }
  std::string SpeedIO() const;  // "%d(s) %d": LastSpeed, CurrN

  std::atomic<int64_t> CurrN{0};
  std::atomic<int64_t> LastN{0};
  std::atomic<int64_t> LastSpeed{0};
};

// Counts bytes and the items that carried them.
class MonitorSpeedSizeRec : public Object, public IMonitorRec {
 public:
  std::string Id;  // set by the owner before sharing the record

  void Delta(int64_t n) { DeltaItems(n, 1); }
  // items carrying size bytes in all, counted at once (a gathered write of several buffers).
  void DeltaItems(int64_t size, int64_t items) {
    CurrSize.fetch_add(size, std::memory_order_relaxed);
    CurrN.fetch_add(items, std::memory_order_relaxed);
  }
  void DeltaBuf(std::span<const uint8_t> bytes) { Delta(static_cast<int64_t>(bytes.size())); }
  void DeltaBuf(std::string_view bytes) { Delta(static_cast<int64_t>(bytes.size())); }
  void Calcu(double seconds) override;
  void GetInfo(const GetInfoCbFunc& cb) override;
  void Reset() override;  // the six counters; Id and the calculation text stay

  std::string SpeedIO() const;    // "%d(s) %d": LastSpeedN, CurrN
  std::string Info() const;       // "size: %s(s) %s, io:%d(s) %d"
  std::string SpeedInfo() const;  // "size: %s /s %s, io:%d(s) %d"
  std::string SizeInfo() const;   // "%d(n) %s"
  std::string SpeedSize() const;  // "%s(s) %s"
  std::string LastSpeedCalcuInfo() const;  // "n %d, size:%d sec: %.2f" of the last calculation

  std::atomic<int64_t> CurrSize{0};
  std::atomic<int64_t> LastSize{0};
  std::atomic<int64_t> LastSpeedSize{0};
  std::atomic<int64_t> CurrN{0};
  std::atomic<int64_t> LastN{0};
  std::atomic<int64_t> LastSpeedN{0};

 private:
  mutable std::mutex mu_;
  std::string last_speed_calcu_info_;  // guarded by mu_
};

std::shared_ptr<MonitorSpeedNTimeRec> NewMonitorSpeedNTimeRec();
std::shared_ptr<MonitorSpeedSizeRec> NewMonitorSpeedSizeRec();

}  // namespace utils
