// AppLoggerScope: a SafeLogger installed as the application logger for one test, with a writer
// that keeps every record; the previous logger comes back at the end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/logger.h"
#include "runtime/log/log_test_writers.h"
#include "runtime/log/safe_logger.h"
#include "support/eventually.h"

namespace plugtest {

class AppLoggerScope {
 public:
  explicit AppLoggerScope(std::shared_ptr<const utils::Clock> clock = nullptr)
      : logger(utils::SafeLogger::Make(1024, std::move(clock))),
        recorder(std::make_shared<runtimetest::RecordingWriter>()) {
    logger->AddWriter(recorder);
    previous_ = utils::SetAppLog(logger);
  }
  ~AppLoggerScope() {
    utils::SetAppLog(previous_);
    logger->Close();
  }
  AppLoggerScope(const AppLoggerScope&) = delete;
  AppLoggerScope& operator=(const AppLoggerScope&) = delete;

  // The messages of the records of that log type that reached the writers, waiting until one
  // holds want (when given).
  std::vector<std::string> Messages(std::string_view type, std::string_view want = {}) const {
    std::vector<std::string> out;
    testsupport::Eventually([&] {
      out.clear();
      bool found = want.empty();
      for (const auto& rec : recorder->Records()) {
        if (rec->Typestr != type) continue;
        out.push_back(rec->Msg);
        if (!want.empty() && rec->Msg.find(want) != std::string::npos) found = true;
      }
      return found;
    });
    return out;
  }

  const std::shared_ptr<utils::SafeLogger> logger;
  const std::shared_ptr<runtimetest::RecordingWriter> recorder;

 private:
  std::shared_ptr<utils::ILogger> previous_;
};

}  // namespace plugtest
