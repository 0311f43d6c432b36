// NetLogShipper: how the network logger sends log records to its HTTP endpoint, one batch at a
// time, from the queue of its cache writer.
//
// A batch is up to 10 records in queue order:
//   text ("post_type" anything but "json"), content type "application/text": one line per record
//     "%X,%s,%s,%s,%s\r\n": Unix seconds in upper-case hex, log type, level name, source, and
//     the message escaped as inside a JSON string (so a line never holds a raw line break);
//   JSON ("post_type" exactly "json"), content type "application/json":
//     {"list":[{"t":seconds,"type":..,"lvl":..,"src":..,"msg":..}, ...]}.
// "$appuuid$" in the URL becomes the application identity at each post. A batch gets up to 10
// attempts (success is status 200), with a pause of i seconds after failed attempt i (0..9);
// when all fail, "提交网络(%s)日志(%s)异常:%s" (URL, batch size, last error; secrets masked) goes
// to standard error and the batch is dropped.
//
// Close ends the retry pauses at once and makes every later batch a single attempt, so that the
// owner can flush what is queued without hanging on a dead endpoint.
// Every member may be used from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/variant/date_time.h"
#include "runtime/pool/queue_task.h"

namespace plugins {

class NetLogShipper {
 public:
  static constexpr int kBatchMax = 10;
  static constexpr int kAttempts = 10;

  void Configure(std::string url, std::string post_type);
  // Replaces the retry pause (tests: record it and go on at once).
  void ConfigPause(std::function<void(utils::Duration)> pause);
  void Close();

  // Takes one batch from the queue and sends it; true when it was delivered, false when it
  // failed or the queue was empty.
  bool PostBatch(utils::QueueTask& queue);

  std::string Url() const;
  // How many times PostBatch ran (an empty queue included).
  int64_t Passes() const { return passes_.load(); }

 private:
  void Pause(utils::Duration d);

  std::atomic<int64_t> passes_{0};

  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::string url_;
  std::string postType_;
  bool closing_ = false;
  std::function<void(utils::Duration)> pause_;
};

}  // namespace plugins
