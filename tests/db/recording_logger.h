// A process-wide logger for tests that records each line's level, log type and message text,
// installed for the lifetime of the fixture object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"

namespace dbtest {

struct LoggedLine {
  int level;
  std::string type;
  std::string text;
};

class RecordingLogger : public utils::LevelLogger {
 public:
  void Close() override {}
  void LogV(int level, const utils::SourceLocation&, std::string_view log_type, std::string_view format,
            std::span<const utils::Variant> values) override {
    std::string text = format.empty() ? utils::SprintValues(values) : utils::SprintfList(format, values);
    std::lock_guard lock(mu_);
    lines_.push_back({level, std::string(log_type), std::move(text)});
  }
  std::vector<LoggedLine> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<LoggedLine> lines_;
};

// Installs a RecordingLogger and puts the previous logger back when it goes.
class ScopedRecordingLogger {
 public:
  ScopedRecordingLogger() : logger_(std::make_shared<RecordingLogger>()), previous_(utils::SetAppLog(logger_)) {}
  ~ScopedRecordingLogger() { utils::SetAppLog(previous_); }
  std::vector<LoggedLine> Lines() const { return logger_->Lines(); }

 private:
  std::shared_ptr<RecordingLogger> logger_;
  std::shared_ptr<utils::ILogger> previous_;
};

}  // namespace dbtest
