// Writers for the logger tests: one that keeps what it gets (and can hold the writer thread at
// a gate), and one that fails on every record.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "runtime/log/log_writer.h"
#include "runtime/sync_helpers.h"

namespace runtimetest {

class RecordingWriter final : public utils::ILogWriter {
 public:
  void LogWrite(const utils::LogRecordRef& rec) override {
    entered.fetch_add(1);
    if (hold) gate.Wait();
    std::lock_guard lock(mu_);
    recs_.push_back(rec);
  }
  void Close() override {
    std::lock_guard lock(mu_);
    closed_after_ = recs_.size();
    ++closes_;
  }
  std::vector<utils::LogRecordRef> Records() {
    std::lock_guard lock(mu_);
    return recs_;
  }
  int Closes() {
    std::lock_guard lock(mu_);
    return closes_;
  }
  size_t ClosedAfter() {
    std::lock_guard lock(mu_);
    return closed_after_;
  }

  std::atomic<bool> hold{false};  // set before records flow
  std::atomic<int> entered{0};
  Gate gate;

 private:
  std::mutex mu_;
  std::vector<utils::LogRecordRef> recs_;
  int closes_ = 0;
  size_t closed_after_ = 0;
};

class ThrowingWriter final : public utils::ILogWriter {
 public:
  void LogWrite(const utils::LogRecordRef&) override { throw std::runtime_error("disk on fire"); }
  void Close() override { throw std::runtime_error("close on fire"); }
};

}  // namespace runtimetest
